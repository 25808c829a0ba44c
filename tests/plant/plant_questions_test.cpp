// The questions beside the runs view and the downloads over a real plant database filled by
// k6_sync from two generated lines: every figure is compared with what the line's own readers
// (the history page's picture walk, its task-file reader, its operation-log reader) make of the
// same files, the work record's bytes with what the line's history page writes, the ZIP with
// the picture files; bad input is a table of 400s; the page in headless Chromium.
#include "common/core/ng_kind.h"
#include "common/core/operation_log_reader.h"
#include "common/core/run_pictures.h"
#include "common/core/task_record.h"
#include "common/core/work_record_files.h"
#include "generated_lines.h"
#include "http_client.h"
#include "plant/password_hash.h"
#include "plant/plant_questions.h"
#include "plant/plant_server.h"
#include "plant/response_stream.h"
#include "plant/zip_stream.h"
#include "poll.h"
#include "private_postgres.h"
#include "server/history/export_requests.h"
#include "server/history/run_list.h"
#include "server/work/customer_file.h"
#include "source_dir.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>

namespace k6::plant {
namespace {

using test::GeneratedLine;
using test::GeneratedRun;
using test::HttpReply;
using test::PrivatePostgres;

// Every moment in the made-up data lies in November 2026, so a call gives just the day: at(2, 8,
// 10, 0, 123) is 2026-11-02 08:10:00.123 local time. The dates written out in the request targets
// below must stay in that month too.
QDateTime at(int day, int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2026, 11, day), QTime(h, m, s, ms));
}

// The variable must name the folder with the built programs. Unset, it gives an empty string, and
// runSync would then try to start "/k6_sync".
QString binDir()
{
    return qEnvironmentVariable("K6_BIN_DIR");
}

// What the test itself knows of a registration picture it wrote, kept to work out which one was in
// force without asking the server.
struct Registration {
    int station;
    QDateTime at;
    QString path;
};

// Members are destroyed in reverse order, so the server goes before the generated lines and the
// temporary folder goes last. Keep lines first and server after it. A null server means the set-up
// failed, and error then says why.
struct QuestionsWorld {
    QTemporaryDir lines;
    std::unique_ptr<GeneratedLine> a, b;
    std::vector<Registration> registrations; // of line a
    std::unique_ptr<PlantServer> server;
    QString error;
};
// Built once by SetUpTestSuite and read by the PlantQuestionsTest cases. Filling the database
// takes several program runs, so the tests share the result and must not change the synced data.
QuestionsWorld* world = nullptr;

// Runs k6_sync to its end. The error text is written only on failure, so a caller can pass the
// same string through several runs.
bool runSync(const QStringList& args, QString* error)
{
    QProcess p;
    p.start(binDir() + QStringLiteral("/k6_sync"), args);
    // waitForFinished is false both when the program could not start and when 120 seconds pass. A
    // crash is told apart by exitStatus, since the exit code means nothing then.
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("k6_sync %1: %2")
                     .arg(args.join(u' '), QString::fromUtf8(p.readAllStandardError()));
        return false;
    }
    return true;
}

// The body of a chunked answer.
QByteArray dechunk(const QByteArray& body, bool* complete)
{
    // Each chunk is a size in hex, CR LF, the bytes, CR LF. For "5\r\nhello\r\n0\r\n\r\n" the
    // first line end is at 1, five bytes are taken from 3, and the next size is read at 1 + 2 + 5
    // + 2 = 10.
    QByteArray out;
    qsizetype at = 0;
    *complete = false;
    for (;;) {
        const qsizetype eol = body.indexOf("\r\n", at);
        // A body cut short ends here: mid() takes what there is, the position moves past the end
        // and no line end is found. The bytes so far are returned with complete still false.
        if (eol < 0)
            return out;
        bool ok = false;
        const qsizetype size = body.mid(at, eol - at).toLongLong(&ok, 16);
        if (!ok)
            return out;
        // The zero chunk ends the body. Whatever follows it is ignored, which lets the test of
        // several requests on one connection pass the whole received text in here.
        if (size == 0) {
            *complete = body.mid(eol, 4) == "\r\n\r\n";
            return out;
        }
        out += body.mid(eol + 2, size);
        at = eol + 2 + size + 2;
    }
}

class PlantQuestionsTest : public test::PostgresTest {
public:
    // The steps build on each other: database and tables, the viewer role, the files of two lines,
    // one sync per line, then the server. A failing step stores its reason in the world and
    // returns with no server, and SetUp then fails each test with that reason.
    static void SetUpTestSuite()
    {
        PostgresTest::SetUpTestSuite();
        if (world)
            return;
        world = new QuestionsWorld;
        QuestionsWorld& w = *world;
        PrivatePostgres& db = pg();
        if (!db.start() || !db.createDatabase(QStringLiteral("plant_questions"))) {
            w.error = db.lastError();
            return;
        }
        const QString writer = db.conninfo(QStringLiteral("plant_questions"));
        if (!runSync({ QStringLiteral("--init-db"), QStringLiteral("--conninfo"), writer,
                         QStringLiteral("--data-root"), w.lines.filePath(QStringLiteral("none")) },
                &w.error))
            return;
        // IN ROLE needs k6_reader to exist, so this comes after --init-db. Roles belong to the
        // whole PostgreSQL server and not to one database, so one left by another suite is
        // accepted.
        if (!db.exec(QStringLiteral("plant_questions"),
                QStringLiteral("CREATE ROLE plant_viewer LOGIN IN ROLE k6_reader"))
            && !db.lastError().contains(QStringLiteral("already exists"))) {
            w.error = db.lastError();
            return;
        }
        w.a = std::make_unique<GeneratedLine>(
            w.lines.filePath(QStringLiteral("L03")), QStringLiteral("L03"));
        w.b = std::make_unique<GeneratedLine>(
            w.lines.filePath(QStringLiteral("L04")), QStringLiteral("L04"));
        GeneratedLine& a = *w.a;
        GeneratedLine& b = *w.b;
        // Writes into line a's folders directly, for the registration pictures and the operation
        // log. These files are therefore not among a.pictures(), which holds the seven NG
        // pictures.
        test::PlantLine aFiles(a.root());

        // Two runs of one order on line a, a run whose station counted more NG than sheets.
        a.addRun(QStringLiteral("ORVEL印刷"), QStringLiteral("Q-100"), at(2, 8, 0), at(2, 9, 30),
            { { 1, 1000, 3 }, { 2, 1000, 0 }, { 3, 998, 2 } });
        a.addNgPicture(1, at(2, 7, 59, 59, 900)); // before the run
        // From here to 9:20 lie the five pictures of the first run: station 1 has code 2 twice and
        // code 1 once, station 3 has codes -1 and 3. The counts, shares and time steps expected in
        // the tests below rest on these, so a picture added here changes them.
        a.addNgPicture(1, at(2, 8, 10, 0, 123), 2);
        a.addNgPicture(1, at(2, 8, 12, 30, 5), 2);
        a.addNgPicture(3, at(2, 8, 15, 0, 0), -1);
        a.addNgPicture(1, at(2, 8, 55, 1, 77), 1);
        a.addNgPicture(3, at(2, 9, 20, 0, 999), 3);
        // The same order number again, so the ZIP needs two folders for it. The quotes, the comma
        // and the Japanese text make the CSV quoting and the encodings matter in the byte
        // comparisons.
        a.addRun(QStringLiteral("ORVEL印刷"), QStringLiteral("Q-100"), at(3, 10, 0), at(3, 10, 45),
            { { 1, 500, 1 } }, QStringLiteral("\"品名\", 第2版"), QStringLiteral("鈴木"),
            QStringLiteral("1500"));
        a.addNgPicture(1, at(3, 10, 5, 0, 1), 2);
        // Station 1 reports 250 NG of 100 sheets, so its NG has to be held to 100 while the figure
        // as sent stays 250. The run has no NG pictures, so it adds nothing to the causes.
        a.addRun(QStringLiteral("サンプル"), QStringLiteral("Q-300"), at(4, 14, 30), at(4, 15, 10),
            { { 1, 100, 250 }, { 2, 100, 4 } });
        // Registration pictures of station 1 before the run and within it; none of station 3.
        for (const QDateTime& t : { at(2, 7, 58, 0), at(2, 8, 30, 0) }) {
            const QString path = aFiles.writePicture(1, PictureKind::Registration, -8, t, {});
            // The path is kept so that a test can compare the file's bytes with what the server
            // sends.
            w.registrations.push_back({ 1, t, path });
        }
        // Four entries from stations 0, 1, 3 and 1, in time order. The log test expects exactly
        // these, and line b gets none so that an empty log is covered too.
        aFiles.log(at(2, 7, 55, 0), 0, QStringLiteral("検査開始"));
        aFiles.log(at(2, 8, 5, 0), 1, QStringLiteral("登録要求"));
        aFiles.log(at(2, 8, 30, 0), 3, QStringLiteral("判定レベル 120→130"));
        aFiles.log(at(3, 10, 0, 0), 1, QStringLiteral("リモート"));

        b.addRun(QStringLiteral("Tokyo Print"), QStringLiteral("Q-200"), at(2, 13, 0), at(2, 14, 0),
            { { 5, 2000, 4 } });
        // With line a's picture of 8:55 these two make the three of code 1 that the query over
        // both lines expects.
        b.addNgPicture(5, at(2, 13, 30), 1);
        b.addNgPicture(5, at(2, 13, 31), 1);

        // A line is added to the plant before its own sync runs, because that sync connects with
        // the settings written in between. Any failure leaves the server unset.
        for (GeneratedLine* line : { &a, &b }) {
            if (!runSync({ QStringLiteral("--add-line"), line->name(), QStringLiteral("--conninfo"),
                             writer },
                    &w.error))
                return;
            // The user is added at the end of the connection string, where libpq lets the later of
            // two equal keywords win. L03 thus connects as k6_line_l03 and not as the writer.
            line->writePlantConf(
                writer + QStringLiteral(" user=k6_line_") + line->name().toLower());
            if (!runSync({ QStringLiteral("--once"), QStringLiteral("--data-root"), line->root() },
                    &w.error))
                return;
        }
        // The server gets the same connection with the user swapped for plant_viewer. Its
        // questions run with the rights of k6_reader, so one that needs more fails in these tests.
        QString reader = writer;
        reader.replace(
            QRegularExpression(QStringLiteral("user=\\S+")), QStringLiteral("user=plant_viewer"));
        // Port 0 lets the system choose a free port, which port() reads back. If the start fails
        // the server is dropped again, since SetUp takes a server that exists as a sign of
        // success.
        w.server = std::make_unique<PlantServer>(PlantApi::Options { reader.toUtf8(), {}, {}, {} });
        if (!w.server->start(QHostAddress::LocalHost, 0, &w.error))
            w.server.reset();
    }

    static void TearDownTestSuite()
    {
        delete world;
        // Cleared so that a later set-up in the same process builds a new world and does not take
        // the deleted one for a finished one.
        world = nullptr;
    }

protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the bodies may use world
        // and its server without checking.
        ASSERT_TRUE(world && world->server) << (world ? world->error.toStdString() : "");
    }
    static quint16 port() { return world->server->port(); }
    static QJsonObject json(const QByteArray& target, int status = 200)
    {
        // The status is checked with EXPECT because ASSERT cannot be used in a function that
        // returns a value. A body that is not JSON gives an empty object, so the caller's
        // comparisons fail on default values and nothing crashes.
        const HttpReply r = test::get(port(), target);
        EXPECT_EQ(r.status, status) << target.constData() << ' ' << r.body.constData();
        return QJsonDocument::fromJson(r.body).object();
    }
    // A download's whole body, checked to have come in complete chunks.
    static QByteArray download(const QByteArray& target, HttpReply* reply = nullptr)
    {
        const HttpReply r = test::get(port(), target);
        EXPECT_EQ(r.status, 200) << target.constData() << ' ' << r.body.left(200).constData();
        // The chunked header is required, not just allowed: dechunk would make nothing of a plain
        // body.
        EXPECT_EQ(r.headers.value("transfer-encoding"), "chunked") << target.constData();
        bool complete = false;
        const QByteArray body = dechunk(r.body, &complete);
        EXPECT_TRUE(complete) << target.constData();
        // The caller gets this for the headers. Its body is still the chunked text, so the content
        // must be taken from the return value.
        if (reply)
            *reply = r;
        return body;
    }
    static qint64 idOf(const GeneratedRun& run)
    {
        // The order number alone is not enough, as Q-100 has two runs, so the start time picks the
        // right one. It is compared to the second, the precision of the ISO text. The order is
        // percent-encoded for use in the query.
        const QJsonObject o = json("/api/runs?from=2026-11-01&to=2026-11-30&order="
            + QUrl::toPercentEncoding(run.order) + "&line=" + run.line.toLatin1());
        for (const QJsonValue& v : o.value("runs").toArray()) {
            if (v.toObject().value("started_at").toString() == run.start.toString(Qt::ISODate))
                return v.toObject().value("id").toInteger();
        }
        // Means not found. The callers either assert an id above 0 or go on to a request that is
        // refused for id 0.
        return 0;
    }
    // The pictures the line's history page shows for the run.
    static std::vector<NgPicture> historyPictures(
        const GeneratedLine& line, const GeneratedRun& run)
    {
        // The period comes from the task file and not from the GeneratedRun, so the picture search
        // uses the same start and end as the line. That leaves out the picture taken 0.1 seconds
        // before the first run.
        const TaskRecord r = readTaskFile(run.taskPath);
        return findNgPictures(QDir(line.root()).filePath(QStringLiteral("Image")),
            { r.start.date(), r.start.time(), r.end.date(), r.end.time() }, 0);
    }
    static QDateTime momentOf(const NgPicture& p)
    {
        // Splits numbers such as 20261102 and 81000 into 2026-11-02 and 08:10:00. The milliseconds
        // are dropped, which fits the ISO texts in the answers.
        return QDateTime(QDate(int(p.date / 10000), int(p.date / 100 % 100), int(p.date % 100)),
            QTime(p.time / 10000, p.time / 100 % 100, p.time % 100));
    }
};

TEST_F(PlantQuestionsTest, NgByCauseAgreesWithTheLinesHistoryOfTheSameRuns)
{
    const GeneratedLine& a = *world->a;
    // What the line's history page shows of each run, counted by station and result code.
    std::map<std::pair<int, int>, qint64> expected;
    // Station 1 comes to 1000 + 500 + 100 = 1600 sheets, 3 + 1 + 250 = 254 NG as sent and 3 + 1 +
    // 100 = 104 NG held.
    std::map<int, std::array<qint64, 3>> stations; // sheets, NG at most the sheets, NG as sent
    for (const GeneratedRun& run : a.runs()) {
        for (const NgPicture& p : historyPictures(a, run))
            ++expected[{ p.station, p.resultCode }];
        for (const TaskStation& s : readTaskFile(run.taskPath).stations) {
            auto& t = stations[s.station];
            t[0] += s.inspected;
            // Held run by run, before adding up. Holding the sums would hide the excess, because
            // 254 is well below 1600.
            t[1] += std::min(s.ng, s.inspected);
            t[2] += s.ng;
        }
    }
    ASSERT_FALSE(expected.empty());
    const QJsonObject o = json("/api/ngcause?from=2026-11-01&to=2026-11-30&line=L03");
    std::map<std::pair<int, int>, qint64> got;
    // Starting from the largest number lets the first cause pass the order check.
    qint64 last = std::numeric_limits<qint64>::max(), total = 0;
    for (const QJsonValue& v : o.value("causes").toArray()) {
        const QJsonObject c = v.toObject();
        got[{ c.value("station").toInt(), c.value("result_code").toInt() }]
            = c.value("count").toInteger();
        // The Pareto order: most first.
        EXPECT_LE(c.value("count").toInteger(), last);
        last = c.value("count").toInteger();
        total += last;
        EXPECT_EQ(c.value("kind_name").toString(), ngKindName(c.value("result_code").toInt()));
    }
    // Comparing whole maps finds a cause that is missing or one too many, as well as a wrong
    // count.
    EXPECT_EQ(got, expected);
    EXPECT_EQ(o.value("total").toInteger(), total);
    // The most frequent cause: station 1's dirt (three pictures over the two runs of Q-100).
    EXPECT_EQ(o.value("causes").toArray().at(0).toObject().value("station").toInt(), 1);
    EXPECT_EQ(o.value("causes").toArray().at(0).toObject().value("result_code").toInt(), 2);

    std::map<int, std::array<qint64, 3>> gotStations;
    for (const QJsonValue& v : o.value("stations").toArray()) {
        const QJsonObject s = v.toObject();
        gotStations[s.value("station").toInt()] = { s.value("sheets").toInteger(),
            s.value("ng").toInteger(), s.value("ng_sent").toInteger() };
        EXPECT_LE(s.value("ng").toInteger(), s.value("sheets").toInteger());
        // The flag must be set exactly when something was cut off, for station 1 here and not for
        // stations 2 and 3.
        EXPECT_EQ(s.value("ng_capped").toBool(),
            s.value("ng_sent").toInteger() > s.value("ng").toInteger());
    }
    EXPECT_EQ(gotStations, stations);

    // A bar's pictures: those of the history pages with that station and code, in time order.
    const QJsonObject list
        = json("/api/ngcause/pictures?from=2026-11-01&to=2026-11-30&line=L03&station=1&code=2");
    // The wanted times are gathered run by run, which is time order only because the runs were
    // added in that order: 8:10:00 and 8:12:30 on the 2nd, then 10:05:00 on the 3rd.
    QStringList times, want;
    for (const QJsonValue& v : list.value("pictures").toArray())
        times << v.toObject().value("taken_at").toString();
    for (const GeneratedRun& run : a.runs())
        for (const NgPicture& p : historyPictures(a, run))
            if (p.station == 1 && p.resultCode == 2)
                want << momentOf(p).toString(Qt::ISODate);
    EXPECT_EQ(times, want);
    // Three pictures fit on the first page, so no further page may be announced.
    EXPECT_FALSE(list.value("more").toBool());
    // By code alone, over every station and both lines.
    EXPECT_EQ(json("/api/ngcause/pictures?from=2026-11-01&to=2026-11-30&code=1")
                  .value("pictures")
                  .toArray()
                  .size(),
        3);
}

TEST_F(PlantQuestionsTest, NgOverTimeHasGapsAndKeepsThePlantRateRule)
{
    const QJsonObject o = json("/api/ngtime?from=2026-11-01&to=2026-11-07&line=L03");
    const QJsonArray days = o.value("days").toArray();
    // One entry for each calendar day of the range, with or without runs. The fixed positions used
    // below, such as at(3) for 4 November, depend on it.
    ASSERT_EQ(days.size(), 7);
    // The days agree with the plant's NG rate of the same line.
    const QJsonObject rate = json("/api/ngrate?from=2026-11-01&to=2026-11-07&line=L03");
    // The rate answer is looked up by date and not by position, since a day missing from it is
    // what marks a day without runs.
    std::map<QString, QJsonObject> rateDays;
    for (const QJsonValue& v :
        rate.value("lines").toArray().at(0).toObject().value("days").toArray())
        rateDays[v.toObject().value("day").toString()] = v.toObject();
    double sheetsSum = 0, ngSum = 0;
    for (const QJsonValue& v : days) {
        const QJsonObject d = v.toObject();
        const QString day = d.value("day").toString();
        if (!rateDays.count(day)) {
            // Nothing ran: no rate, a gap in the line.
            EXPECT_TRUE(d.value("rate").isNull()) << day.toStdString();
            continue;
        }
        EXPECT_EQ(d.value("sheets").toInteger(), rateDays[day].value("sheets").toInteger());
        EXPECT_EQ(d.value("ng").toInteger(), rateDays[day].value("ng").toInteger());
        EXPECT_EQ(d.value("ng_capped").toBool(), rateDays[day].value("ng_capped").toBool());
        EXPECT_LE(d.value("rate").toDouble(), 1.0);
        sheetsSum += double(d.value("sheets").toInteger());
        ngSum += double(d.value("ng").toInteger());
    }
    EXPECT_TRUE(days.at(0).toObject().value("rate").isNull()); // 1 November

    // The line's own history list of the period: the same runs, and on a day where no station
    // reported more NG than sheets, the same NG.
    // The customers' files, as the work page writes them when a job is registered.
    const QString customers = QDir(world->a->root()).filePath(QStringLiteral("Task/Corporation"));
    // Two of the runs have the same customer, so writing a file that is already there has to
    // succeed as well. The sync is over by now, so these files do not reach the plant database.
    for (const GeneratedRun& run : world->a->runs())
        ASSERT_TRUE(writeCustomerFile(customers, run.customer));
    RunList history(QDir(world->a->root()).filePath(QStringLiteral("Task")), customers);
    history.rebuildCustomers(20261101, 20261107);
    history.build(20261101, 20261107);
    std::map<QString, qint64> historyNg;
    for (const RunRow& row : history.rows()) {
        const QString day = QDate(
            int(row.startDate / 10000), int(row.startDate / 100 % 100), int(row.startDate % 100))
                                .toString(Qt::ISODate);
        // The list holds NG as display text with commas between thousands, so "1,234" has to
        // become 1234 before it can be added. A day's first run starts from the zero that
        // operator[] inserts.
        historyNg[day] += QString(row.ng).remove(u',').toLongLong();
    }
    EXPECT_EQ(history.rowCount(),
        json("/api/runs?from=2026-11-01&to=2026-11-07&line=L03").value("total").toInt());
    for (const QJsonValue& v : days) {
        const QJsonObject d = v.toObject();
        const QString day = d.value("day").toString();
        // This check must come before historyNg[day] is read below, because operator[] would
        // insert the missing day and count() would then find it.
        EXPECT_EQ(historyNg.count(day) > 0, !d.value("rate").isNull()) << day.toStdString();
        // On a capped day the two figures must differ: the history list shows what the stations
        // sent, the plant shows what was held to the sheets.
        if (d.value("ng_capped").toBool())
            EXPECT_LT(d.value("ng").toInteger(), historyNg[day]) << day.toStdString();
        else
            EXPECT_EQ(d.value("ng").toInteger(), historyNg[day]) << day.toStdString();
    }
    EXPECT_TRUE(days.at(3).toObject().value("ng_capped").toBool()); // 4 November: 250 of 100

    // The hours spread the same sheets and NG: their sums are the days'.
    const QJsonArray hours = o.value("hours").toArray();
    // The hours are those of the day, summed over the whole range, and those without runs are
    // listed too. The index is therefore the hour itself.
    ASSERT_EQ(hours.size(), 24);
    double hourSheets = 0, hourNg = 0;
    for (const QJsonValue& v : hours) {
        const QJsonObject h = v.toObject();
        hourSheets += h.value("sheets").toDouble();
        hourNg += h.value("ng").toDouble();
        if (!h.value("rate").isNull())
            EXPECT_LE(h.value("rate").toDouble(), 1.0);
    }
    // A run's counts are shared out among its hours as fractions, so the sums may be off a little.
    // A sheet or an NG lost or counted twice across several hours would go beyond the 1.0 allowed.
    EXPECT_NEAR(hourSheets, sheetsSum, 1.0);
    EXPECT_NEAR(hourNg, ngSum, 1.0);
    for (int hour : { 0, 7, 11, 12, 13, 16, 23 })
        EXPECT_TRUE(hours.at(hour).toObject().value("rate").isNull()) << hour;
    // The hours touched by the three runs: 8:00 to 9:30, 10:00 to 10:45 and 14:30 to 15:10. Those
    // checked just above lie outside every run and must be gaps, not zeros.
    for (int hour : { 8, 9, 10, 14, 15 })
        EXPECT_FALSE(hours.at(hour).toObject().value("rate").isNull()) << hour;
    // 8:00 to 9:00 holds four of the run's five NG pictures: its NG follows them.
    EXPECT_GT(hours.at(8).toObject().value("ng").toDouble(),
        hours.at(9).toObject().value("ng").toDouble());

    // One station: only its counts.
    const QJsonObject s3 = json("/api/ngtime?from=2026-11-01&to=2026-11-07&line=L03&station=3");
    // Position 1 is 2 November, where station 3 had 998 sheets and 2 NG. On 3 November only
    // station 1 ran, so the day is a gap for station 3 although the line was working.
    EXPECT_EQ(s3.value("days").toArray().at(1).toObject().value("sheets").toInteger(), 998);
    EXPECT_EQ(s3.value("days").toArray().at(1).toObject().value("ng").toInteger(), 2);
    EXPECT_TRUE(s3.value("days").toArray().at(2).toObject().value("rate").isNull());
}

TEST_F(PlantQuestionsTest, ARunsNgAlongItsRunningTimeInTenMinuteSteps)
{
    const GeneratedLine& a = *world->a;
    const GeneratedRun& run = a.runs()[0];
    const qint64 id = idOf(run);
    // Without an id the request below would fail for a reason that has nothing to do with the
    // steps.
    ASSERT_GT(id, 0);
    const QJsonObject o = json("/api/runs/" + QByteArray::number(id) + "/timeline");
    const QJsonArray steps = o.value("steps").toArray();
    // 90 minutes: steps from 8:00, 8:10, … 9:30 (the end's own second is the last step's).
    ASSERT_EQ(steps.size(), 10);
    // Each picture's step is its seconds since the start divided by 600: 8:12:30 is 750 seconds
    // and falls in step 1, 8:55:01 is 3301 and falls in step 5. The wanted list is 0, 3, 0, 0, 0,
    // 1, 0, 0, 1, 0. The limit of 9 keeps an index from leaving the list.
    std::vector<qint64> want(10, 0);
    for (const NgPicture& p : historyPictures(a, run))
        ++want[size_t(std::min<qint64>(9, run.start.secsTo(momentOf(p)) / 600))];
    qint64 sum = 0;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(steps.at(i).toObject().value("ng").toInteger(), want[size_t(i)]) << i;
        EXPECT_EQ(steps.at(i).toObject().value("start").toString(),
            run.start.addSecs(600 * i).toString(Qt::ISODate));
        sum += want[size_t(i)];
    }
    // As many as the run's details list.
    EXPECT_EQ(sum, json("/api/runs/" + QByteArray::number(id)).value("pictures").toArray().size());
    // A well-formed id that no run has is a 404. A malformed one is a 400, as the table of bad
    // input checks.
    json("/api/runs/999999/timeline", 404);
}

TEST_F(PlantQuestionsTest, PicturesByStationAndTimeWithTheRegistrationInForce)
{
    const GeneratedLine& a = *world->a;
    const QJsonObject o = json("/api/pictures?line=L03&from=2026-11-02T07:00&to=2026-11-02T10:00");
    const QJsonArray list = o.value("pictures").toArray();
    // Every NG picture of the line in the range (the one before the run too) and the two
    // registration pictures, in time order.
    ASSERT_EQ(list.size(), 6 + 2);
    // ISO texts of one format sort as their times do, so comparing strings is enough. The empty
    // string lets the first picture pass, and two pictures within one second may be equal.
    QString previous;
    for (const QJsonValue& v : list) {
        const QJsonObject p = v.toObject();
        EXPECT_GE(p.value("taken_at").toString(), previous);
        previous = p.value("taken_at").toString();
        const QJsonValue reg = p.value("registration");
        if (p.value("kind").toString() != u"ng") {
            EXPECT_TRUE(reg.isNull());
            continue;
        }
        // The station's newest registration picture before it.
        const QDateTime taken = QDateTime::fromString(p.value("taken_at").toString(), Qt::ISODate);
        // Worked out from the files the set-up wrote. Station 1's pictures up to 8:12:30 belong to
        // the registration of 7:58, the one of 8:55 to that of 8:30. Station 3 has no
        // registration, so its pictures must carry null.
        const Registration* inForce = nullptr;
        for (const Registration& r : world->registrations)
            if (r.station == p.value("station").toInt() && r.at < taken
                && (!inForce || r.at > inForce->at))
                inForce = &r;
        if (!inForce) {
            EXPECT_TRUE(reg.isNull()) << previous.toStdString();
            continue;
        }
        ASSERT_TRUE(reg.isObject()) << previous.toStdString();
        EXPECT_EQ(reg.toObject().value("taken_at").toString(), inForce->at.toString(Qt::ISODate));
        // Its address serves the registration file's bytes.
        QFile f(inForce->path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << inForce->path.toStdString();
        const QByteArray bytes = f.readAll();
        EXPECT_EQ(reg.toObject().value("sha256").toString().toLatin1(),
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        // The address holds both the id and the hash of the content, so both have to be taken from
        // the answer.
        const HttpReply jpeg = test::get(port(),
            "/api/pictures/" + QByteArray::number(reg.toObject().value("id").toInteger()) + '-'
                + reg.toObject().value("sha256").toString().toLatin1() + ".jpg");
        EXPECT_TRUE(jpeg.body == bytes);
    }
    // One station's NG pictures only.
    const QJsonArray one
        = json("/api/pictures?line=L03&station=3&kind=ng&from=2026-11-02&to=2026-11-02")
              .value("pictures")
              .toArray();
    // Station 3's pictures of 8:15 and 9:20. The request gives the same bare date for both ends,
    // so this also checks that an end without a time takes in the whole day.
    ASSERT_EQ(one.size(), 2);
    EXPECT_TRUE(one.at(0).toObject().value("registration").isNull());
    EXPECT_EQ(json("/api/pictures?line=L03&kind=registration&from=2026-11-01&to=2026-11-30")
                  .value("pictures")
                  .toArray()
                  .size(),
        2);
    EXPECT_EQ(a.pictures().size(), 7u);
}

TEST_F(PlantQuestionsTest, TheOperationLogAsTheLineReadsIt)
{
    const GeneratedLine& a = *world->a;
    QList<OperationEntry> want;
    for (const OperationLogFile& f : oplog::filesOfPeriod(
             QDir(a.root()).filePath(QStringLiteral("Log/Master")), 20261101, 20261130))
        oplog::readFile(f, [&](OperationEntry& e) {
            want << e;
            return true;
        });
    // Fixes the number on the line's side first. Otherwise two empty lists would agree and the
    // test would prove nothing.
    ASSERT_EQ(want.size(), 4);
    const QJsonObject o = json("/api/oplog?line=L03&from=2026-11-01&to=2026-11-30");
    const QJsonArray entries = o.value("entries").toArray();
    ASSERT_EQ(entries.size(), want.size());
    for (qsizetype i = 0; i < want.size(); ++i) {
        const QJsonObject e = entries.at(i).toObject();
        const OperationEntry& w = want[i];
        // The line's reader gives date and time as plain numbers, so 7:55:00 arrives as 75500 and
        // needs padding to become 07:55:00.
        EXPECT_EQ(e.value("at").toString(),
            QStringLiteral("%1-%2-%3T%4:%5:%6")
                .arg(w.date / 10000, 4, 10, QLatin1Char('0'))
                .arg(w.date / 100 % 100, 2, 10, QLatin1Char('0'))
                .arg(w.date % 100, 2, 10, QLatin1Char('0'))
                .arg(w.time / 10000, 2, 10, QLatin1Char('0'))
                .arg(w.time / 100 % 100, 2, 10, QLatin1Char('0'))
                .arg(w.time % 100, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(e.value("station").toInt(), w.station);
        EXPECT_EQ(e.value("text").toString(), w.text);
    }
    // Station numbers that occur in the entries, without repeats and in rising order. Station 0
    // counts as a value of its own and not as a missing one.
    EXPECT_EQ(o.value("stations").toArray(), QJsonArray({ 0, 1, 3 }));
    const QJsonArray one = json("/api/oplog?line=L03&from=2026-11-01&to=2026-11-30&station=1")
                               .value("entries")
                               .toArray();
    ASSERT_EQ(one.size(), 2);
    EXPECT_EQ(one.at(1).toObject().value("text").toString(), QStringLiteral("リモート"));
    // A known line without a log in the period is an empty answer with status 200, not an error.
    EXPECT_EQ(json("/api/oplog?line=L04&from=2026-11-01&to=2026-11-30").value("total").toInt(), 0);
}

TEST_F(PlantQuestionsTest, ARunsWorkRecordIsTheBytesTheLineWrites)
{
    QTemporaryDir home;
    for (const GeneratedRun& run : world->a->runs()) {
        // What the line's history page writes for the run: 作業記録.txt and 作業記録.csv.
        ExportEnvironment env;
        // The export writes into the test's temporary folders and reads the pictures from the
        // line's own folder. The companion program is replaced by an empty function, and moving to
        // the trash by deleting, so the test leaves the user's desktop alone.
        env.dataBase = home.filePath(QStringLiteral("data"));
        env.documents = home.filePath(QStringLiteral("documents"));
        env.imageRoot = QDir(world->a->root()).filePath(QStringLiteral("Image"));
        env.startCompanion = [](const QString&) {};
        env.moveToTrash = [](const QString& p) { return QDir(p).removeRecursively(); };
        QDir().mkpath(env.documents);
        ExportRequests requests(env);
        // The state the history page would have with one run listed and its row selected.
        HistoryExportState s;
        s.runCount = 1;
        s.rowSelected = true;
        s.selectedRowTaskPath = run.taskPath;
        QString selected;
        requests.copyWorkRecords(s, selected);
        // The loop uses one home folder for all runs, so a command file left by this export is
        // removed before the next. If there is none, remove just returns false.
        QFile::remove(QDir(env.dataBase).filePath(QStringLiteral("ORVEL/TM35K6/Setting/cmd.txt")));
        // A file that cannot be opened gives empty bytes. The checks for the byte order marks
        // below then stop the test, so an empty file is never compared with an empty download.
        const auto read = [&](const char* name) {
            QFile f(QDir(requests.workRecordFolder()).filePath(QString::fromUtf8(name)));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
            return f.readAll();
        };
        const QByteArray lineCsv = read(kRunRecordCsvFileName);
        const QByteArray lineTxt = read(kRunRecordFileName);
        // The two records differ in encoding: the CSV starts with the UTF-8 mark, the text with
        // the UTF-16 little-endian one.
        ASSERT_TRUE(lineCsv.startsWith("\xEF\xBB\xBF"));
        ASSERT_TRUE(lineTxt.startsWith("\xFF\xFE"));

        const QByteArray id = QByteArray::number(idOf(run));
        HttpReply reply;
        // Comparing inside EXPECT_TRUE keeps a failure from printing both files, so the order
        // number is added to tell which run it was.
        EXPECT_TRUE(download("/api/runs/" + id + "/record.csv", &reply) == lineCsv)
            << run.order.toStdString();
        EXPECT_EQ(reply.headers.value("content-type"), "text/csv; charset=utf-8");
        // The file name is not ASCII, so it has to travel in the extended form, as percent-encoded
        // UTF-8.
        EXPECT_TRUE(reply.headers.value("content-disposition")
                        .contains("filename*=UTF-8''"
                            + QUrl::toPercentEncoding(QStringLiteral("作業記録.csv"))));
        EXPECT_TRUE(download("/api/runs/" + id + "/record.txt") == lineTxt)
            << run.order.toStdString();
    }
    json("/api/runs/999999/record.csv", 404);
}

TEST_F(PlantQuestionsTest, TheRunsTableAndTheNgTableAsCsv)
{
    const QByteArray csv = download("/api/runs.csv?from=2026-11-01&to=2026-11-30&sort=-started_at");
    // The line's list rows, newest first, each after its line's name; every row ended by CR LF.
    QList<QStringList> rows { QStringList { QStringLiteral("ライン") } + runListCsvHeading() };
    // Pointers into the runs held by the world. They stay valid because no test adds a run.
    std::vector<const GeneratedRun*> runs;
    for (const GeneratedLine* line : { world->a.get(), world->b.get() })
        for (const GeneratedRun& r : line->runs())
            runs.push_back(&r);
    // The four starts are all different, so the order is fixed: the 4th, the 3rd, then 13:00 and
    // 8:00 on the 2nd. Line b's run thus stands between those of line a.
    std::sort(runs.begin(), runs.end(),
        [](const GeneratedRun* x, const GeneratedRun* y) { return x->start > y->start; });
    // The numbering runs on over both lines, so the rows are numbered 1 to 4 and do not start
    // again for L04.
    int n = 0;
    for (const GeneratedRun* r : runs)
        rows << (QStringList { r->line } + runListCsvRow(++n, readTaskFile(r->taskPath)));
    // The text comparison gives a readable message on failure. The byte comparison after it also
    // catches differences that decoding would hide.
    EXPECT_EQ(QString::fromUtf8(csv), QString::fromUtf8(encodeCsv(rows)));
    EXPECT_TRUE(csv == encodeCsv(rows));

    const QByteArray ng = download("/api/ngcause.csv?from=2026-11-01&to=2026-11-30&line=L03");
    // Splitting at LF leaves the CR on each row and an empty piece after the last one. That is why
    // the rows expected here end in CR and the last row is at size() - 2.
    const QList<QByteArray> lines = ng.split('\n');
    EXPECT_EQ(lines.at(0),
        QByteArray("\xEF\xBB\xBF")
            + QStringLiteral("駒,種類,結果コード,NG画像数,構成比(%),累積構成比(%)\r").toUtf8());
    // Station 1's dirt: three of the six pictures its runs show, the first row.
    EXPECT_EQ(lines.at(1), QStringLiteral("1,汚れ,2,3,50.0,50.0\r").toUtf8());
    // The cumulative share has to reach 100.0 in the last row, whatever the rounding of the single
    // shares.
    EXPECT_TRUE(lines.at(lines.size() - 2).endsWith(",100.0\r"));
}

TEST_F(PlantQuestionsTest, AnOrdersRecordAsAZipForAnAuditor)
{
    const QByteArray zip = download("/api/order.zip?order=Q-100");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("order.zip"));
    {
        // The inner block closes the file, and so writes out what is buffered, before Python opens
        // it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(zip);
    }
    // Python's zipfile reads the central directory and checks every CRC.
    QProcess py;
    // testzip() returns the first damaged entry, or None when every CRC fits. The script then
    // prints name, SHA-256 and compression method of the entries in archive order, so the ZIP is
    // judged by a reader that shares no code with the writer.
    py.start(QStringLiteral("python3"),
        { QStringLiteral("-c"),
            QStringLiteral("import zipfile,hashlib,json,sys\n"
                           "z=zipfile.ZipFile(sys.argv[1])\n"
                           "assert z.testzip() is None\n"
                           "print(json.dumps([[i.filename,hashlib.sha256(z.read(i)).hexdigest(),i."
                           "compress_type]"
                           " for i in z.infolist()]))\n"),
            file });
    ASSERT_TRUE(py.waitForFinished(30000));
    ASSERT_EQ(py.exitCode(), 0) << py.readAllStandardError().constData();
    const QJsonArray listing = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
    std::map<QString, QByteArray> got;
    // The list keeps the order of the archive, the map finds a hash by name. Both are needed, as
    // the order is part of what is checked.
    QStringList names;
    for (const QJsonValue& v : listing) {
        names << v.toArray().at(0).toString();
        got[names.back()] = v.toArray().at(1).toString().toLatin1();
        EXPECT_EQ(v.toArray().at(2).toInt(), 0); // stored
    }
    const auto sha = [](const QByteArray& b) {
        return QCryptographicHash::hash(b, QCryptographicHash::Sha256).toHex();
    };
    // Each run's folder as the line's record export names it, its record as the line writes
    // it, its NG pictures under the export's names with the files' own bytes.
    const GeneratedLine& a = *world->a;
    QStringList want { QStringLiteral("作業記録.csv") };
    // The second run of the same order would overwrite the first when unpacked, so its folder gets
    // a number.
    const QString folders[] = { QStringLiteral("Q-100"), QStringLiteral("Q-100(1)") };
    for (int i = 0; i < 2; ++i) {
        const GeneratedRun& run = a.runs()[size_t(i)];
        const TaskRecord record = readTaskFile(run.taskPath);
        want << folders[i] + QStringLiteral("/作業記録.txt")
             << folders[i] + QStringLiteral("/作業記録.csv");
        // The two names were added just before, so the text record is last but one and the CSV is
        // last.
        EXPECT_EQ(got[want.at(want.size() - 2)], sha(encodeRecordText(runRecordText(record))));
        EXPECT_EQ(got[want.back()], sha(encodeCsv(runStationsCsv(record))));
        std::vector<NgPicture> pictures = historyPictures(a, run);
        // The archive lists the pictures by time down to the millisecond and then by station, so
        // the wanted names have to be brought into that order.
        std::sort(pictures.begin(), pictures.end(), [](const NgPicture& x, const NgPicture& y) {
            return std::tie(x.date, x.time, x.millisecond, x.station)
                < std::tie(y.date, y.time, y.millisecond, y.station);
        });
        for (const NgPicture& p : pictures) {
            // A picture of station 1 taken on 2026-11-02 at 8:10:00.123 becomes
            // 駒01_2026_1102_081000_123.jpg. The time is padded to six digits because the number
            // 81000 has lost its leading zero.
            want << folders[i]
                    + QString::asprintf("/駒%02d_%04d_%04d_%06d_%03d.jpg", p.station,
                        int(p.date / 10000), int(p.date % 10000), p.time, p.millisecond);
            QFile f(p.path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(got[want.back()], sha(f.readAll())) << want.back().toStdString();
        }
    }
    // The full list in order, so an extra entry fails as well as a missing one. The record over
    // all runs comes first, before the folders.
    EXPECT_EQ(names, want);
    json("/api/order.zip?order=NO-SUCH", 404);
    // One line only.
    const QByteArray other = download("/api/order.zip?order=Q-200&line=L04");
    // These four bytes start a local file header, so the archive holds at least one entry. An
    // empty ZIP would start with another signature.
    EXPECT_TRUE(other.startsWith("PK\x03\x04"));
}

// The table covers parameters left out, ranges turned round or too long, dates and times that do
// not exist, and numbers out of range. A cause's pictures need a station or a code. An unknown but
// well-formed order or run is not bad input and gives 404 in the other tests.
TEST_F(PlantQuestionsTest, BadInputIsA400WithAShortJsonError)
{
    const char* cases[] = {
        "/api/ngcause?from=2026-11-01",
        "/api/ngcause?from=2026-11-05&to=2026-11-01",
        "/api/ngcause?from=2025-01-01&to=2026-11-30", // longer than a year
        "/api/ngcause?from=1999-12-31&to=2000-01-02",
        "/api/ngcause?from=2026-02-30&to=2026-03-01",
        "/api/ngcause/pictures?from=2026-11-01&to=2026-11-30",
        "/api/ngcause/pictures?from=2026-11-01&to=2026-11-30&station=97",
        "/api/ngcause/pictures?from=2026-11-01&to=2026-11-30&station=0",
        "/api/ngcause/pictures?from=2026-11-01&to=2026-11-30&code=40000",
        "/api/ngcause/pictures?from=2026-11-01&to=2026-11-30&station=1&page=0",
        "/api/ngcause/pictures?from=2026-11-01&to=2026-11-30&station=x1",
        "/api/ngtime?from=2026-11-01&to=2026-11-30",
        "/api/ngtime?from=2026-11-01&to=2026-11-30&line=L03&station=-1",
        "/api/pictures?line=L03&from=2026-11-02T10:00&to=2026-11-02T09:00",
        "/api/pictures?line=L03&from=2026-11-02T25:00&to=2026-11-03",
        "/api/pictures?line=L03&from=2026-11-02&to=2026-11-03&kind=other",
        "/api/pictures?from=2026-11-02&to=2026-11-03",
        "/api/pictures?line=L03&from=2020-01-01&to=2026-11-03",
        "/api/oplog?line=L03&from=2026-11-01&to=2026-11-30&station=100",
        "/api/oplog?from=2026-11-01&to=2026-11-30",
        "/api/runs.csv?from=2026-11-01&to=2026-11-30&sort=price",
        "/api/runs.csv?from=2024-11-01&to=2026-11-30",
        "/api/ngcause.csv?to=2026-11-30",
        "/api/order.zip",
        "/api/runs/0/record.csv",
        "/api/runs/abc/timeline",
    };
    for (const char* target : cases) {
        const HttpReply r = test::get(port(), target);
        EXPECT_EQ(r.status, 400) << target << ' ' << r.body.constData();
        EXPECT_EQ(r.headers.value("content-type"), "application/json; charset=utf-8") << target;
        const QJsonObject o = QJsonDocument::fromJson(r.body).object();
        // The error text must be the one key of the object, so no other detail can slip into the
        // answer unnoticed.
        EXPECT_EQ(o.keys(), QStringList { QStringLiteral("error") }) << target;
        EXPECT_LT(o.value("error").toString().size(), 80) << target;
    }
}

// A client that stops reading halfway, or goes away, ends its own download and nothing else.
TEST_F(PlantQuestionsTest, AClientThatStopsMidDownloadHarmsNoOther)
{
    // Connections of earlier requests may still be counted here, so the test asks at the end for
    // no more than this number and not for zero.
    const int before = world->server->openConnections();
    for (int i = 0; i < 3; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port());
        ASSERT_TRUE(socket.waitForConnected(5000));
        socket.write("GET /api/order.zip?order=Q-100 HTTP/1.1\r\nHost: x\r\n\r\n");
        QByteArray head;
        ASSERT_TRUE(test::pollUntil([&] {
            // Reading stops once the header is complete. The answer has begun by then, and abort()
            // drops the connection without waiting for the rest.
            head += socket.readAll();
            return head.contains("\r\n\r\n");
        }));
        EXPECT_TRUE(head.startsWith("HTTP/1.1 200"));
        socket.abort();
    }
    // The others are answered meanwhile, and the connections of the gone ones are let go.
    EXPECT_EQ(json("/api/ngcause?from=2026-11-01&to=2026-11-30").value("total").toInt(), 8);
    // The server notices a closed connection only when its events are handled, so the count is
    // given up to ten seconds to fall.
    EXPECT_TRUE(test::pollUntil([&] { return world->server->openConnections() <= before; }, 10000))
        << world->server->openConnections();
    EXPECT_TRUE(download("/api/order.zip?order=Q-100").startsWith("PK"));
}

// Requests behind a download on the same connection are answered after it, in order.
TEST_F(PlantQuestionsTest, AnswersBehindADownloadKeepTheirOrder)
{
    // All three requests are sent at once on one connection. Only the last asks to close it, so
    // the exchange ends when the server has answered the CSV.
    const HttpReply r = test::exchange(port(),
        "GET /api/order.zip?order=Q-100 HTTP/1.1\r\nHost: x\r\n\r\n"
        "GET /api/runs/999999 HTTP/1.1\r\nHost: x\r\n\r\n"
        "GET /api/runs.csv?from=2026-11-01&to=2026-11-30 HTTP/1.1\r\nHost: x\r\n"
        "Connection: close\r\n\r\n");
    ASSERT_EQ(r.status, 200);
    bool complete = false;
    // Reads up to the ZIP's zero chunk and leaves the two later answers alone.
    const QByteArray zip = dechunk(r.body, &complete);
    ASSERT_TRUE(complete);
    EXPECT_TRUE(zip == download("/api/order.zip?order=Q-100").left(zip.size()));
    // After the ZIP's last chunk: the 404, then the CSV.
    const qsizetype second = r.body.indexOf("\r\n0\r\n\r\nHTTP/1.1 404");
    // The text searched for begins with the end of the last chunk. Its seven bytes, CR LF, 0 and
    // two more CR LF, are skipped so that the next answer is parsed from its status line.
    ASSERT_GT(second, 0);
    const HttpReply notFound = test::parseReply(r.body.mid(second + 7));
    EXPECT_EQ(notFound.status, 404);
    // The body parsed for the 404 also holds what came after it, so the third answer is found
    // inside it.
    const qsizetype third = notFound.body.indexOf("HTTP/1.1 200");
    ASSERT_GT(third, 0);
    const HttpReply csv = test::parseReply(notFound.body.mid(third));
    EXPECT_TRUE(dechunk(csv.body, &complete).startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(complete);
}

// A download asks for the same login as every other answer, and a HEAD of one sends its head.
TEST_F(PlantQuestionsTest, DownloadsAskForTheLoginOfThePage)
{
    QString reader = pg().conninfo(QStringLiteral("plant_questions"));
    reader.replace(
        QRegularExpression(QStringLiteral("user=\\S+")), QStringLiteral("user=plant_viewer"));
    // A second server on the same database and role, this time with a user and a password hash. It
    // ends with the test and leaves the shared server as it is.
    PlantServer guarded(PlantApi::Options {
        reader.toUtf8(), QStringLiteral("office"), hashPassword(QStringLiteral("pw"), 1000), {} });
    QString error;
    ASSERT_TRUE(guarded.start(QHostAddress::LocalHost, 0, &error)) << error.toStdString();
    const QByteArray targets[] = { "/api/runs.csv?from=2026-11-01&to=2026-11-30",
        "/api/order.zip?order=Q-100", "/api/ngcause.csv?from=2026-11-01&to=2026-11-30",
        "/api/ngcause?from=2026-11-01&to=2026-11-30" };
    const QByteArray good = "Basic " + QByteArray("office:pw").toBase64();
    const QByteArray bad = "Basic " + QByteArray("office:wrong").toBase64();
    for (const QByteArray& t : targets) {
        // Tried without a header and with a wrong password. Three of the targets are downloads and
        // one is a plain JSON answer, so both kinds have to pass the same check.
        EXPECT_EQ(test::get(guarded.port(), t).status, 401) << t.constData();
        EXPECT_EQ(test::get(guarded.port(), t, { { "Authorization", bad } }).status, 401)
            << t.constData();
        const HttpReply r = test::get(guarded.port(), t, { { "Authorization", good } });
        EXPECT_EQ(r.status, 200) << t.constData();
        EXPECT_FALSE(r.body.isEmpty()) << t.constData();
    }
    // Written by hand because test::get sends GET. A HEAD answer carries the headers of the
    // download but no body, so nothing may be left to decode.
    const HttpReply head = test::exchange(guarded.port(),
        "HEAD /api/order.zip?order=Q-100 HTTP/1.1\r\nHost: x\r\nAuthorization: " + good
            + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers.value("content-type"), "application/zip");
    bool complete = false;
    EXPECT_TRUE(dechunk(head.body, &complete).isEmpty());
}

// The pipe between a download's maker and its socket holds a bounded amount: a client that
// takes nothing keeps the maker waiting, not the memory growing, and cancelling frees it.
TEST(ResponseStreamTest, AWriterWaitsForTheClientAndStopsWhenItGoes)
{
    ResponseStream stream;
    // Set to a minute so that it does not run out here: the writer has to be stopped by cancel()
    // and by nothing else.
    stream.setStallLimit(60000);
    std::atomic<qint64> written { 0 };
    std::atomic<bool> stopped { false };
    // The thread uses the stream and both flags by reference, so it must have ended before they go
    // out of scope. They are atomic because both threads use them.
    QThread* writer = QThread::create([&] {
        stream.begin(ApiResponse());
        const QByteArray piece(64 * 1024, 'x');
        // write() blocks while the pipe is full and returns false once the stream is cancelled,
        // which is the loop's only way out. Just the pieces that were accepted are counted.
        while (stream.write(piece))
            written += piece.size();
        stopped = true;
    });
    writer->start();
    ASSERT_TRUE(test::pollUntil([&] { return written >= ResponseStream::kMaxBuffered; }));
    // It waits once the bound is reached.
    EXPECT_FALSE(
        test::pollUntil([&] { return written > ResponseStream::kMaxBuffered + 64 * 1024; }, 300));
    // Taking makes room for more.
    EXPECT_EQ(stream.take(128 * 1024).size(), 128 * 1024);
    EXPECT_TRUE(test::pollUntil([&] { return written > ResponseStream::kMaxBuffered; }));
    EXPECT_FALSE(stopped);
    // The writer may be waiting inside write() at this moment, so cancelling has to wake it.
    // Otherwise the wait() below would never return.
    stream.cancel();
    EXPECT_TRUE(test::pollUntil([&] { return stopped.load(); }));
    writer->wait();
    delete writer;

    // A client that takes nothing for the stall limit ends the writer too.
    ResponseStream stalled;
    // Here the writing is done in the test's own thread and nobody takes anything, so only the
    // limit of 100 ms can end the wait.
    stalled.setStallLimit(100);
    stalled.begin(ApiResponse());
    bool ok = true;
    // Twenty pieces are 1.25 MB. The test works only while that is more than the pipe can hold, so
    // a larger kMaxBuffered needs more pieces here.
    for (int i = 0; i < 20 && ok; ++i)
        ok = stalled.write(QByteArray(64 * 1024, 'y'));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(stalled.cancelled());
}

TEST(SpreadOverHoursTest, SheetsByTimeNgByPicturesEachHourAtMostItsSheets)
{
    // In the first case 900 sheets in 90 minutes are 10 a minute. The half hour from 8:30 gets 300
    // and the hour from 9:00 gets 600, and the 90 NG split the same way into 30 and 60. The run
    // ends at 10:00 sharp and opens no third hour.
    const struct {
        const char* what;
        StationHours in;
        // With pictures the NG follows them: four at 9:00 draw all 10 NG to that hour. In the
        // third case all 10 NG point to 8:00, which has 5 sheets, so 5 are kept and the rest is
        // dropped, not moved to the next hour.
        std::vector<std::pair<double, double>> want; // sheets, NG per hour from the start's
    } cases[] = {
        { "by time, no pictures", { at(2, 8, 30), at(2, 10, 0), 900, 90, {} },
            { { 300, 30 }, { 600, 60 } } },
        { "NG where the pictures are",
            { at(2, 8, 0), at(2, 10, 0), 1000, 10, { { at(2, 9, 0), 4 } } },
            { { 500, 0 }, { 500, 10 } } },
        { "held to the hour's sheets",
            { at(2, 8, 0), at(2, 10, 0), 10, 10, { { at(2, 8, 0), 1 } } }, { { 5, 5 }, { 5, 0 } } },
        { "no running time: the start's hour", { at(2, 8, 5), at(2, 8, 5), 7, 2, {} },
            { { 7, 2 } } },
        { "across midnight", { at(2, 23, 30), at(3, 0, 30), 60, 0, {} }, { { 30, 0 }, { 30, 0 } } },
    };
    for (const auto& c : cases) {
        const QList<HourShare> got = spreadOverHours(c.in);
        // Fatal, because the loop below indexes the result by the wanted size.
        ASSERT_EQ(size_t(got.size()), c.want.size()) << c.what;
        for (size_t i = 0; i < c.want.size(); ++i) {
            EXPECT_NEAR(got[qsizetype(i)].sheets, c.want[i].first, 1e-9) << c.what << ' ' << i;
            EXPECT_NEAR(got[qsizetype(i)].ng, c.want[i].second, 1e-9) << c.what << ' ' << i;
            EXPECT_LE(got[qsizetype(i)].ng, got[qsizetype(i)].sheets + 1e-9) << c.what;
        }
    }
    // Index 2 is the case held to the hour's sheets, so this line has to follow if the table is
    // reordered.
    EXPECT_TRUE(spreadOverHours(cases[2].in).at(0).capped);
}

TEST(ZipStreamTest, CrcOfKnownBytes)
{
    // The check value of CRC-32 (ISO-HDLC).
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    // With no input the final inversion undoes the starting value, which gives 0.
    EXPECT_EQ(crc32(""), 0u);
}

TEST_F(PlantQuestionsTest, TheQuestionsInHeadlessChromium)
{
    // Lies beside the program folder and not in a temporary one, so what the script writes there
    // can still be looked at after the run.
    const QString out = QDir(binDir()).filePath(QStringLiteral("../test-output/plant-questions"));
    QProcess node;
    // Kept apart so that messages on the error channel cannot mix with the result, which is read
    // from standard output.
    node.setProcessChannelMode(QProcess::SeparateChannels);
    node.start(QStringLiteral("node"),
        { k6::test::sourcePath(QStringLiteral("tools/plant/questions_page.mjs")),
            QStringLiteral("--url"), QStringLiteral("http://127.0.0.1:%1/").arg(port()),
            QStringLiteral("--out"), out, QStringLiteral("--from"), QStringLiteral("2026-11-01"),
            QStringLiteral("--to"), QStringLiteral("2026-11-30"), QStringLiteral("--line"),
            QStringLiteral("L03") });
    ASSERT_TRUE(node.waitForStarted(10000)) << "node is missing; ./k6 setup installs it";
    // The page is served from this thread: keep it turning while node drives it.
    ASSERT_TRUE(test::pollUntil([&] { return node.state() == QProcess::NotRunning; }, 150000));
    const QByteArray result = node.readAllStandardOutput();
    const QByteArray err = node.readAllStandardError();
    EXPECT_EQ(node.exitCode(), 0) << result.constData() << err.constData();
    // The script's result is the last line of its output, and lines before it are ignored.
    // Trimming first keeps a final line break from making that last line empty.
    const QJsonObject r = QJsonDocument::fromJson(result.trimmed().split('\n').last()).object();
    // What the page drew, against the answers of the same questions.
    const QJsonObject cause = json("/api/ngcause?from=2026-11-01&to=2026-11-30&line=L03");
    EXPECT_EQ(r.value("causeBars").toArray().size(), cause.value("causes").toArray().size());
    EXPECT_EQ(r.value("causeBars").toArray().at(0).toInt(),
        cause.value("causes").toArray().at(0).toObject().value("count").toInt());
    // The pictures behind the first bar, station 1 with code 2, as in the test of the causes.
    EXPECT_EQ(r.value("causePictures").toInt(), 3);
    // The chosen run's steps hold as many NG pictures as its details list.
    EXPECT_GT(r.value("runStepsSum").toInt(), 0);
    EXPECT_EQ(r.value("runStepsSum").toInt(),
        json("/api/runs/" + QByteArray::number(r.value("runId").toInteger()))
            .value("pictures")
            .toArray()
            .size());
    EXPECT_EQ(r.value("oplogRows").toInt(), 4);
    EXPECT_EQ(r.value("picturePairs").toInt(), 8);
}

} // namespace
} // namespace k6::plant
