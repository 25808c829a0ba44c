// k6_sync when things go wrong: the database stopped in the middle of a backlog, k6_sync
// killed in the middle of a transaction, a second k6_sync, hostile files, bad configuration.
// Each ends with every row there exactly once.
#include "sync_fixture.h"

#include "common/core/regular_file.h"
#include "common/core/task_record.h"
#include "common/pg/pg_connection.h"
#include "poll.h"
#include "source_dir.h"
#include "sync/file_checks.h"
#include "sync/plant_config.h"

#include <QDirIterator>
#include <QElapsedTimer>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#include <sys/types.h>
#endif

namespace k6::test {
namespace {

using k6::PgConnection;

// k6_sync watching a line, its error lines collected.
class Watcher {
public:
    // once: one pass (k6_sync --once) instead of watching.
    explicit Watcher(const QString& root, bool once = false)
    {
        m_p.setProgram(syncProgram());
        m_p.setArguments(once
                ? QStringList { QStringLiteral("--once"), QStringLiteral("--data-root"), root }
                : QStringList { QStringLiteral("--data-root"), root, QStringLiteral("--interval"),
                    QStringLiteral("1") });
        m_p.start();
        m_p.waitForStarted();
    }
    ~Watcher() { kill(); }
    void kill()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished();
        }
    }
    QString errors()
    {
        m_errors += QString::fromUtf8(m_p.readAllStandardError());
        return m_errors;
    }
    qint64 pid() const { return m_p.processId(); }
    // The exit status of a single pass, -1 when it did not end in time.
    int finished(int ms = 60000)
    {
        if (!m_p.waitForFinished(ms) || m_p.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_p.exitCode();
    }
    bool running() const { return m_p.state() == QProcess::Running; }

private:
    QProcess m_p;
    QString m_errors;
};

class SyncFaultTest : public SyncTest {
protected:
    // A backlog in two months: runs, 40 NG pictures of January at station 1, 40 of February at
    // station 2, and log entries.
    void fillBacklog()
    {
        PlantLine& l = line(QStringLiteral("L01"));
        for (int m = 1; m <= 2; ++m) {
            RunSpec r;
            r.order = QStringLiteral("M%1").arg(m);
            r.start = at(2026, m, 5, 8, 0, 0);
            r.end = at(2026, m, 5, 16, 0, 0);
            r.stations = { { m, 9000, 40 } };
            l.writeRun(r);
            for (int i = 0; i < 40; ++i) {
                ASSERT_FALSE(l.writePicture(m, PictureKind::Ng, 1, at(2026, m, 5, 9, i, 0, i),
                                  r.start, quint32(i))
                                 .isEmpty());
            }
            for (int i = 0; i < 25; ++i)
                l.log(at(2026, m, 5, 10, i, 0), m, QStringLiteral("記録 %1").arg(i));
        }
    }
    void expectBacklogOnce()
    {
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_summary")), 2);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_station")), 2);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index")), 80);
        EXPECT_EQ(
            count(QStringLiteral("SELECT count(DISTINCT file_name) FROM k6.picture_index")), 80);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.oplog")), 50);
        EXPECT_EQ(count(QStringLiteral("SELECT count(DISTINCT (log_file, line_no)) FROM"
                                       " k6.oplog")),
            50);
    }
    bool backlogComplete()
    {
        return count(QStringLiteral("SELECT count(*) FROM k6.picture_index")) == 80
            && count(QStringLiteral("SELECT count(*) FROM k6.oplog")) == 50
            && count(QStringLiteral("SELECT count(*) FROM k6.run_station")) == 2;
    }
    // A k6_sync backend waits for a lock the test holds.
    bool syncWaitsOnLock()
    {
        return count(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE"
                                    " application_name = 'k6_sync' AND wait_event_type = 'Lock'"))
            > 0;
    }
    // Holds a lock on a table in an open transaction until released or the server stops:
    // others may read the table but not write to it.
    bool holdLock(PgConnection& holder, const QString& table)
    {
        return holder.open(conninfo()) && holder.execScript("BEGIN")
            && holder.execScript(QStringLiteral("LOCK TABLE %1 IN SHARE MODE").arg(table).toUtf8());
    }
};

TEST_F(SyncFaultTest, DatabaseStoppedInTheMiddleOfABacklogLosesAndDoublesNothing)
{
    fillBacklog();
    ASSERT_TRUE(exec(QStringLiteral("SELECT k6_store.ensure_picture_month('2026-02-01')")));
    PgConnection holder;
    ASSERT_TRUE(holdLock(holder, QStringLiteral("k6_store.picture_202602")));
    Watcher w(line(QStringLiteral("L01")).root());
    // January's pictures are in, February's wait behind the lock.
    ASSERT_TRUE(pollUntil(
        [&] {
            return count(QStringLiteral("SELECT count(*) FROM k6_store.picture_202601")) == 40
                && syncWaitsOnLock();
        },
        60000))
        << w.errors().toStdString();
    ASSERT_TRUE(pg().stop()) << pg().lastError().toStdString();
    ASSERT_TRUE(pollUntil([&] { return w.errors().contains(QStringLiteral("try again")); }, 60000))
        << w.errors().toStdString();
    ASSERT_TRUE(w.running());
    ASSERT_TRUE(pg().start()) << pg().lastError().toStdString();
    ASSERT_TRUE(pollUntil([&] { return backlogComplete(); }, 120000)) << w.errors().toStdString();
    expectBacklogOnce();
    ASSERT_TRUE(pollUntil([&] { return w.errors().contains(QStringLiteral("answers again")); }));
    // Once at the first failure, not once per attempt, and once when it is over.
    EXPECT_EQ(w.errors().count(QStringLiteral("k6_sync: ")), 2) << w.errors().toStdString();
}

// While k6_sync waits to copy February's pictures into the line's table, one of them arrives by
// another way (as a commit whose answer was lost leaves it): the COPY meets it, and the others
// still go in, each once.
TEST_F(SyncFaultTest, APictureTheTableGotMeanwhileLeavesTheOthersOfItsBatchInOnce)
{
    fillBacklog();
    ASSERT_TRUE(exec(QStringLiteral("SELECT k6_store.ensure_picture_month('2026-02-01')")));
    PgConnection holder;
    ASSERT_TRUE(holdLock(holder, QStringLiteral("k6_store.picture_202602")));
    Watcher w(line(QStringLiteral("L01")).root(), true);
    ASSERT_TRUE(pollUntil(
        [&] {
            return count(QStringLiteral("SELECT count(*) FROM k6_store.picture_202601")) == 40
                && syncWaitsOnLock();
        },
        60000))
        << w.errors().toStdString();
    const QDateTime taken = at(2026, 2, 5, 9, 7, 0, 7);
    const QString name = ngPictureName(2, 1, taken);
    const QByteArray jpeg = readAll(
        QDir(monthImageFolder(line(QStringLiteral("L01")).imageRoot(), 2, 2026, 2)).filePath(name));
    ASSERT_FALSE(jpeg.isEmpty());
    const PgResult in = holder.exec(
        "INSERT INTO k6_store.picture (line_id, file_name, kind, station, result_code, taken_at,"
        " seq, bytes, jpeg, sha256) SELECT line_id, $1, 'ng', 2, 1, $2::timestamp, 7, $3, $4,"
        " sha256($4) FROM k6_store.line WHERE name = 'L01'",
        { PgParam::text(name), PgParam::text(taken.toString(Qt::ISODateWithMs)),
            PgParam::number(jpeg.size()), PgParam::binary(jpeg) });
    ASSERT_TRUE(in.ok()) << holder.error().toStdString();
    ASSERT_TRUE(holder.commit());
    // All of it in one pass: nothing refused, nothing left for later.
    EXPECT_EQ(w.finished(), 0) << w.errors().toStdString();
    EXPECT_TRUE(backlogComplete());
    expectBacklogOnce();
    EXPECT_FALSE(w.errors().contains(QStringLiteral("refused"))) << w.errors().toStdString();
}

// The same with a backlog written long ago (its folders no longer watched file by file): the
// folder whose last batch the database did not take is looked at again, though it was read to
// its end before that batch went.
TEST_F(SyncFaultTest, AnOldBacklogCutOffInItsLastBatchLosesNothing)
{
    fillBacklog();
    QProcess touch;
    touch.start(QStringLiteral("find"),
        { line(QStringLiteral("L01")).root(), QStringLiteral("-exec"), QStringLiteral("touch"),
            QStringLiteral("-d"), QStringLiteral("-2 hours"), QStringLiteral("{}"),
            QStringLiteral("+") });
    ASSERT_TRUE(touch.waitForFinished(30000) && touch.exitCode() == 0);
    ASSERT_TRUE(exec(QStringLiteral("SELECT k6_store.ensure_picture_month('2026-02-01')")));
    PgConnection holder;
    ASSERT_TRUE(holdLock(holder, QStringLiteral("k6_store.picture_202602")));
    Watcher w(line(QStringLiteral("L01")).root());
    ASSERT_TRUE(pollUntil(
        [&] {
            return count(QStringLiteral("SELECT count(*) FROM k6_store.picture_202601")) == 40
                && syncWaitsOnLock();
        },
        60000))
        << w.errors().toStdString();
    ASSERT_TRUE(pg().stop()) << pg().lastError().toStdString();
    ASSERT_TRUE(pollUntil([&] { return w.errors().contains(QStringLiteral("try again")); }, 60000))
        << w.errors().toStdString();
    ASSERT_TRUE(pg().start()) << pg().lastError().toStdString();
    ASSERT_TRUE(pollUntil([&] { return backlogComplete(); }, 60000)) << w.errors().toStdString();
    expectBacklogOnce();
}

// A pass's pictures go in without waiting for the disk; only its last commit waits for them.
// A server that stops before that may lose the last of them (here they are taken away by
// hand): the pass fails, and the next one asks the database again what it holds of the folders
// it looked at and sends what is missing, once.
TEST_F(SyncFaultTest, PicturesLostBeforeThePassEndedAreSentAgainByTheSameSync)
{
    fillBacklog();
    // Every pass fails at its very end, once its rows are in.
    ASSERT_TRUE(exec(QStringLiteral(
        "CREATE FUNCTION public.fixture_no_contact() RETURNS trigger LANGUAGE plpgsql AS"
        " $$BEGIN RAISE EXCEPTION 'fixture: no contact'; END$$")));
    ASSERT_TRUE(exec(QStringLiteral("CREATE TRIGGER fixture_no_contact BEFORE UPDATE OF"
                                    " last_contact ON k6_store.line FOR EACH ROW EXECUTE"
                                    " FUNCTION public.fixture_no_contact()")));
    Watcher w(line(QStringLiteral("L01")).root());
    ASSERT_TRUE(pollUntil(
        [&] {
            return count(QStringLiteral("SELECT count(*) FROM k6.picture_index")) == 80
                && w.errors().contains(QStringLiteral("fixture: no contact"));
        },
        60000))
        << w.errors().toStdString();
    // What a server that went away before the pass ended may have lost: a picture of each
    // month, the last one of a folder among them.
    ASSERT_TRUE(exec(
        QStringLiteral("DELETE FROM k6_store.picture WHERE taken_at IN ('2026-01-05 09:39:00.039',"
                       " '2026-02-05 09:07:00.007')")));
    ASSERT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index")), 78);
    ASSERT_TRUE(pollUntil(
        [&] { return count(QStringLiteral("SELECT count(*) FROM k6.picture_index")) == 80; },
        60000))
        << w.errors().toStdString();
    ASSERT_TRUE(exec(QStringLiteral("DROP TRIGGER fixture_no_contact ON k6_store.line")));
    // The runs and the log go once their files have settled.
    ASSERT_TRUE(pollUntil([&] { return backlogComplete(); }, 60000)) << w.errors().toStdString();
    ASSERT_TRUE(
        pollUntil([&] { return w.errors().contains(QStringLiteral("answers again")); }, 60000))
        << w.errors().toStdString();
    expectBacklogOnce();
    EXPECT_FALSE(w.errors().contains(QStringLiteral("refused"))) << w.errors().toStdString();
}

TEST_F(SyncFaultTest, DatabaseAbsentAtTheStartIsWaitedFor)
{
    fillBacklog();
    ASSERT_TRUE(pg().stop());
    Watcher w(line(QStringLiteral("L01")).root());
    ASSERT_TRUE(
        pollUntil([&] { return w.errors().contains(QStringLiteral("cannot reach")); }, 60000));
    ASSERT_TRUE(pg().start());
    ASSERT_TRUE(pollUntil([&] { return backlogComplete(); }, 120000)) << w.errors().toStdString();
    expectBacklogOnce();
}

TEST_F(SyncFaultTest, KilledInTheMiddleOfATransactionAndStartedAgainSendsEverythingOnce)
{
    const QString lockedTables[] = {
        QStringLiteral("k6_store.run_station"), // inside the runs' transaction
        QStringLiteral("k6_store.picture_202602"), // inside a picture batch
    };
    for (const QString& table : lockedTables) {
        SCOPED_TRACE(table.toStdString());
        ASSERT_TRUE(exec(QStringLiteral("TRUNCATE k6_store.line, k6_store.line_roles,"
                                        " k6_store.run, k6_store.run_station,"
                                        " k6_store.picture, k6_store.oplog, k6_store.live_line,"
                                        " k6_store.run_ng_count")));
        for (auto& [name, l] : m_lines)
            QDir(l->root()).removeRecursively();
        m_lines.clear();
        fillBacklog();
        ASSERT_TRUE(exec(QStringLiteral("SELECT k6_store.ensure_picture_month('2026-02-01')")));
        PgConnection holder;
        ASSERT_TRUE(holdLock(holder, table)) << holder.error().toStdString();
        Watcher w(line(QStringLiteral("L01")).root());
        ASSERT_TRUE(pollUntil([&] { return syncWaitsOnLock(); }, 60000))
            << w.errors().toStdString();
        w.kill();
        holder.execScript("COMMIT");
        holder.close();
        // A new k6_sync takes over the lock of the killed one and finishes the work.
        const SyncExit e = syncOnce(QStringLiteral("L01"));
        ASSERT_EQ(e.code, 0) << e.errors.toStdString();
        expectBacklogOnce();
    }
}

TEST_F(SyncFaultTest, OneSyncPerDataRootAtLowerPriority)
{
    fillBacklog();
    Watcher w(line(QStringLiteral("L01")).root());
    ASSERT_TRUE(pollUntil([&] { return backlogComplete(); }, 60000)) << w.errors().toStdString();
    const SyncExit second = syncOnce(QStringLiteral("L01"));
    EXPECT_EQ(second.code, 1);
    EXPECT_TRUE(second.errors.contains(QStringLiteral("another k6_sync")))
        << second.errors.toStdString();
#ifdef Q_OS_WIN
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(w.pid()));
    ASSERT_NE(process, nullptr);
    EXPECT_EQ(GetPriorityClass(process), DWORD(BELOW_NORMAL_PRIORITY_CLASS));
    CloseHandle(process);
#else
    // Field 19 of /proc/PID/stat is the nice value.
    const QList<QByteArray> stat
        = readAll(QStringLiteral("/proc/%1/stat").arg(w.pid())).split(')').last().split(' ');
    ASSERT_GT(stat.size(), 17);
    EXPECT_GE(stat[17].toInt(), 5);
#endif
    EXPECT_TRUE(w.running());
}

// Names no Windows file can have, and FIFOs, which Windows has not.
#ifndef _WIN32
TEST_F(SyncFaultTest, HostileFilesAreSkippedWithoutHarm)
{
    PlantLine& l = line(QStringLiteral("L01"));
    const RunSpec good = morningRun(1);
    l.writeRun(good);
    const QString goodPicture = firstNgPicture(l, good);
    ASSERT_FALSE(goodPicture.isEmpty());
    const QByteArray jpeg = readAll(goodPicture);

    // Every stored input of the task-file fuzz target, as a task file of the month.
    const QString month = QDir(l.taskFolder()).filePath(QStringLiteral("2026/01"));
    // A seed with its end section is a run when its values are in range, else it is refused
    // with one line.
    int withEnd = 0, refused = 0, n = 0;
    QDirIterator seeds(
        k6::test::sourcePath(QStringLiteral("fuzz/seeds/task_file_fuzz")), QDir::Files);
    while (seeds.hasNext()) {
        const QByteArray bytes = readAll(seeds.next());
        const QString path = QDir(month).filePath(
            QStringLiteral("20260111_%1_seed_%2.txt").arg(100000 + n, 6, 10, QChar(u'0')).arg(n));
        ++n;
        ASSERT_TRUE(writeRaw(path, bytes));
        TaskRecord record = parseTaskBytes(bytes);
        if (record.hasEndSection) {
            sync::keepLastTail(record);
            ++(sync::runProblem(record, QDateTime::currentDateTime()).isEmpty() ? withEnd
                                                                                : refused);
        }
    }
    ASSERT_GT(n, 10);
    // Picture names: the splitter's stored inputs and names that split but are no moment.
    const QString pictures = QDir(l.imageRoot()).filePath(QStringLiteral("01/2026/01"));
    QStringList names = {
        QStringLiteral("error_01_1_2026_0230_101010_001.jpg"), // 30 February
        QStringLiteral("error_01_1_2026_0110_246060_001.jpg"), // no time of day
        QStringLiteral("error_01_1_0000_0110_101010_001.jpg"), // year 0
        QStringLiteral("error_01_1_2026_0110_101010_001\"'{},\\ ; DROP.jpg"), // splits; kept
        QStringLiteral("touroku_01_-8_2026_0110.jpg"),
        QStringLiteral("error_.jpg"),
    };
    QDirIterator nameSeeds(
        k6::test::sourcePath(QStringLiteral("fuzz/seeds/picture_name_fuzz")), QDir::Files);
    while (nameSeeds.hasNext()) {
        const QString name = QString::fromUtf8(readAll(nameSeeds.next()));
        if (!name.isEmpty() && !name.contains(u'/') && !name.contains(QChar(0))
            && name.toUtf8().size() < 250 && name != u"." && name != u"..")
            names << name;
    }
    for (const QString& name : names)
        ASSERT_TRUE(writeRaw(QDir(pictures).filePath(name), jpeg)) << name.toStdString();
    // A pipe named like a task file and one named like a picture: reading one would wait.
    ASSERT_EQ(
        mkfifo(QFile::encodeName(QDir(month).filePath(QStringLiteral("20260112_090000_pipe_1.txt")))
                   .constData(),
            0600),
        0);
    ASSERT_EQ(mkfifo(QFile::encodeName(QDir(pictures).filePath(
                                           QStringLiteral("error_01_1_2026_0110_090000_000.jpg")))
                         .constData(),
                  0600),
        0);

    const SyncExit e = syncOnce(QStringLiteral("L01"));
    ASSERT_FALSE(e.crashed);
    EXPECT_EQ(e.code, 0) << e.errors.toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_summary")), 1 + withEnd);
    EXPECT_EQ(e.errors.count(QStringLiteral("; not sent until it changes")), refused)
        << e.errors.toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_summary WHERE task_file = $1"),
                  { QFileInfo(taskFilePath(QString(), good.start, good.customer, good.order, true))
                          .fileName() }),
        1);
    // The good picture and the one whose odd name still carries a real moment.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index WHERE file_name = $1"),
                  { names[3] }),
        1);
    // Everything again: nothing new.
    const SyncExit again = syncOnce(QStringLiteral("L01"));
    ASSERT_EQ(again.code, 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index")), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_summary")), 1 + withEnd);
}
#endif

TEST_F(SyncFaultTest, APictureBeyondThePictureBoundIsLeftOutAndReportedOnce)
{
    PlantLine& l = line(QStringLiteral("L01"));
    const RunSpec run = morningRun(2);
    l.writeRun(run);
    const QString good = firstNgPicture(l, run);
    ASSERT_FALSE(good.isEmpty());
    // Named as ours, but larger than any picture of ours: read only up to the bound.
    const QString huge = QDir(QFileInfo(good).path())
                             .filePath(QStringLiteral("error_01_1_2026_0110_090200_002.jpg"));
    ASSERT_TRUE(writeRaw(huge, QByteArray(kPictureReadLimit + 1, 'j')));

    for (int pass = 0; pass < 2; ++pass) {
        const SyncExit e = syncOnce(QStringLiteral("L01"));
        ASSERT_FALSE(e.crashed);
        // Nothing is left to try again: the pass is complete.
        EXPECT_EQ(e.code, 0) << e.errors.toStdString();
        EXPECT_EQ(e.errors.count(QStringLiteral("too large")), 1) << e.errors.toStdString();
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index")), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index WHERE file_name"
                                       " = 'error_01_1_2026_0110_090200_002.jpg'")),
            0);
    }
}

TEST_F(SyncFaultTest, ARowTheTableRefusesIsReportedAndTriedAgainWhileTheOthersArriveOnce)
{
    fillBacklog();
    PlantLine& l = line(QStringLiteral("L01"));
    // Among good ones: a run, a picture in the middle of a batch, a log entry in the middle of
    // a day file, each of which a constraint of the table refuses.
    RunSpec bad;
    bad.order = QStringLiteral("BAD");
    bad.start = at(2026, 1, 6, 8, 0, 0);
    bad.end = at(2026, 1, 6, 9, 0, 0);
    bad.stations = { { 3, 100, 1 } };
    l.writeRun(bad);
    const QString refusedPicture = ngPictureName(1, 1, at(2026, 1, 5, 9, 10, 0, 10));
    for (int i = 0; i < 5; ++i)
        l.log(at(2026, 1, 5, 11, i, 0), 1,
            i == 2 ? QStringLiteral("拒否") : QStringLiteral("後 %1").arg(i));
    ASSERT_TRUE(exec(QStringLiteral("ALTER TABLE k6_store.picture ADD CONSTRAINT fixture_check"
                                    " CHECK (file_name <> '%1')")
                         .arg(refusedPicture)));
    ASSERT_TRUE(exec(QStringLiteral(
        "ALTER TABLE k6_store.run ADD CONSTRAINT fixture_check CHECK (order_no <> 'BAD')")));
    ASSERT_TRUE(exec(QStringLiteral(
        "ALTER TABLE k6_store.oplog ADD CONSTRAINT fixture_check CHECK (text <> '拒否')")));

    for (int pass = 0; pass < 2; ++pass) {
        const SyncExit e = syncOnce(QStringLiteral("L01"));
        ASSERT_FALSE(e.crashed);
        // Something is left to try again.
        EXPECT_EQ(e.code, 1) << e.errors.toStdString();
        EXPECT_EQ(e.errors.count(QStringLiteral("refused by the database")), 3)
            << e.errors.toStdString();
        EXPECT_EQ(e.errors.count(QStringLiteral("picture ") + refusedPicture), 1)
            << e.errors.toStdString();
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_summary")), 2);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_station")), 2);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index")), 79);
        EXPECT_EQ(
            count(QStringLiteral("SELECT count(DISTINCT file_name) FROM k6.picture_index")), 79);
        // The entries before the refused one arrive, once; its day file waits behind it.
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.oplog")), 52);
        EXPECT_EQ(
            count(QStringLiteral("SELECT count(DISTINCT (log_file, line_no)) FROM k6.oplog")), 52);
    }

    // Once the table takes them, the next pass brings them in, and nothing twice.
    for (const char* table : { "picture", "run", "oplog" })
        ASSERT_TRUE(exec(QStringLiteral("ALTER TABLE k6_store.%1 DROP CONSTRAINT fixture_check")
                             .arg(QLatin1String(table))));
    const SyncExit e = syncOnce(QStringLiteral("L01"));
    EXPECT_EQ(e.code, 0) << e.errors.toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_summary")), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_station")), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index")), 80);
    EXPECT_EQ(count(QStringLiteral("SELECT count(DISTINCT file_name) FROM k6.picture_index")), 80);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.oplog")), 55);
    EXPECT_EQ(
        count(QStringLiteral("SELECT count(DISTINCT (log_file, line_no)) FROM k6.oplog")), 55);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.oplog WHERE text = '拒否'")), 1);
}

TEST_F(SyncFaultTest, ARefusedPictureInABatchStillInFlightLeavesTheOthersInOnce)
{
    // Pictures of one folder for several batches: the database finishes one while the next
    // is read. One picture refused in the first batch and one in a later one.
    PlantLine& l = line(QStringLiteral("L01"));
    RunSpec run;
    run.start = at(2026, 1, 12, 8, 0, 0);
    run.end = at(2026, 1, 12, 12, 0, 0);
    run.stations = { { 1, 9000, 1 } };
    l.writeRun(run);
    QStringList names;
    qint64 bytes = 0;
    for (int i = 0; bytes < (12 << 20) && i < 5000; ++i) {
        const QString path = l.writePicture(
            1, PictureKind::Ng, 1, run.start.addMSecs(qint64(i) * 1001 + 1), run.start, quint32(i));
        ASSERT_FALSE(path.isEmpty());
        names << QFileInfo(path).fileName();
        bytes += QFileInfo(path).size();
    }
    ASSERT_GT(names.size(), 10);
    const QString first = names[3], later = names[names.size() - 5];
    ASSERT_TRUE(exec(QStringLiteral("ALTER TABLE k6_store.picture ADD CONSTRAINT fixture_check"
                                    " CHECK (file_name NOT IN ('%1', '%2'))")
                         .arg(first, later)));
    const qint64 all = names.size();
    for (int pass = 0; pass < 2; ++pass) {
        const SyncExit e = syncOnce(QStringLiteral("L01"));
        ASSERT_FALSE(e.crashed);
        EXPECT_EQ(e.code, 1) << e.errors.toStdString();
        EXPECT_EQ(e.errors.count(QStringLiteral("picture ") + first), 1) << e.errors.toStdString();
        EXPECT_EQ(e.errors.count(QStringLiteral("picture ") + later), 1) << e.errors.toStdString();
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index")), all - 2);
        EXPECT_EQ(count(QStringLiteral("SELECT count(DISTINCT file_name) FROM k6.picture_index")),
            all - 2);
    }
    ASSERT_TRUE(exec(QStringLiteral("ALTER TABLE k6_store.picture DROP CONSTRAINT fixture_check")));
    const SyncExit e = syncOnce(QStringLiteral("L01"));
    EXPECT_EQ(e.code, 0) << e.errors.toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index")), all);
    EXPECT_EQ(count(QStringLiteral("SELECT count(DISTINCT file_name) FROM k6.picture_index")), all);
}

TEST_F(SyncFaultTest, AWatchingSyncTriesARefusedPictureAgainAtEveryPass)
{
    PlantLine& l = line(QStringLiteral("L01"));
    const RunSpec run = morningRun(3);
    l.writeRun(run);
    QStringList names;
    for (int i = 0; i < 3; ++i) {
        const QString path
            = l.writePicture(1, PictureKind::Ng, 1, at(2026, 1, 10, 9, 1, i, i), run.start);
        ASSERT_FALSE(path.isEmpty());
        names << QFileInfo(path).fileName();
    }
    ASSERT_TRUE(exec(QStringLiteral("ALTER TABLE k6_store.picture ADD CONSTRAINT fixture_check"
                                    " CHECK (file_name <> '%1')")
                         .arg(names[1])));
    Watcher w(l.root());
    // Reported at one pass and again at the next, the folder unchanged in between.
    const QString report = QStringLiteral("picture ") + names[1];
    ASSERT_TRUE(pollUntil([&] { return w.errors().count(report) >= 2; }, 30000))
        << w.errors().toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index")), 2);
    ASSERT_TRUE(exec(QStringLiteral("ALTER TABLE k6_store.picture DROP CONSTRAINT fixture_check")));
    ASSERT_TRUE(pollUntil(
        [&] { return count(QStringLiteral("SELECT count(*) FROM k6.picture_index")) == 3; }, 60000))
        << w.errors().toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT count(DISTINCT file_name) FROM k6.picture_index")), 3);
}

// UTF-16 bytes of a text, little- or big-endian, with the byte-order mark first.
QByteArray utf16(const QString& text, bool bigEndian)
{
    QByteArray out(bigEndian ? "\xFE\xFF" : "\xFF\xFE", 2);
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out.append(bigEndian ? hi : lo).append(bigEndian ? lo : hi);
    }
    return out;
}

TEST_F(SyncFaultTest, ConfigurationCases)
{
    PlantLine& l = line(QStringLiteral("L01"));
    const QString conf = QDir(l.root()).filePath(QStringLiteral("Setting/plant.conf"));
    // As Windows Notepad saves "Unicode": UTF-16 with its mark, CR LF.
    const QString notepad = QStringLiteral("line = L01\r\nconninfo = %1\r\ncolour = blue\r\n")
                                .arg(lineConninfo(QStringLiteral("k6_line_l01")));
    const struct {
        QByteArray text; // empty: no file
        int code;
        const char* says;
    } cases[] = {
        { QByteArray(), 0, "this line sends nothing" },
        { "line = L01\n", 2, "names no database" },
        { "conninfo = " + conninfo().toUtf8() + "\n", 2, "names no line" },
        { "line = L01\nconninfo = " + conninfo().toUtf8() + " password=secret\n", 2,
            "holds a password" },
        { "line = L01\nconninfo = postgresql://u:secret@localhost/db\n", 2, "holds a password" },
        { "line = L01\nconninfo = host='unclosed\n", 2, "conninfo cannot be used" },
        { "\xEF\xBB\xBF# plant\r\nline = L01\r\nconninfo = "
                + lineConninfo(QStringLiteral("k6_line_l01")).toUtf8()
                + "\r\ncolour = blue\r\nnonsense\r\n",
            0, "unknown key \"colour\"" },
        { utf16(notepad, false), 0, "unknown key \"colour\"" },
        { utf16(notepad, true), 0, "unknown key \"colour\"" },
        // UTF-16 without its mark cannot be told from other bytes.
        { utf16(notepad, false).mid(2), 2, "neither UTF-8 nor UTF-16" },
        { "\xFF\xFE\x6C", 2, "neither UTF-8 nor UTF-16" },
        { "line = L01\nconninfo = " + conninfo().toUtf8() + "\nline = L02\n", 2,
            "plant.conf line 3 gives the key \"line\" again (first on line 1)" },
        { "line = L01\nconninfo = " + conninfo().toUtf8() + "\nconninfo = host=elsewhere\n", 2,
            "gives the key \"conninfo\" again" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QFile::remove(conf);
        if (!c.text.isEmpty())
            ASSERT_TRUE(writeRaw(conf, c.text));
        const SyncExit e = syncOnce(QStringLiteral("L01"));
        EXPECT_EQ(e.code, c.code) << e.errors.toStdString();
        EXPECT_TRUE(e.errors.contains(QString::fromUtf8(c.says))) << e.errors.toStdString();
        EXPECT_FALSE(e.errors.contains(QStringLiteral("secret")));
    }
#ifndef _WIN32
    // A pipe in its place is never waited on, a link never followed.
    QFile::remove(conf);
    ASSERT_EQ(mkfifo(QFile::encodeName(conf).constData(), 0600), 0);
    SyncExit e = syncOnce(QStringLiteral("L01"));
    EXPECT_EQ(e.code, 2) << e.errors.toStdString();
    EXPECT_TRUE(e.errors.contains(QStringLiteral("plant.conf cannot be read")))
        << e.errors.toStdString();
    QFile::remove(conf);
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("plant.conf"));
    ASSERT_TRUE(writeRaw(target, "line = L01\nconninfo = " + conninfo().toUtf8() + "\n"));
    ASSERT_TRUE(QFile::link(target, conf));
    e = syncOnce(QStringLiteral("L01"));
    EXPECT_EQ(e.code, 2) << e.errors.toStdString();
    EXPECT_TRUE(e.errors.contains(QStringLiteral("plant.conf cannot be read")))
        << e.errors.toStdString();
#endif
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.lines")), 1);
}

// A database that refuses the line for a while (the login's password is not the one in the
// password file, the database named is not there) is tried again with growing pauses, said
// once, and everything arrives once when it is put right. The password case needs a cluster
// that asks for one: the Windows run's, over TCP.
TEST_F(SyncFaultTest, AWrongPasswordOrAMissingDatabaseIsRetriedWithGrowingPausesAndLosesNothing)
{
    const QString away = dbName() + QStringLiteral("_away");
    struct Case {
        const char* name;
        QString refuse, putRight, says;
    };
    std::vector<Case> cases = {
        { "missing database",
            QStringLiteral("ALTER DATABASE \"%1\" RENAME TO \"%2\"").arg(dbName(), away),
            QStringLiteral("ALTER DATABASE \"%2\" RENAME TO \"%1\"").arg(dbName(), away),
            QStringLiteral("does not exist") },
    };
#ifdef Q_OS_WIN
    cases.push_back(
        { "wrong password", QStringLiteral("ALTER ROLE k6_line_l01 PASSWORD 'not-this'"),
            QStringLiteral("ALTER ROLE k6_line_l01 PASSWORD '%1'")
                .arg(qEnvironmentVariable("K6_TEST_PG_PASSWORD")),
            QStringLiteral("password authentication failed") });
#endif
    // The connections the server has seen. Each refused try of k6_sync is one, and the look
    // at the server that begins its pause another; nothing else connects meanwhile (this line
    // has no live state to send, and the test only reads the log).
    const auto connections = [&] { return readAll(pg().serverLog()).count("connection received"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(exec(QStringLiteral("TRUNCATE k6_store.line, k6_store.line_roles,"
                                        " k6_store.run, k6_store.run_station,"
                                        " k6_store.picture, k6_store.oplog, k6_store.live_line,"
                                        " k6_store.run_ng_count")));
        for (auto& [name, l] : m_lines)
            QDir(l->root()).removeRecursively();
        m_lines.clear();
        fillBacklog();
        ASSERT_TRUE(pg().givePasswords());
        ASSERT_TRUE(pg().exec(QStringLiteral("postgres"), c.refuse))
            << pg().lastError().toStdString();
        const qsizetype before = connections();
        Watcher w(line(QStringLiteral("L01")).root());
        ASSERT_TRUE(pollUntil([&] { return w.errors().contains(c.says); }, 60000))
            << w.errors().toStdString();
        // Tries at 0, 1, 3, 7 and 15 s from the first: put right after the fourth, it is
        // seen only at the fifth. Trying every second would have it within a second or two.
        ASSERT_TRUE(pollUntil([&] { return connections() - before >= 2 * 4; }, 60000))
            << connections() - before << " connections seen in " << pg().serverLog().toStdString();
        ASSERT_TRUE(pg().exec(QStringLiteral("postgres"), c.putRight))
            << pg().lastError().toStdString();
        QElapsedTimer sinceRight;
        sinceRight.start();
        ASSERT_TRUE(pollUntil([&] { return backlogComplete(); }, 120000))
            << w.errors().toStdString();
        EXPECT_GE(sinceRight.elapsed(), 3000) << "tried again at once, not after a growing pause";
        expectBacklogOnce();
        ASSERT_TRUE(
            pollUntil([&] { return w.errors().contains(QStringLiteral("answers again")); }));
        // Said once when it began, not at every try, and once when it was over.
        EXPECT_EQ(w.errors().count(QStringLiteral("k6_sync: ")), 2) << w.errors().toStdString();
        EXPECT_TRUE(w.running());
    }
}

} // namespace
} // namespace k6::test
