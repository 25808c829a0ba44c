// The runs' NG pictures as the database keeps them counted (k6.run_ng_counts) must always be what
// k6.run_ng_pictures gives for every run, whatever order a run and its pictures arrive in, by
// whichever path, side by side in two transactions, and after a picture is replaced or a month
// of pictures dropped.
#include "sync_fixture.h"

#include "common/pg/pg_connection.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace k6::test {
namespace {

using Rows = std::vector<std::vector<QByteArray>>;

class RunNgCountsTest : public SyncTest {
protected:
    // station, result code, pictures of every run, as kept and as counted from the pictures.
    Rows kept()
    {
        return rows(QStringLiteral("SELECT r.task_file, c.station, c.result_code, c.pictures"
                                   " FROM k6.run_ng_counts c JOIN k6_store.run r USING (run_id)"
                                   " ORDER BY 1, 2, 3"));
    }
    Rows counted()
    {
        return rows(QStringLiteral(
            "SELECT r.task_file, g.station, g.result_code, count(*) FROM k6_store.run r"
            " CROSS JOIN LATERAL k6.run_ng_pictures(r.run_id) g GROUP BY 1, 2, 3 ORDER BY 1, 2, 3"));
    }
    qint64 keptTotal() { return count(QStringLiteral("SELECT coalesce(sum(pictures), 0) FROM k6.run_ng_counts")); }

    // A run from 23:40 on the last day of March to 0:20:30 on April 1st, and pictures around it:
    // eight of them belong to it (the edges, the month's end, codes -8 and above, NG only).
    RunSpec acrossTheMonth()
    {
        RunSpec run;
        run.start = at(2026, 3, 31, 23, 40, 0);
        run.end = at(2026, 4, 1, 0, 20, 30);
        run.stations = { { 2, 100, 6 }, { 7, 100, 5 } };
        return run;
    }
    void writePictures(PlantLine& l, const RunSpec& run, int from, int to)
    {
        const struct {
            int station;
            PictureKind kind;
            int code;
            QDateTime taken;
        } pictures[] = {
            { 2, PictureKind::Ng, 1, at(2026, 3, 31, 23, 39, 59, 999) }, // a second too early
            { 2, PictureKind::Ng, 1, at(2026, 3, 31, 23, 40, 0, 0) },
            { 7, PictureKind::Ng, 2, at(2026, 3, 31, 23, 40, 0, 500) },
            { 7, PictureKind::Ng, -9, at(2026, 3, 31, 23, 45, 0, 0) }, // below -8
            { 7, PictureKind::Ng, -8, at(2026, 3, 31, 23, 46, 0, 0) },
            { 2, PictureKind::Ng, 1, at(2026, 3, 31, 23, 47, 0, 10) },
            { 2, PictureKind::Registration, 1, at(2026, 4, 1, 0, 2, 0, 0) }, // no NG picture
            { 2, PictureKind::Ng, 3, at(2026, 4, 1, 0, 1, 0, 2) },
            { 7, PictureKind::Ng, -2, at(2026, 4, 1, 0, 1, 0, 2) },
            { 7, PictureKind::Ng, -2, at(2026, 4, 1, 0, 20, 30, 999) }, // the end second
            { 2, PictureKind::Ng, 1, at(2026, 4, 1, 0, 20, 31, 0) }, // a second too late
        };
        for (int i = from; i < to; ++i) {
            const auto& p = pictures[i];
            ASSERT_FALSE(l.writePicture(p.station, p.kind, p.code, p.taken, run.start).isEmpty());
        }
    }
    static constexpr int kPictures = 11;
    void sendTheRunWithItsPictures(PlantLine& l)
    {
        const RunSpec run = acrossTheMonth();
        l.writeRun(run);
        writePictures(l, run, 0, kPictures);
        ASSERT_EQ(syncOnce(QStringLiteral("L01")).code, 0);
    }
    // What belongs to the run, per station and code.
    const Rows m_expected = {
        { "a", "2", "1", "2" },
        { "a", "2", "3", "1" },
        { "a", "7", "-8", "1" },
        { "a", "7", "-2", "2" },
        { "a", "7", "2", "1" },
    };
    // The run's task file name in place of "a".
    Rows expected(const QString& taskFile) const
    {
        Rows e = m_expected;
        for (auto& row : e)
            row[0] = taskFile.toUtf8();
        return e;
    }
    QString taskFile() { return QString::fromUtf8(scalar(QStringLiteral("SELECT task_file FROM k6_store.run"))); }
};

// The run and its pictures in one pass, the run before its pictures, the pictures before the run,
// and the pictures in two passes around the run's arrival.
TEST_F(RunNgCountsTest, EveryOrderOfArrivalGivesTheRunsOwnCount)
{
    const struct {
        const char* name;
        int picturesInFirstPass; // sent before the run, the rest after it; -1: all in one pass
    } cases[] = {
        { "together", -1 },
        { "run first", 0 },
        { "pictures first", kPictures },
        { "pictures around the run", 5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(exec(QStringLiteral("TRUNCATE k6_store.run, k6_store.run_station,"
                                        " k6_store.picture, k6_store.oplog CASCADE")));
        const QString name = QStringLiteral("L%1").arg(&c - cases + 1);
        PlantLine& l = line(name);
        const RunSpec run = acrossTheMonth();
        if (c.picturesInFirstPass < 0) {
            l.writeRun(run);
            writePictures(l, run, 0, kPictures);
            ASSERT_EQ(syncOnce(name).code, 0);
        } else {
            writePictures(l, run, 0, c.picturesInFirstPass);
            if (c.picturesInFirstPass > 0)
                ASSERT_EQ(syncOnce(name).code, 0);
            l.writeRun(run);
            ASSERT_EQ(syncOnce(name).code, 0);
            writePictures(l, run, c.picturesInFirstPass, kPictures);
            ASSERT_EQ(syncOnce(name).code, 0);
        }
        ASSERT_EQ(count(QStringLiteral("SELECT count(*) FROM k6_store.picture")), kPictures);
        EXPECT_EQ(kept(), expected(taskFile()));
        EXPECT_EQ(kept(), counted());
    }
}

// A DBA's load of many runs and their pictures in one statement each, through
// k6_store.picture: the counts are those of every run (the large statement finds each row's runs
// through the runs' start index), also for a row in no run and one at two runs' common second.
TEST_F(RunNgCountsTest, ALargeLoadOfPicturesCountsEveryRun)
{
    addLine(QStringLiteral("L01"));
    ASSERT_TRUE(exec(QStringLiteral(
        "INSERT INTO k6_store.run (line_id, task_file, customer, order_no, product, operator,"
        " copies_text, copies, started_at, ended_at, running_seconds, sheets, ng)"
        " SELECT 1, format('r%s.txt', k), 'c', 'o', 'p', 'op', '1', 1,"
        " '2026-02-02 08:00'::timestamp + k * interval '20 minutes',"
        " '2026-02-02 08:00'::timestamp + k * interval '20 minutes' + interval '15 minutes'"
        " + CASE WHEN k = 7 THEN interval '5 minutes' ELSE interval '0' END,"
        " 900, 100, 1 FROM generate_series(0, 39) k")))
        << pg().lastError().toStdString();
    ASSERT_TRUE(exec(QStringLiteral("SELECT k6_store.ensure_picture_month('2026-02-01')")));
    ASSERT_TRUE(exec(QStringLiteral(
        "INSERT INTO k6_store.picture (line_id, file_name, kind, station, result_code, taken_at,"
        " seq, bytes, jpeg) SELECT 1, format('error_%s_%s.jpg', 1 + j % 24, j),"
        " CASE WHEN j % 97 = 0 THEN 'registration' ELSE 'ng' END, 1 + j % 24, j % 12 - 9,"
        " '2026-02-02 07:50'::timestamp + j * interval '5 s', j % 1000, 3, '\\xffd8ff'::bytea"
        " FROM generate_series(0, 9999) j")))
        << pg().lastError().toStdString();
    EXPECT_GT(keptTotal(), 5000);
    EXPECT_EQ(kept(), counted());
}

// A picture whose file changed is replaced by its new version: the run counts it once.
TEST_F(RunNgCountsTest, AReplacedPictureCountsOnce)
{
    PlantLine& l = line(QStringLiteral("L01"));
    ASSERT_NO_FATAL_FAILURE(sendTheRunWithItsPictures(l));
    // The same picture with a comment segment after its start: another whole JPEG.
    QDirIterator it(l.imageRoot(), { QStringLiteral("error_07_-8_*.jpg") }, QDir::Files,
        QDirIterator::Subdirectories);
    ASSERT_TRUE(it.hasNext());
    QFile f(it.next());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray jpeg = f.readAll();
    f.close();
    jpeg.insert(2, QByteArray("\xff\xfe\x00\x05new", 7));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(jpeg);
    f.close();
    const SyncExit e = syncOnce(QStringLiteral("L01"));
    ASSERT_EQ(e.code, 0) << e.errors.toStdString();
    ASSERT_EQ(count(QStringLiteral("SELECT count(*) FROM k6_store.picture WHERE file_name LIKE"
                                   " 'error_07_-8_%' AND octet_length(jpeg) = $1"),
                  { QString::number(jpeg.size()) }),
        1)
        << e.errors.toStdString();
    EXPECT_EQ(kept(), expected(taskFile()));
    EXPECT_EQ(kept(), counted());
}

// A month's pictures dropped by retention: the run across the month's end keeps the count of
// the other month's.
TEST_F(RunNgCountsTest, ADroppedMonthLeavesTheRunTheOtherMonthsPictures)
{
    PlantLine& l = line(QStringLiteral("L01"));
    ASSERT_NO_FATAL_FAILURE(sendTheRunWithItsPictures(l));
    ASSERT_EQ(keptTotal(), 7);
    ASSERT_TRUE(
        exec(QStringLiteral("ALTER TABLE k6_store.picture DETACH PARTITION k6_store.picture_202603")))
        << pg().lastError().toStdString();
    ASSERT_TRUE(exec(QStringLiteral("SELECT k6_store.retire_picture_month("
                                    "'k6_store.picture_202603', '2026-03-01', 6, 0, 1)")))
        << pg().lastError().toStdString();
    const QByteArray t = taskFile().toUtf8();
    EXPECT_EQ(kept(), (Rows { { t, "2", "3", "1" }, { t, "7", "-2", "2" } }));
    EXPECT_EQ(kept(), counted());
}

// Two transactions of one line side by side: a run whose pictures are on their way in another
// transaction, and pictures whose run is on its way. Either order counts each picture once.
TEST_F(RunNgCountsTest, ARunAndItsPicturesInTwoTransactionsAtOnceCountOnce)
{
    const QString role = addLine(QStringLiteral("L01"));
    const char* const runInsert
        = "INSERT INTO k6_store.run (line_id, task_file, customer, order_no, product, operator,"
          " copies_text, copies, started_at, ended_at, running_seconds, sheets, ng)"
          " SELECT line_id, 'a.txt', 'c', 'o', 'p', 'op', '1', 1, '2026-01-10 09:00',"
          " '2026-01-10 09:30', 1800, 10, 3 FROM k6_store.line_roles WHERE role_name = current_user";
    for (const bool runFirst : { true, false }) {
        SCOPED_TRACE(runFirst ? "the run's transaction first" : "the pictures' first");
        ASSERT_TRUE(exec(QStringLiteral("TRUNCATE k6_store.run, k6_store.picture CASCADE")));
        PgConnection pictures, runs;
        ASSERT_TRUE(pictures.open(lineConninfo(role))) << pictures.error().toStdString();
        ASSERT_TRUE(runs.open(lineConninfo(role))) << runs.error().toStdString();
        const PgResult leaf = pictures.exec("SELECT k6_store.ensure_picture_month('2026-01-01')");
        ASSERT_TRUE(leaf.ok()) << pictures.error().toStdString();
        const QByteArray pictureInsert = "INSERT INTO " + leaf.value(0, 0)
            + " (line_id, file_name, kind, station, result_code, taken_at, seq, bytes, jpeg)"
              " SELECT lr.line_id, format('error_01_1_2026_0110_0901%s_000.jpg', lpad(s::text, 2,"
              " '0')), 'ng', 1, 1, '2026-01-10 09:01'::timestamp + s * interval '1 s', 0, 3,"
              " '\\xffd8ff'::bytea FROM k6_store.line_roles lr, generate_series(0, 2) s"
              " WHERE lr.role_name = current_user";
        PgConnection& first = runFirst ? runs : pictures;
        PgConnection& second = runFirst ? pictures : runs;
        ASSERT_TRUE(first.begin());
        ASSERT_TRUE(first.execScript(runFirst ? QByteArray(runInsert) : pictureInsert))
            << first.error().toStdString();
        ASSERT_TRUE(second.sendScript(runFirst ? pictureInsert : QByteArray(runInsert)));
        // The second waits for the first's end (polled, with a deadline): only then are the two
        // side by side.
        const auto secondWaits = [&] {
            return count(QStringLiteral("SELECT count(*) FROM pg_locks WHERE locktype ="
                                        " 'advisory' AND NOT granted"))
                > 0;
        };
        QElapsedTimer waited;
        waited.start();
        while (!secondWaits() && waited.elapsed() < 10000)
            QThread::msleep(10);
        ASSERT_TRUE(secondWaits()) << "the second transaction never waited for the first";
        ASSERT_TRUE(first.commit()) << first.error().toStdString();
        ASSERT_TRUE(second.finishPending()) << second.error().toStdString();
        EXPECT_EQ(kept(), (Rows { { "a.txt", "1", "1", "3" } }));
        EXPECT_EQ(kept(), counted());
    }
}

} // namespace
} // namespace k6::test
