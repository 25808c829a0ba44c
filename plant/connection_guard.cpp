#include "plant/connection_guard.h"

#include "plant/response_stream.h"
#include "plant/live_hub.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

namespace k6::plant {

namespace {
// A download is written while the socket holds less than this, in chunks of at most this.
constexpr qint64 kSocketLowWater = 256 * 1024;
constexpr qsizetype kChunkBytes = 64 * 1024;
} // namespace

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
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (!m_streaming && m_waiting.empty() && m_socket->bytesToWrite() == 0
            && m_requestBytes == 0)
            restartTimer();
        else if (!m_waiting.empty() && m_waiting.begin()->second.streamStarted) {
            // A download that the client takes keeps its connection; one it stops taking
            // ends after the idle time.
            m_timer.start(m_limits.idleTimeout);
            pump();
        }
    });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ConnectionGuard::onTimeout);
    m_timer.start(m_limits.requestTimeout);
}

ConnectionGuard::~ConnectionGuard()
{
    cancelStreams();
    emit finished(m_id);
}

void ConnectionGuard::cancelStreams()
{
    for (auto& [ticket, w] : m_waiting) {
        if (w.stream)
            w.stream->cancel();
    }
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
        m_tail = m_tail.right(3);
    }
    if (m_requestBytes >= m_limits.maxRequestBytes)
        reject(m_headersEnded ? 413 : 431, "request too large");
}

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
    const auto it = m_waiting.find(ticket);
    if (it == m_waiting.end() || m_rejected)
        return;
    it->second.answer = answer;
    flush();
}

void ConnectionGuard::deliverStream(int ticket, std::shared_ptr<ResponseStream> stream)
{
    const auto it = m_waiting.find(ticket);
    if (it == m_waiting.end() || m_rejected) {
        stream->cancel();
        return;
    }
    it->second.stream = std::move(stream);
    flush();
}

void ConnectionGuard::pump()
{
    if (!m_rejected)
        flush();
}

bool ConnectionGuard::pumpStream(Waiting& w)
{
    ResponseStream& s = *w.stream;
    const ResponseStream::State state = s.state();
    if (state == ResponseStream::State::Waiting)
        return false;
    QHttpServerResponder& r = w.responder;
    if (!w.streamStarted) {
        if (state == ResponseStream::State::Failed) {
            // Nothing was sent yet: the error goes as an ordinary answer.
            w.answer = s.head();
            write(w);
            return true;
        }
        const ApiResponse head = s.head();
        // Without chunks (HTTP/1.0) the end of the body is the end of the connection.
        if (w.keepAlive10 || m_http10)
            w.closeAfter = true;
        r.writeStatusLine(QHttpServerResponder::StatusCode(head.status));
        if (!head.contentType.isEmpty())
            r.writeHeader("Content-Type", head.contentType);
        for (const auto& [key, value] : head.headers)
            r.writeHeader(key, value);
        if (!w.closeAfter || !m_http10)
            r.writeHeader("Transfer-Encoding", "chunked");
        for (const auto& [key, value] : answerHeaders(ApiResponse(), w.closeAfter)) {
            if (key != "Content-Length")
                r.writeHeader(key, value);
        }
        w.streamStarted = true;
        m_timer.start(m_limits.idleTimeout);
        if (w.headOnly) {
            s.cancel();
            r.writeBody(QByteArray());
            return true;
        }
        r.writeBody(QByteArray());
    }
    const bool chunked = !(w.closeAfter && m_http10);
    while (m_socket->bytesToWrite() < kSocketLowWater) {
        const QByteArray piece = s.take(kChunkBytes);
        if (piece.isEmpty())
            break;
        if (chunked)
            m_socket->write(QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n");
        else
            m_socket->write(piece);
    }
    const ResponseStream::State now = s.state();
    if (now == ResponseStream::State::Failed) {
        // The body cannot be completed: the client must not take a part for the whole.
        m_rejected = true;
        cancelStreams();
        m_socket->abort();
        m_socket->deleteLater();
        return false;
    }
    if (now == ResponseStream::State::Finished && s.drained()) {
        if (chunked)
            m_socket->write("0\r\n\r\n");
        return true;
    }
    return false;
}

void ConnectionGuard::write(Waiting& w)
{
    const ApiResponse& a = *w.answer;
    QHttpServerResponder& r = w.responder;
    r.writeStatusLine(QHttpServerResponder::StatusCode(a.status));
    for (const auto& [key, value] : answerHeaders(a, w.closeAfter))
        r.writeHeader(key, value);
    if (w.keepAlive10 && !w.closeAfter)
        r.writeHeader("Connection", "keep-alive");
    // Also ends the header block when there is no body to send.
    r.writeBody(w.headOnly ? QByteArray() : a.body);
}

void ConnectionGuard::startStream(const ApiResponse& answer)
{
    // The answer lives in the waiting list, which is emptied below.
    const qint64 resumeAfter = answer.resumeAfter;
    m_streaming = true;
    // Nothing more is read as a request on this connection.
    m_rejected = true;
    m_timer.stop();
    m_waiting.clear();
    m_socket->write(eventStreamHead());
    emit streamStarted(m_socket, resumeAfter);
}

void ConnectionGuard::flush()
{
    while (!m_waiting.empty() && m_waiting.begin()->first == m_nextToWrite
        && (m_waiting.begin()->second.answer || m_waiting.begin()->second.stream)) {
        Waiting& w = m_waiting.begin()->second;
        if (w.stream) {
            if (!pumpStream(w))
                return;
        } else {
            if (w.answer->eventStream && !w.headOnly) {
                startStream(*w.answer);
                return;
            }
            write(w);
        }
        const bool close = m_waiting.begin()->second.closeAfter;
        m_waiting.erase(m_waiting.begin());
        ++m_nextToWrite;
        if (close) {
            m_rejected = true;
            m_socket->disconnectFromHost();
            return;
        }
    }
    if (m_waiting.empty())
        restartTimer();
}

void ConnectionGuard::reject(int status, const char* message)
{
    if (m_rejected)
        return;
    m_rejected = true;
    cancelStreams();
    m_waiting.clear();
    m_timer.stop();
    m_socket->write(serializeResponse(ApiResponse::error(status, message), false, true));
    m_socket->disconnectFromHost();
    // Qt's parser may have let go of a socket whose bytes it could not parse; the socket is
    // ours to remove then.
    connect(m_socket, &QTcpSocket::disconnected, m_socket, &QObject::deleteLater);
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
    cancelStreams();
    m_timer.stop();
    m_socket->abort();
    m_socket->deleteLater();
}

void ConnectionGuard::onTimeout()
{
    if (!m_waiting.empty() && m_waiting.begin()->second.streamStarted) {
        // A download the client stopped taking.
        if (m_socket->bytesToWrite() == 0)
            return;
        m_rejected = true;
        cancelStreams();
        m_socket->abort();
        m_socket->deleteLater();
        return;
    }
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
