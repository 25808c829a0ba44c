// k6_sync against a real PostgreSQL: two generated lines arrive row for row, sending again
// doubles nothing, a run is sent only once it has ended, and names of any content arrive
// unchanged as values.
#include "sync_fixture.h"

#include "common/core/operation_log_reader.h"
#include "common/core/picture_stamp.h"

#include <QDirIterator>

#include <set>

namespace k6::test {
namespace {

// Generated line folders are filled with task files, pictures and a log, k6_sync is run over them,
// and the database is read back for comparison. In the first two tests fillLine writes the files
// and keeps what it wrote in m_runs and m_log. expectLineEqualsFiles then holds the rows against
// those maps, and against the picture files as they lie on disk, so the fill comes first and the
// sync between the two. allRows gives one total, taken before and after repeated passes. The last
// two tests write their own runs and ask for single rows and counts.
struct LoggedEntry {
    QDateTime at;
    int station;
    QString text;
};

// Every picture file under the line's Image folder: name -> path.
std::map<QString, QString> pictureFiles(const PlantLine& l)
{
    // Keyed by the bare name, so two pictures of one name in different folders would count as one
    // here. The pictures fillLine writes for a line all differ in station or time.
    std::map<QString, QString> out;
    QDirIterator it(
        l.imageRoot(), { QStringLiteral("*.jpg") }, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // The iterator starts before the first entry: fileName() and filePath() speak of the entry
        // next() last moved to.
        it.next();
        out[it.fileName()] = it.filePath();
    }
    return out;
}

// GoogleTest makes a new object for each test, so both maps start empty and hold only what that
// test filled in.
class LineSyncTest : public SyncTest {
protected:
    // A line with three runs (one across a month's end), NG pictures within them, one with a
    // code the history never shows, a registration picture between runs, and a day of log.
    void fillLine(const QString& name, int day, const QString& customer)
    {
        PlantLine& l = line(name);
        RunSpec a;
        a.customer = customer;
        a.order = name + QStringLiteral("-1");
        a.start = at(2026, 1, day, 9, 0, 0);
        a.end = at(2026, 1, day, 10, 15, 30);
        // Run a is expected as 1200 sheets, the largest station count, and 3 + 0 + 12 = 15 NG.
        a.stations = { { 1, 1200, 3 }, { 2, 1198, 0 }, { 5, 1200, 12 } };
        a.firstRun = true;
        // The copy keeps customer, product and operator, so a question by customer finds this run
        // too.
        RunSpec b = a;
        b.order = name + QStringLiteral("-2");
        // Written with its comma, to be read back from the database as 25000.
        b.copies = QStringLiteral("25,000");
        b.start = at(2026, 1, 31, 23, 50, 0);
        b.end = at(2026, 2, 1, 0, 10, 0);
        b.stations = { { 2, 5000, 1 }, { 3, 4999, 7 } };
        b.firstRun = false;
        RunSpec c = a;
        // The same order number on every filled line, so a search by order must find one run per
        // line.
        c.order = QStringLiteral("SHARED-7");
        c.start = at(2026, 2, 3, 13, 0, 0);
        c.end = at(2026, 2, 3, 13, 0, 59);
        c.stations = { { 1, 10, 0 } };
        // Each run goes to the files and into m_runs from the same spec, so the two cannot differ.
        for (const RunSpec* r : { &a, &b, &c }) {
            l.writeRun(*r);
            m_runs[name].push_back(*r);
        }
        // Station 1 has this one picture although run a counts 3 NG there: the counts come from
        // the run's stations, not from the number of pictures.
        l.writePicture(1, PictureKind::Ng, 3, at(2026, 1, day, 9, 10, 1, 7), a.start, 1);
        // 999 ms into the second in which run a ends. It must still count as that run's picture,
        // so the end is compared by whole seconds.
        l.writePicture(5, PictureKind::Ng, 2, at(2026, 1, day, 10, 15, 30, 999), a.start, 2);
        // Within run a's time, but with code -9: it is stored like the others and left out of the
        // run's NG pictures.
        l.writePicture(5, PictureKind::Ng, -9, at(2026, 1, day, 9, 30, 0, 5), a.start, 3);
        // Taken after midnight, filed under the run start's January folder.
        l.writePicture(3, PictureKind::Ng, 4, at(2026, 2, 1, 0, 5, 0, 250), b.start, 4);
        // Taken at 11:00, after run a ended at 10:15:30 and before run b starts on the 31st, and
        // given no run start: it must stay without a run.
        l.writePicture(4, PictureKind::Registration, -8, at(2026, 1, day, 11, 0, 0), {}, 5);
        // The times rise, because the comparison reads the log back in order of time. The second
        // text carries quotes and a backslash, which must survive the way into the database.
        const LoggedEntry entries[] = {
            { at(2026, 1, day, 8, 59, 0), 0, QStringLiteral("作業情報を登録しました") },
            { at(2026, 1, day, 9, 0, 0), 5, QStringLiteral("検査開始 \"quoted\" \\ back") },
            { at(2026, 1, day, 10, 15, 30), 0, QStringLiteral("検査終了") },
        };
        for (const LoggedEntry& e : entries) {
            l.log(e.at, e.station, e.text);
            m_log[name].push_back(e);
        }
    }

    void expectLineEqualsFiles(const QString& name)
    {
        SCOPED_TRACE(name.toStdString());
        const auto& runs = m_runs[name];
        // The total rules out surplus rows, and the loop below finds one row for each run written.
        // Together they make the match exact.
        EXPECT_EQ(
            count(QStringLiteral("SELECT count(*) FROM k6.run_summary WHERE line = $1"), { name }),
            qint64(runs.size()));
        for (const RunSpec& r : runs) {
            // The run is looked up by its task file's name. The root is left empty because only
            // the last part of the path is used.
            const auto got = rows(
                QStringLiteral("SELECT customer, order_no, product, operator, copies, started_at,"
                               " ended_at, sheets, ng, run_id, running_seconds FROM"
                               " k6.run_summary WHERE line = $1 AND task_file = $2"),
                { name,
                    QFileInfo(taskFilePath(QString(), r.start, r.customer, r.order, true))
                        .fileName() });
            // A fatal check, since got[0] is read next. It leaves this function only: the calling
            // test goes on with its next statement.
            ASSERT_EQ(got.size(), 1u) << r.order.toStdString();
            const auto& g = got[0];
            EXPECT_EQ(QString::fromUtf8(g[0]), r.customer);
            EXPECT_EQ(QString::fromUtf8(g[1]), r.order);
            EXPECT_EQ(QString::fromUtf8(g[2]), r.product);
            EXPECT_EQ(QString::fromUtf8(g[3]), r.operatorName);
            EXPECT_EQ(g[4], QString(r.copies).remove(u',').toUtf8());
            EXPECT_EQ(g[5], r.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8());
            EXPECT_EQ(g[6], r.end.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8());
            // Sheets are the largest count of the run's stations, NG their sum. For run b that is
            // max(5000, 4999) = 5000 sheets and 1 + 7 = 8 NG.
            qint64 sheets = 0, ng = 0;
            for (const StationCount& s : r.stations) {
                sheets = std::max<qint64>(sheets, s.inspected);
                ng += s.ng;
            }
            EXPECT_EQ(g[7].toLongLong(), sheets);
            EXPECT_EQ(g[8].toLongLong(), ng);
            // The whole span from start to end: 4530 s for run a, 1200 s for run b across
            // midnight, 59 s for run c.
            EXPECT_EQ(g[10].toLongLong(), r.start.secsTo(r.end));
            const auto stations
                = rows(QStringLiteral("SELECT station, sheets, ng FROM k6.run_stations($1)"),
                    { QString::fromLatin1(g[9]) });
            ASSERT_EQ(stations.size(), r.stations.size());
            // Compared by position, so run_stations has to return the stations in the order of the
            // spec, which lists them ascending.
            for (size_t i = 0; i < stations.size(); ++i) {
                EXPECT_EQ(stations[i][0].toInt(), r.stations[i].station);
                EXPECT_EQ(stations[i][1].toInt(), r.stations[i].inspected);
                EXPECT_EQ(stations[i][2].toInt(), r.stations[i].ng);
            }
        }

        // Unlike runs and log, the expected pictures are read from disk, so the bytes compared are
        // those k6_sync had before it.
        const auto files = pictureFiles(line(name));
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index WHERE line = $1"),
                      { name }),
            qint64(files.size()));
        for (const auto& [file, path] : files) {
            const auto stamp = splitPictureName(file);
            ASSERT_TRUE(stamp) << file.toStdString();
            const auto got
                = rows(QStringLiteral("SELECT i.station, i.taken_at, i.seq, i.kind, i.bytes, d.jpeg"
                                      " FROM k6.picture_index i JOIN k6.picture_data d USING"
                                      " (picture_id) WHERE i.line = $1 AND i.file_name = $2"),
                    { name, file });
            ASSERT_EQ(got.size(), 1u) << file.toStdString();
            const QByteArray bytes = readAll(path);
            EXPECT_EQ(got[0][0].toInt(), stamp->station);
            // The name's numbers are taken apart by division: monthDay 110 gives month 1, day 10,
            // and time 91001 gives 9, 10 and 1.
            const QDateTime taken(QDate(stamp->year, stamp->monthDay / 100, stamp->monthDay % 100),
                QTime(stamp->time / 10000, stamp->time / 100 % 100, stamp->time % 100,
                    stamp->millisecond));
            // Compared as times, not as text: PostgreSQL drops trailing zeros of a fraction, so
            // 250 ms comes back as .25.
            EXPECT_EQ(
                QDateTime::fromString(QString::fromLatin1(got[0][1]), Qt::ISODateWithMs), taken)
                << got[0][1].toStdString();
            EXPECT_EQ(got[0][2].toInt(), stamp->millisecond);
            EXPECT_EQ(got[0][3], stamp->registration ? QByteArray("registration") : "ng");
            EXPECT_EQ(got[0][4].toLongLong(), bytes.size());
            // PostgreSQL's hex form of bytea starts with \x. mid(2) takes those two characters off
            // before decoding.
            EXPECT_EQ(QByteArray::fromHex(got[0][5].mid(2)), bytes) << file.toStdString();
        }
        // The hash each picture was recorded with is the database's own of the bytes it holds.
        EXPECT_EQ(
            count(QStringLiteral("SELECT count(*) FROM k6_store.picture p JOIN k6_store.line l"
                                 " USING (line_id) WHERE l.name = $1"
                                 " AND p.sha256 IS DISTINCT FROM sha256(p.jpeg)"),
                { name }),
            0);

        // line_no settles the order of entries that share a second.
        const auto log = rows(QStringLiteral("SELECT at, station, text FROM k6.oplog"
                                             " WHERE line = $1 ORDER BY at, line_no"),
            { name });
        const auto& want = m_log[name];
        // Fatal, because the loop uses one index for both lists.
        ASSERT_EQ(log.size(), want.size());
        for (size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(
                log[i][0], want[i].at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8());
            EXPECT_EQ(log[i][1].toInt(), want[i].station);
            EXPECT_EQ(QString::fromUtf8(log[i][2]), want[i].text);
        }
    }

    qint64 allRows()
    {
        // Counts the tables themselves, not the views over them. Two filled lines give 6 runs, 12
        // run stations, 10 pictures and 6 log entries, 34 in all.
        return count(QStringLiteral(
            "SELECT (SELECT count(*) FROM k6_store.run) + (SELECT count(*) FROM"
            " k6_store.run_station) + (SELECT count(*) FROM k6_store.picture) + (SELECT count(*)"
            " FROM k6_store.oplog)"));
    }

    std::map<QString, std::vector<RunSpec>> m_runs;
    std::map<QString, std::vector<LoggedEntry>> m_log;
};

TEST_F(LineSyncTest, TwoLinesArriveRowForRowAndSendingAgainDoublesNothing)
{
    fillLine(QStringLiteral("L01"), 10, QStringLiteral("顧客A"));
    fillLine(QStringLiteral("L02"), 12, QStringLiteral("顧客B"));
    for (const char* l : { "L01", "L02" }) {
        const SyncExit e = syncOnce(QString::fromLatin1(l));
        ASSERT_EQ(e.code, 0) << e.errors.toStdString();
    }
    expectLineEqualsFiles(QStringLiteral("L01"));
    expectLineEqualsFiles(QStringLiteral("L02"));
    // Taken only after both lines were found complete, so an unchanged total later means nothing
    // was added to a full set.
    const qint64 before = allRows();
    // Again, and again with the local memory gone (a new process): the same rows.
    for (const char* l : { "L01", "L02", "L01" })
        ASSERT_EQ(syncOnce(QString::fromLatin1(l)).code, 0);
    EXPECT_EQ(allRows(), before);

    // The supervisor's questions over both lines.
    EXPECT_EQ(
        count(QStringLiteral("SELECT count(*) FROM k6.runs_of_period('2026-01-01', '2026-01-31')")),
        4);
    // Runs a and b of L02. Run b counts by its start on January 31 although it ends in February;
    // run c starts on February 3 and is outside.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.runs_of_period('2026-01-01',"
                                   " '2026-01-31', 'L02', '顧客B', NULL)")),
        2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.runs_of_order('SHARED-7')")), 2);
    // Run a of L01: its NG pictures from start to end second, code -9 left out.
    const QByteArray runA = scalar(QStringLiteral(
        "SELECT run_id FROM k6.run_summary WHERE line = 'L01' AND order_no = 'L01-1'"));
    // Sorted by name so that the two positions below are fixed: error_01 comes before error_05.
    const auto ng = rows(QStringLiteral("SELECT file_name, run_task_file FROM"
                                        " k6.run_ng_pictures($1) ORDER BY file_name"),
        { QString::fromLatin1(runA) });
    ASSERT_EQ(ng.size(), 2u);
    EXPECT_EQ(ng[0][0], QByteArray("error_01_3_2026_0110_091001_007.jpg"));
    EXPECT_EQ(ng[1][0], QByteArray("error_05_2_2026_0110_101530_999.jpg"));
    // The picture after midnight belongs to the run across the month's end.
    EXPECT_EQ(scalar(QStringLiteral("SELECT o.order_no FROM k6.picture_index i JOIN"
                                    " k6.run_summary o ON o.line = i.line AND o.task_file ="
                                    " i.run_task_file WHERE i.line = 'L02' AND i.station = 3")),
        QByteArray("L02-2"));
    EXPECT_TRUE(scalar(QStringLiteral("SELECT run_task_file FROM k6.picture_index WHERE"
                                      " kind = 'registration' AND line = 'L01'"))
                    .isNull());
    // Only L01 has a run on the 10th, since L02's first run is on the 12th. Hence one row, with
    // run a's 1200 sheets and 15 NG.
    const auto rate = rows(QStringLiteral(
        "SELECT line, day, sheets, ng FROM k6.ng_rate_per_day('2026-01-10', '2026-01-10')"));
    ASSERT_EQ(rate.size(), 1u);
    EXPECT_EQ(rate[0][0], QByteArray("L01"));
    EXPECT_EQ(rate[0][2].toLongLong(), 1200);
    EXPECT_EQ(rate[0][3].toLongLong(), 15);
    // Each line has made contact.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.lines WHERE last_contact IS NOT NULL"
                                   " AND newest_row_at IS NOT NULL")),
        2);
}

// January as a database made before tables per line holds it (one table for all lines,
// under row-level security), February made now: every row arrives once in either, each line's
// February in the line's own table, and sending again doubles nothing.
TEST_F(LineSyncTest, AMonthOfOneTableForAllLinesTakesTheLinesRowsOnceBesideTheirOwnTables)
{
    // Made before the first sync, so that January's rows find it there. The upper bound of a range
    // partition is exclusive: the picture of February 1, 00:05 does not belong in it.
    ASSERT_TRUE(exec(QStringLiteral("CREATE TABLE k6_store.picture_202601 PARTITION OF"
                                    " k6_store.picture FOR VALUES FROM ('2026-01-01')"
                                    " TO ('2026-02-01')")));
    fillLine(QStringLiteral("L01"), 10, QStringLiteral("顧客A"));
    fillLine(QStringLiteral("L02"), 12, QStringLiteral("顧客B"));
    for (const char* l : { "L01", "L02" }) {
        const SyncExit e = syncOnce(QString::fromLatin1(l));
        ASSERT_EQ(e.code, 0) << e.errors.toStdString();
    }
    expectLineEqualsFiles(QStringLiteral("L01"));
    expectLineEqualsFiles(QStringLiteral("L02"));
    const QByteArray l1 = scalar(QStringLiteral("SELECT line_id FROM k6.lines WHERE line = 'L01'"));
    const QByteArray l2 = scalar(QStringLiteral("SELECT line_id FROM k6.lines WHERE line = 'L02'"));
    // Each line has four pictures taken in January and one in February, which gives 8, 1 and 1.
    // The time taken decides the table, not the January folder the last one is filed under. The
    // rows are sorted as text, so L01's id has to sort before L02's.
    EXPECT_EQ(rows(QStringLiteral("SELECT tableoid::regclass::text, count(*) FROM"
                                  " k6_store.picture GROUP BY 1 ORDER BY 1")),
        (std::vector<std::vector<QByteArray>> { { "k6_store.picture_202601", "8" },
            { "k6_store.picture_202602_l" + l1, "1" },
            { "k6_store.picture_202602_l" + l2, "1" } }));
    const qint64 before = allRows();
    for (const char* l : { "L01", "L02", "L01" })
        ASSERT_EQ(syncOnce(QString::fromLatin1(l)).code, 0);
    EXPECT_EQ(allRows(), before);
}

TEST_F(LineSyncTest, ARunIsSentOnlyOnceItsEndSectionIsThere)
{
    PlantLine& l = line(QStringLiteral("L01"));
    RunSpec r;
    r.start = at(2026, 3, 2, 8, 0, 0);
    r.end = at(2026, 3, 2, 9, 0, 0);
    r.stations = { { 1, 100, 1 }, { 2, 100, 0 } };
    // The path is kept because endRun completes this same file later.
    const QString path = l.startRun(r);
    l.writePicture(1, PictureKind::Ng, 1, at(2026, 3, 2, 8, 30, 0, 1), r.start);
    // A run still going on is no error: the pass ends with code 0 and leaves it for a later one.
    ASSERT_EQ(syncOnce(QStringLiteral("L01")).code, 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_summary")), 0);
    // The picture goes at once; it finds its run when the run arrives.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index WHERE run_task_file"
                                   " IS NULL")),
        1);
    ASSERT_TRUE(l.endRun(path, r));
    ASSERT_EQ(syncOnce(QStringLiteral("L01")).code, 0);
    // Station 1 and station 2 both have 100 sheets, so the run has 100 and not 200, with 1 + 0 NG.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_summary WHERE sheets = 100 AND"
                                   " ng = 1")),
        1);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_station")), 2);
    // The one picture row that had no run before now names this task file, with no second row
    // beside it.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index WHERE run_task_file"
                                   " = $1"),
                  { QFileInfo(path).fileName() }),
        1)
        << QFileInfo(path).fileName().toStdString();
}

TEST_F(LineSyncTest, NamesOfAnyContentArriveUnchangedAsValues)
{
    // The line's own name goes the same way as the texts: were it ever pasted into a statement,
    // its quotes would end the literal or the identifier.
    PlantLine& l = line(QStringLiteral("L'01\"; DROP TABLE k6_store.line; --"));
    // The backslashes are doubled for C++ only: the second text holds a backslash followed by x00,
    // not a zero character. The last one looks like format and parameter placeholders, which must
    // not be filled in.
    const QString texts[] = {
        QStringLiteral("O'Brien \"&\" Sons"),
        QStringLiteral("back\\slash \\x00 \\n"),
        QStringLiteral("'; DROP TABLE k6_store.run; --"),
        QStringLiteral("株式会社　日本印刷（東京）"),
        QStringLiteral("comma, {brace} [x] %s $1"),
    };
    // Each run gets its own minute, 9:00 to 9:04, and lasts 30 seconds, so no two overlap or start
    // together.
    int minute = 0;
    for (const QString& t : texts) {
        RunSpec r;
        r.customer = t;
        r.order = t;
        r.product = t;
        r.operatorName = t;
        r.start = at(2026, 4, 1, 9, minute, 0);
        r.end = at(2026, 4, 1, 9, minute, 30);
        r.stations = { { 7, 5, 0 } };
        ++minute;
        l.writeRun(r);
    }
    // The line is named by the last part of its root path. A name with a slash in it would be cut
    // short here.
    const SyncExit e = syncOnce(l.root().section(u'/', -1));
    ASSERT_EQ(e.code, 0) << e.errors.toStdString();
    for (const QString& t : texts) {
        // Fields hold at most 63 characters; these are shorter.
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_summary WHERE customer = $1"
                                       " AND order_no = $1 AND product = $1 AND operator = $1"),
                      { t }),
            1)
            << t.toStdString();
        // The same text as an argument of the function, which must find the one run as the view
        // did.
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.runs_of_order($1)"), { t }), 1);
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT line FROM k6.lines")),
        QStringLiteral("L'01\"; DROP TABLE k6_store.line; --").toUtf8());
}

} // namespace
} // namespace k6::test
