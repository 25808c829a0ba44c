#include "plant/plant_server.h"

#include "plant/connection_guard.h"

#include <QHttpServerRequest>
#include <QTcpSocket>

namespace k6::plant {

GuardedTcpServer::GuardedTcpServer(const ConnectionLimits& limits, QObject* parent)
    : QTcpServer(parent)
    , m_limits(limits)
{
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QHostAddress peer = socket->peerAddress();
    if (m_guards.size() >= m_limits.maxConnections
        || m_perPeer.value(peer) >= m_limits.maxConnectionsPerPeer) {
        socket->write(
            serializeResponse(ApiResponse::error(503, "too many connections"), false, true));
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
        return;
    }
    // Qt's responder writes an answer's head and its body as two pieces; without this the body
    // of a larger answer would wait for the client's delayed acknowledgement of the head.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const quint64 id = m_nextId++;
    auto* guard = new ConnectionGuard(socket, m_limits, id);
    m_guards.insert(id, guard);
    ++m_perPeer[peer];
    connect(guard, &ConnectionGuard::finished, this, [this, peer](quint64 gone) {
        m_guards.remove(gone);
        if (--m_perPeer[peer] <= 0)
            m_perPeer.remove(peer);
    });
    addPendingConnection(socket);
}

PlantServer::PlantServer(
    PlantApi::Options options, ConnectionLimits limits, int workers, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_api(std::move(options))
    , m_limits(limits)
{
    m_pool.setMaxThreadCount(workers);
    // Threads keep their database connections; they end with the server.
    m_pool.setExpiryTimeout(-1);
    m_loginPool.setMaxThreadCount(1);
}

PlantServer::~PlantServer()
{
    m_loginPool.clear();
    m_pool.clear();
    m_loginPool.waitForDone();
    m_pool.waitForDone();
}

bool PlantServer::start(const QHostAddress& address, quint16 port, QString* error)
{
    m_tcp = new GuardedTcpServer(m_limits, this);
    if (!m_tcp->listen(address, port)) {
        if (error)
            *error = m_tcp->errorString();
        delete m_tcp;
        m_tcp = nullptr;
        return false;
    }
    bind(m_tcp);
    return true;
}

quint16 PlantServer::port() const
{
    return m_tcp ? m_tcp->serverPort() : 0;
}

int PlantServer::openConnections() const
{
    return m_tcp ? m_tcp->openConnections() : 0;
}

bool PlantServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    ConnectionGuard* guard = ConnectionGuard::of(socket);
    if (!guard || guard->rejected())
        return true;

    ApiRequest api;
    switch (request.method()) {
    case QHttpServerRequest::Method::Get:
        api.method = "GET";
        break;
    case QHttpServerRequest::Method::Head:
        api.method = "HEAD";
        break;
    default:
        api.method = "OTHER";
        break;
    }
    const QUrl url = request.url();
    api.path = url.path(QUrl::FullyEncoded).toLatin1();
    api.query = url.query(QUrl::FullyEncoded).toLatin1();
    api.authorization = request.value("authorization");
    api.ifNoneMatch = request.value("if-none-match");
    api.peer = socket->peerAddress().toString();
    const bool close = request.value("connection").toLower().contains("close");
    const bool head = api.method == "HEAD";

    const auto ticket = guard->reserve(makeResponder(request, socket), head, close);
    if (!ticket)
        return true;
    const quint64 id = guard->id();
    QThreadPool& pool = m_api.needsPasswordCheck(api.authorization) ? m_loginPool : m_pool;
    pool.start([this, api, id, ticket = *ticket] {
        // Made on the worker, written on the socket's thread by the request's responder.
        ApiResponse answer = m_api.answer(api);
        QMetaObject::invokeMethod(
            this,
            [this, id, ticket, answer = std::move(answer)] {
                if (ConnectionGuard* g = m_tcp ? m_tcp->guard(id) : nullptr)
                    g->deliver(ticket, answer);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void PlantServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    // Every request is handled above; this is only Qt's fallback.
    if (ConnectionGuard* g = ConnectionGuard::of(socket))
        g->reject(404, "not found");
}

} // namespace k6::plant
