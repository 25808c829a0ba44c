#pragma once
// One client connection of the plant view, beside Qt's request parser: it counts the bytes of
// the request being received (the socket's read buffer is held to the same bound), closes a
// request that takes too long or a connection left idle, and has Qt's responder of each
// request write its answer in the order of the requests when they come back from the workers
// (the responder writes at once; the order is ours to keep).
#include "plant/connection_limits.h"
#include "plant/plant_api.h"

#include <QByteArray>
#include <QHostAddress>
#include <QHttpServerResponder>
#include <QObject>
#include <QTimer>

#include <map>
#include <optional>

class QTcpSocket;

namespace k6::plant {

class ConnectionGuard : public QObject {
    Q_OBJECT
public:
    ConnectionGuard(QTcpSocket* socket, const ConnectionLimits& limits, quint64 id);
    ~ConnectionGuard() override;

    static ConnectionGuard* of(QTcpSocket* socket);

    quint64 id() const { return m_id; }
    QTcpSocket* socket() const { return m_socket; }
    // The connection has been answered with an error of ours and is closing.
    bool rejected() const { return m_rejected; }

    // The client the connection is counted for: its peer, or the address a trusted proxy
    // forwards for it.
    const QHostAddress& clientAddress() const { return m_client; }
    void setClientAddress(const QHostAddress& client) { m_client = client; }
    // The request line of the request being received said HTTP/1.0 (kept for the requests
    // behind it on the connection).
    bool http10() const { return m_http10; }
    // Nothing waits for an answer: the connection is idle or its request is still arriving,
    // since the time given (a monotonic millisecond count). Such a connection may be closed to
    // make room for a new one.
    bool evictable() const { return !m_rejected && m_waiting.empty(); }
    qint64 stateSince() const { return m_stateSince; }
    // Closes it to make room: a request half sent gets 503, an idle connection just ends.
    void evict();

    // A complete request with the responder that answers it: its place in the order of
    // answers, or nullopt when this connection already has too many waiting (it is then
    // closed). headOnly: the answer goes without its body.
    // keepAlive10: an HTTP/1.0 client asked to keep the connection, which the answer confirms.
    std::optional<int> reserve(
        QHttpServerResponder&& responder, bool headOnly, bool closeAfter, bool keepAlive10 = false);
    void deliver(int ticket, const ApiResponse& answer);
    // Writes an error answer of ours at once and closes the connection.
    void reject(int status, const char* message);

    // The connection has become a stream of live events: no more requests on it, no idle
    // deadline (the stream keeps itself alive).
    bool streaming() const { return m_streaming; }

signals:
    void finished(quint64 id);
    // The answer opening a stream has been written; the events are the hub's to write.
    void streamStarted(QTcpSocket* socket, qint64 resumeAfter);

private:
    void onReadyRead();
    void onTimeout();
    struct Waiting {
        QHttpServerResponder responder;
        bool headOnly = false;
        bool closeAfter = false;
        bool keepAlive10 = false;
        std::optional<ApiResponse> answer;
    };
    void flush();
    static void write(Waiting& w);
    void startStream(const ApiResponse& answer);
    void restartTimer();

    QTcpSocket* m_socket;
    ConnectionLimits m_limits;
    quint64 m_id;
    QTimer m_timer;
    qint64 m_requestBytes = 0;
    QByteArray m_tail; // the last bytes seen, to find the end of the headers across reads
    bool m_headersEnded = false;
    QByteArray m_requestLine; // of the request being received, until its end of line
    bool m_requestLineDone = false;
    bool m_http10 = false;
    QHostAddress m_client;
    qint64 m_stateSince = 0;
    bool m_rejected = false;
    bool m_streaming = false;
    int m_nextTicket = 0;
    int m_nextToWrite = 0;
    std::map<int, Waiting> m_waiting;
};

} // namespace k6::plant
