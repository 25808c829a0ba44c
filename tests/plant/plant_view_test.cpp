// The plant view over a real plant database: a private PostgreSQL filled by k6_sync from two
// generated lines, read by the plant view as the read-only viewer role. The JSON answers are
// checked against the generated files; the page is driven in headless Chromium.
#include "common/core/ng_kind.h"
#include "generated_lines.h"
#include "http_client.h"
#include "plant/plant_database.h"
#include "plant/plant_server.h"
#include "poll.h"
#include "private_postgres.h"
#include "source_dir.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace k6::plant {
namespace {

using test::GeneratedLine;
using test::GeneratedRun;
using test::HttpReply;
using test::PrivatePostgres;

// Builds one small plant and checks what the view serves from it. Two generated lines are written
// to a temporary folder, k6_sync copies them into a private PostgreSQL, and a PlantServer reads
// that database under a second role. The tests send HTTP requests to this server and compare the
// answers with the same GeneratedRun objects the data came from. The suite set-up must finish in
// order: schema, role, files, sync, server. The tests only read the shared world, so they can run
// in any order.
const QString kXss = QStringLiteral("<img src=x onerror=alert(1)>");
// Used as an order number, as kXss is used as a customer name. Both must come back unchanged in
// answers and also work as filter values, quote, semicolon and trailing backslash included.
const QString kSqlOrder = QStringLiteral("X-'; DROP TABLE k6_store.run; --\\");
// With the five named runs this makes 65, which is more than one page of 50 and leaves 15 for the
// second.
constexpr int kFillers = 60;

// A local time in November 2026, the month in which the suite's data lies.
QDateTime at(int day, int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2026, 11, day), QTime(h, m, s, ms));
}

// K6_BIN_DIR must be set by whoever starts the test; without it the result is empty and runSync
// looks in the root folder.
QString binDir()
{
    return qEnvironmentVariable("K6_BIN_DIR");
}

// Everything the suite shares: made once, since the cluster and k6_sync take seconds.
struct PlantWorld {
    // Declared first and so destroyed last: the server and the generated lines are gone before
    // their folder is removed.
    QTemporaryDir lines;
    std::unique_ptr<GeneratedLine> l01, l02;
    std::unique_ptr<PlantServer> server;
    // What the failed set-up step reported; server is then null.
    QString error;
};
PlantWorld* world = nullptr;

// Runs k6_sync to its end, blocking for up to two minutes. Returns true only for a normal exit
// with code 0, and otherwise fills *error.
bool runSync(const QStringList& args, QString* error)
{
    QProcess p;
    p.start(binDir() + QStringLiteral("/k6_sync"), args);
    // This is also false when the program could not be started, so a missing k6_sync ends here
    // too.
    if (!p.waitForFinished(120000)) {
        p.kill();
        // Waits for the killed process, so that the QProcess is not destroyed while it still runs.
        p.waitForFinished();
        *error = QStringLiteral("k6_sync did not end");
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is tested for first.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("k6_sync %1: %2")
                     .arg(args.join(u' '), QString::fromUtf8(p.readAllStandardError()));
        return false;
    }
    return true;
}

class PlantViewTest : public test::PostgresTest {
public:
    static void SetUpTestSuite()
    {
        PostgresTest::SetUpTestSuite();
        if (world)
            return;
        world = new PlantWorld;
        PlantWorld& w = *world;
        PrivatePostgres& db = pg();
        if (!db.start() || !db.createDatabase(QStringLiteral("plant_view"))) {
            w.error = db.lastError();
            return;
        }
        const QString writer = db.conninfo(QStringLiteral("plant_view"));
        if (!runSync({ QStringLiteral("--init-db"), QStringLiteral("--conninfo"), writer,
                         QStringLiteral("--data-root"), w.lines.filePath(QStringLiteral("none")) },
                &w.error))
            return;
        if (!db.exec(QStringLiteral("plant_view"),
                QStringLiteral("CREATE ROLE plant_viewer LOGIN IN ROLE k6_reader"))
            && !db.lastError().contains(QStringLiteral("already exists"))) {
            w.error = db.lastError();
            return;
        }

        w.l01 = std::make_unique<GeneratedLine>(
            w.lines.filePath(QStringLiteral("L01")), QStringLiteral("L01"));
        w.l02 = std::make_unique<GeneratedLine>(
            w.lines.filePath(QStringLiteral("L02")), QStringLiteral("L02"));
        GeneratedLine& a = *w.l01;
        GeneratedLine& b = *w.l02;
        a.addRun(QStringLiteral("ORVEL印刷"), QStringLiteral("A-1001"), at(2, 8, 0), at(2, 9, 30),
            { { 1, 1000, 2 }, { 2, 1000, 0 }, { 3, 998, 1 } });
        a.addNgPicture(1, at(2, 7, 59, 59, 900)); // before the run
        a.addNgPicture(1, at(2, 8, 10, 0, 123), 2);
        a.addNgPicture(1, at(2, 8, 20, 0, 456));
        a.addNgPicture(3, at(2, 9, 30, 0, 999), 7); // in the second of the end; a code unnamed
        a.addNgPicture(3, at(2, 9, 30, 1)); // after it
        // Between station 1's two: time order is not station order.
        a.addNgPicture(3, at(2, 8, 15, 0, 0), -7);
        a.addRun(kXss, kSqlOrder, at(3, 10, 0), at(3, 10, 45), { { 1, 500, 1 }, { 2, 500, 0 } },
            QStringLiteral("\"品名\" & <b>"), QStringLiteral("鈴木"), QStringLiteral("1500"));
        a.addNgPicture(1, at(3, 10, 5));
        b.addRun(QStringLiteral("Tokyo Print"), QStringLiteral("A-1001"), at(5, 8, 0), at(5, 12, 0),
            { { 1, 1234567, 12 } });
        b.addRun(QStringLiteral("株式会社ORVEL"), QStringLiteral("B-7"), at(2, 13, 0), at(2, 14, 0),
            { { 5, 2000, 4 }, { 6, 2000, 0 } });
        b.addNgPicture(5, at(2, 13, 30));
        b.addNgPicture(5, at(2, 13, 31));
        b.addRun(QStringLiteral("株式会社サンプル"), QStringLiteral("B-8"), at(4, 9, 0),
            at(4, 9, 59, 59), { { 5, 300, 0 } });
        // A day in December, apart from the November questions: station 1 reports more NG than
        // it inspected (codes that count NG without counting the sheet).
        a.addRun(QStringLiteral("ORVEL印刷"), QStringLiteral("C-1"), at(2, 8, 0).addMonths(1),
            at(2, 9, 0).addMonths(1), { { 1, 100, 250 }, { 2, 100, 4 } });
        a.addRun(QStringLiteral("ORVEL印刷"), QStringLiteral("C-2"), at(2, 10, 0).addMonths(1),
            at(2, 11, 0).addMonths(1), { { 3, 50, 1 } });
        // October, apart from the other questions: customers written in other widths and
        // cases, for the customer filter.
        const QString octoberCustomers[]
            = { QStringLiteral("Storm Print"), QStringLiteral("ＳＴＯＲＭ商会"),
                  QStringLiteral("ｽﾄｰﾑ工業"), QStringLiteral("Ärzte Verlag") };
        for (int i = 0; i < 4; ++i) {
            const QDateTime start = at(5 + i, 9, 0).addMonths(-1);
            b.addRun(octoberCustomers[i], QStringLiteral("W-%1").arg(i), start, start.addSecs(600),
                { { 5, 10, 0 } });
        }
        for (int i = 0; i < kFillers; ++i) {
            const QDateTime start = at(10 + i / 6, 8 + (i % 6), 0);
            b.addRun(QStringLiteral("Filler"), QStringLiteral("F-%1").arg(i), start,
                start.addSecs(1800), { { 7, 100 + i, i % 5 } });
        }
        for (GeneratedLine* line : { &a, &b }) {
            // Each line sends as its own role.
            if (!runSync({ QStringLiteral("--add-line"), line->name(), QStringLiteral("--conninfo"),
                             writer },
                    &w.error))
                return;
            line->writePlantConf(
                writer + QStringLiteral(" user=k6_line_") + line->name().toLower());
            if (!runSync({ QStringLiteral("--once"), QStringLiteral("--data-root"), line->root() },
                    &w.error))
                return;
        }
        QString reader = db.conninfo(QStringLiteral("plant_view"));
        reader.replace(
            QRegularExpression(QStringLiteral("user=\\S+")), QStringLiteral("user=plant_viewer"));
        w.server = std::make_unique<PlantServer>(PlantApi::Options { reader.toUtf8(), {}, {}, {} });
        if (!w.server->start(QHostAddress::LocalHost, 0, &w.error))
            w.server.reset();
    }

    static void TearDownTestSuite()
    {
        delete world;
        // Back to null, so that a later set-up builds a new world and does not use the deleted
        // one.
        world = nullptr;
    }

protected:
    void SetUp() override
    {
        ASSERT_TRUE(world && world->server) << (world ? world->error.toStdString() : "");
    }
    static quint16 port() { return world->server->port(); }
    static QJsonObject json(const QByteArray& target, int status = 200)
    {
        const HttpReply r = test::get(port(), target);
        EXPECT_EQ(r.status, status) << target.constData() << ' ' << r.body.constData();
        return QJsonDocument::fromJson(r.body).object();
    }
    static QByteArray q(const QString& s) { return QUrl::toPercentEncoding(s); }
    // The run's id in the answer of a filter that finds exactly it.
    static qint64 idOf(const GeneratedRun& run)
    {
        const QJsonObject o = json("/api/runs?from=2026-11-01&to=2026-11-30&order=" + q(run.order)
            + "&line=" + q(run.line));
        return o.value("runs").toArray().at(0).toObject().value("id").toInteger();
    }
    static QJsonObject summary(const GeneratedRun& run, qint64 id)
    {
        return QJsonObject {
            { "id", id },
            { "line", run.line },
            { "customer", run.customer },
            { "order_no", run.order },
            { "product", run.product },
            { "operator", run.operatorName },
            { "started_at", run.start.toString(Qt::ISODate) },
            { "ended_at", run.end.toString(Qt::ISODate) },
            { "sheets", run.sheets() },
            { "ng", run.ng() },
            { "pictures_kept", true },
        };
    }
    static QStringList field(const QJsonObject& answer, const char* key)
    {
        QStringList out;
        for (const QJsonValue& v : answer.value("runs").toArray())
            out << v.toObject().value(QLatin1String(key)).toVariant().toString();
        return out;
    }
};

TEST_F(PlantViewTest, RunsOfAPeriodAreFilteredSortedAndPaged)
{
    const GeneratedRun& first = world->l01->runs()[0];
    const QJsonObject all = json("/api/runs?from=2026-11-01&to=2026-11-30");
    EXPECT_EQ(all.value("total").toInt(), 5 + kFillers);
    EXPECT_EQ(all.value("page_size").toInt(), 50);
    const QJsonArray page1 = all.value("runs").toArray();
    ASSERT_EQ(page1.size(), 50);
    // Oldest first unless asked otherwise: the first run of the month, every field as sent.
    EXPECT_EQ(page1.at(0).toObject(), summary(first, idOf(first)));
    // The rest after one full page: 65 - 50 = 15.
    EXPECT_EQ(json("/api/runs?from=2026-11-01&to=2026-11-30&page=2").value("runs").toArray().size(),
        5 + kFillers - 50);
    // A page past the end is not an error: it is empty and still tells the total.
    const QJsonObject past = json("/api/runs?from=2026-11-01&to=2026-11-30&page=3");
    EXPECT_EQ(past.value("runs").toArray().size(), 0);
    EXPECT_EQ(past.value("total").toInt(), 5 + kFillers);

    // The period takes the runs that started on its days, both ends included.
    EXPECT_EQ(field(json("/api/runs?from=2026-11-02&to=2026-11-03"), "order_no"),
        QStringList({ QStringLiteral("A-1001"), QStringLiteral("B-7"), kSqlOrder }));

    // The expected orders stand in order of start. ORVEL is found at the beginning of one name and
    // at the end of another, so the customer filter matches any part of the name.
    const struct {
        QByteArray filter;
        QStringList orders;
    } cases[] = {
        { "&line=L01", { QStringLiteral("A-1001"), kSqlOrder } },
        { "&customer=ORVEL", { QStringLiteral("A-1001"), QStringLiteral("B-7") } },
        { "&customer=" + q(QStringLiteral("サンプル")), { QStringLiteral("B-8") } },
        { "&order=A-1001", { QStringLiteral("A-1001"), QStringLiteral("A-1001") } },
        { "&order=A-1001&line=L02", { QStringLiteral("A-1001") } },
        { "&order=" + q(kSqlOrder), { kSqlOrder } },
        { "&customer=" + q(kXss), { kSqlOrder } },
        { "&customer=%25", {} }, // a "%" is a character, not a pattern
        { "&customer=_", {} },
        { "&line=L99", {} },
    };
    for (const auto& c : cases) {
        const QJsonObject o = json("/api/runs?from=2026-11-01&to=2026-11-09" + c.filter);
        EXPECT_EQ(field(o, "order_no"), c.orders) << c.filter.constData();
        // The total counts the filtered runs, not all runs of the period.
        EXPECT_EQ(o.value("total").toInt(), c.orders.size()) << c.filter.constData();
    }

    const QJsonObject byNg = json("/api/runs?from=2026-11-01&to=2026-11-09&sort=-ng");
    EXPECT_EQ(field(byNg, "ng"), QStringList({ "12", "4", "3", "1", "0" }));
    // Sorted as numbers; as text, 1000 would come before 300.
    EXPECT_EQ(field(json("/api/runs?from=2026-11-01&to=2026-11-09&sort=sheets"), "sheets"),
        QStringList({ "300", "500", "1000", "2000", "1234567" }));
    EXPECT_EQ(field(json("/api/runs?from=2026-11-01&to=2026-11-09&sort=-line"), "line"),
        QStringList({ "L02", "L02", "L02", "L01", "L01" }));
    // The table of the whole fillers' month, newest first, page by page without overlap.
    QStringList seen;
    // Sixty runs make a page of 50 and one of 10. The set at the end has 60 members only if no run
    // appears on both pages.
    for (int page = 1; page <= 2; ++page)
        seen += field(json("/api/runs?from=2026-11-10&to=2026-11-30&sort=-started_at&page="
                          + QByteArray::number(page)),
            "order_no");
    EXPECT_EQ(seen.size(), kFillers);
    EXPECT_EQ(seen.first(), QStringLiteral("F-%1").arg(kFillers - 1));
    EXPECT_EQ(seen.last(), QStringLiteral("F-0"));
    EXPECT_EQ(QSet<QString>(seen.begin(), seen.end()).size(), kFillers);
}

TEST_F(PlantViewTest, ARunWithItsStationsAndNgPictures)
{
    const GeneratedRun& run = world->l01->runs()[0];
    const qint64 id = idOf(run);
    ASSERT_GT(id, 0);
    QJsonObject o = json("/api/runs/" + QByteArray::number(id));
    const QJsonArray pictures = o.take("pictures").toArray();
    const QJsonArray stations = o.take("stations").toArray();
    QJsonObject expected = summary(run, id);
    expected.insert("copies", 5000);
    // 8:00 to 9:30, in the words of the line's history page.
    expected.insert("running_time", QStringLiteral("1時間30分"));
    EXPECT_EQ(o, expected);
    EXPECT_EQ(stations,
        QJsonArray({ QJsonObject { { "station", 1 }, { "sheets", 1000 }, { "ng", 2 } },
            QJsonObject { { "station", 2 }, { "sheets", 1000 }, { "ng", 0 } },
            QJsonObject { { "station", 3 }, { "sheets", 998 }, { "ng", 1 } } }));

    // The four taken within the run, in the time order its line shows them; not those just
    // outside it. Each with its result code and the name the line's history page gives it.
    const auto& files = world->l01->pictures();
    const std::vector<int> within { 1, 5, 2, 3 };
    ASSERT_EQ(pictures.size(), qsizetype(within.size()));
    for (size_t i = 0; i < within.size(); ++i) {
        const QJsonObject p = pictures.at(qsizetype(i)).toObject();
        const auto& file = files[size_t(within[i])];
        EXPECT_EQ(p.value("station").toInt(), file.station);
        EXPECT_EQ(p.value("taken_at").toString(), file.at.toString(Qt::ISODate));
        EXPECT_EQ(p.value("kind").toString(), QStringLiteral("ng"));
        EXPECT_EQ(p.value("bytes").toInteger(), file.jpeg.size());
        EXPECT_EQ(p.value("result_code").toInt(), file.resultCode);
        EXPECT_EQ(p.value("kind_name").toString(), ngKindName(file.resultCode));

        // The picture's address carries the hash of its bytes, and so does its validator.
        const QByteArray sha256
            = QCryptographicHash::hash(file.jpeg, QCryptographicHash::Sha256).toHex();
        EXPECT_EQ(p.value("sha256").toString().toLatin1(), sha256);
        const QByteArray target = "/api/pictures/" + QByteArray::number(p.value("id").toInteger())
            + '-' + sha256 + ".jpg";
        const HttpReply jpeg = test::get(port(), target);
        EXPECT_EQ(jpeg.status, 200);
        EXPECT_EQ(jpeg.headers.value("content-type"), "image/jpeg");
        EXPECT_EQ(jpeg.headers.value("cache-control"), "private, max-age=31536000, immutable");
        EXPECT_EQ(jpeg.headers.value("etag"), '"' + sha256 + '"');
        EXPECT_TRUE(jpeg.body == file.jpeg)
            << "picture bytes differ from " << file.path.toStdString();
        const HttpReply again
            = test::get(port(), target, { { "If-None-Match", jpeg.headers.value("etag") } });
        EXPECT_EQ(again.status, 304);
        EXPECT_TRUE(again.body.isEmpty());
    }

    // The hostile run's texts come back as they were typed.
    const GeneratedRun& hostile = world->l01->runs()[1];
    const QJsonObject h = json("/api/runs/" + QByteArray::number(idOf(hostile)));
    EXPECT_EQ(h.value("customer").toString(), kXss);
    EXPECT_EQ(h.value("order_no").toString(), kSqlOrder);
    EXPECT_EQ(h.value("product").toString(), QStringLiteral("\"品名\" & <b>"));
    EXPECT_EQ(h.value("copies").toInt(), 1500);
    EXPECT_EQ(h.value("running_time").toString(), QStringLiteral("45分00秒"));

    EXPECT_EQ(json("/api/runs/999999999", 404), QJsonObject({ { "error", "not found" } }));
    const QByteArray someHash(64, 'a');
    EXPECT_EQ(json("/api/pictures/999999999-" + someHash + ".jpg", 404),
        QJsonObject({ { "error", "not found" } }));
    // A known number with another picture's hash is not that picture.
    const QByteArray known = QByteArray::number(pictures.at(0).toObject().value("id").toInteger());
    EXPECT_EQ(json("/api/pictures/" + known + "-" + someHash + ".jpg", 404),
        QJsonObject({ { "error", "not found" } }));
}

TEST_F(PlantViewTest, NgRatePerLineAndDayAndTheLines)
{
    const QJsonObject rate = json("/api/ngrate?from=2026-11-01&to=2026-11-05");
    EXPECT_EQ(rate.value("from").toString(), QStringLiteral("2026-11-01"));
    const QJsonArray lines = rate.value("lines").toArray();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines.at(0).toObject(),
        QJsonObject({ { "line", "L01" },
            { "days",
                // NG over the inspected sheets of the same stations: 3 of 1000 + 1000 + 998.
                QJsonArray({ QJsonObject { { "day", "2026-11-02" }, { "sheets", 2998 }, { "ng", 3 },
                                 { "ng_capped", false } },
                    QJsonObject { { "day", "2026-11-03" }, { "sheets", 1000 }, { "ng", 1 },
                        { "ng_capped", false } } }) } }));
    EXPECT_EQ(lines.at(1).toObject().value("days").toArray().size(), 3);
    const QJsonObject one = json("/api/ngrate?from=2026-11-01&to=2026-11-05&line=L02");
    ASSERT_EQ(one.value("lines").toArray().size(), 1);
    EXPECT_EQ(one.value("lines").toArray().at(0).toObject().value("line").toString(),
        QStringLiteral("L02"));

    // A station with more NG than sheets adds its sheets as NG, never more: the day's rate stays
    // at most 100 % ((100 + 4 + 1) of (100 + 100 + 50)), and the answer says it was limited.
    // The run list keeps the runs' own numbers.
    const QJsonObject capped = json("/api/ngrate?from=2026-12-01&to=2026-12-31&line=L01");
    EXPECT_EQ(capped.value("lines").toArray(),
        QJsonArray({ QJsonObject { { "line", "L01" },
            { "days",
                QJsonArray({ QJsonObject { { "day", "2026-12-02" }, { "sheets", 250 },
                    { "ng", 105 }, { "ng_capped", true } } }) } } }));
    for (const QJsonValue& line : rate.value("lines").toArray()) {
        for (const QJsonValue& day : line.toObject().value("days").toArray()) {
            const QJsonObject d = day.toObject();
            EXPECT_LE(d.value("ng").toInteger(), d.value("sheets").toInteger());
        }
    }
    const QJsonObject december = json("/api/runs?from=2026-12-01&to=2026-12-31&sort=order_no");
    ASSERT_EQ(december.value("runs").toArray().size(), 2);
    const QJsonObject c1 = december.value("runs").toArray().at(0).toObject();
    EXPECT_EQ(c1.value("sheets").toInteger(), 100);
    EXPECT_EQ(c1.value("ng").toInteger(), 254);

    const QJsonArray known = json("/api/lines").value("lines").toArray();
    ASSERT_EQ(known.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject line = known.at(i).toObject();
        EXPECT_EQ(
            line.value("line").toString(), i == 0 ? QStringLiteral("L01") : QStringLiteral("L02"));
        EXPECT_TRUE(line.value("last_contact").isString());
        EXPECT_TRUE(line.value("silent").isBool());
    }
}

TEST_F(PlantViewTest, TheCustomerFilterIgnoresWidthAndCase)
{
    // Both sides compared after NFKC and lower case; the typed text stays a parameter and a
    // character, never a pattern.
    const QString storm = QStringLiteral("Storm Print");
    const QString wideStorm = QStringLiteral("ＳＴＯＲＭ商会");
    const QString kana = QStringLiteral("ｽﾄｰﾑ工業");
    const struct {
        QString filter;
        QStringList customers;
    } cases[] = {
        { QStringLiteral("Storm"), { storm, wideStorm } },
        { QStringLiteral("storm"), { storm, wideStorm } },
        { QStringLiteral("STORM"), { storm, wideStorm } },
        { QStringLiteral("Ｓtorm"), { storm, wideStorm } },
        { QStringLiteral("ｓｔｏｒｍ"), { storm, wideStorm } },
        { QStringLiteral("storm print"), { storm } },
        { QStringLiteral("ストーム"), { kana } },
        { QStringLiteral("ｽﾄｰﾑ"), { kana } },
        { QStringLiteral("ärzte"), { QStringLiteral("Ärzte Verlag") } },
        { QStringLiteral("商会"), { wideStorm } },
        { QStringLiteral("%"), {} },
        { QStringLiteral("s_orm"), {} },
        { QStringLiteral("storm'; --"), {} },
    };
    for (const auto& c : cases) {
        const QJsonObject o
            = json("/api/runs?from=2026-10-01&to=2026-10-31&customer=" + q(c.filter));
        EXPECT_EQ(field(o, "customer"), c.customers) << c.filter.toStdString();
        EXPECT_EQ(o.value("total").toInt(), c.customers.size()) << c.filter.toStdString();
    }
}

TEST_F(PlantViewTest, ARebuiltDatabaseNeverServesAnotherPictureUnderACachedAddress)
{
    // The plant database made again from the same lines, sent in the other order: the
    // picture numbers now stand for other pictures. A browser keeps a picture for good under
    // its address, so an address of the old database must never give another picture.
    PrivatePostgres& db = pg();
    ASSERT_TRUE(db.createDatabase(QStringLiteral("plant_rebuilt"))) << db.lastError().toStdString();
    const QString writer = db.conninfo(QStringLiteral("plant_view"));
    const QString rebuiltWriter = db.conninfo(QStringLiteral("plant_rebuilt"));
    QString error;
    ASSERT_TRUE(
        runSync({ QStringLiteral("--init-db"), QStringLiteral("--conninfo"), rebuiltWriter,
                    QStringLiteral("--data-root"), world->lines.filePath(QStringLiteral("none")) },
            &error))
        << error.toStdString();
    bool sent = true;
    for (GeneratedLine* line : { world->l02.get(), world->l01.get() }) {
        // Each line as its own role, as in the first database.
        const QString role = QStringLiteral(" user=k6_line_") + line->name().toLower();
        sent = sent
            && runSync({ QStringLiteral("--add-line"), line->name(), QStringLiteral("--conninfo"),
                           rebuiltWriter },
                &error);
        line->writePlantConf(rebuiltWriter + role);
        sent = sent
            && runSync(
                { QStringLiteral("--once"), QStringLiteral("--data-root"), line->root() }, &error);
        line->writePlantConf(writer + role);
    }
    ASSERT_TRUE(sent) << error.toStdString();
    QString reader = rebuiltWriter;
    reader.replace(
        QRegularExpression(QStringLiteral("user=\\S+")), QStringLiteral("user=plant_viewer"));
    PlantServer rebuilt(PlantApi::Options { reader.toUtf8(), {}, {}, {} });
    ASSERT_TRUE(rebuilt.start(QHostAddress::LocalHost, 0, &error)) << error.toStdString();

    const auto address = [](const QJsonObject& p) {
        return "/api/pictures/" + QByteArray::number(p.value("id").toInteger()) + '-'
            + p.value("sha256").toString().toLatin1() + ".jpg";
    };
    const auto picturesOf = [](quint16 at, const GeneratedRun& run) {
        const HttpReply list = test::get(at,
            "/api/runs?from=2026-11-01&to=2026-11-30&order=" + q(run.order)
                + "&line=" + q(run.line));
        const qint64 id = QJsonDocument::fromJson(list.body)
                              .object()
                              .value("runs")
                              .toArray()
                              .at(0)
                              .toObject()
                              .value("id")
                              .toInteger();
        return QJsonDocument::fromJson(test::get(at, "/api/runs/" + QByteArray::number(id)).body)
            .object()
            .value("pictures")
            .toArray();
    };
    int reused = 0;
    for (const GeneratedRun& run : world->l01->runs()) {
        if (run.start.date().month() != 11)
            continue;
        const QJsonArray before = picturesOf(port(), run);
        const QJsonArray after = picturesOf(rebuilt.port(), run);
        ASSERT_EQ(before.size(), after.size());
        for (qsizetype i = 0; i < before.size(); ++i) {
            const QJsonObject old = before.at(i).toObject();
            const QByteArray oldAddress = address(old);
            const HttpReply cached = test::get(port(), oldAddress);
            ASSERT_EQ(cached.status, 200) << oldAddress.constData();
            // The same picture in the rebuilt database: the same bytes, under its new address.
            const HttpReply moved = test::get(rebuilt.port(), address(after.at(i).toObject()));
            EXPECT_EQ(moved.status, 200);
            EXPECT_TRUE(moved.body == cached.body);
            // The old address in the rebuilt database: the same picture or nothing.
            const HttpReply there = test::get(rebuilt.port(), oldAddress);
            const QByteArray nowUnderNumber = db.scalar(QStringLiteral("plant_rebuilt"),
                QStringLiteral("SELECT encode(sha256(jpeg), 'hex') FROM k6.picture_data "
                               "WHERE picture_id = $1::bigint"),
                { QString::number(old.value("id").toInteger()) });
            if (nowUnderNumber.isEmpty()
                || nowUnderNumber != old.value("sha256").toString().toLatin1()) {
                ++reused;
                EXPECT_EQ(there.status, 404) << oldAddress.constData();
                // The validator of whatever now has the number is not the old one either.
                if (!nowUnderNumber.isEmpty())
                    EXPECT_NE('"' + nowUnderNumber + '"', cached.headers.value("etag"));
            } else {
                EXPECT_EQ(there.status, 200);
                EXPECT_TRUE(there.body == cached.body);
            }
        }
    }
    // The other order of sending gave some number to another picture.
    EXPECT_GT(reused, 0);
}

// Only a login that reads may serve the view: at the start, and for every connection made.
TEST_F(PlantViewTest, ALoginThatCouldChangeThePlantDatabaseIsNotServed)
{
    PrivatePostgres& db = pg();
    const QString base = db.conninfo(QStringLiteral("plant_view"));
    const auto as = [&](const QString& user) {
        QString c = base;
        c.replace(QRegularExpression(QStringLiteral("user=\\S+")), QStringLiteral("user=") + user);
        return c;
    };
    ASSERT_TRUE(
        db.exec(QStringLiteral("plant_view"), QStringLiteral("DROP ROLE IF EXISTS plant_writer"))
        && db.exec(QStringLiteral("plant_view"),
            QStringLiteral("CREATE ROLE plant_writer LOGIN IN ROLE k6_reader"))
        && db.exec(QStringLiteral("plant_view"),
            QStringLiteral("GRANT UPDATE ON k6_store.run TO plant_writer")))
        << db.lastError().toStdString();
    const QString writers[] = {
        base, // the superuser
        as(QStringLiteral("k6_line_l01")), // a line's role, which adds rows
        as(QStringLiteral("plant_writer")), // a reader given one right too many
    };
    for (const QString& conninfo : writers) {
        SCOPED_TRACE(conninfo.toStdString());
        QProcess p;
        p.start(binDir() + QStringLiteral("/k6_plantd"),
            { QStringLiteral("--conninfo"), conninfo, QStringLiteral("--listen"),
                QStringLiteral("127.0.0.1:1") });
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 2);
        EXPECT_TRUE(p.readAllStandardError().contains("may change the plant database"));
        PlantDatabase direct(conninfo.toUtf8());
        QJsonObject out;
        EXPECT_EQ(direct.lines(&out), PlantDatabase::Status::Unavailable);
    }
    db.exec(QStringLiteral("plant_view"), QStringLiteral("DROP OWNED BY plant_writer"));
    db.exec(QStringLiteral("plant_view"), QStringLiteral("DROP ROLE plant_writer"));
    PlantDatabase reader(as(QStringLiteral("plant_viewer")).toUtf8());
    QJsonObject out;
    EXPECT_EQ(reader.lines(&out), PlantDatabase::Status::Ok);
}

// A second PC refused under a line's name is shown where the supervisor looks.
TEST_F(PlantViewTest, ARefusedSecondPcIsShownWithItsLine)
{
    PrivatePostgres& db = pg();
    ASSERT_TRUE(db.exec(QStringLiteral("plant_view"),
        QStringLiteral("UPDATE k6_store.line SET refused_at = now(),"
                       " refused_identity = gen_random_uuid() WHERE name = 'L02'")));
    const QJsonArray known = json("/api/lines").value("lines").toArray();
    db.exec(QStringLiteral("plant_view"),
        QStringLiteral("UPDATE k6_store.line SET refused_at = NULL, refused_identity = NULL"));
    ASSERT_EQ(known.size(), 2);
    EXPECT_FALSE(known.at(0).toObject().value("refused").toBool());
    EXPECT_TRUE(known.at(0).toObject().value("refused_at").isNull());
    EXPECT_TRUE(known.at(1).toObject().value("refused").toBool());
    EXPECT_TRUE(known.at(1).toObject().value("refused_at").isString());
}

// The page in a real browser, as a supervisor uses it.
TEST_F(PlantViewTest, ThePageInHeadlessChromium)
{
    const QString out
        = qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/../test-output/plant");
    QDir(out).removeRecursively();
    QProcess node;
    node.setProcessChannelMode(QProcess::SeparateChannels);
    node.start(QStringLiteral("node"),
        { k6::test::sourcePath(QStringLiteral("tools/plant/plant_page.mjs")),
            QStringLiteral("--url"), QStringLiteral("http://127.0.0.1:%1/").arg(port()),
            QStringLiteral("--out"), out, QStringLiteral("--from"), QStringLiteral("2026-11-01"),
            QStringLiteral("--to"), QStringLiteral("2026-12-31"), QStringLiteral("--customer"),
            kXss, QStringLiteral("--expect-text"), kXss });
    ASSERT_TRUE(node.waitForStarted(10000)) << "node is missing; ./k6 setup installs it";
    // The server answers on this thread while the browser works.
    ASSERT_TRUE(test::pollUntil([&] { return node.state() == QProcess::NotRunning; }, 150000));
    const QByteArray result = node.readAllStandardOutput();
    const QByteArray err = node.readAllStandardError();
    EXPECT_EQ(node.exitCode(), 0) << result.constData() << err.constData();
    const QJsonObject r = QJsonDocument::fromJson(result.trimmed().split('\n').last()).object();
    EXPECT_TRUE(r.value("ok").toBool()) << result.constData();
    EXPECT_EQ(r.value("rows").toInt(), 1);
    EXPECT_EQ(r.value("pictures").toInt(), 1);
    EXPECT_EQ(r.value("tableImages").toInt(), 0);
    EXPECT_TRUE(r.value("problems").toArray().isEmpty()) << result.constData();
    // The chart's period holds the December day whose station reported more NG than sheets:
    // one marked point, the note beside the chart, and no rate above 100 %.
    const QJsonObject chart = r.value("chart").toObject();
    EXPECT_EQ(chart.value("cappedPoints").toInt(), 1) << result.constData();
    EXPECT_TRUE(chart.value("cappedNote").toBool()) << result.constData();
    EXPECT_LE(chart.value("maxRate").toDouble(), 100.0) << result.constData();
    // Between L01's November days and its December day lie days without runs: the line has a
    // gap there, and the page checked that no segment crosses one.
    EXPECT_GT(chart.value("gaps").toInt(), 0) << result.constData();
    // At 800 px the whole runs table, its NG column last, lies within the window.
    const QJsonObject narrow = r.value("narrow").toObject();
    EXPECT_EQ(narrow.value("window").toInt(), 800) << result.constData();
    EXPECT_LE(narrow.value("ngRight").toInt(), narrow.value("panelRight").toInt())
        << result.constData();
    // The caption the line's history page gives the run's one picture (result code -1).
    EXPECT_EQ(r.value("captions").toArray(),
        QJsonArray({ QStringLiteral("駒01 2026.11.03 10:05:00 タイムアウト") }))
        << result.constData();
    for (const char* name : { "plant-runs.png", "plant-details.png", "plant-enlarged.png",
             "plant-chart.png", "plant-800.png" })
        EXPECT_GT(QFileInfo(QDir(out).filePath(QLatin1String(name))).size(), 1000) << name;
}

} // namespace
} // namespace k6::plant
