#include "plant/live_hub.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>

#include <algorithm>
#include <vector>

namespace k6::plant {

namespace {

// The kernel holds no more than this for a page either, so that a stalled page is seen soon.
constexpr int kStreamSendBuffer = 64 * 1024;

} // namespace

QByteArray eventStreamHead()
{
    // No length: the body is the stream. A proxy in between is asked not to hold it back.
    return "HTTP/1.1 200 OK\r\n"
           "Content-Type: text/event-stream; charset=utf-8\r\n"
           "Cache-Control: no-store\r\n"
           "X-Accel-Buffering: no\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "Referrer-Policy: no-referrer\r\n"
           "Connection: close\r\n"
           "\r\n";
}

LiveHub::LiveHub(const ConnectionLimits& limits, QObject* parent)
    : QObject(parent)
    , m_limits(limits)
{
    connect(&m_keepAlive, &QTimer::timeout, this, &LiveHub::keepAlive);
    m_keepAlive.start(m_limits.streamKeepAlive);
}

void LiveHub::add(QTcpSocket* socket, qint64 resumeAfter)
{
    if (!socket)
        return;
    const quint64 id = m_nextClient++;
    Client& c = m_clients[id];
    c.socket = socket;
    c.newestId = resumeAfter;
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kStreamSendBuffer);
    connect(socket, &QObject::destroyed, this, [this, id] { m_clients.erase(id); });
    connect(socket, &QTcpSocket::disconnected, this, [this, id] { m_clients.erase(id); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, id] {
        if (const auto it = m_clients.find(id); it != m_clients.end())
            it->second.progressed = true;
    });
    // A page that lost its stream asks again soon.
    if (!write(id, c, "retry: 2000\n\n"))
        return;
    // What the page has not seen: every line changed since its last event, in event order;
    // and a line that has since gone silent without an event, told without an id.
    std::vector<const LiveLine*> order;
    for (const LiveLine& l : std::as_const(m_lines))
        order.push_back(&l);
    std::sort(order.begin(), order.end(),
        [](const LiveLine* a, const LiveLine* b) { return a->eventId < b->eventId; });
    for (const LiveLine* l : order) {
        if (l->eventId > resumeAfter || l->silent) {
            const auto it = m_clients.find(id);
            if (it == m_clients.end())
                return;
            send(id, it->second, *l);
        }
    }
}

void LiveHub::apply(const QList<LiveLine>& lines)
{
    for (const LiveLine& l : lines) {
        if (l.gone) {
            m_lines.remove(l.line);
            QByteArray event = "event: gone\ndata: {\"line\":";
            const QByteArray name
                = QJsonDocument(QJsonArray { l.line }).toJson(QJsonDocument::Compact);
            event += name.mid(1, name.size() - 2) + "}\n\n";
            std::vector<quint64> ids;
            for (const auto& [id, c] : m_clients)
                ids.push_back(id);
            for (const quint64 id : ids)
                if (const auto it = m_clients.find(id); it != m_clients.end())
                    write(id, it->second, event);
            continue;
        }
        const auto prev = m_lines.constFind(l.line);
        const bool known = prev != m_lines.constEnd();
        m_lines.insert(l.line, l);
        std::vector<quint64> ids;
        for (const auto& [id, c] : m_clients)
            ids.push_back(id);
        for (const quint64 id : ids) {
            const auto it = m_clients.find(id);
            if (it == m_clients.end())
                continue;
            // A line the hub meets for the first time (just after a start) at an id the page
            // already has is news to it only when it has gone silent.
            if (!known && l.eventId <= it->second.newestId && !l.silent)
                continue;
            send(id, it->second, l);
        }
    }
}

void LiveHub::send(quint64 id, Client& c, const LiveLine& line)
{
    QByteArray event;
    event.reserve(line.json.size() + 48);
    if (line.eventId > c.newestId) {
        event += "id: " + QByteArray::number(line.eventId) + '\n';
        c.newestId = line.eventId;
    }
    event += "event: line\ndata: " + line.json + "\n\n";
    write(id, c, event);
}

bool LiveHub::write(quint64 id, Client& c, const QByteArray& bytes)
{
    QTcpSocket* s = c.socket;
    if (!s || s->state() != QAbstractSocket::ConnectedState) {
        drop(id);
        return false;
    }
    s->write(bytes);
    if (s->bytesToWrite() > m_limits.maxStreamBufferBytes) {
        drop(id);
        return false;
    }
    return true;
}

void LiveHub::drop(quint64 id)
{
    const auto it = m_clients.find(id);
    if (it == m_clients.end())
        return;
    QPointer<QTcpSocket> s = it->second.socket;
    m_clients.erase(it);
    if (s) {
        s->abort();
        s->deleteLater();
    }
}

void LiveHub::keepAlive()
{
    std::vector<quint64> ids;
    for (const auto& [id, c] : m_clients)
        ids.push_back(id);
    for (const quint64 id : ids) {
        const auto it = m_clients.find(id);
        if (it == m_clients.end())
            continue;
        Client& c = it->second;
        // Bytes waiting since the last keep-alive and none of them taken: the page has stalled.
        if (c.socket && c.socket->bytesToWrite() > 0 && !c.progressed) {
            drop(id);
            continue;
        }
        c.progressed = false;
        write(id, c, ":\n\n");
    }
}

} // namespace k6::plant
