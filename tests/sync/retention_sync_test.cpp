// Retention between a line and the plant: a month the plant's maintenance dropped is not brought
// back by the line's k6_sync sending it again from the files it still holds, and a restore names
// the month's pictures as gone while it writes the runs back.
#include "sync_fixture.h"

#include <QFile>
#include <QFileInfo>

namespace k6::test {
namespace {

class RetentionSyncTest : public SyncTest {
protected:
    // k6_plantd --maintain as the database's owner: pictures of the current and the previous
    // month kept, runs and log for a hundred years.
    SyncExit maintain()
    {
        const QString program = qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/k6_plantd");
        const QString config = m_dir.filePath(QStringLiteral("maintenance.conf"));
        QFile f(config);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("conninfo = %1\nkeep_pictures_months = 2\nkeep_pictures_gb = 1000\n"
                               "keep_runs_years = 100\nkeep_log_years = 100\n")
                    .arg(conninfo())
                    .toUtf8());
        f.close();
        QProcess p;
        p.start(program, { QStringLiteral("--maintain"), QStringLiteral("--config"), config });
        SyncExit e;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            return e;
        }
        e.code = p.exitCode();
        e.errors = QString::fromUtf8(p.readAllStandardError() + p.readAllStandardOutput());
        return e;
    }
};

TEST_F(RetentionSyncTest, ADroppedMonthIsNotSentAgainAndARestoreSaysItIsGone)
{
    if (!QFileInfo::exists(qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/k6_plantd")))
        GTEST_SKIP() << "no k6_plantd in this build";
    PlantLine& l = line(QStringLiteral("L01"));
    const RunSpec run = morningRun(1);
    ASSERT_FALSE(l.writeRun(run).isEmpty());
    ASSERT_FALSE(firstNgPicture(l, run).isEmpty());
    const SyncExit first = syncOnce(QStringLiteral("L01"));
    ASSERT_EQ(first.code, 0) << first.errors.toStdString();
    const QString january
        = QStringLiteral("SELECT count(*) FROM k6_store.picture WHERE taken_at >= '2026-01-01'"
                         " AND taken_at < '2026-02-01'");
    ASSERT_EQ(count(january), 1);

    const SyncExit m = maintain();
    ASSERT_EQ(m.code, 0) << m.errors.toStdString();
    ASSERT_EQ(count(january), 0) << m.errors.toStdString();

    // The line still holds January's picture; a new k6_sync knows only what the database holds
    // and sends it again: it is skipped, nothing is refused, the month stays dropped.
    const SyncExit again = syncOnce(QStringLiteral("L01"));
    EXPECT_EQ(again.code, 0) << again.errors.toStdString();
    EXPECT_TRUE(again.errors.isEmpty()) << again.errors.toStdString();
    EXPECT_EQ(count(january), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6_store.retired_picture_month")), 1);
    // Its empty table, which skips what is sent.
    EXPECT_EQ(scalar(QStringLiteral("SELECT relkind FROM pg_class WHERE oid ="
                                    " to_regclass('k6_store.picture_202601')")),
        "r");
    EXPECT_EQ(
        count(QStringLiteral("SELECT count(*) FROM k6.run_summary WHERE NOT pictures_kept")), 1);

    // A replacement PC restores January: the run comes back, its pictures are said to be gone.
    PlantLine fresh(m_dir.filePath(QStringLiteral("L01-new")));
    ASSERT_TRUE(
        fresh.writePlantConf(QStringLiteral("L01"), lineConninfo(QStringLiteral("k6_line_l01"))));
    QProcess p;
    p.start(syncProgram(),
        { QStringLiteral("--restore"), QStringLiteral("--from"), QStringLiteral("2026-01-01"),
            QStringLiteral("--to"), QStringLiteral("2026-01-31"), QStringLiteral("--data-root"),
            fresh.root() });
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString said = QString::fromUtf8(p.readAllStandardError());
    EXPECT_TRUE(said.contains(QStringLiteral("the pictures of 2026-01 are not available")))
        << said.toStdString();
    EXPECT_TRUE(QFileInfo(fresh.root() + QStringLiteral("/Task/2026/01")).isDir())
        << said.toStdString();
}

} // namespace
} // namespace k6::test
