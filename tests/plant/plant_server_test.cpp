// The plant view's HTTP side over real loopback sockets: authentication on every path, short
// JSON errors for bad input, and the bounds that keep one slow, greedy or malformed client
// from stopping the others. The database is absent here; the questions are tested with one in
// plant_view_test.cpp.
#include "http_client.h"
#include "plant/password_hash.h"
#include "plant/plant_server.h"
#include "poll.h"

#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace k6::plant {
namespace {

using test::exchange;
using test::get;
using test::HttpReply;
using test::pollUntil;

constexpr auto kUser = "監督";
constexpr auto kPassword = "正しい password";

class PlantServerTest : public ::testing::Test {
protected:
    void start(bool withAuth, ConnectionLimits limits = {}, int hashIterations = 1000)
    {
        PlantApi::Options options;
        // A database that is not there: connecting fails at once.
        options.conninfo = "host=" + m_noDb.path().toUtf8() + " dbname=k6 connect_timeout=2";
        if (withAuth) {
            options.user = QString::fromUtf8(kUser);
            options.passwordHash = hashPassword(QString::fromUtf8(kPassword), hashIterations);
        }
        m_server = std::make_unique<PlantServer>(options, limits, 2);
        QString error;
        ASSERT_TRUE(m_server->start(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    }
    quint16 port() const { return m_server->port(); }
    static QByteArray basic(const QByteArray& userColonPassword)
    {
        return "Basic " + userColonPassword.toBase64();
    }

    QTemporaryDir m_noDb;
    std::unique_ptr<PlantServer> m_server;
};

TEST_F(PlantServerTest, WithAuthenticationEveryPathAsksForCredentials)
{
    start(true);
    const QByteArray right = basic(QByteArray(kUser) + ':' + kPassword);
    for (const char* path : { "/", "/app.js", "/chart.umd.min.js",
             "/api/runs?from=2026-11-01&to=2026-11-30", "/api/runs/1", "/api/pictures/1.jpg",
             "/api/ngrate", "/api/lines", "/nothing", "/api/runs/abc" }) {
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
        const char* target;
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
        { "/api/pictures/1.jpg", 503, "{\"error\":\"database unavailable\"}" },
        { "/api/lines", 503, "{\"error\":\"database unavailable\"}" },
    };
    for (const auto& c : cases) {
        const HttpReply r = get(port(), c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_EQ(r.body, QByteArray(c.body)) << c.target;
        EXPECT_EQ(r.headers.value("content-type"), "application/json; charset=utf-8") << c.target;
    }
    const HttpReply post = exchange(port(),
        "POST /api/runs HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
    EXPECT_EQ(post.status, 405);
    EXPECT_EQ(post.headers.value("allow"), "GET, HEAD");
}

TEST_F(PlantServerTest, OversizedRequestsAreRefusedAndClosed)
{
    start(false);
    const HttpReply header = exchange(
        port(), "GET / HTTP/1.1\r\nHost: x\r\nX-Fill: " + QByteArray(20000, 'a') + "\r\n\r\n");
    EXPECT_EQ(header.status, 431);
    EXPECT_EQ(header.body, QByteArray("{\"error\":\"request too large\"}"));
    EXPECT_TRUE(header.closed);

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
    slowBytes += slow.readAll();
    EXPECT_EQ(test::parseReply(slowBytes).status, 408);
    EXPECT_TRUE(
        pollUntil([&] { return garbage.state() == QAbstractSocket::UnconnectedState; }, 10000));
    EXPECT_TRUE(
        pollUntil([&] { return idle.state() == QAbstractSocket::UnconnectedState; }, 10000));
    EXPECT_TRUE(pollUntil([&] { return m_server->openConnections() == 0; }, 5000));
}

TEST_F(PlantServerTest, ConnectionsFromOneAddressAreBounded)
{
    ConnectionLimits limits;
    limits.maxConnectionsPerPeer = 3;
    start(false, limits);
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<QTcpSocket>());
        held.back()->connectToHost(QHostAddress::LocalHost, port());
        ASSERT_TRUE(held.back()->waitForConnected(5000));
    }
    EXPECT_TRUE(pollUntil([&] { return m_server->openConnections() == 3; }));
    const HttpReply refused = get(port(), "/");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, QByteArray("{\"error\":\"too many connections\"}"));
    held.clear();
    EXPECT_TRUE(pollUntil([&] { return m_server->openConnections() == 0; }));
    EXPECT_EQ(get(port(), "/").status, 200);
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
