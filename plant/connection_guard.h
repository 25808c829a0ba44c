#pragma once
// One client connection of the plant view, beside Qt's request parser: it counts the bytes of
// the request being received (the socket's read buffer is held to the same bound), closes a
// request that takes too long or a connection left idle, and writes the answers in the order
// of the requests when they come back from the workers.
#include "plant/connection_limits.h"

#include <QByteArray>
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

    // A complete request: its place in the order of answers, or nullopt when this connection
    // already has too many waiting (it is then closed).
    std::optional<int> reserve(bool closeAfter);
    void deliver(int ticket, const QByteArray& bytes);
    // Writes an error answer of ours at once and closes the connection.
    void reject(int status, const char* message);

signals:
    void finished(quint64 id);

private:
    void onReadyRead();
    void onTimeout();
    void flush();
    void restartTimer();

    QTcpSocket* m_socket;
    ConnectionLimits m_limits;
    quint64 m_id;
    QTimer m_timer;
    qint64 m_requestBytes = 0;
    QByteArray m_tail; // the last bytes seen, to find the end of the headers across reads
    bool m_headersEnded = false;
    bool m_rejected = false;
    int m_nextTicket = 0;
    int m_nextToWrite = 0;
    std::map<int, std::optional<QByteArray>> m_waiting;
    std::map<int, bool> m_closeAfter;
};

} // namespace k6::plant
