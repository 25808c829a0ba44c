// The plant archive's retention against a private PostgreSQL: a database filled with several
// months of pictures, runs and log entries around the database's own calendar, k6_plantd
// --maintain run as a program on it, and the archive's state as the plant page shows it (its
// JSON and the page in headless Chromium).
#include "common/pg/pg_connection.h"
#include "plant/plant_server.h"
#include "poll.h"
#include "private_postgres.h"
#include "source_dir.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace k6::plant {
namespace {

// Read from the environment on each call. Left unset it is empty, so the path built in runProgram
// starts at the root, the program cannot start, and the run comes back with status -1.
QString binDir()
{
    return qEnvironmentVariable("K6_BIN_DIR");
}

// Result of one program run. A status of -1 stands for a run without an exit code: not started,
// still going at the time limit, or crashed. The refusals tested below end with 2, so the two
// cannot be confused.
struct ProgramRun {
    int status = -1;
    QString out, err;
};

ProgramRun runProgram(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(binDir() + u'/' + program, args);
    ProgramRun r;
    // Two minutes for the whole run. waitForFinished() also returns false when the program could
    // not be started, so the message below covers that case too. After kill() the second wait
    // collects the process before the QProcess goes out of scope.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.err = program + QStringLiteral(" did not end");
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Retention settings for one maintenance run. The defaults are so generous that nothing in these
// tests reaches them, so a test names just the limit it is about. 600 months and 100 years are the
// largest values accepted: BadSettingsAreRefused has 601 and 101 turned down. Designated
// initializers must follow the order of the fields here.
struct Keep {
    int months = 600;
    // Text, not a number, so that a test controls the exact spelling in the config file, such as
    // "0.0005" or "-5", and can look for the same spelling in the program's output.
    QString gb = QStringLiteral("1000000");
    int runsYears = 100;
    int logYears = 100;
};

// "1234567" bytes as the settings write gigabytes.
QString gigabytes(qint64 bytes)
{
    // Integer arithmetic keeps the value exact to the byte, which a limit placed between two table
    // sizes needs. The remainder is padded to nine digits: 1234567 gives 0 and 001234567, so
    // "0.001234567"; without the padding it would read 0.1234567. Expects zero or more bytes.
    return QStringLiteral("%1.%2")
        .arg(bytes / 1000000000)
        .arg(bytes % 1000000000, 9, 10, QChar(u'0'));
}

// Fixture for a plant database with one line, L01. The helpers fill months, measure them and run
// k6_plantd against the same database through a config file; the tests then compare what the
// helpers read before and after.
class RetentionTest : public test::PostgresTest {
protected:
    // The base class comes first because conninfo() is needed for k6_sync, which creates the
    // schema that add_line belongs to. A fatal failure here keeps the test body from running, so
    // the tests can rely on the line role and the month being set.
    void SetUp() override
    {
        PostgresTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        const ProgramRun init = runProgram(QStringLiteral("k6_sync"),
            { QStringLiteral("--init-db"), QStringLiteral("--conninfo"), conninfo() });
        ASSERT_EQ(init.status, 0) << init.err.toStdString();
        // add_line returns the name of the line's database role, kept for the tests that log in as
        // the line. The SQL below refers to this line as line_id 1.
        m_lineRole = QString::fromUtf8(scalar(QStringLiteral("SELECT k6_store.add_line('L01')")));
        ASSERT_FALSE(m_lineRole.isEmpty()) << pg().lastError().toStdString();
        // The month is taken from the database and not from the test machine's clock, so that
        // month(0) is the month the database itself calls current, even where the two disagree
        // about the date.
        m_thisMonth = QDate::fromString(QString::fromLatin1(scalar(QStringLiteral(
                                            "SELECT date_trunc('month', current_date)::date"))),
            Qt::ISODate);
        ASSERT_TRUE(m_thisMonth.isValid());
    }

    // Counts back from the current month: month(0) is this one, month(1) the previous. As
    // m_thisMonth is the first of a month, addMonths() never has to shorten the day, and the
    // result is again a first.
    QDate month(int back) const { return m_thisMonth.addMonths(-back); }
    static QString ym(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM")); }

    // Months 0 (this one) to back-1 before it: pictures of 10,000 bytes each, and one run a
    // month (the 2nd, 9:00 to 10:00) with two stations.
    void fill(int months, int picturesPerMonth)
    {
        // An ASSERT that fails inside fillMonth leaves just that call; the loop goes on with the
        // next month, and the test is marked failed all the same.
        for (int i = 0; i < months; ++i)
            fillMonth(month(i), picturesPerMonth);
    }
    void fillMonth(const QDate& m, int pictures, int lineId = 1)
    {
        const QString first = m.toString(Qt::ISODate);
        // The month's partition has to exist before its pictures are inserted, as a partitioned
        // table refuses a row that no partition takes.
        ASSERT_TRUE(exec(QStringLiteral("SELECT k6_store.ensure_picture_month('%1')").arg(first)))
            << pg().lastError().toStdString();
        insertPictures(first, pictures, lineId);
        // One statement writes the run and its stations: the CTE hands the new run_id to the
        // second INSERT. Station p has p - 1 faulty sheets, so stations 1 and 2 give 0 + 1 = 1,
        // the run's own ng. The first arg() fills in all the %1 markers, the second the line id.
        ASSERT_TRUE(exec(QStringLiteral(
            "WITH r AS (INSERT INTO k6_store.run (line_id, task_file, customer, order_no, product,"
            " operator, copies_text, copies, started_at, ended_at, running_seconds, sheets, ng)"
            " VALUES (%2, 'run_%1.txt', '顧客', 'A-%1', '品名', '担当', '100', 100,"
            " '%1'::date + interval '1 day 9 hours', '%1'::date + interval '1 day 10 hours',"
            " 3600, 10, 1) RETURNING run_id)"
            " INSERT INTO k6_store.run_station (run_id, position, station, sheets, ng)"
            " SELECT run_id, p, p, 10, p - 1 FROM r, generate_series(1, 2) p")
                             .arg(first)
                             .arg(lineId)))
            << pg().lastError().toStdString();
    }
    // Adds pictures to a month whose partition exists already. Picture g is taken g seconds after
    // 9:00 on the 2nd, within the run that fillMonth writes. File names repeat between lines but
    // not within one line's month, so call it once per line and month.
    void insertPictures(const QString& monthStart, int pictures, int lineId)
    {
        // The picture's content is one byte value repeated 10,000 times: g = 300 gives 300 % 256 =
        // 44, hex 2c, written 10,000 times and decoded. lpad keeps small values at two digits,
        // which decode needs. The space in "g % 256" matters: without it arg() would take %25 for
        // a place marker.
        ASSERT_TRUE(exec(QStringLiteral(
            "INSERT INTO k6_store.picture (line_id, file_name, kind, station, result_code,"
            " taken_at, seq, bytes, jpeg, sha256)"
            " SELECT %3, format('error_01_1_%1_%s.jpg', g), 'ng', 1, 1,"
            " '%1'::date + interval '1 day 9 hours' + g * interval '1 second', 0, 10000, j,"
            " sha256(j) FROM generate_series(1, %2) g,"
            " LATERAL (SELECT decode(repeat(lpad(to_hex(g % 256), 2, '0'), 10000), 'hex') j) x")
                             .arg(monthStart)
                             .arg(pictures)
                             .arg(lineId)))
            << pg().lastError().toStdString();
    }

    // The bytes of a month's tables, measured here over its whole partition tree.
    qint64 monthBytes(const QDate& m)
    {
        // Picks the direct partition of k6_store.picture whose lower bound is this month's first
        // day, then sums tables, indexes and TOAST data over that partition and everything below
        // it. Within format() the doubled %% comes out as the % wildcard of LIKE. With no such
        // partition the sum is null and the result 0.
        return scalar(
            QStringLiteral(
                "SELECT sum(pg_total_relation_size(t.relid)) FROM pg_inherits i,"
                " pg_partition_tree(i.inhrelid) t WHERE i.inhparent = 'k6_store.picture'::regclass"
                " AND pg_get_expr((SELECT relpartbound FROM pg_class WHERE oid = i.inhrelid),"
                " i.inhrelid) LIKE format('FOR VALUES FROM (''%s 00:00:00'')%%', $1::text)"),
            { m.toString(Qt::ISODate) })
            .toLongLong();
    }
    // Counts through the parent table, over all lines. The interval is half open, so midnight of
    // the next month's first day belongs to the next month.
    qint64 picturesOf(const QDate& m)
    {
        return scalar(
            QStringLiteral("SELECT count(*) FROM k6_store.picture WHERE taken_at >= $1::date"
                           " AND taken_at < $1::date + interval '1 month'"),
            { m.toString(Qt::ISODate) })
            .toLongLong();
    }
    // Months marked as dropped, oldest first, in the same yyyy-MM form that ym() gives, so a test
    // can compare the list directly.
    QStringList retiredMonths()
    {
        QStringList out;
        for (const auto& r :
            rows(QStringLiteral("SELECT to_char(month, 'YYYY-MM') FROM "
                                "k6.picture_month_sizes() WHERE retired ORDER BY month")))
            out << QString::fromUtf8(r[0]);
        return out;
    }
    // What maintenance could change: the partitions, every row count, the settings, the log.
    QString snapshot()
    {
        // Two snapshots are compared as text, so a single added partition, a changed flag or one
        // more log row shows. Tables are covered by their row counts, not their contents; an edit
        // that leaves the counts alone would go unnoticed.
        QStringList out;
        for (const auto& r : rows(QStringLiteral(
                 "SELECT relid::text, month, retired, detach_pending FROM k6_store.picture_month"
                 " ORDER BY month")))
            out << QString::fromUtf8(r[0] + ' ' + r[1] + ' ' + r[2] + ' ' + r[3]);
        out << QString::fromUtf8(scalar(QStringLiteral(
            "SELECT concat_ws(' ', (SELECT count(*) FROM k6_store.picture),"
            " (SELECT count(*) FROM k6_store.run), (SELECT count(*) FROM k6_store.run_station),"
            " (SELECT count(*) FROM k6_store.oplog), (SELECT count(*) FROM "
            "k6_store.maintenance_log),"
            " (SELECT count(*) FROM k6_store.retention_settings),"
            " (SELECT count(*) FROM k6_store.retired_picture_month),"
            " (SELECT count(*) FROM pg_trigger WHERE tgname = 'retired'))")));
        return out.join(u'\n');
    }

    // Writes the settings over those of the previous call and returns the path. With no user the
    // conninfo stays as it is and maintenance logs in as the fixture does; otherwise user= is
    // appended. The file is closed, and so written out, when f goes out of scope, before the
    // program is started.
    QString writeConfig(const Keep& k, const QString& user = {})
    {
        const QString path = m_dir.filePath(QStringLiteral("maintenance.conf"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QStringLiteral("conninfo = %1%2\nkeep_pictures_months = %3\nkeep_pictures_gb = %4\n"
                               "keep_runs_years = %5\nkeep_log_years = %6\n")
                    .arg(conninfo(), user.isEmpty() ? QString() : QStringLiteral(" user=") + user)
                    .arg(k.months)
                    .arg(k.gb)
                    .arg(k.runsYears)
                    .arg(k.logYears)
                    .toUtf8());
        return path;
    }
    // Runs maintenance with these settings and waits for its end, so what a test reads next from
    // the database is the final state.
    ProgramRun maintain(const Keep& k, bool dryRun = false, const QString& user = {})
    {
        QStringList args { QStringLiteral("--maintain"), QStringLiteral("--config"),
            writeConfig(k, user) };
        if (dryRun)
            args << QStringLiteral("--dry-run");
        return runProgram(QStringLiteral("k6_plantd"), args);
    }

    qint64 count(const QString& sql) { return scalar(sql).toLongLong(); }

    // A login that reads, as the plant view does.
    QString viewer()
    {
        // The result is not checked: a second call in the same database fails to create the role
        // but still returns a conninfo that works.
        exec(QStringLiteral("CREATE ROLE retention_viewer LOGIN IN ROLE k6_reader"));
        return conninfo() + QStringLiteral(" user=retention_viewer");
    }

    // Holds maintenance.conf and is deleted together with the fixture.
    QTemporaryDir m_dir;
    // Login role of line L01, used to send rows the way a line does.
    QString m_lineRole;
    QDate m_thisMonth;
};

// Eight months of 20 pictures with four to keep: months 0 to 3 stay and 4 to 7 go. The test goes
// through the dry run, the real run, the views a reader sees, a line sending old data again, and a
// second run.
TEST_F(RetentionTest, ByAgeWholeMonthsGoOldestFirstAndTheirRunsStay)
{
    fill(8, 20);
    // Sizes have to be measured before maintenance, because the tables of the dropped months are
    // gone afterwards. They are compared with the bytes in the log further down.
    std::map<QDate, qint64> before;
    for (int i = 0; i < 8; ++i)
        before[month(i)] = monthBytes(month(i));
    const Keep keep { .months = 4 };

    // The dry run names what would go, and changes nothing.
    const QString state = snapshot();
    const ProgramRun dry = maintain(keep, true);
    ASSERT_EQ(dry.status, 0) << dry.err.toStdString();
    QStringList named;
    // MultilineOption lets ^ match at the start of each output line. The pattern includes the
    // count, so a month reported with anything but 20 pictures is missing from the list and fails
    // the comparison.
    const QRegularExpression would(
        QStringLiteral("^would drop picture month (\\d{4}-\\d{2}): 20 pictures"),
        QRegularExpression::MultilineOption);
    for (auto it = would.globalMatch(dry.out); it.hasNext();)
        named << it.next().captured(1);
    EXPECT_EQ(named, QStringList({ ym(month(7)), ym(month(6)), ym(month(5)), ym(month(4)) }))
        << dry.out.toStdString();
    EXPECT_TRUE(dry.out.endsWith(QStringLiteral("dry run: nothing changed\n")))
        << dry.out.toStdString();
    EXPECT_EQ(snapshot(), state);

    const ProgramRun run = maintain(keep);
    ASSERT_EQ(run.status, 0) << run.err.toStdString() << run.out.toStdString();
    EXPECT_EQ(
        retiredMonths(), QStringList({ ym(month(7)), ym(month(6)), ym(month(5)), ym(month(4)) }));
    // Checks the rows themselves as well as the retired flag: the four newest months must still
    // have all 20 pictures.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(picturesOf(month(i)), i < 4 ? 20 : 0) << i;
    // Not a terminal: a plain line per month dropped.
    EXPECT_EQ(run.out.count(QStringLiteral("dropped picture month ")), 4) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(u'\r'));

    // Every run keeps its row and counts, and says whether its pictures are kept, for a viewer.
    PgConnection reader;
    // Opened as a member of k6_reader, so these checks also prove that the k6 views can be read
    // without the owner's rights.
    ASSERT_TRUE(reader.open(viewer())) << reader.error().toStdString();
    const PgResult runs
        = reader.exec("SELECT to_char(started_at, 'YYYY-MM'), pictures_kept, sheets,"
                      " (SELECT count(*) FROM k6.run_stations(run_id))"
                      " FROM k6.run_summary ORDER BY started_at");
    ASSERT_TRUE(runs.ok()) << reader.error().toStdString();
    ASSERT_EQ(runs.rows(), 8);
    for (int i = 0; i < 8; ++i) {
        // Rows come oldest first while month() counts back from now, so row 0 is month(7) and row
        // 7 is month(0). Pictures are gone from back = 4 on, which is rows 0 to 3.
        const int back = 7 - i;
        EXPECT_EQ(runs.text(i, 0), ym(month(back)));
        EXPECT_EQ(runs.value(i, 1), back >= 4 ? "f" : "t") << back;
        EXPECT_EQ(runs.number(i, 2), 10);
        EXPECT_EQ(runs.number(i, 3), 2);
    }
    const PgResult versions
        = reader.exec("SELECT count(*) FILTER (WHERE NOT pictures_kept) FROM k6.run_versions");
    EXPECT_EQ(versions.number(0, 0), 4);

    // The log, as a viewer reads it: each month with its pictures and bytes, then the end.
    const PgResult log
        = reader.exec("SELECT action, subject, rows, bytes, picture_bytes IS NOT NULL"
                      " FROM k6.maintenance_log ORDER BY log_id");
    ASSERT_TRUE(log.ok()) << reader.error().toStdString();
    // Four dropped months and one closing entry; the dry run must have left none.
    ASSERT_EQ(log.rows(), 5);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(log.text(i, 0), QStringLiteral("drop_picture_month"));
        EXPECT_EQ(log.text(i, 1), ym(month(7 - i)));
        EXPECT_EQ(log.number(i, 2), 20);
        // The logged size must equal what monthBytes measured before the drop, to the byte, so the
        // program has to count the same tables, indexes and TOAST data.
        EXPECT_EQ(log.number(i, 3), before[month(7 - i)]);
    }
    EXPECT_EQ(log.text(4, 0), QStringLiteral("finished"));
    EXPECT_EQ(log.value(4, 4), "t");
    const PgResult settings
        = reader.exec("SELECT keep_pictures_months, keep_pictures_gb FROM k6.retention");
    ASSERT_EQ(settings.rows(), 1);
    // The settings of the last run are stored in the database, where a reader finds them without
    // access to the config file.
    EXPECT_EQ(settings.number(0, 0), 4);

    // A line still holding a dropped month sends it again: it is skipped, not taken back in.
    PgConnection line;
    ASSERT_TRUE(line.open(conninfo() + QStringLiteral(" user=") + m_lineRole))
        << line.error().toStdString();
    // month(5) is one of the four dropped months, so its pictures may not come back.
    const QString old = month(5).toString(Qt::ISODate);
    ASSERT_TRUE(
        line.exec("SELECT k6_store.ensure_picture_month($1::date)", { PgParam::text(old) }).ok())
        << line.error().toStdString();
    // Success without a returned row is the sign of a skipped picture. An error would fail the
    // ok() check, and a row taken in would come back through RETURNING.
    const PgResult again = line.exec(
        "INSERT INTO k6_store.picture (line_id, file_name, kind, station, result_code, taken_at,"
        " seq, bytes, jpeg) VALUES (1, 'error_01_1_again.jpg', 'ng', 1, 1, $1::timestamp"
        " + interval '3 days', 0, 1, '\\x00') RETURNING picture_id",
        { PgParam::text(old) });
    ASSERT_TRUE(again.ok()) << line.error().toStdString();
    EXPECT_EQ(again.rows(), 0);
    EXPECT_EQ(picturesOf(month(5)), 0);
    // Asking for the month again must not have brought it back: still four retired months.
    EXPECT_EQ(retiredMonths().size(), 4);

    // Run again with the same settings: nothing left to drop, and that is logged too.
    const ProgramRun second = maintain(keep);
    ASSERT_EQ(second.status, 0) << second.err.toStdString();
    EXPECT_TRUE(second.out.contains(QStringLiteral("nothing to drop or delete")))
        << second.out.toStdString();
    // One closing entry from each of the two real runs.
    EXPECT_EQ(
        count(QStringLiteral("SELECT count(*) FROM k6.maintenance_log WHERE action = 'finished'")),
        2);
}

// Oldest first while the pictures' tables are over the limit; a month that is itself
// partitioned (by line) is measured and dropped over its whole tree.
TEST_F(RetentionTest, BySizeOldestFirstUntilUnderTheLimit)
{
    ASSERT_TRUE(exec(QStringLiteral("SELECT k6_store.add_line('L02')")));
    // month(5) is built by hand, with a partition per line below it. fill(5, 30) then covers
    // months 0 to 4 and does not touch it, which makes six months in all.
    const QDate oldest = month(5);
    // The upper bound of a range partition is exclusive, so the first of the following month is
    // the right end.
    const QString from = oldest.toString(Qt::ISODate),
                  to = oldest.addMonths(1).toString(Qt::ISODate);
    for (const QString& sql :
        { QStringLiteral("CREATE TABLE k6_store.picture_by_line PARTITION OF k6_store.picture"
                         " FOR VALUES FROM ('%1') TO ('%2') PARTITION BY LIST (line_id)")
                .arg(from, to),
            QStringLiteral("CREATE TABLE k6_store.picture_by_line_1 PARTITION OF"
                           " k6_store.picture_by_line FOR VALUES IN (1)"),
            QStringLiteral("CREATE TABLE k6_store.picture_by_line_2 PARTITION OF"
                           " k6_store.picture_by_line FOR VALUES IN (2)") })
        ASSERT_TRUE(exec(sql)) << pg().lastError().toStdString();
    insertPictures(oldest.toString(Qt::ISODate), 30, 1);
    insertPictures(oldest.toString(Qt::ISODate), 30, 2);
    fill(5, 30);
    std::map<QDate, qint64> bytes;
    qint64 total = 0;
    // The assignment is evaluated first: it stores the month's size in the map, and the same value
    // is added to the total.
    for (int i = 0; i < 6; ++i)
        total += bytes[month(i)] = monthBytes(month(i));
    // Both line partitions count.
    ASSERT_GT(bytes[oldest], bytes[month(4)] * 3 / 2);
    // Placed so that exactly two months must go. Take the oldest as 2 units and the others as 1:
    // the total is 7 and the limit 7 - 2 - 0.5 = 4.5. Without month(5) 5 units remain, still over;
    // without month(4) 4 remain, and maintenance has to stop there.
    const qint64 limit = total - bytes[month(5)] - bytes[month(4)] / 2;

    const ProgramRun run = maintain({ .gb = gigabytes(limit) });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(retiredMonths(), QStringList({ ym(month(5)), ym(month(4)) }))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("(pictures over %1 GB)").arg(gigabytes(limit))))
        << run.out.toStdString();
    // to_regclass gives null for a name that no longer exists, so the partition below the month's
    // table must have been dropped along with it.
    EXPECT_TRUE(
        scalar(QStringLiteral("SELECT to_regclass('k6_store.picture_by_line_2')")).isNull());
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(picturesOf(month(i)), i >= 4 ? 0 : 30) << i;
    const auto log = rows(QStringLiteral(
        "SELECT subject, rows, bytes FROM k6.maintenance_log WHERE action = 'drop_picture_month'"
        " ORDER BY log_id"));
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0][1], "60");
    EXPECT_EQ(log[0][2].toLongLong(), bytes[month(5)]);
    EXPECT_EQ(log[1][2].toLongLong(), bytes[month(4)]);
    // The closing entry records the size after the drops, which has to be within the limit.
    EXPECT_LE(count(QStringLiteral(
                  "SELECT picture_bytes FROM k6.maintenance_log WHERE action = 'finished'")),
        limit);
}

TEST_F(RetentionTest, TheCurrentAndThePreviousMonthStayEvenOverTheLimit)
{
    // Months 0 to 2. With two months to keep, month(2) goes by its age, and what remains is still
    // over the size limit.
    fill(3, 60);
    // 0.001 GB is 1,000,000 bytes. The two kept months hold 2 x 60 x 10,000 = 1,200,000 bytes of
    // pictures; unless they are over the limit, the test would prove nothing about keeping them.
    ASSERT_GT(monthBytes(month(0)) + monthBytes(month(1)), 1000000);
    // A month ahead of the database's calendar (a line's clock set wrong) is not older either.
    fillMonth(m_thisMonth.addMonths(1), 60);
    const ProgramRun run = maintain({ .months = 2, .gb = QStringLiteral("0.001") });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    EXPECT_EQ(retiredMonths(), QStringList({ ym(month(2)) }));
    EXPECT_EQ(picturesOf(month(0)), 60);
    EXPECT_EQ(picturesOf(month(1)), 60);
    EXPECT_EQ(picturesOf(m_thisMonth.addMonths(1)), 60);
    // Staying over the limit is not an error: the program ends with 0 and says why it stopped.
    EXPECT_TRUE(run.out.contains(
        QStringLiteral("over 0.001 GB: the current and the previous month are always kept")))
        << run.out.toStdString();
}

// A maintenance cut off in the middle of a month's detach (stopped by the timer's limit, the
// server restarted) leaves the month half detached; the next run finishes it.
TEST_F(RetentionTest, ADetachCutOffIsFinishedByTheNextRun)
{
    fill(6, 5);
    // The partition's name is looked up because it is put into the ALTER TABLE below, where a name
    // cannot be passed as a parameter.
    const QString part = QString::fromUtf8(scalar(
        QStringLiteral("SELECT relid::text FROM k6_store.picture_month WHERE month = $1::date"),
        { month(5).toString(Qt::ISODate) }));
    ASSERT_FALSE(part.isEmpty());
    // A reader's snapshot keeps the detach waiting; then it is cancelled.
    PgConnection holder, detacher;
    ASSERT_TRUE(holder.open(conninfo()) && detacher.open(conninfo()));
    // BEGIN alone takes no snapshot and no lock; the count on the next line does both, and the
    // open transaction holds them until the rollback. DETACH ... CONCURRENTLY must wait for such a
    // transaction.
    ASSERT_TRUE(holder.execScript("BEGIN ISOLATION LEVEL REPEATABLE READ"));
    ASSERT_TRUE(holder.exec("SELECT count(*) FROM k6_store.picture").ok());
    // Asked for now, because the connection is busy once the detach has been sent.
    const QString pid = detacher.exec("SELECT pg_backend_pid()").text(0, 0);
    ASSERT_TRUE(detacher.sendScript(
        "ALTER TABLE k6_store.picture DETACH PARTITION " + part.toUtf8() + " CONCURRENTLY"));
    // DETACH ... CONCURRENTLY first marks the partition as pending and commits, then waits for
    // older users of the table. Seeing it wait on a lock shows that the mark is in place; a cancel
    // sent earlier could leave nothing half done.
    ASSERT_TRUE(test::pollUntil(
        [&] {
            return scalar(QStringLiteral("SELECT wait_event_type FROM pg_stat_activity"
                                         " WHERE pid = $1::int"),
                       { pid })
                == "Lock";
        },
        30000));
    ASSERT_EQ(scalar(QStringLiteral("SELECT pg_cancel_backend($1::int)"), { pid }), "t");
    // The cancelled statement has to end in an error. Its result is collected before the holder
    // lets go, as the detach could otherwise run to its end.
    EXPECT_FALSE(detacher.finishPending());
    // Releases the table, so that the maintenance below does not have to wait for this
    // transaction.
    holder.rollback();
    // Confirms the state the test is about: without a pending detach the run below would be an
    // ordinary one.
    ASSERT_EQ(scalar(QStringLiteral("SELECT detach_pending FROM k6_store.picture_month"
                                    " WHERE month = $1::date"),
                  { month(5).toString(Qt::ISODate) }),
        "t");

    // Six months are filled and five are kept, so the half detached month(5) is also the one that
    // is due to go.
    const ProgramRun run = maintain({ .months = 5 });
    ASSERT_EQ(run.status, 0) << run.err.toStdString() << run.out.toStdString();
    EXPECT_EQ(retiredMonths(), QStringList({ ym(month(5)) })) << run.out.toStdString();
    EXPECT_EQ(
        count(QStringLiteral("SELECT count(*) FROM k6_store.picture_month WHERE detach_pending")),
        0);
    EXPECT_EQ(picturesOf(month(5)), 0);
    // The log still has the month's five pictures, although its detach had begun before this run.
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT rows FROM k6.maintenance_log WHERE action = 'drop_picture_month'")),
        5);
}

TEST_F(RetentionTest, RunsAndLogEntriesGoByTheirYears)
{
    // One recent run, which must survive, and the partition for the current month.
    fill(1, 1);
    // In this order because the stations are read from the runs just inserted. Run old_y starts y
    // years and one day ago, for y from 1 to 4; the log gets one entry a day for the last 1200
    // days. The texts hold Japanese, hence fromUtf8 below.
    for (const char* sql :
        { "INSERT INTO k6_store.run (line_id, task_file, customer, order_no, product, operator,"
          " copies_text, copies, started_at, ended_at, sheets, ng)"
          " SELECT 1, format('old_%s.txt', y), 'c', 'o', 'p', 'op', '1', 1,"
          " current_date - make_interval(years => y) - interval '1 day',"
          " current_date - make_interval(years => y) - interval '1 day' + interval '1 hour',"
          " 5, 0 FROM generate_series(1, 4) y",
            "INSERT INTO k6_store.run_station (run_id, position, station, sheets, ng)"
            " SELECT run_id, 1, 1, 5, 0 FROM k6_store.run WHERE task_file LIKE 'old_%'",
            "INSERT INTO k6_store.oplog (line_id, log_file, line_no, at, station, text)"
            " SELECT 1, 'master_log.txt', d, current_date - d * interval '1 day', 0, '操作'"
            " FROM generate_series(1, 1200) d" })
        ASSERT_TRUE(exec(QString::fromUtf8(sql))) << pg().lastError().toStdString();
    // Runs: the ones of 3 and 4 years ago go (started a day before the 3 years' limit, or
    // earlier); those of 1 and 2 years ago stay. The log: over 1 year.
    const qint64 oldLog = count(QStringLiteral(
        "SELECT count(*) FROM k6_store.oplog WHERE at < current_date - interval '1 year'"));
    ASSERT_GT(oldLog, 800);
    const ProgramRun run = maintain({ .runsYears = 3, .logYears = 1 });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const auto runs
        = rows(QStringLiteral("SELECT task_file FROM k6.run_summary ORDER BY task_file"));
    QStringList names;
    for (const auto& r : runs)
        names << QString::fromUtf8(r[0]);
    EXPECT_EQ(names,
        QStringList({ QStringLiteral("old_1.txt"), QStringLiteral("old_2.txt"),
            QStringLiteral("run_%1.txt").arg(month(0).toString(Qt::ISODate)) }));
    // Looks for stations whose run is gone: deleting a run must take its stations with it.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6_store.run_station s WHERE NOT EXISTS"
                                   " (SELECT 1 FROM k6_store.run r WHERE r.run_id = s.run_id)")),
        0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6_store.oplog")), 1200 - oldLog);
    const auto log = rows(QStringLiteral("SELECT action, subject, rows FROM k6.maintenance_log "
                                         "WHERE action LIKE 'delete_%' ORDER BY log_id"));
    // One entry for each kind of deletion, runs before the log, with the number of rows removed:
    // old_3 and old_4 make the 2.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0][0], "delete_runs");
    EXPECT_EQ(log[0][2], "2");
    EXPECT_EQ(log[1][0], "delete_oplog");
    EXPECT_EQ(log[1][2].toLongLong(), oldLog);

    // A line sending them again: the old run and entry are skipped, a new one is taken.
    PgConnection line;
    ASSERT_TRUE(line.open(conninfo() + QStringLiteral(" user=") + m_lineRole))
        << line.error().toStdString();
    // The start is given as an interval before the database's current date, so the same statement
    // serves for an old run and a new one. RETURNING yields a row just when the run was taken.
    const char insertRun[]
        = "INSERT INTO k6_store.run (line_id, task_file, customer, order_no, product,"
          " operator, copies_text, copies, started_at, ended_at, sheets, ng)"
          " VALUES (1, $1, 'c', 'o', 'p', 'op', '1', 1, current_date - $2::interval,"
          " current_date - $2::interval + interval '1 hour', 5, 0) RETURNING run_id";
    // The same start as old_4 had before it was deleted, and beyond the three years kept.
    EXPECT_EQ(line.exec(insertRun,
                      { PgParam::text(QStringLiteral("old_4.txt")),
                          PgParam::text(QStringLiteral("4 years 1 day")) })
                  .rows(),
        0)
        << line.error().toStdString();
    EXPECT_EQ(line.exec(insertRun,
                      { PgParam::text(QStringLiteral("new.txt")),
                          PgParam::text(QStringLiteral("1 day")) })
                  .rows(),
        1)
        << line.error().toStdString();
    // No RETURNING here: both statements must succeed, and the count by file name afterwards tells
    // which entry was taken. Two years is over the one year kept, two days is not, so one entry
    // remains.
    const char insertLog[]
        = "INSERT INTO k6_store.oplog (line_id, log_file, line_no, at, station, text)"
          " VALUES (1, 'again.txt', $1::int, current_date - $2::interval, 0, 'x')";
    ASSERT_TRUE(
        line.exec(insertLog, { PgParam::number(1), PgParam::text(QStringLiteral("2 years")) })
            .ok());
    ASSERT_TRUE(
        line.exec(insertLog, { PgParam::number(2), PgParam::text(QStringLiteral("2 days")) }).ok());
    EXPECT_EQ(
        count(QStringLiteral("SELECT count(*) FROM k6_store.oplog WHERE log_file = 'again.txt'")),
        1);
}

TEST_F(RetentionTest, BadSettingsAreRefusedWithOneLineAndChangeNothing)
{
    fill(6, 5);
    const QString state = snapshot();
    // Each case puts one setting out of range and leaves the others at their defaults, so the
    // refusal can only come from that one. The values lie close to the limits: 0.001 GB and 2
    // months are accepted in other tests, 0.0005 GB and 1 month are not.
    const Keep cases[] = {
        { .months = 1 },
        { .months = 601 },
        { .gb = QStringLiteral("0") },
        { .gb = QStringLiteral("-5") },
        { .gb = QStringLiteral("0.0005") },
        { .runsYears = 0 },
        { .runsYears = 101 },
        { .logYears = 0 },
    };
    for (const Keep& k : cases) {
        const ProgramRun r = maintain(k);
        EXPECT_EQ(r.status, 2) << r.out.toStdString();
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("is out of range"))) << r.err.toStdString();
        EXPECT_TRUE(r.err.endsWith(QStringLiteral("nothing changed\n"))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
    }
    // Compared once after all eight cases; a change made by any of them would show here. With six
    // months filled there is data that a wrongly accepted setting could remove.
    EXPECT_EQ(snapshot(), state);
}

TEST_F(RetentionTest, OnlyTheOwnerMayAndAnyOtherLoginChangesNothing)
{
    fill(6, 5);
    // Called for the role it creates; the login name is passed to maintain() below. It comes
    // before the snapshot so that the setup is finished by then.
    viewer();
    const QString state = snapshot();
    for (const QString& login : { QStringLiteral("retention_viewer"), m_lineRole }) {
        for (const bool dryRun : { true, false }) {
            // Keeping two months would drop months 2 to 5 if the login were accepted, so the
            // unchanged snapshot at the end means something. The dry run is refused as well,
            // although it would change nothing.
            const ProgramRun r = maintain({ .months = 2 }, dryRun, login);
            EXPECT_EQ(r.status, 2) << login.toStdString();
            EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(
                QStringLiteral("the login %1 is not the plant database's owner").arg(login)))
                << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        }
    }
    EXPECT_EQ(snapshot(), state);
}

// The archive as the plant page shows it: the JSON of a filled and maintained database, and the
// page in headless Chromium showing its figures.
TEST_F(RetentionTest, ThePlantPageShowsTheArchive)
{
    // Months 0 to 7 with 40 pictures each. Months 4 to 7 go by age; the size limit of 3,000,000
    // bytes is there for the page's warning.
    fill(8, 40);
    const ProgramRun run = maintain({ .months = 4, .gb = QStringLiteral("0.003") });
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    // A maintenance 31 days ago, when the pictures took nothing: the growth since makes the limit
    // near.
    ASSERT_TRUE(exec(QStringLiteral(
        "INSERT INTO k6_store.maintenance_log (maintenance_id, at, action, picture_bytes,"
        " database_bytes) VALUES (0, now() - interval '31 days', 'finished', 0, 0)")));
    // Taken after maintenance, so it is the size of what is kept, and it is what the API and the
    // page are expected to report.
    const qint64 pictures
        = count(QStringLiteral("SELECT sum(bytes) FROM k6.picture_month_sizes()"));

    // The server logs in as the reader, so the page gets its figures with no more rights than the
    // plant view has.
    PlantServer server(PlantApi::Options { viewer().toUtf8(), {}, {}, {} });
    QString error;
    // Port 0 lets the system choose a free port; the real one is read back with server.port() for
    // the page's address.
    ASSERT_TRUE(server.start(QHostAddress::LocalHost, 0, &error)) << error.toStdString();

    const QString out = binDir() + QStringLiteral("/../test-output/plant-archive");
    // Clears the output of an earlier run, so that the check for the screenshot at the end cannot
    // be met by an old file.
    QDir(out).removeRecursively();
    QProcess node;
    // Keeps messages on standard error out of the JSON read from standard output.
    node.setProcessChannelMode(QProcess::SeparateChannels);
    node.start(QStringLiteral("node"),
        { test::sourcePath(QStringLiteral("tests/plant/archive_page.mjs")), QStringLiteral("--url"),
            QStringLiteral("http://127.0.0.1:%1/").arg(server.port()), QStringLiteral("--out"), out,
            QStringLiteral("--from"), month(7).toString(Qt::ISODate) });
    ASSERT_TRUE(node.waitForStarted(10000)) << "node is missing; ./k6 setup installs it";
    // The page is served from this same process, and waitForFinished() would block it without
    // running the event loop. Polling the state gives the script 150 seconds.
    ASSERT_TRUE(test::pollUntil([&] { return node.state() == QProcess::NotRunning; }, 150000));
    const QByteArray result = node.readAllStandardOutput();
    EXPECT_EQ(node.exitCode(), 0) << result.constData() << node.readAllStandardError().constData();
    // The result is the last line of the output; anything printed before it is ignored. Text that
    // is not a JSON object gives an empty object, which the next check catches.
    const QJsonObject r = QJsonDocument::fromJson(result.trimmed().split('\n').last()).object();
    ASSERT_FALSE(r.isEmpty()) << result.constData();

    // The answer the page was given.
    const QJsonObject api = r.value("api").toObject();
    EXPECT_EQ(api.value("picture_bytes").toInteger(), pictures);
    EXPECT_EQ(api.value("oldest_month").toString(), ym(month(3)));
    const QJsonArray months = api.value("months").toArray();
    // Twelve months, oldest first, so index 11 is the current month and 11 - k is month(k). Index
    // 6 is month(5), which was dropped; index 8 is month(3), the oldest kept; index 0 is
    // month(11), which never had pictures.
    ASSERT_EQ(months.size(), 12);
    EXPECT_EQ(months.last().toObject().value("month").toString(), ym(month(0)));
    EXPECT_EQ(months.at(11 - 5).toObject().value("retired").toBool(), true);
    EXPECT_EQ(months.at(11 - 3).toObject().value("retired").toBool(), false);
    EXPECT_EQ(months.at(0).toObject().value("bytes").toInteger(), 0);
    const QJsonObject last = api.value("last_maintenance").toObject();
    // The four dropped months. The entry added by hand was inserted later but is dated 31 days
    // back, so it must not be taken for the last maintenance.
    EXPECT_EQ(last.value("actions").toArray().size(), 4);
    // Grown from nothing in 31 days (and a few seconds) to what is kept and what was dropped.
    const qint64 grown = pictures
        + count(QStringLiteral(
            "SELECT sum(bytes) FROM k6.maintenance_log WHERE action = 'drop_picture_month'"));
    // Slightly more than 31 days have passed, so grown / 31 is the upper bound. The lower one
    // divides by 31.010 days, which leaves 864 seconds for the test itself. For 31,000,000 bytes
    // the rate must lie between 999,677 and 1,000,000 a day.
    EXPECT_LE(api.value("growth_bytes_per_day").toInteger(), grown / 31)
        << QJsonDocument(api).toJson().constData();
    EXPECT_GE(api.value("growth_bytes_per_day").toInteger(), grown * 1000 / 31010);
    // By picture content alone, 8 x 40 x 10,000 = 3,200,000 bytes in 31 days is about 103,000 a
    // day. Thirty more days add some 3,100,000 to the 1,600,000 kept, well past the limit of
    // 3,000,000.
    EXPECT_TRUE(api.value("size_limit_soon").toBool());
    EXPECT_FALSE(api.value("maintenance_late").toBool());

    // What the page shows of it.
    const QJsonObject page = r.value("page").toObject();
    // Megabytes with one decimal, rounded half up in whole numbers, as the page is expected to
    // show them: 1,649,999 bytes give 16 tenths, "1.6 MB", and 1,650,000 give 17, "1.7 MB".
    const auto mb = [](qint64 b) {
        const qint64 tenths = (b + 50000) / 100000;
        return QStringLiteral("%1.%2 MB").arg(tenths / 10).arg(tenths % 10);
    };
    EXPECT_EQ(page.value("database").toString(), mb(api.value("database_bytes").toInteger()));
    EXPECT_EQ(
        page.value("pictures").toString(), mb(pictures) + QStringLiteral("（上限 0.003 GB）"));
    EXPECT_EQ(page.value("oldest").toString(), month(3).toString(QStringLiteral("yyyy年MM月")));
    // The two figures of 100 years are the defaults of Keep, as this test sets just the months and
    // the gigabytes.
    EXPECT_EQ(page.value("settings").toString(),
        QStringLiteral("画像 4か月・0.003 GB、検査履歴 100年、操作履歴 100年"));
    const QJsonArray rowsShown = page.value("months").toArray();
    ASSERT_EQ(rowsShown.size(), 12);
    // Newest first.
    EXPECT_EQ(rowsShown.at(0).toArray().at(0).toString(),
        month(0).toString(QStringLiteral("yyyy年MM月")));
    // The page lists the months in the opposite order to the API, so here row k is month(k), and
    // row 5 below is a dropped month.
    EXPECT_EQ(rowsShown.at(0).toArray().at(1).toString(), mb(monthBytes(month(0))));
    EXPECT_EQ(rowsShown.at(5).toArray().at(1).toString(), QStringLiteral("削除済み"));
    // Months are dropped oldest first, so the first action shown is month(7) with its 40 pictures.
    // Its size comes from the API's answer, which ties the page's text to the data it was given.
    EXPECT_EQ(page.value("actions").toArray().at(0).toString(),
        QStringLiteral("画像 %1 を削除（40枚、%2）")
            .arg(month(7).toString(QStringLiteral("yyyy年MM月")),
                mb(api.value("last_maintenance")
                        .toObject()
                        .value("actions")
                        .toArray()
                        .at(0)
                        .toObject()
                        .value("bytes")
                        .toInteger())));
    const QJsonArray warnings = page.value("warnings").toArray();
    // The warning about the size limit must be the only one: the last maintenance has just run, so
    // none about lateness may appear.
    ASSERT_EQ(warnings.size(), 1) << result.constData();
    EXPECT_TRUE(
        warnings.at(0).toString().contains(QStringLiteral("30日以内に上限（0.003 GB）に達します")))
        << warnings.at(0).toString().toStdString();
    EXPECT_TRUE(page.value("tabShowsIt").toBool()) << result.constData();
    // A run whose month was dropped says so in its details; one kept shows its pictures.
    EXPECT_TRUE(page.value("droppedRunSays").toBool()) << result.constData();
    EXPECT_TRUE(page.value("keptRunShowsNoDropNote").toBool()) << result.constData();
    // The script's own list of problems has to be empty too, whatever the figures above say.
    EXPECT_TRUE(r.value("problems").toArray().isEmpty()) << result.constData();
    // A missing file has size 0, so this checks both that the screenshot was written and that it
    // is more than a stub.
    EXPECT_GT(QFileInfo(QDir(out).filePath(QStringLiteral("plant-archive.png"))).size(), 1000);
}

} // namespace
} // namespace k6::plant
