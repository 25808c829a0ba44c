// The live board's answers over a real plant database: GET /api/live byte for byte, silence by
// the database's clock, and the live events as a browser reads them (resumed with
// Last-Event-ID, a stalled page dropped while another keeps receiving, credentials and
// connection limits as on every path, the LISTEN connection back after the database was away).
#include "http_client.h"
#include "live_fixture.h"
#include "plant/password_hash.h"
#include "plant/plant_api.h"
#include "plant/plant_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace k6::plant {
namespace {

using test::liveStation;
using test::SseClient;
using test::SseEvent;

// Markup for a customer name. The answer is expected to carry it unchanged, since JSON escapes
// quotes and backslashes but not angle brackets.
const QString kXss = QStringLiteral("<img src=x onerror=alert(1)>");

// The day is fixed so that expected texts can be written out: at(14, 5, 9) comes back as
// 2027-01-03T14:05:09.
QDateTime at(int h, int m, int s)
{
    return QDateTime(QDate(2027, 1, 3), QTime(h, m, s));
}

// Having no run is what makes a line idle: the answer then gives "run":null and an empty station
// list.
LiveState idleState(const QDateTime& clock)
{
    LiveState s;
    s.lineClock = clock;
    return s;
}

// Both stations get the same sheet count, so the run's total is twice the argument:
// runningState(clock, 3) is answered with "sheets":6. The one NG is station 1's.
LiveState runningState(const QDateTime& clock, qint64 sheets)
{
    LiveState s;
    s.lineClock = clock;
    s.run = LiveRun { QStringLiteral("顧客A"), QStringLiteral("A-1"), QStringLiteral("品名"),
        QStringLiteral("鈴木"), QStringLiteral("1,500"), at(13, 0, 0) };
    s.stations = { liveStation(1, sheets, 1), liveStation(2, sheets, 0) };
    return s;
}

// The tests reach the plant in two ways. ask() calls a PlantApi in this process and needs no
// server, while the stream tests call startServer() first and connect to port() with SseClient.
// Both read the database that put() fills.
class PlantLiveTest : public test::LiveTest {
protected:
    // Every call builds its own PlantApi, so nothing is carried over from an earlier answer and
    // the silence limit can differ from call to call. Options is filled by position: the reader's
    // conninfo comes first and the silence limit last.
    ApiResponse ask(
        const char* path, double silentSeconds = 30, std::function<QDateTime()> now = {})
    {
        PlantApi::Options o { reader().toUtf8(), {}, {}, std::move(now), silentSeconds };
        PlantApi api(o);
        ApiRequest request;
        request.method = "GET";
        request.path = path;
        return api.answer(request);
    }
    // The silence limit is 30 seconds, the same as ask() uses by default, so an event and an
    // answer of /api/live agree on a line's state.
    void startServer(ConnectionLimits limits = {}, bool withAuth = false)
    {
        PlantApi::Options o { reader().toUtf8(), {}, {}, {}, 30 };
        if (withAuth) {
            o.user = QStringLiteral("office");
            o.passwordHash = hashPassword(QStringLiteral("secret"), 1000);
        }
        m_server = std::make_unique<PlantServer>(o, limits, 2);
        QString error;
        // Port 0 lets the system choose a free port; port() tells which one it was.
        ASSERT_TRUE(m_server->start(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    }
    // Only to be called after startServer(), as m_server is null until then.
    quint16 port() const { return m_server->port(); }
    // The data of the line events for the line, in order.
    static std::vector<SseEvent> of(const SseClient& c, const QString& line)
    {
        std::vector<SseEvent> out;
        // The data is parsed, not searched as text, so that a line name occurring in another field
        // cannot match.
        for (const SseEvent& e : c.lines())
            if (QJsonDocument::fromJson(e.data).object().value("line").toString() == line)
                out.push_back(e);
        return out;
    }
    // The id a browser would resume from: the last one received, in order of arrival. Events
    // without an id, such as those for a line gone silent, leave it as it was. It is -1 while no
    // id has come, which no successful put() returns.
    static qint64 lastId(const SseClient& c)
    {
        qint64 id = -1;
        for (const SseEvent& e : c.lines())
            if (!e.id.isEmpty())
                id = e.id.toLongLong();
        return id;
    }

    // Empty in the tests that only use ask(). Each test has its own fixture object, so a server
    // never outlives its test.
    std::unique_ptr<PlantServer> m_server;
};

// The real k6_sync brings in station 1's picture, so that the answer has an existing picture
// number to name. The whole body is then compared as text, which also fixes the order of the keys
// and the absence of spaces.
TEST_F(PlantLiveTest, LiveAnswersByteForByte)
{
    // A picture of station 1 that k6_sync has sent, and one of station 2 that has not arrived.
    QTemporaryDir dir;
    test::PlantLine line(dir.filePath(QStringLiteral("L01")));
    // k6_sync logs in with the line's own role, while ask() reads through the reader's connection.
    ASSERT_TRUE(line.writePlantConf(
        QStringLiteral("L01"), conninfo() + QStringLiteral(" user=") + role("L01")));
    const QDateTime taken = QDateTime::currentDateTime().addSecs(-3600);
    const QString path = line.writePicture(1, PictureKind::Ng, 1, taken, taken.addSecs(-60));
    ASSERT_FALSE(path.isEmpty());
    QProcess sync;
    // With --once the program ends by itself, so its exit code can be checked. waitForFinished
    // also returns false when the program could not be started, for example with K6_BIN_DIR unset.
    sync.start(qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/k6_sync"),
        { QStringLiteral("--once"), QStringLiteral("--data-root"), line.root() });
    ASSERT_TRUE(sync.waitForFinished(60000));
    ASSERT_EQ(sync.exitCode(), 0) << sync.readAllStandardError().toStdString();
    const QString sent = QFileInfo(path).fileName();
    // The database gives out the number, so it is looked up here and put into the expected text
    // below.
    const QByteArray pictureId = scalar(
        QStringLiteral("SELECT picture_id FROM k6.picture_index WHERE file_name = $1"), { sent });
    ASSERT_FALSE(pictureId.isEmpty());

    LiveState s;
    s.lineClock = at(14, 5, 9);
    s.run = LiveRun { kXss, QStringLiteral("A-1\"\\"), QStringLiteral("品名"),
        QStringLiteral("鈴木"), QStringLiteral("1,500"), at(13, 0, 0) };
    LiveStation one = liveStation(1, 1000, 5);
    one.newestNgPicture = sent;
    // More NG than sheets (codes that count NG without the sheet): the run counts its sheets.
    LiveStation two = liveStation(2, 10, 20);
    two.alarm = true;
    two.consecutiveNg = 3;
    // No picture of this name was ever sent, and station 2 has no other to stand in for it, so its
    // number is expected to be null.
    two.newestNgPicture = QStringLiteral("error_02_1_2027_0103_140500_123.jpg");
    // Only the number is set. The expected text therefore shows the defaults of LiveStation:
    // nothing connected, all counts zero, no picture.
    LiveStation three;
    three.station = 3;
    s.stations = { one, two, three };
    // L01 is put before L00 but is expected after it, so the answer does not follow the order in
    // which states arrive.
    ASSERT_GT(put(QStringLiteral("L01"), s), 0);
    ASSERT_GT(put(QStringLiteral("L00"), idleState(at(8, 0, 0))), 0);

    const ApiResponse r = ask("/api/live");
    ASSERT_EQ(r.status, 200) << r.body.constData();
    EXPECT_EQ(r.contentType, "application/json; charset=utf-8");
    // The run's totals are sums over the stations, with each station's NG held to its sheets:
    // sheets are 1000 + 10 + 0 = 1010, and NG is 5 + 10 + 0 = 15, not 25. Station 2 itself still
    // shows its 20. The receive times are set by the database, so they are read back from it.
    const QByteArray expected = "{\"lines\":[{\"line\":\"L00\",\"state\":\"idle\","
                                "\"updated_at\":\"2027-01-03T08:00:00\",\"received_at\":\""
        + receivedAt(QStringLiteral("L00")).toUtf8()
        + "\",\"run\":null,\"stations\":[]},"
          "{\"line\":\"L01\",\"state\":\"running\",\"updated_at\":\"2027-01-03T14:05:09\","
          "\"received_at\":\""
        + receivedAt(QStringLiteral("L01")).toUtf8()
        + "\",\"run\":{\"customer\":\"<img src=x onerror=alert(1)>\",\"order_no\":\"A-1\\\"\\\\\","
          "\"product\":\"品名\",\"operator\":\"鈴木\",\"copies\":\"1,500\","
          "\"started_at\":\"2027-01-03T13:00:00\",\"sheets\":1010,\"ng\":15},\"stations\":["
          "{\"station\":1,\"connected\":true,\"responding\":true,\"remote\":true,"
          "\"inspecting\":true,\"alarm\":false,\"sheets\":1000,\"ng\":5,\"consecutive_ng\":0,"
          "\"newest_ng_picture_id\":"
        + pictureId
        + "},"
          "{\"station\":2,\"connected\":true,\"responding\":true,\"remote\":true,"
          "\"inspecting\":true,\"alarm\":true,\"sheets\":10,\"ng\":20,\"consecutive_ng\":3,"
          "\"newest_ng_picture_id\":null},"
          "{\"station\":3,\"connected\":false,\"responding\":false,\"remote\":false,"
          "\"inspecting\":false,\"alarm\":false,\"sheets\":0,\"ng\":0,\"consecutive_ng\":0,"
          "\"newest_ng_picture_id\":null}]}]}";
    // Compared as std::string so that gtest prints both texts readably when they differ.
    EXPECT_EQ(r.body.toStdString(), expected.toStdString());

    // The board's thumbnail: the newest picture by its number.
    const ApiResponse picture = ask(("/api/live/pictures/" + pictureId + ".jpg").constData());
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.contentType, "image/jpeg");
    // FF D8 is the marker that begins a JPEG file.
    EXPECT_TRUE(picture.body.startsWith("\xFF\xD8"));
    // A well-formed number without a picture is 404; a name that is not a number is 400.
    EXPECT_EQ(ask("/api/live/pictures/999999.jpg").status, 404);
    EXPECT_EQ(ask("/api/live/pictures/x.jpg").status, 400);
}

// Only one picture has arrived, taken at a time T. It stands in for the named one if it is of the
// same station, was taken in the current run and is not newer than the named one. With the run
// started at T-60 s, a picture named for T+5 s gives the arrived one. A run started at T+1 s gives
// null, and so does a name for T-5 s.
TEST_F(PlantLiveTest, ANewerPictureOnItsWayIsStoodInForByTheNewestArrived)
{
    // Station 1's NG picture sent; the state names one saved since, not arrived yet.
    QTemporaryDir dir;
    test::PlantLine line(dir.filePath(QStringLiteral("L01")));
    ASSERT_TRUE(line.writePlantConf(
        QStringLiteral("L01"), conninfo() + QStringLiteral(" user=") + role("L01")));
    const QDateTime taken = QDateTime::currentDateTime().addSecs(-3600);
    const QDateTime start = taken.addSecs(-60);
    const QString path = line.writePicture(1, PictureKind::Ng, 1, taken, start);
    ASSERT_FALSE(path.isEmpty());
    QProcess sync;
    sync.start(qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/k6_sync"),
        { QStringLiteral("--once"), QStringLiteral("--data-root"), line.root() });
    ASSERT_TRUE(sync.waitForFinished(60000));
    ASSERT_EQ(sync.exitCode(), 0) << sync.readAllStandardError().toStdString();
    const QString sent = QFileInfo(path).fileName();
    const qint64 sentId = scalar(QStringLiteral("SELECT picture_id FROM k6.picture_index WHERE"
                                                " file_name = $1"),
        { sent })
                              .toLongLong();
    ASSERT_GT(sentId, 0);
    // Builds a picture's file name from the station and the time it was taken: station 1 on 3
    // January 2027 at 14:05:00.123 gives error_01_1_2027_0103_140500_123.jpg. The last three texts
    // go into one arg() call, so that none of them is searched for place markers.
    const auto name = [](int station, const QDateTime& t) {
        return QStringLiteral("error_%1_1_%2_%3_%4.jpg")
            .arg(station, 2, 10, QLatin1Char('0'))
            .arg(t.toString(QStringLiteral("yyyy")), t.toString(QStringLiteral("MMdd")),
                t.toString(QStringLiteral("HHmmss_zzz")));
    };
    const struct {
        const char* what;
        QString named;
        QDateTime runStart; // invalid: no run
        qint64 id; // 0: null
    } cases[] = {
        { "the named one, arrived", sent, start, sentId },
        { "a newer one on its way", name(1, taken.addSecs(5)), start, sentId },
        { "on its way, the run started after the one arrived", name(1, taken.addSecs(5)),
            taken.addSecs(1), 0 },
        { "on its way, no run", name(1, taken.addSecs(5)), {}, 0 },
        { "another station's on its way", name(2, taken.addSecs(5)), start, 0 },
        { "an older one than any arrived", name(1, taken.addSecs(-5)), start, 0 },
    };
    // Each put replaces L01's state, so the cases do not build on one another. The picture that
    // has arrived stays the same throughout.
    for (const auto& c : cases) {
        LiveState s;
        s.lineClock = QDateTime::currentDateTime();
        if (c.runStart.isValid())
            s.run = LiveRun { QStringLiteral("C"), QStringLiteral("O"), QStringLiteral("P"),
                QStringLiteral("Q"), QStringLiteral("1"), c.runStart };
        // The station is read from the file name: "error_" is six characters long, so the two
        // after it are the number, and error_02_... gives station 2.
        LiveStation st = liveStation(c.named.mid(6, 2).toInt(), 5, 1);
        st.newestNgPicture = c.named;
        s.stations = { st };
        ASSERT_GT(put(QStringLiteral("L01"), s), 0);
        // L01 is the only line with a live state and has one station, so the first element of each
        // array is the one wanted.
        const QJsonObject l = QJsonDocument::fromJson(ask("/api/live").body)
                                  .object()
                                  .value("lines")
                                  .toArray()
                                  .at(0)
                                  .toObject();
        const QJsonValue id
            = l.value("stations").toArray().at(0).toObject().value("newest_ng_picture_id");
        // Null is checked on its own because toInteger() would give 0 for a null and for a missing
        // key alike. isNull() is false for a missing key, so the key has to be there.
        if (c.id)
            EXPECT_EQ(id.toInteger(), c.id) << c.what;
        else
            EXPECT_TRUE(id.isNull()) << c.what;
    }
}

// A line is silent once the database received its last state longer ago than the limit, whether it
// was running or idle. The same rows are asked for with two limits: 45 seconds is silent at 30 and
// still running at 60.
TEST_F(PlantLiveTest, SilentByTheDatabasesClockNeverTheLines)
{
    // The ages keep clear of the limits on the side where time works against them: "edge" is at 25
    // seconds, so the few moments the test itself takes do not carry it past 30. The lines' own
    // clocks, in 2099 and in 2000, must make no difference.
    const struct {
        const char* line;
        QDateTime clock; // the line's own clock, which says nothing
        int receivedAgo; // seconds, by the database's clock
        bool running;
        const char* state; // with live_silent_seconds 30 and 60
        const char* state60;
    } cases[] = {
        { "ahead", QDateTime(QDate(2099, 1, 1), QTime(0, 0)), 31, false, "silent", "idle" },
        { "behind", QDateTime(QDate(2000, 1, 1), QTime(0, 0)), 0, true, "running", "running" },
        { "edge", at(9, 0, 0), 25, false, "idle", "idle" },
        { "gone", at(9, 0, 0), 45, true, "silent", "running" },
        { "long", at(9, 0, 0), 3600, true, "silent", "silent" },
    };
    for (const auto& c : cases) {
        const QString name = QString::fromLatin1(c.line);
        ASSERT_GT(put(name, c.running ? runningState(c.clock, 10) : idleState(c.clock)), 0);
        // This comes after the put, which counts as a receipt itself. With 0 the time of that
        // receipt is kept.
        if (c.receivedAgo)
            receivedAgo(name, c.receivedAgo);
    }
    for (const double silent : { 30.0, 60.0 }) {
        const ApiResponse r = ask("/api/live", silent);
        ASSERT_EQ(r.status, 200) << r.body.constData();
        const QJsonArray lines = QJsonDocument::fromJson(r.body).object().value("lines").toArray();
        // No other line has a live state here. The lines are then found by name, so this test does
        // not depend on their order.
        ASSERT_EQ(lines.size(), qsizetype(std::size(cases)));
        for (const auto& c : cases) {
            QJsonObject l;
            for (const QJsonValue& v : lines)
                if (v.toObject().value("line").toString() == QLatin1String(c.line))
                    l = v.toObject();
            EXPECT_EQ(l.value("state").toString().toStdString(), silent < 40 ? c.state : c.state60)
                << c.line << " at " << silent;
            // The time it was last heard from is the database's.
            EXPECT_EQ(l.value("received_at").toString(), receivedAt(QString::fromLatin1(c.line)));
            // The line's own clock is still passed on as it was sent, however wrong it is.
            EXPECT_EQ(l.value("updated_at").toString(),
                c.clock.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")));
        }
    }

    // The runs view's 最終受信 is the newest receive time, rows or live state: a line with
    // nothing new to send for eleven minutes is not silent while its live state arrives.
    ASSERT_TRUE(exec(QStringLiteral(
        "UPDATE k6_store.line SET rows_received_at = now() - interval '11 minutes'")));
    // The PlantApi is handed a fixed Monday morning, so it is given the same time whenever the
    // tests run.
    const QDateTime monday(QDate(2026, 11, 2), QTime(10, 0, 0));
    const ApiResponse r = ask("/api/lines", 30, [monday] { return monday; });
    ASSERT_EQ(r.status, 200);
    for (const QJsonValue& v : QJsonDocument::fromJson(r.body).object().value("lines").toArray()) {
        const QJsonObject l = v.toObject();
        const QString name = l.value("line").toString();
        // greatest() takes the later of the two receive times. Rows are 11 minutes old for every
        // line, so the live state is the later one except for "long", whose live state is an hour
        // old and whose rows therefore count. The format is that of the answer, so the two compare
        // as text.
        const QString heard = QString::fromUtf8(
            scalar(QStringLiteral("SELECT to_char(greatest(l.rows_received_at, v.received_at),"
                                  " 'YYYY-MM-DD\"T\"HH24:MI:SS') FROM k6.lines l JOIN k6.live v"
                                  " ON v.line = l.line WHERE l.line = $1"),
                { name }));
        EXPECT_EQ(l.value("last_contact").toString(), heard) << name.toStdString();
        if (name != u"long")
            EXPECT_EQ(heard, receivedAt(name));
        // This view waits longer than the live board: "gone", at 45 seconds, was silent there with
        // a limit of 30 but is not silent here. Only "long", last heard from 11 minutes ago, is.
        EXPECT_EQ(l.value("silent").toBool(), name == u"long") << name.toStdString();
    }
}

// The events in order are a for L01, b for L02, one more for L01, d for L03 and e for L01 again. A
// line is sent under the id of its newest event, so a page resuming after b gets d and e, and the
// L01 event between them is not replayed.
TEST_F(PlantLiveTest, APageResumesWithEveryLineChangedSinceNothingTwice)
{
    ConnectionLimits limits;
    // Keep-alive comments come often here because the test uses them as a mark: once one has
    // arrived, the lines due on opening have been sent, and a line that is absent was not going to
    // come.
    limits.streamKeepAlive = std::chrono::milliseconds(300);
    startServer(limits);
    const qint64 a = put(QStringLiteral("L01"), runningState(at(9, 0, 0), 1));
    const qint64 b = put(QStringLiteral("L02"), idleState(at(9, 0, 0)));
    ASSERT_LT(a, b);

    // A page that opens the stream is given every line, in the order of their events.
    SseClient first(port());
    ASSERT_TRUE(first.waitFor([](const SseClient& c) { return c.lines().size() >= 2; }))
        << first.head().constData();
    EXPECT_EQ(first.status(), 200);
    EXPECT_TRUE(first.head().contains("Content-Type: text/event-stream; charset=utf-8\r\n"));
    // The wait ends at two or more lines; this makes sure that there are exactly two.
    ASSERT_EQ(first.lines().size(), 2u);
    EXPECT_EQ(first.lines()[0].id, QByteArray::number(a));
    EXPECT_EQ(first.lines()[1].id, QByteArray::number(b));
    // The event is the line as /api/live gives it.
    const QJsonArray live
        = QJsonDocument::fromJson(ask("/api/live").body).object().value("lines").toArray();
    // Compared as parsed objects, so the order of the keys plays no part here.
    EXPECT_EQ(QJsonDocument::fromJson(first.lines()[0].data).object(), live.at(0).toObject());

    // Changes while it watches: L01 twice, a new line L03.
    put(QStringLiteral("L01"), runningState(at(9, 0, 1), 2));
    const qint64 d = put(QStringLiteral("L03"), idleState(at(9, 0, 1)));
    const qint64 e = put(QStringLiteral("L01"), runningState(at(9, 0, 2), 3));
    // The wait is for the newest id and not for a number of events, so it does not matter whether
    // the L01 state in between was sent as well.
    ASSERT_TRUE(first.waitFor([e](const SseClient& c) { return lastId(c) == e; }));
    EXPECT_TRUE(of(first, QStringLiteral("L01")).back().data.contains("\"sheets\":6"));

    // Another page that saw up to L02's event: L03 and L01 with their newest states, once
    // each, in event order; nothing of L02.
    SseClient resumed(port(), "Last-Event-ID: " + QByteArray::number(b) + "\r\n");
    // Waiting for a comment and not for two lines lets an event too many show up in the count.
    ASSERT_TRUE(resumed.waitFor([](const SseClient& c) { return c.comments() >= 1; }));
    const std::vector<SseEvent> got = resumed.lines();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].id, QByteArray::number(d));
    EXPECT_EQ(got[1].id, QByteArray::number(e));
    EXPECT_TRUE(got[1].data.contains("\"sheets\":6"));
    EXPECT_TRUE(of(resumed, QStringLiteral("L02")).empty());

    // One that has seen everything gets nothing but keep-alive comments.
    SseClient upToDate(port(), "Last-Event-ID: " + QByteArray::number(e) + "\r\n");
    ASSERT_TRUE(upToDate.waitFor([](const SseClient& c) { return c.comments() >= 2; }));
    EXPECT_TRUE(upToDate.lines().empty());

    // A line that goes quiet turns silent on every page without an event of its own: the
    // event has no id, so that no page's resume point goes back.
    receivedAgo(QStringLiteral("L02"), 120);
    // Nothing is put for L02 here; the server has to notice by itself that 120 seconds is past its
    // limit of 30. The text looked for relies on "line" and "state" being the first two keys.
    ASSERT_TRUE(upToDate.waitFor(
        [](const SseClient& c) { return c.hasLineEvent("\"line\":\"L02\",\"state\":\"silent\""); },
        5000));
    EXPECT_TRUE(of(upToDate, QStringLiteral("L02")).back().id.isEmpty());
    // Coming back with the newest id, the silent line is told again, still without an id.
    SseClient later(port(), "Last-Event-ID: " + QByteArray::number(e) + "\r\n");
    ASSERT_TRUE(later.waitFor([](const SseClient& c) { return c.comments() >= 1; }));
    // The one event is L02's. The newest events of L01 and L03 are not later than e, so those two
    // are not sent again.
    ASSERT_EQ(later.lines().size(), 1u);
    EXPECT_TRUE(later.lines()[0].id.isEmpty());
    EXPECT_TRUE(later.lines()[0].data.contains("\"state\":\"silent\""));

    // A line whose live row is gone (renamed, or removed by the DBA) leaves every page.
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM k6_store.live_line WHERE line_id = (SELECT"
                                    " line_id FROM k6_store.line WHERE name = 'L03')")));
    ASSERT_TRUE(later.waitFor([](const SseClient& c) {
        for (const SseEvent& ev : c.events())
            if (ev.event == "gone" && ev.data == "{\"line\":\"L03\"}")
                return true;
        return false;
    }));
    // Without a Last-Event-ID the page is given every line that still has a live state, each once,
    // however many events it has had.
    SseClient fresh(port());
    ASSERT_TRUE(fresh.waitFor([](const SseClient& c) { return c.comments() >= 1; }));
    EXPECT_TRUE(of(fresh, QStringLiteral("L03")).empty());
    EXPECT_EQ(of(fresh, QStringLiteral("L01")).size(), 1u);
}

// Two pages watch the same line, and one stops reading. What it does not take piles up until the
// server's bound for one stream is passed, and then only that page may go.
TEST_F(PlantLiveTest, AStalledPageIsDroppedWhileAnotherKeepsReceiving)
{
    ConnectionLimits limits;
    limits.maxStreamBufferBytes = 32 * 1024;
    // Only the bound on the buffer drops the page here.
    limits.streamKeepAlive = std::chrono::milliseconds(60000);
    startServer(limits);
    put(QStringLiteral("L01"), runningState(at(9, 0, 0), 1));

    SseClient reader(port());
    SseClient stalled(port(), {}, 1024);
    // Both pages have their first line before one stalls, so both are known to be open streams.
    ASSERT_TRUE(reader.waitFor([](const SseClient& c) { return c.lines().size() == 1; }));
    ASSERT_TRUE(stalled.waitFor([](const SseClient& c) { return c.lines().size() == 1; }));
    ASSERT_TRUE(test::pollUntil([&] { return m_server->liveClients() == 2; }));
    stalled.stall();

    // Large states (96 stations, long picture names) until the stalled page has been dropped.
    LiveState big = runningState(at(9, 0, 0), 1);
    // The two stations from runningState() are replaced, so the numbers 1 to 96 occur once each.
    big.stations.clear();
    for (int s = 1; s <= 96; ++s) {
        LiveStation st = liveStation(s, s, 0);
        st.newestNgPicture
            = QStringLiteral("error_%1_1_2027_0103_090000_000.jpg").arg(s, 2, 10, QLatin1Char('0'));
        big.stations.push_back(st);
    }
    qint64 last = 0;
    // How many states it takes depends on how much the system's own socket buffers hold before the
    // server's buffer starts to fill. The loop therefore ends when a page is dropped, and after
    // 600 rounds at the latest.
    for (int i = 0; i < 600 && m_server->liveClients() == 2; ++i) {
        // The count changes each round (1000, 1001, ...), so no two states are the same.
        big.stations[0].sheets = 1000 + i;
        last = put(QStringLiteral("L01"), big);
        // Waits up to 20 ms for the drop, which also gives the reading page time to keep up.
        test::pollUntil([&] { return m_server->liveClients() < 2; }, 20);
    }
    // Exactly one is left: a 0 would mean that the reading page was dropped as well.
    ASSERT_EQ(m_server->liveClients(), 1);
    // The connection no longer counts, and the reader had everything up to the last state.
    EXPECT_TRUE(test::pollUntil([&] { return m_server->openConnections() == 1; }));
    ASSERT_TRUE(reader.waitFor([last](const SseClient& c) { return lastId(c) == last; }, 10000));
    // And goes on receiving.
    const qint64 after = put(QStringLiteral("L02"), idleState(at(9, 1, 0)));
    EXPECT_TRUE(reader.waitFor([after](const SseClient& c) { return lastId(c) == after; }));
}

// A stream passes the same checks as any request: 401 without the right credentials, and 503 when
// the address already has its two connections.
TEST_F(PlantLiveTest, TheStreamAsksForCredentialsAndCountsAgainstTheLimits)
{
    ConnectionLimits limits;
    limits.maxConnectionsPerPeer = 2;
    startServer(limits, true);
    put(QStringLiteral("L01"), idleState(at(9, 0, 0)));

    const QByteArray auth
        = "Authorization: Basic " + QByteArray("office:secret").toBase64() + "\r\n";
    {
        // The block ends the life of both refused clients, which closes their connections before
        // the limit is tested.
        SseClient none(port());
        ASSERT_TRUE(none.waitFor([](const SseClient& c) { return c.status() != 0; }));
        EXPECT_EQ(none.status(), 401);
        EXPECT_TRUE(none.head().contains("WWW-Authenticate: Basic realm=\"K6\""));
        EXPECT_TRUE(none.lines().empty());
        SseClient wrong(
            port(), "Authorization: Basic " + QByteArray("office:no").toBase64() + "\r\n");
        ASSERT_TRUE(wrong.waitFor([](const SseClient& c) { return c.status() != 0; }, 10000));
        EXPECT_EQ(wrong.status(), 401);
    }
    // The server notices a closed connection a little later, and until then it still counts
    // towards the two allowed.
    ASSERT_TRUE(test::pollUntil([&] { return m_server->openConnections() == 0; }));

    // Held by pointer so that this stream can be closed in the middle of the test.
    auto one = std::make_unique<SseClient>(port(), auth);
    SseClient two(port(), auth);
    ASSERT_TRUE(one->waitFor([](const SseClient& c) { return c.lines().size() == 1; }, 10000));
    ASSERT_TRUE(two.waitFor([](const SseClient& c) { return c.lines().size() == 1; }));
    // Two open streams are all one address may hold.
    SseClient third(port(), auth);
    ASSERT_TRUE(third.waitFor([](const SseClient& c) { return c.status() != 0; }));
    // The credentials are right this time, so the refusal comes from the limit.
    EXPECT_EQ(third.status(), 503);
    one.reset();
    ASSERT_TRUE(test::pollUntil([&] { return m_server->liveClients() == 1; }));
    SseClient again(port(), auth);
    EXPECT_TRUE(again.waitFor([](const SseClient& c) { return c.lines().size() == 1; }));
}

// The database is stopped and started under an open stream. The page must neither be closed nor
// have to connect again to get the next state.
TEST_F(PlantLiveTest, TheFeedComesBackAfterTheDatabaseWasAway)
{
    startServer();
    put(QStringLiteral("L01"), idleState(at(9, 0, 0)));
    SseClient page(port());
    ASSERT_TRUE(page.waitFor([](const SseClient& c) { return c.lines().size() == 1; }));

    ASSERT_TRUE(pg().stop()) << pg().lastError().toStdString();
    // The connections held by the test ended with the database, so they are given up and the put
    // below works on new ones.
    dropLineConnections();
    ASSERT_TRUE(pg().start()) << pg().lastError().toStdString();
    // The page's stream stayed open; what arrives now is on it once the feed listens again.
    const qint64 id = put(QStringLiteral("L01"), runningState(at(9, 5, 0), 7));
    ASSERT_GT(id, 0);
    // PostgreSQL does not keep a notification for a session that is not listening yet. The state
    // may be stored before the feed is back, so the feed has to find it by reading, not only by
    // being notified. The long wait leaves time to connect again.
    EXPECT_TRUE(page.waitFor([id](const SseClient& c) { return lastId(c) == id; }, 20000));
    EXPECT_FALSE(page.closed());
}

} // namespace
} // namespace k6::plant
