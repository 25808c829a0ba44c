#pragma once
// The plant view's HTTP server: Qt's HTTP server parses the requests; connections are taken in
// through a guarded TCP server that bounds them (ConnectionGuard), and the answers are made on
// a small pool of worker threads, each with its own database connection, so that one slow
// question or one slow password check does not hold the others up. The live board's events
// go out from here too (LiveHub), fed by one LISTEN connection (LiveFeed).
#include "plant/connection_guard.h"
#include "plant/connection_limits.h"
#include "plant/live_hub.h"
#include "plant/login_throttle.h"
#include "plant/plant_api.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QThread>
#include <QThreadPool>

#include <deque>

namespace k6::plant {

// An IPv4 address that came as IPv6 (::ffff:a.b.c.d) as the IPv4 one, so that an address
// counts once however the socket reports it.
QHostAddress plainAddress(const QHostAddress& address);

// The client a request is for: the peer, unless the peer is one of the trusted proxies; then
// the nearest address in X-Forwarded-For (read from the right, where the proxies append) that
// is not itself a trusted proxy. A malformed entry ends the walk: what the proxy itself wrote
// is the last entry, the rest came from the client and cannot be trusted beyond the first bad
// one.
QHostAddress clientAddress(const QHostAddress& peer, const QByteArray& forwardedFor,
    const QList<QHostAddress>& trustedProxies);

class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    GuardedTcpServer(const ConnectionLimits& limits, QList<QHostAddress> trustedProxies,
        QObject* parent = nullptr);

    ConnectionGuard* guard(quint64 id) const { return m_guards.value(id); }
    int openConnections() const { return int(m_guards.size()); }
    int connectionsOf(const QHostAddress& client) const
    {
        return m_perPeer.value(plainAddress(client));
    }
    // Counts the connection for another client (the one a proxy forwards for); false when that
    // client already holds as many connections as one address may.
    bool attribute(quint64 id, const QHostAddress& client);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    // Closes the oldest idle or half-sent connection of the address that holds the most, when
    // that address holds more than the newcomer's: true when room was made.
    bool makeRoomFor(const QHostAddress& newcomer);
    void count(quint64 id, const QHostAddress& client);
    void uncount(quint64 id);

    ConnectionLimits m_limits;
    QList<QHostAddress> m_trustedProxies;
    quint64 m_nextId = 1;
    QHash<quint64, QPointer<ConnectionGuard>> m_guards;
    QHash<quint64, QHostAddress> m_clientOf;
    QHash<QHostAddress, int> m_perPeer;
};

class PlantServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    PlantServer(PlantApi::Options options, ConnectionLimits limits = {}, int workers = 8,
        QObject* parent = nullptr, LoginLimits loginLimits = {});
    ~PlantServer() override;

    // The reverse proxies whose X-Forwarded-For is believed; set before start.
    void setTrustedProxies(const QList<QHostAddress>& proxies);
    // Listens on the address; false (with the reason in error) when it cannot.
    bool start(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;
    int openConnections() const;
    int connectionsOf(const QHostAddress& client) const;
    // Pages watching the live board.
    int liveClients() const { return m_hub.clients(); }

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    struct LoginCheck {
        ApiRequest request;
        quint64 connection;
        int ticket;
    };
    void deliver(quint64 connection, int ticket, const ApiResponse& answer);
    void scheduleLoginCheck(const QString& client);
    void runLoginCheck(const QString& client);

    PlantApi m_api;
    ConnectionLimits m_limits;
    QList<QHostAddress> m_trustedProxies;
    QThreadPool m_pool;
    // Password checks are slow on purpose; they wait in a queue of their own, so that wrong
    // passwords sent in a stream never delay the questions. Each client address has its own
    // line of checks, run one at a time and slowed by its failures (LoginThrottle), so that a
    // flood from a few addresses does not hold up a login from another.
    QThreadPool m_loginPool;
    LoginThrottle m_throttle;
    QHash<QString, std::deque<LoginCheck>> m_loginChecks;
    GuardedTcpServer* m_tcp = nullptr;
    // The live board: one LISTEN connection on a thread of its own feeds every page's stream.
    LiveHub m_hub;
    QThread m_feedThread;
};

} // namespace k6::plant
