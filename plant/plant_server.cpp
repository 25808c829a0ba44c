/*
 * Bounds the TCP connections, finds the client behind each request and gets the answers made off
 * the server's thread. Each accepted socket gets a ConnectionGuard and an id, and is counted for
 * one address; handleRequest may move that count to the client a proxy names, then reserves a
 * ticket in the guard. The answer is made on a worker, or in the client's line of password checks,
 * and comes back through the event loop to deliver, which finds the guard by id. The tables of
 * guards, counts and login lines have no locks, so workers must not touch them.
 */
#include "plant/plant_server.h"

#include "plant/connection_guard.h"
#include "plant/live_feed.h"

#include <QHttpServerRequest>
#include <QTcpSocket>
#include <QTimer>

#include <limits>

namespace k6::plant {

namespace {

// With an empty list nobody is trusted, so X-Forwarded-For is ignored. The tolerant comparison
// lets an IPv4 address match its IPv6-mapped form.
bool isTrusted(const QHostAddress& address, const QList<QHostAddress>& trusted)
{
    for (const QHostAddress& t : trusted) {
        if (t.isEqual(address, QHostAddress::TolerantConversion))
            return true;
    }
    return false;
}

// One entry of X-Forwarded-For: an address, IPv6 perhaps in brackets; no port, no name.
QHostAddress forwardedEntry(QByteArray entry)
{
    entry = entry.trimmed();
    if (entry.startsWith('[') && entry.endsWith(']'))
        entry = entry.mid(1, entry.size() - 2);
    QHostAddress a;
    // A name, an entry with a port or an empty one gives a null address, which is the sign for
    // clientAddress to stop its walk.
    if (entry.isEmpty() || !a.setAddress(QString::fromLatin1(entry)))
        return {};
    return plainAddress(a);
}

} // namespace

QHostAddress plainAddress(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

// For a trusted peer and the header "A, B, Q" with Q also trusted, the walk takes Q, goes on to B
// and stops there; A is not read. If all entries are trusted, the leftmost one is the result; if
// the last is malformed, the peer itself is.
QHostAddress clientAddress(const QHostAddress& peer, const QByteArray& forwardedFor,
    const QList<QHostAddress>& trustedProxies)
{
    QHostAddress client = plainAddress(peer);
    if (!isTrusted(client, trustedProxies))
        return client;
    const QList<QByteArray> entries = forwardedFor.split(',');
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        const QHostAddress entry = forwardedEntry(entries[i]);
        if (entry.isNull())
            break;
        client = entry;
        if (!isTrusted(entry, trustedProxies))
            break;
    }
    return client;
}

GuardedTcpServer::GuardedTcpServer(
    const ConnectionLimits& limits, QList<QHostAddress> trustedProxies, QObject* parent)
    : QTcpServer(parent)
    , m_limits(limits)
    , m_trustedProxies(std::move(trustedProxies))
{
}

void GuardedTcpServer::count(quint64 id, const QHostAddress& client)
{
    m_clientOf.insert(id, client);
    ++m_perPeer[client];
}

// An unknown id is ignored, so a connection already counted out by makeRoomFor is not subtracted
// twice. An address is dropped at zero, which keeps m_perPeer down to addresses that hold
// connections.
void GuardedTcpServer::uncount(quint64 id)
{
    const auto it = m_clientOf.find(id);
    if (it == m_clientOf.end())
        return;
    if (--m_perPeer[*it] <= 0)
        m_perPeer.remove(*it);
    m_clientOf.erase(it);
}

bool GuardedTcpServer::attribute(quint64 id, const QHostAddress& client)
{
    const QHostAddress plain = plainAddress(client);
    // Later requests on a kept connection usually name the same client. They must pass here,
    // before the limit is tested, or a client exactly at its limit would be refused on its own
    // connection.
    if (m_clientOf.value(id) == plain)
        return true;
    // This connection is not yet among the client's, so reaching the limit already means one too
    // many. On false the counts stay as they were.
    if (m_perPeer.value(plain) >= m_limits.maxConnectionsPerPeer)
        return false;
    uncount(id);
    count(id, plain);
    if (ConnectionGuard* g = m_guards.value(id))
        g->setClientAddress(plain);
    return true;
}

bool GuardedTcpServer::makeRoomFor(const QHostAddress& newcomer)
{
    QHostAddress heaviest;
    int most = 0;
    // Finds the address with the most connections; of equals, the first one met in the hash stays.
    for (auto it = m_perPeer.cbegin(); it != m_perPeer.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            heaviest = it.key();
        }
    }
    // A newcomer never pushes out an address that holds no more than it would.
    if (most <= m_perPeer.value(newcomer) + 1)
        return false;
    ConnectionGuard* victim = nullptr;
    // Among that address's evictable connections the one longest in its present state goes. If
    // none is evictable, no other address is tried and the newcomer is refused.
    for (auto it = m_guards.cbegin(); it != m_guards.cend(); ++it) {
        ConnectionGuard* g = it.value();
        if (g && g->evictable() && m_clientOf.value(it.key()) == heaviest
            && (!victim || g->stateSince() < victim->stateSince()))
            victim = g;
    }
    if (!victim)
        return false;
    // Counted out now; the socket goes on the next turn of the event loop.
    const quint64 id = victim->id();
    m_guards.remove(id);
    uncount(id);
    victim->evict();
    return true;
}

void GuardedTcpServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    const QHostAddress peer = plainAddress(socket->peerAddress());
    // A trusted proxy carries many clients; they are counted when their requests name them.
    const bool proxy = isTrusted(peer, m_trustedProxies);
    // The limit per address is not applied to a proxy here, but its connection still counts
    // towards the total.
    const bool peerFull = !proxy && m_perPeer.value(peer) >= m_limits.maxConnectionsPerPeer;
    // The order matters: a peer over its own limit is refused before makeRoomFor could close
    // somebody else's connection for it.
    if (peerFull || (m_guards.size() >= m_limits.maxConnections && !makeRoomFor(peer))) {
        socket->write(
            serializeResponse(ApiResponse::error(503, "too many connections"), false, true));
        socket->disconnectFromHost();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // If the socket closed at once, its disconnected signal came before the connect above and
        // will not come again.
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
        return;
    }
    // Qt's responder writes an answer's head and its body as two pieces; without this the body
    // of a larger answer would wait for the client's delayed acknowledgement of the head.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const quint64 id = m_nextId++;
    auto* guard = new ConnectionGuard(socket, m_limits, id);
    guard->setClientAddress(peer);
    m_guards.insert(id, guard);
    count(id, peer);
    connect(guard, &ConnectionGuard::finished, this, [this](quint64 gone) {
        m_guards.remove(gone);
        uncount(gone);
    });
    // Comes last, so that the HTTP server gets a socket whose guard is already registered and
    // counted.
    addPendingConnection(socket);
}

PlantServer::PlantServer(PlantApi::Options options, ConnectionLimits limits, int workers,
    QObject* parent, LoginLimits loginLimits)
    : QAbstractHttpServer(parent)
    , m_api(std::move(options))
    , m_limits(limits)
    , m_throttle(loginLimits)
    , m_hub(limits)
{
    m_pool.setMaxThreadCount(workers);
    // Threads keep their database connections; they end with the server.
    m_pool.setExpiryTimeout(-1);
    m_loginPool.setMaxThreadCount(2);
}

PlantServer::~PlantServer()
{
    // The feed's thread ends first, so nothing more is sent to the hub. Then both pools drop their
    // waiting jobs before either is waited for; jobs already running use m_api and must end while
    // it still exists.
    m_feedThread.quit();
    m_feedThread.wait();
    m_loginPool.clear();
    m_pool.clear();
    m_loginPool.waitForDone();
    m_pool.waitForDone();
}

void PlantServer::setTrustedProxies(const QList<QHostAddress>& proxies)
{
    m_trustedProxies.clear();
    for (const QHostAddress& p : proxies)
        m_trustedProxies.append(plainAddress(p));
}

bool PlantServer::start(const QHostAddress& address, quint16 port, QString* error)
{
    // The proxies are copied here; a later setTrustedProxies would change only how requests are
    // attributed, not how connections are admitted.
    m_tcp = new GuardedTcpServer(m_limits, m_trustedProxies, this);
    if (!m_tcp->listen(address, port)) {
        if (error)
            *error = m_tcp->errorString();
        delete m_tcp;
        m_tcp = nullptr;
        return false;
    }
    bind(m_tcp);
    // Has no parent, as an object with one cannot be moved to another thread. It is deleted when
    // that thread finishes.
    auto* feed = new LiveFeed(m_api.conninfo(), m_api.liveSilentSeconds());
    feed->moveToThread(&m_feedThread);
    connect(&m_feedThread, &QThread::started, feed, &LiveFeed::start);
    connect(&m_feedThread, &QThread::finished, feed, &QObject::deleteLater);
    connect(feed, &LiveFeed::changed, &m_hub, &LiveHub::apply);
    m_feedThread.start();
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

int PlantServer::connectionsOf(const QHostAddress& client) const
{
    return m_tcp ? m_tcp->connectionsOf(client) : 0;
}

void PlantServer::deliver(quint64 connection, int ticket, const ApiResponse& answer)
{
    // The connection may have gone while its answer was made; the id then finds no guard and the
    // answer is dropped.
    if (ConnectionGuard* g = m_tcp ? m_tcp->guard(connection) : nullptr)
        g->deliver(ticket, answer);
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
    // Percent escapes are kept, so the text is plain ASCII and toLatin1 loses nothing.
    api.path = url.path(QUrl::FullyEncoded).toLatin1();
    api.query = url.query(QUrl::FullyEncoded).toLatin1();
    api.authorization = request.value("authorization");
    api.ifNoneMatch = request.value("if-none-match");
    api.lastEventId = request.value("last-event-id");
    if (api.path == "/api/live/events")
        connect(
            guard, &ConnectionGuard::streamStarted, &m_hub, &LiveHub::add, Qt::UniqueConnection);
    const QHostAddress client
        = clientAddress(socket->peerAddress(), request.value("x-forwarded-for"), m_trustedProxies);
    api.peer = client.toString();
    const QByteArray connection = request.value("connection").toLower();
    // HTTP/1.0 ends the connection after the answer unless the client asked to keep it.
    const bool keepAlive10 = guard->http10() && connection.contains("keep-alive");
    // Without a Connection header, HTTP/1.0 closes and HTTP/1.1 stays open; "close" wins in both.
    const bool close = connection.contains("close") || (guard->http10() && !keepAlive10);
    const bool head = api.method == "HEAD";

    if (m_tcp && !m_tcp->attribute(guard->id(), client)) {
        guard->reject(503, "too many connections");
        return true;
    }
    const auto ticket = guard->reserve(makeResponder(request, socket), head, close, keepAlive10);
    if (!ticket)
        return true;
    const quint64 id = guard->id();
    if (m_api.needsPasswordCheck(api.authorization)) {
        if (!m_throttle.enqueue(api.peer)) {
            ApiResponse r = ApiResponse::error(429, "too many failed logins");
            const qint64 wait = m_throttle.waitBeforeCheck(api.peer);
            // Milliseconds rounded up to whole seconds, at least 1: 1500 gives 2, and 0 gives 1.
            r.headers.emplaceBack(
                "Retry-After", QByteArray::number(qMax<qint64>(1, (wait + 999) / 1000)));
            deliver(id, *ticket, r);
            return true;
        }
        std::deque<LoginCheck>& line = m_loginChecks[api.peer];
        line.push_back({ api, id, *ticket });
        // Only the first check in a line starts it; later ones are started by the end of the one
        // before.
        if (line.size() == 1)
            scheduleLoginCheck(api.peer);
        return true;
    }
    // Everything is captured by value, because the request is gone by the time the worker runs.
    // Only the id and ticket stand for the connection.
    m_pool.start([this, api, id, ticket = *ticket] {
        // Made on the worker, written on the socket's thread by the request's responder.
        ApiResponse answer = m_api.answer(api);
        QMetaObject::invokeMethod(
            this, [this, id, ticket, answer = std::move(answer)] { deliver(id, ticket, answer); },
            Qt::QueuedConnection);
    });
    return true;
}

void PlantServer::scheduleLoginCheck(const QString& client)
{
    const qint64 wait = m_throttle.waitBeforeCheck(client);
    if (wait <= 0) {
        runLoginCheck(client);
        return;
    }
    QTimer::singleShot(wait, this, [this, client] { runLoginCheck(client); });
}

void PlantServer::runLoginCheck(const QString& client)
{
    auto it = m_loginChecks.find(client);
    if (it == m_loginChecks.end() || it->empty())
        return;
    // A connection that went away while its check waited costs no check.
    while (!it->empty() && !(m_tcp && m_tcp->guard(it->front().connection))) {
        it->pop_front();
        m_throttle.cancelled(client);
    }
    if (it->empty()) {
        m_loginChecks.erase(it);
        return;
    }
    // A copy goes to the worker while the entry stays at the front. The line is thus not empty
    // during the check, and a new request cannot start a second one beside it.
    const LoginCheck check = it->front();
    m_loginPool.start([this, client, check] {
        ApiResponse answer = m_api.answer(check.request);
        QMetaObject::invokeMethod(
            this,
            [this, client, check, answer = std::move(answer)] {
                // Only a 401 is reported as a failure. This comes before the next
                // scheduleLoginCheck, so that the wait asked for there already reflects this
                // result.
                m_throttle.finished(client, answer.status != 401);
                deliver(check.connection, check.ticket, answer);
                auto line = m_loginChecks.find(client);
                if (line == m_loginChecks.end())
                    return;
                line->pop_front();
                if (line->empty())
                    m_loginChecks.erase(line);
                else
                    scheduleLoginCheck(client);
            },
            Qt::QueuedConnection);
    });
}

void PlantServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    // Every request is handled above; this is only Qt's fallback.
    if (ConnectionGuard* g = ConnectionGuard::of(socket))
        g->reject(404, "not found");
}

} // namespace k6::plant
