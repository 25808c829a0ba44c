#pragma once
// The pages watching the board, each on an open server-sent-events connection: the hub keeps
// the newest state of every line as the live feed hands it on and writes each change to every
// page. A page that comes back with the last event id it saw gets every line changed since,
// nothing twice: an event carries its line's event id only when that is newer than every id
// the page has seen, so the page's resume point never goes back. A page that does not read
// (its buffered bytes beyond the bound, or no progress between two keep-alives) is dropped;
// writing never waits for one.
#include "plant/connection_limits.h"
#include "plant/live_board.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <map>

class QTcpSocket;

namespace k6::plant {

// The head of the answer that opens a stream; its body is the events, until either side
// closes.
QByteArray eventStreamHead();

class LiveHub : public QObject {
    Q_OBJECT
public:
    explicit LiveHub(const ConnectionLimits& limits, QObject* parent = nullptr);

    // A page whose stream has just been opened; resumeAfter is its Last-Event-ID, or -1.
    void add(QTcpSocket* socket, qint64 resumeAfter);
    // Changes from the live feed, in the order of their event ids.
    void apply(const QList<k6::plant::LiveLine>& lines);
    int clients() const { return int(m_clients.size()); }

private:
    struct Client {
        QPointer<QTcpSocket> socket;
        qint64 newestId = -1; // the newest event id the page has been given
        bool progressed = true; // bytes went out since the last keep-alive
    };
    void send(quint64 id, Client& c, const LiveLine& line);
    // False when the page has been dropped.
    bool write(quint64 id, Client& c, const QByteArray& bytes);
    void drop(quint64 id);
    void keepAlive();

    ConnectionLimits m_limits;
    QHash<QString, LiveLine> m_lines;
    std::map<quint64, Client> m_clients;
    quint64 m_nextClient = 1;
    QTimer m_keepAlive;
};

} // namespace k6::plant
