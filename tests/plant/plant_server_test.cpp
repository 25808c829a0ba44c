// The plant view's HTTP side over real loopback sockets: authentication on every path, short
// JSON errors for bad input, and the bounds that keep one slow, greedy or malformed client
// from stopping the others. The database is absent here; the questions are tested with one in
// plant_view_test.cpp.
#include "http_client.h"
#include "plant/password_hash.h"
#include "plant/plant_server.h"
#include "poll.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace k6::plant {
namespace {

using test::exchange;
using test::get;
using test::HttpReply;
using test::pollUntil;

// The non-ASCII characters and the space make a login succeed only if the credentials are read as
// UTF-8 and kept whole.
constexpr auto kUser = "監督";
constexpr auto kPassword = "正しい password";

// Loopback addresses stand for the clients of different PCs.
QHostAddress loopback(int n)
{
    return QHostAddress(QStringLiteral("127.0.0.%1").arg(n));
}

QByteArray loginRequest(const QByteArray& authorization, const QByteArray& extra = {})
{
    return "GET /app.css HTTP/1.1\r\nHost: x\r\nAuthorization: " + authorization + "\r\n" + extra
        + "\r\n";
}

// Clients of one address that send the same request on keep-alive connections as fast as
// they are answered, each answer followed by the next request and a closed connection by a
// new one, for as long as the object lives.
class RequestFlood {
public:
    RequestFlood(quint16 port, const QHostAddress& from, int connections, QByteArray request)
        : m_port(port)
        , m_from(from)
        , m_request(std::move(request))
    {
        m_sockets.resize(size_t(connections));
        for (int i = 0; i < connections; ++i)
            open(i);
    }
    ~RequestFlood()
    {
        m_stopping = true;
        for (auto& s : m_sockets)
            if (s)
                s->abort();
    }
    int answers() const { return m_answers; }

private:
    void open(int i)
    {
        if (m_stopping)
            return;
        auto socket = std::make_shared<QTcpSocket>();
        auto buffer = std::make_shared<QByteArray>();
        QTcpSocket* s = socket.get();
        s->bind(m_from, 0);
        QObject::connect(s, &QTcpSocket::connected, s, [this, s] { s->write(m_request); });
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
            *buffer += s->readAll();
            for (;;) {
                const qsizetype head = buffer->indexOf("\r\n\r\n");
                if (head < 0)
                    return;
                const test::HttpReply r = test::parseReply(*buffer);
                const qsizetype whole = head + 4 + r.headers.value("content-length").toLongLong();
                if (buffer->size() < whole)
                    return;
                buffer->remove(0, whole);
                ++m_answers;
                s->write(m_request);
            }
        });
        QObject::connect(s, &QTcpSocket::disconnected, s, [this, i] {
            // A new connection once this one's signal has returned.
            QMetaObject::invokeMethod(
                &m_context, [this, i] { open(i); }, Qt::QueuedConnection);
        });
        m_sockets[size_t(i)] = socket;
        s->connectToHost(QHostAddress::LocalHost, m_port);
    }

    quint16 m_port;
    QHostAddress m_from;
    QByteArray m_request;
    QObject m_context;
    std::vector<std::shared_ptr<QTcpSocket>> m_sockets;
    int m_answers = 0;
    bool m_stopping = false;
};

class PlantServerTest : public ::testing::Test {
protected:
    void start(bool withAuth, ConnectionLimits limits = {}, int hashIterations = 1000,
        LoginLimits login = {}, const QList<QHostAddress>& proxies = {})
    {
        PlantApi::Options options;
        // A database that is not there: connecting fails at once.
        options.conninfo = "host=" + m_noDb.path().toUtf8() + " dbname=k6 connect_timeout=2";
        if (withAuth) {
            options.user = QString::fromUtf8(kUser);
            options.passwordHash = hashPassword(QString::fromUtf8(kPassword), hashIterations);
        }
        m_server = std::make_unique<PlantServer>(options, limits, 2, nullptr, login);
        m_server->setTrustedProxies(proxies);
        QString error;
        ASSERT_TRUE(m_server->start(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    }
    quint16 port() const { return m_server->port(); }
    static QByteArray basic(const QByteArray& userColonPassword)
    {
        return "Basic " + userColonPassword.toBase64();
    }

    // Declared before m_server and so destroyed after it: the directory stays in place, and empty
    // of any socket, as long as the server may try to connect.
    QTemporaryDir m_noDb;
    std::unique_ptr<PlantServer> m_server;
};

TEST_F(PlantServerTest, WithAuthenticationEveryPathAsksForCredentials)
{
    // Every wrong login here comes from one address, one after the other; its back-off is
    // kept short so that the many cases are quick (the back-off is tested on its own).
    LoginLimits quick;
    quick.firstDelay = quick.maxDelay = std::chrono::milliseconds(1);
    start(true, {}, 1000, quick);
    const QByteArray right = basic(QByteArray(kUser) + ':' + kPassword);
    for (const char* path : { "/", "/app.js", "/chart.umd.min.js",
             "/api/runs?from=2026-11-01&to=2026-11-30", "/api/runs/1", "/api/pictures/1.jpg",
             "/api/ngrate", "/api/lines", "/nothing", "/api/runs/abc", "/api/live",
             "/api/live/events", "/api/live/pictures/1.jpg", "/board.js", "/nav.js", "/page.js" }) {
        const HttpReply none = get(port(), path);
        EXPECT_EQ(none.status, 401) << path;
        EXPECT_EQ(none.body, QByteArray("{\"error\":\"authentication required\"}")) << path;
        EXPECT_EQ(none.headers.value("www-authenticate"), "Basic realm=\"K6\", charset=\"UTF-8\"");
        for (const QByteArray& wrong : {
                 basic(QByteArray(kUser) + ":wrong"),
                 basic(QByteArray("other:") + kPassword),
                 basic(QByteArray(kUser)), // no colon
                 QByteArray("Basic !!!notbase64"),
                 QByteArray("Bearer ") + right.mid(6),
                 QByteArray("Basic ") + QByteArray(2000, 'A'),
             })
            EXPECT_EQ(get(port(), path, { { "Authorization", wrong } }).status, 401)
                << path << ' ' << wrong.constData();
    }
    const HttpReply page = get(port(), "/", { { "Authorization", right } });
    EXPECT_EQ(page.status, 200);
    EXPECT_TRUE(page.body.contains("K6 工場ビュー"));
    // A second request with the same credentials is served from the verified ones.
    EXPECT_EQ(get(port(), "/app.css", { { "Authorization", right } }).status, 200);
    // Unauthenticated requests of another method are refused before anything else.
    EXPECT_EQ(exchange(port(),
                  "POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n"
                  "Connection: close\r\n\r\n")
                  .status,
        401);
}

TEST_F(PlantServerTest, BadInputGetsShortJsonErrors)
{
    start(false);
    const struct {
        QByteArray target;
        int status;
        const char* body;
    } cases[] = {
        { "/api/runs/abc", 400, "{\"error\":\"run id must be a number\"}" },
        { "/api/runs/0", 400, "{\"error\":\"run id must be a number\"}" },
        { "/api/runs/1;DROP%20TABLE%20x", 400, "{\"error\":\"run id must be a number\"}" },
        { "/api/runs/..%2F..%2Fetc%2Fpasswd", 400, "{\"error\":\"run id must be a number\"}" },
        { "/api/runs/99999999999999999999", 400, "{\"error\":\"run id must be a number\"}" },
        { "/api/pictures/abc.jpg", 400, "{\"error\":\"picture id must be a number\"}" },
        { "/api/pictures/..%2F1.jpg", 400, "{\"error\":\"picture id must be a number\"}" },
        // A picture is named by its number and the SHA-256 of its bytes, in lower-case hex.
        { "/api/pictures/1.jpg", 400, "{\"error\":\"picture hash must be 64 hex digits\"}" },
        { "/api/pictures/1-abc.jpg", 400, "{\"error\":\"picture hash must be 64 hex digits\"}" },
        { "/api/pictures/1-" + QByteArray(64, 'A') + ".jpg", 400,
            "{\"error\":\"picture hash must be 64 hex digits\"}" },
        { "/api/pictures/x-" + QByteArray(64, 'a') + ".jpg", 400,
            "{\"error\":\"picture id must be a number\"}" },
        { "/api/pictures/1.png", 404, "{\"error\":\"not found\"}" },
        { "/api/pictures/../../../etc/passwd", 404, "{\"error\":\"not found\"}" },
        { "/etc/passwd", 404, "{\"error\":\"not found\"}" },
        { "/favicon.ico", 404, "{\"error\":\"not found\"}" },
        { "/api/runs", 400, "{\"error\":\"from and to must be dates YYYY-MM-DD\"}" },
        { "/api/runs?from=2026-11-01&to=2026-11-31", 400,
            "{\"error\":\"from and to must be dates YYYY-MM-DD\"}" },
        { "/api/runs?from=2026-11-02&to=2026-11-01", 400, "{\"error\":\"from is after to\"}" },
        { "/api/runs?from=2026-11-01&to=2026-11-30&sort=1;DROP", 400,
            "{\"error\":\"unknown sort\"}" },
        { "/api/runs?from=2026-11-01&to=2026-11-30&page=0", 400,
            "{\"error\":\"page must be a number from 1 to 100000\"}" },
        { "/api/ngrate?from=2026-11-01", 400,
            "{\"error\":\"from and to must be dates YYYY-MM-DD\"}" },
        // Good questions with the database away: no libpq text reaches the client.
        { "/api/runs?from=2026-11-01&to=2026-11-30", 503, "{\"error\":\"database unavailable\"}" },
        { "/api/runs/1", 503, "{\"error\":\"database unavailable\"}" },
        { "/api/pictures/1-" + QByteArray(64, 'a') + ".jpg", 503,
            "{\"error\":\"database unavailable\"}" },
        { "/api/lines", 503, "{\"error\":\"database unavailable\"}" },
    };
    for (const auto& c : cases) {
        const HttpReply r = get(port(), c.target);
        EXPECT_EQ(r.status, c.status) << c.target.constData();
        EXPECT_EQ(r.body, QByteArray(c.body)) << c.target.constData();
        EXPECT_EQ(r.headers.value("content-type"), "application/json; charset=utf-8")
            << c.target.constData();
    }
    const HttpReply post = exchange(port(),
        "POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.headers.value("allow"), "GET, HEAD");
}

TEST_F(PlantServerTest, OversizedRequestsAreRefusedAndClosed)
{
    start(false);
    // The request does not ask for the connection to be closed, so closed below shows the server
    // ending it by itself.
    const HttpReply header = exchange(
        port(), "GET / HTTP/1.1\r\nHost: x\r\nX-Fill: " + QByteArray(20000, 'a') + "\r\n\r\n");
    EXPECT_EQ(header.status, 431);
    EXPECT_EQ(header.body, QByteArray("{\"error\":\"request too large\"}"));
    EXPECT_TRUE(header.closed);

    // Only 100000 of the 1000000 announced bytes are sent, so the refusal cannot depend on the
    // whole body arriving. It also comes ahead of the 405 that a small POST gets.
    const HttpReply body = exchange(port(),
        "POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n"
            + QByteArray(100000, 'b'));
    EXPECT_EQ(body.status, 413);
    EXPECT_TRUE(body.closed);
    // The server serves on.
    EXPECT_EQ(get(port(), "/").status, 200);
}

TEST_F(PlantServerTest, ASlowOrMalformedClientDoesNotStopOthers)
{
    // Both limits are far below the 10 second polls further down, so a poll that runs out means a
    // limit did not work, not that the test was impatient.
    ConnectionLimits limits;
    limits.requestTimeout = std::chrono::milliseconds(800);
    limits.idleTimeout = std::chrono::milliseconds(1500);
    start(false, limits);

    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, port());
    ASSERT_TRUE(slow.waitForConnected(5000));
    slow.write("GET / HTTP/1.1\r\nHost: x\r\n"); // and never the end of the headers
    QTcpSocket garbage;
    garbage.connectToHost(QHostAddress::LocalHost, port());
    ASSERT_TRUE(garbage.waitForConnected(5000));
    garbage.write("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 not http at all\r\n\r\n");
    QTcpSocket idle;
    // This client sends nothing at all, so a time limit has to end its connection.
    idle.connectToHost(QHostAddress::LocalHost, port());
    ASSERT_TRUE(idle.waitForConnected(5000));

    // Others are answered at once meanwhile.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(get(port(), "/app.css").status, 200);

    QByteArray slowBytes;
    EXPECT_TRUE(pollUntil(
        [&] {
            slowBytes += slow.readAll();
            return slow.state() == QAbstractSocket::UnconnectedState;
        },
        10000));
    // The last bytes may arrive together with the close, after the read in the poll, and the
    // answer is parsed from all of them.
    slowBytes += slow.readAll();
    // A client that began a request is told why it was dropped; for the other two only the close
    // is checked.
    EXPECT_EQ(test::parseReply(slowBytes).status, 408);
    EXPECT_TRUE(
        pollUntil([&] { return garbage.state() == QAbstractSocket::UnconnectedState; }, 10000));
    EXPECT_TRUE(
        pollUntil([&] { return idle.state() == QAbstractSocket::UnconnectedState; }, 10000));
    // The count must return to zero, so neither the dropped clients nor the answered ones still
    // hold a place.
    EXPECT_TRUE(pollUntil([&] { return m_server->openConnections() == 0; }, 5000));
}

TEST_F(PlantServerTest, ConnectionsFromOneAddressAreBounded)
{
    ConnectionLimits limits;
    limits.maxConnectionsPerPeer = 3;
    start(false, limits);
    // QTcpSocket can be neither copied nor moved, so the vector holds pointers. The sockets stay
    // open until it is cleared.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, port());
        ASSERT_TRUE(held.back()->waitForConnected(5000));
    }
    // A client can see itself connected before the server has accepted it, so the fourth
    // connection waits until all three are counted.
    EXPECT_TRUE(pollUntil([&] { return m_server->openConnections() == 3; }));
    const HttpReply refused = get(port(), "/");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, QByteArray("{\"error\":\"too many connections\"}"));
    // Destroying the sockets closes them. The next request waits until the server has noticed, or
    // it could still be refused as one too many.
    held.clear();
    EXPECT_TRUE(pollUntil([&] { return m_server->openConnections() == 0; }));
    EXPECT_EQ(get(port(), "/").status, 200);
}

TEST_F(PlantServerTest, AWrongPasswordFloodDoesNotLockOutALoginFromAnotherAddress)
{
    // Wrong passwords as fast as they are answered, over many connections from a few
    // addresses, with the real cost of a password check; then a login with the right password
    // from another address. Printed: how long that login took to be answered.
    const struct {
        int addresses;
        int connectionsEach;
    } floods[] = { { 1, 32 }, { 4, 50 } };
    for (const auto& f : floods) {
        ConnectionLimits limits;
        // Every flooding connection is let in: the password checks are what is tested here.
        limits.maxConnectionsPerPeer = 64;
        start(true, limits, kPasswordIterations);
        const QByteArray wrong = loginRequest(basic(QByteArray(kUser) + ":wrong"));
        std::vector<std::unique_ptr<RequestFlood>> flood;
        for (int a = 0; a < f.addresses; ++a)
            flood.push_back(
                std::make_unique<RequestFlood>(port(), loopback(2 + a), f.connectionsEach, wrong));
        const auto answered = [&] {
            int n = 0;
            for (const auto& c : flood)
                n += c->answers();
            return n;
        };
        // Under way: every connection has had an answer (the old server had not, in this time).
        pollUntil([&] { return answered() >= f.addresses * f.connectionsEach; }, 5000);

        QElapsedTimer t;
        t.start();
        const HttpReply login = exchange(port(),
            loginRequest(basic(QByteArray(kUser) + ':' + kPassword), "Connection: close\r\n"),
            20000, loopback(100));
        const qint64 ms = t.elapsed();
        std::printf("[ figure ] a login from another address during a flood of %d connections "
                    "from %d address(es): answered in %lld ms (%d flood answers)\n",
            f.addresses * f.connectionsEach, f.addresses, static_cast<long long>(ms), answered());
        EXPECT_EQ(login.status, 200)
            << "no answer within 20 s during a flood from " << f.addresses << " address(es)";
        flood.clear();
        m_server.reset();
    }
}

TEST_F(PlantServerTest, FailedLoginsOfOneAddressAreQueuedBoundedAndLoggedByAddress)
{
    // A long first wait after a failure keeps the address's later checks waiting; of six
    // attempts at once, four may wait and the rest are refused without a check.
    LoginLimits login;
    login.firstDelay = std::chrono::milliseconds(60000);
    // A check slow enough that all six have arrived before the first one ends.
    start(true, {}, 300000, login);
    const QByteArray wrong = loginRequest(basic(QByteArray(kUser) + ":wrong"));
    testing::internal::CaptureStderr();
    std::vector<std::unique_ptr<QTcpSocket>> attempts;
    QByteArray seen[6];
    for (int i = 0; i < 6; ++i) {
        attempts.push_back(std::make_unique<QTcpSocket>());
        attempts.back()->bind(loopback(7), 0);
        attempts.back()->connectToHost(QHostAddress::LocalHost, port());
        ASSERT_TRUE(attempts.back()->waitForConnected(5000));
        attempts.back()->write(wrong);
    }
    const auto statuses = [&] {
        QList<int> out;
        for (int i = 0; i < 6; ++i) {
            seen[i] += attempts[size_t(i)]->readAll();
            out << test::parseReply(seen[i]).status;
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    // The first check fails at once; three wait behind it; two are refused.
    EXPECT_TRUE(pollUntil([&] {
        return statuses() == QList<int>({ 0, 0, 0, 401, 429, 429 });
    })) <<
        [&] {
            QByteArray text;
            for (int status : statuses())
                text += QByteArray::number(status) + ' ';
            return text.toStdString();
        }();
    for (const QByteArray& raw : seen) {
        const HttpReply r = test::parseReply(raw);
        if (r.status == 429) {
            EXPECT_EQ(r.body, QByteArray("{\"error\":\"too many failed logins\"}"));
            EXPECT_GE(r.headers.value("retry-after").toInt(), 1);
        }
    }
    // Another address is not held up by them.
    EXPECT_EQ(exchange(port(), loginRequest(basic(QByteArray(kUser) + ':' + kPassword)), 10000,
                  loopback(8))
                  .status,
        200);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("failed login(s), the last from 127.0.0.7"), std::string::npos) << log;
    EXPECT_EQ(log.find("wrong"), std::string::npos) << log;
}

TEST_F(PlantServerTest, SlowClientsFromAFewAddressesLeaveRoomForANewOne)
{
    // Five addresses each open many connections and send half a request; a client from a
    // sixth address then asks 200 times. Printed: how many of its requests got 503.
    const struct {
        int maxConnections;
        int heldEach;
    } cases[] = {
        { 256, 64 }, // the per-address bound leaves room
        { 40, 16 }, // every connection taken: the oldest half-sent one of the heaviest goes
    };
    for (const auto& c : cases) {
        ConnectionLimits limits;
        limits.maxConnections = c.maxConnections;
        start(false, limits);
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int a = 0; a < 5; ++a) {
            for (int i = 0; i < c.heldEach; ++i) {
                auto s = std::make_unique<QTcpSocket>();
                s->bind(loopback(2 + a), 0);
                s->connectToHost(QHostAddress::LocalHost, port());
                s->write("GET / HTTP/1.1\r\nHost: x\r\n"); // and nothing more
                slow.push_back(std::move(s));
            }
        }
        const int held = std::min(
            c.maxConnections, 5 * std::min(c.heldEach, ConnectionLimits {}.maxConnectionsPerPeer));
        EXPECT_TRUE(pollUntil([&] { return m_server->openConnections() == held; }))
            << m_server->openConnections() << " open, " << held << " expected";
        int refused = 0;
        int served = 0;
        for (int i = 0; i < 200; ++i) {
            const HttpReply r
                = exchange(port(), "GET /app.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
                    10000, loopback(50));
            refused += r.status == 503;
            served += r.status == 200;
        }
        std::printf("[ figure ] 5 addresses x %d slow connections (at most %d in all): a sixth "
                    "address got 503 on %d of 200 requests\n",
            c.heldEach, c.maxConnections, refused);
        EXPECT_EQ(served, 200) << refused << " refused";
        // The slow clients still hold the rest; none of the per-address bound is lost.
        EXPECT_LE(m_server->connectionsOf(loopback(2)), ConnectionLimits {}.maxConnectionsPerPeer);
        slow.clear();
        m_server.reset();
    }
}

TEST_F(PlantServerTest, Http10ClosesAfterTheAnswerUnlessAskedToKeepAlive)
{
    start(false);
    const struct {
        QByteArray request;
        bool closes;
        QByteArray connectionHeader;
    } cases[] = {
        { "GET /app.css HTTP/1.0\r\n\r\n", true, "close" },
        { "GET /app.css HTTP/1.0\r\nHost: x\r\n\r\n", true, "close" },
        { "GET /app.css HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", false, "keep-alive" },
        { "GET /app.css HTTP/1.1\r\nHost: x\r\n\r\n", false, "" },
        { "GET /app.css HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", true, "close" },
    };
    for (const auto& c : cases) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port());
        ASSERT_TRUE(s.waitForConnected(5000));
        // Byte by byte, as a slow client would: the version is read however the line comes.
        for (char b : c.request) {
            s.write(&b, 1);
            s.flush();
        }
        QByteArray raw;
        bool closed = false;
        QObject::connect(&s, &QTcpSocket::disconnected, [&] { closed = true; });
        // Well within the 30 s that an idle connection is kept.
        pollUntil(
            [&] {
                raw += s.readAll();
                const HttpReply r = test::parseReply(raw);
                return closed || (!c.closes && r.status == 200 && r.body.size() > 0);
            },
            5000);
        raw += s.readAll();
        const HttpReply r = test::parseReply(raw);
        EXPECT_EQ(r.status, 200) << c.request.constData();
        EXPECT_EQ(closed, c.closes) << c.request.constData();
        EXPECT_EQ(r.headers.value("connection"), c.connectionHeader) << c.request.constData();
    }
}

TEST_F(PlantServerTest, BehindATrustedProxyTheForwardedClientIsCounted)
{
    ConnectionLimits limits;
    limits.maxConnectionsPerPeer = 2;
    start(false, limits, 1000, {}, { QHostAddress(QHostAddress::LocalHost) });
    // Keep-alive connections through the proxy, each with one answered request.
    const auto viaProxy = [&](const QHostAddress& from, const QByteArray& forwarded) {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(from, 0);
        s->connectToHost(QHostAddress::LocalHost, port());
        s->write("GET /app.css HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + forwarded + "\r\n\r\n");
        QByteArray raw;
        pollUntil([&] {
            raw += s->readAll();
            const HttpReply r = test::parseReply(raw);
            return r.status != 0
                && r.body.size() >= r.headers.value("content-length", "-1").toLongLong();
        });
        return std::make_pair(std::move(s), test::parseReply(raw).status);
    };
    std::vector<std::unique_ptr<QTcpSocket>> open;
    for (int i = 0; i < 2; ++i) {
        auto [s, status] = viaProxy(QHostAddress(QHostAddress::LocalHost), "10.0.0.1");
        EXPECT_EQ(status, 200);
        open.push_back(std::move(s));
    }
    EXPECT_EQ(m_server->connectionsOf(QHostAddress(QStringLiteral("10.0.0.1"))), 2);
    EXPECT_EQ(m_server->connectionsOf(QHostAddress(QHostAddress::LocalHost)), 0);
    // The client has its two; another behind the same proxy is served; a client's own
    // forwarded-for header, not from the proxy, changes nothing.
    EXPECT_EQ(viaProxy(QHostAddress(QHostAddress::LocalHost), "10.0.0.1").second, 503);
    EXPECT_EQ(viaProxy(QHostAddress(QHostAddress::LocalHost), "10.0.0.1, 10.0.0.2").second, 200);
    auto [direct, status] = viaProxy(loopback(9), "10.0.0.3");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(m_server->connectionsOf(loopback(9)), 1);
    EXPECT_EQ(m_server->connectionsOf(QHostAddress(QStringLiteral("10.0.0.3"))), 0);

    // The failed-login log names the forwarded client.
    m_server.reset();
    start(true, {}, 1000, {}, { QHostAddress(QHostAddress::LocalHost) });
    testing::internal::CaptureStderr();
    EXPECT_EQ(exchange(port(),
                  loginRequest(basic(QByteArray(kUser) + ":wrong"),
                      "X-Forwarded-For: 192.0.2.44\r\nConnection: close\r\n"))
                  .status,
        401);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("the last from 192.0.2.44"), std::string::npos) << log;
}

TEST_F(PlantServerTest, AnswersToRequestsAreTheBytesOfOurOwnAnswers)
{
    // Qt's responder writes what serializeResponse would: the same status line, header fields
    // and body, for GET and HEAD, with and without the connection's close.
    start(false);
    const struct {
        QByteArray request;
        ApiResponse answer;
        bool head, close;
    } cases[] = {
        { "GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
            ApiResponse::error(404, "not found"), false, true },
        { "HEAD /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
            ApiResponse::error(404, "not found"), true, true },
        { "GET /api/runs/x HTTP/1.1\r\nHost: x\r\n\r\n",
            ApiResponse::error(400, "run id must be a number"), false, false },
        { "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
            [] {
                ApiResponse r = ApiResponse::error(405, "method not allowed");
                r.headers.emplaceBack("Allow", "GET, HEAD");
                return r;
            }(),
            false, true },
    };
    for (const auto& c : cases) {
        const HttpReply r = exchange(port(), c.request);
        EXPECT_EQ(r.raw, serializeResponse(c.answer, c.head, c.close)) << c.request.constData();
    }
}

TEST_F(PlantServerTest, KeepAliveAnswersInOrder)
{
    QByteArray buffer;
    // One whole answer off the front of the buffer.
    const auto next = [&](QTcpSocket& from) -> HttpReply {
        HttpReply r;
        pollUntil([&] {
            buffer += from.readAll();
            r = test::parseReply(buffer);
            const qsizetype head = buffer.indexOf("\r\n\r\n");
            return r.status != 0
                && buffer.size() >= head + 4 + r.headers.value("content-length").toLongLong();
        });
        if (r.status)
            buffer.remove(
                0, buffer.indexOf("\r\n\r\n") + 4 + r.headers.value("content-length").toLongLong());
        return r;
    };
    struct Step {
        const char* path;
        bool credentials;
        int status;
        QByteArray contentType;
    };
    // All requests in one write, before any answer has come back; the answers must come in
    // the order of the requests, on a connection that stays open.
    const auto pipeline = [&](const std::vector<Step>& steps, const QByteArray& authorization) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port());
        ASSERT_TRUE(s.waitForConnected(5000));
        QByteArray requests;
        for (const Step& step : steps) {
            requests += QByteArray("GET ") + step.path + " HTTP/1.1\r\nHost: x\r\n";
            if (step.credentials)
                requests += "Authorization: " + authorization + "\r\n";
            requests += "\r\n";
        }
        buffer.clear();
        s.write(requests);
        for (const Step& step : steps) {
            const HttpReply r = next(s);
            EXPECT_EQ(r.status, step.status) << step.path;
            EXPECT_EQ(r.headers.value("content-type"), step.contentType) << step.path;
        }
        EXPECT_TRUE(buffer.isEmpty());
        EXPECT_EQ(s.state(), QAbstractSocket::ConnectedState);
    };
    const QByteArray json = "application/json; charset=utf-8";

    // A slow first login: the first request's password check takes far longer than the
    // answers to the requests behind it, which other workers finish first.
    start(true, {}, 300000);
    pipeline(
        {
            { "/app.css", true, 200, "text/css; charset=utf-8" }, // the slow check
            { "/", false, 401, json }, // answered at once
            { "/nothing", true, 404, json }, // waits for the first check
            { "/app.js", false, 401, json },
            { "/api/runs/x", true, 400, json },
        },
        basic(QByteArray(kUser) + ':' + kPassword));

    m_server.reset();
    start(false);
    pipeline(
        {
            { "/app.css", false, 200, "text/css; charset=utf-8" },
            { "/nothing", false, 404, json },
            { "/api/runs/x", false, 400, json },
            { "/", false, 200, "text/html; charset=utf-8" },
        },
        {});
}

} // namespace
} // namespace k6::plant
