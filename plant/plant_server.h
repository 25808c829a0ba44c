#pragma once
// The plant view's HTTP server: Qt's HTTP server parses the requests; connections are taken in
// through a guarded TCP server that bounds them (ConnectionGuard), and the answers are made on
// a small pool of worker threads, each with its own database connection, so that one slow
// question or one slow password check does not hold the others up.
#include "plant/connection_guard.h"
#include "plant/connection_limits.h"
#include "plant/plant_api.h"

#include <QAbstractHttpServer>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QThreadPool>

namespace k6::plant {

class GuardedTcpServer : public QTcpServer {
    Q_OBJECT
public:
    explicit GuardedTcpServer(const ConnectionLimits& limits, QObject* parent = nullptr);

    ConnectionGuard* guard(quint64 id) const { return m_guards.value(id); }
    int openConnections() const { return int(m_guards.size()); }

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    ConnectionLimits m_limits;
    quint64 m_nextId = 1;
    QHash<quint64, QPointer<ConnectionGuard>> m_guards;
    QHash<QHostAddress, int> m_perPeer;
};

class PlantServer : public QAbstractHttpServer {
    Q_OBJECT
public:
    PlantServer(PlantApi::Options options, ConnectionLimits limits = {}, int workers = 8,
        QObject* parent = nullptr);
    ~PlantServer() override;

    // Listens on the address; false (with the reason in error) when it cannot.
    bool start(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const;
    int openConnections() const;

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    PlantApi m_api;
    ConnectionLimits m_limits;
    QThreadPool m_pool;
    // Password checks are slow on purpose; they wait in a queue of their own, so that wrong
    // passwords sent in a stream delay only other first logins, never the questions.
    QThreadPool m_loginPool;
    GuardedTcpServer* m_tcp = nullptr;
};

} // namespace k6::plant
