/*
 * Watches one client socket beside Qt's HTTP parser: it counts request bytes, keeps the deadlines
 * and puts the answers in order. reserve takes a request's responder and gives out a ticket,
 * deliver brings the answer for that ticket, and flush writes the answers whose turn has come.
 * m_requestBytes above zero means a request is partly read, entries in m_waiting mean answers are
 * owed, and m_rejected, once set, makes later bytes and answers be ignored. One timer serves both
 * the request and the idle limit.
 */
#include "plant/connection_guard.h"

#include "plant/live_hub.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

namespace k6::plant {

ConnectionGuard::ConnectionGuard(QTcpSocket* socket, const ConnectionLimits& limits, quint64 id)
    : QObject(socket)
    , m_socket(socket)
    , m_limits(limits)
    , m_id(id)
    , m_client(socket->peerAddress())
    , m_stateSince(QDeadlineTimer::current().deadline())
{
    setObjectName(QStringLiteral("k6_connection_guard"));
    m_socket->setReadBufferSize(m_limits.maxRequestBytes);
    // Connected before Qt's parser sees the socket, so the bytes are counted before they are
    // parsed.
    connect(m_socket, &QTcpSocket::readyRead, this, &ConnectionGuard::onReadyRead);
    // The idle time starts afresh when the last written byte has gone out, provided that no answer
    // is owed and no request has begun.
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (!m_streaming && m_waiting.empty() && m_socket->bytesToWrite() == 0
            && m_requestBytes == 0)
            restartTimer();
    });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ConnectionGuard::onTimeout);
    m_timer.start(m_limits.requestTimeout);
}

ConnectionGuard::~ConnectionGuard()
{
    // The id is sent and not a pointer, as the guard is already being destroyed, often together
    // with its parent socket.
    emit finished(m_id);
}

ConnectionGuard* ConnectionGuard::of(QTcpSocket* socket)
{
    return socket ? socket->findChild<ConnectionGuard*>(
               QStringLiteral("k6_connection_guard"), Qt::FindDirectChildrenOnly)
                  : nullptr;
}

void ConnectionGuard::restartTimer()
{
    if (m_requestBytes == 0)
        m_stateSince = QDeadlineTimer::current().deadline();
    // A request under way has its own, shorter deadline that further bytes do not extend.
    m_timer.start(m_requestBytes > 0 ? m_limits.requestTimeout : m_limits.idleTimeout);
}

void ConnectionGuard::onReadyRead()
{
    if (m_rejected)
        return;
    // Everything unread is taken as new, which relies on the parser having emptied the socket
    // since the last signal. The peeks below leave the bytes for it.
    const qint64 fresh = m_socket->bytesAvailable();
    if (fresh <= 0)
        return;
    if (m_requestBytes == 0) {
        m_timer.start(m_limits.requestTimeout);
        m_stateSince = QDeadlineTimer::current().deadline();
    }
    m_requestBytes += fresh;
    if (!m_requestLineDone) {
        // Only the version at the end of the line is wanted; the bound on the request holds
        // the line's length too.
        m_requestLine += m_socket->peek(fresh);
        const qsizetype end = m_requestLine.indexOf("\r\n");
        if (end >= 0) {
            m_http10 = m_requestLine.left(end).endsWith(" HTTP/1.0");
            m_requestLineDone = true;
            m_requestLine.clear();
        }
    }
    if (!m_headersEnded) {
        m_tail += m_socket->peek(fresh);
        m_headersEnded = m_tail.contains("\r\n\r\n");
        // Three bytes are enough to find a blank line split over two reads, such as CR LF CR and
        // then LF.
        m_tail = m_tail.right(3);
    }
    if (m_requestBytes >= m_limits.maxRequestBytes)
        reject(m_headersEnded ? 413 : 431, "request too large");
}

// Closes the count of the request just read, so the next bytes start a new one, and queues its
// responder without an answer. Tickets rise by one and so record the order of the requests.
std::optional<int> ConnectionGuard::reserve(
    QHttpServerResponder&& responder, bool headOnly, bool closeAfter, bool keepAlive10)
{
    m_requestBytes = 0;
    m_headersEnded = false;
    m_tail.clear();
    m_requestLine.clear();
    m_requestLineDone = false;
    if (int(m_waiting.size()) >= m_limits.maxPendingPerConnection) {
        reject(429, "too many requests on one connection");
        return std::nullopt;
    }
    const int ticket = m_nextTicket++;
    m_waiting.emplace(
        ticket, Waiting { std::move(responder), headOnly, closeAfter, keepAlive10, {} });
    // The workers answer within the database's statement timeout; no deadline meanwhile.
    m_timer.stop();
    return ticket;
}

void ConnectionGuard::deliver(int ticket, const ApiResponse& answer)
{
    // An answer may come after its ticket was dropped by reject; it is then ignored.
    const auto it = m_waiting.find(ticket);
    if (it == m_waiting.end() || m_rejected)
        return;
    it->second.answer = answer;
    flush();
}

void ConnectionGuard::write(Waiting& w)
{
    const ApiResponse& a = *w.answer;
    QHttpServerResponder& r = w.responder;
    r.writeStatusLine(QHttpServerResponder::StatusCode(a.status));
    for (const auto& [key, value] : answerHeaders(a, w.closeAfter))
        r.writeHeader(key, value);
    // HTTP/1.0 closes by default, so a client that asked to keep the connection must be told that
    // it stays.
    if (w.keepAlive10 && !w.closeAfter)
        r.writeHeader("Connection", "keep-alive");
    // Also ends the header block when there is no body to send.
    r.writeBody(w.headOnly ? QByteArray() : a.body);
}

void ConnectionGuard::startStream(const ApiResponse& answer)
{
    m_streaming = true;
    // Nothing more is read as a request on this connection.
    m_rejected = true;
    m_timer.stop();
    m_waiting.clear();
    m_socket->write(eventStreamHead());
    emit streamStarted(m_socket, answer.resumeAfter);
}

// Answers must leave in the order of the requests. If ticket 6 is answered before 5, nothing is
// written; the answer to 5 then releases both.
void ConnectionGuard::flush()
{
    while (!m_waiting.empty() && m_waiting.begin()->first == m_nextToWrite
        && m_waiting.begin()->second.answer) {
        if (m_waiting.begin()->second.answer->eventStream && !m_waiting.begin()->second.headOnly) {
            startStream(*m_waiting.begin()->second.answer);
            return;
        }
        write(m_waiting.begin()->second);
        const bool close = m_waiting.begin()->second.closeAfter;
        m_waiting.erase(m_waiting.begin());
        ++m_nextToWrite;
        // Later requests on this connection get no answer; disconnectFromHost still sends what is
        // already written.
        if (close) {
            m_rejected = true;
            m_socket->disconnectFromHost();
            return;
        }
    }
    if (m_waiting.empty())
        restartTimer();
}

// Writes its answer straight to the socket, since there may be no responder for a request that was
// cut short. Only the first call has an effect.
void ConnectionGuard::reject(int status, const char* message)
{
    if (m_rejected)
        return;
    m_rejected = true;
    m_waiting.clear();
    m_timer.stop();
    m_socket->write(serializeResponse(ApiResponse::error(status, message), false, true));
    m_socket->disconnectFromHost();
    // Qt's parser may have let go of a socket whose bytes it could not parse; the socket is
    // ours to remove then.
    connect(m_socket, &QTcpSocket::disconnected, m_socket, &QObject::deleteLater);
    // An already closed socket emits no further disconnected signal, so it is removed here.
    // Otherwise a client that does not finish closing is aborted after requestTimeout; with the
    // socket as context, the timer lapses if the socket goes first.
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        m_socket->deleteLater();
    else
        QTimer::singleShot(m_limits.requestTimeout, m_socket, [s = m_socket] {
            s->abort();
            s->deleteLater();
        });
}

void ConnectionGuard::evict()
{
    if (m_requestBytes > 0) {
        reject(503, "too many connections");
        return;
    }
    m_rejected = true;
    m_timer.stop();
    m_socket->abort();
    m_socket->deleteLater();
}

// A request that stays incomplete gets a 408, while an idle connection is dropped without a word,
// as no request is there to answer.
void ConnectionGuard::onTimeout()
{
    if (!m_waiting.empty())
        return;
    if (m_requestBytes > 0) {
        reject(408, "request timeout");
        return;
    }
    m_rejected = true;
    m_socket->abort();
    m_socket->deleteLater();
}

} // namespace k6::plant
