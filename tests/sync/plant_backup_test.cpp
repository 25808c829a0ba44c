// The plant database backed up with PostgreSQL's own tools (pg_dumpall --roles-only for the
// roles, pg_dump -Fc for the database) and restored into another server with pg_restore, as
// when the plant server dies: every row of every k6 view comes back, and the lines go on
// sending to the new server under their own roles.
#include "sync_fixture.h"

namespace k6::test {
namespace {

bool tool(const QString& program, const QStringList& args, QString* errors)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        *errors = program + QStringLiteral(" did not end");
        return false;
    }
    *errors = QString::fromUtf8(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class PlantBackupTest : public SyncTest {
protected:
    // Every k6 view, each row as its text, sorted: what the readers can see.
    std::map<QString, QStringList> everyView(PrivatePostgres& server, const QString& db)
    {
        std::map<QString, QStringList> out;
        std::vector<std::vector<QByteArray>> views;
        EXPECT_TRUE(server.query(db,
            QStringLiteral("SELECT table_name FROM information_schema.views WHERE"
                           " table_schema = 'k6' ORDER BY 1"),
            {}, &views))
            << server.lastError().toStdString();
        for (const auto& v : views) {
            const QString name = QString::fromUtf8(v[0]);
            std::vector<std::vector<QByteArray>> rows;
            EXPECT_TRUE(server.query(
                db, QStringLiteral("SELECT v::text FROM k6.%1 v ORDER BY 1").arg(name), {}, &rows))
                << server.lastError().toStdString();
            QStringList& list = out[name];
            for (const auto& r : rows)
                list << QString::fromUtf8(r[0]);
        }
        return out;
    }
};

TEST_F(PlantBackupTest, ADumpRestoredIntoAnotherServerHoldsEveryViewRowAndTakesTheLinesOn)
{
    for (const QString& name : { QStringLiteral("L01"), QStringLiteral("L02") }) {
        PlantLine& l = line(name);
        for (int day = 5; day < 8; ++day) {
            RunSpec run = morningRun(1);
            run.order = QStringLiteral("%1-%2").arg(name).arg(day);
            run.start = at(2026, 1, day, 9, 0, 0);
            run.end = at(2026, 1, day, 9, 30, 0);
            l.writeRun(run);
            l.writePicture(1, PictureKind::Ng, 1, at(2026, 1, day, 9, 1, 0, day), run.start, day);
            l.log(at(2026, 1, day, 9, 0, 0), 1, QStringLiteral("検査開始"));
        }
        const SyncExit e = syncOnce(name);
        ASSERT_EQ(e.code, 0) << e.errors.toStdString();
    }
    const auto before = everyView(pg(), dbName());
    ASSERT_GE(before.size(), size_t(8));
    ASSERT_EQ(before.at(QStringLiteral("run_summary")).size(), 6);
    ASSERT_EQ(before.at(QStringLiteral("picture_data")).size(), 6);

    QTemporaryDir backup;
    ASSERT_TRUE(backup.isValid());
    const QString roles = backup.filePath(QStringLiteral("roles.sql"));
    const QString dump = backup.filePath(QStringLiteral("k6_plant.dump"));
    QString errors;
    ASSERT_TRUE(tool(QStringLiteral("pg_dumpall"),
        { QStringLiteral("--roles-only"), QStringLiteral("--file"), roles,
            QStringLiteral("--dbname"), pg().conninfo() },
        &errors))
        << errors.toStdString();
    ASSERT_TRUE(tool(QStringLiteral("pg_dump"),
        { QStringLiteral("--format=custom"), QStringLiteral("--file"), dump,
            QStringLiteral("--dbname"), conninfo() },
        &errors))
        << errors.toStdString();

    // The new server: the roles first (its own superuser is there already), then an empty
    // database, then the dump.
    PrivatePostgres other;
    ASSERT_TRUE(other.start()) << other.lastError().toStdString();
    ASSERT_TRUE(tool(QStringLiteral("psql"),
        { QStringLiteral("--quiet"), QStringLiteral("--file"), roles, other.conninfo() }, &errors))
        << errors.toStdString();
    ASSERT_TRUE(other.exec(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE k6_plant")));
    ASSERT_TRUE(tool(QStringLiteral("pg_restore"),
        { QStringLiteral("--exit-on-error"), QStringLiteral("--dbname"),
            other.conninfo(QStringLiteral("k6_plant")), dump },
        &errors))
        << errors.toStdString();

    EXPECT_EQ(everyView(other, QStringLiteral("k6_plant")), before);

    // A line goes on with the new server: its role, its rights and what it sent came along.
    PlantLine& l = line(QStringLiteral("L01"));
    l.writeRun([] {
        RunSpec run = morningRun(0);
        run.order = QStringLiteral("after");
        run.start = at(2026, 1, 9, 9, 0, 0);
        run.end = at(2026, 1, 9, 9, 30, 0);
        return run;
    }());
    ASSERT_TRUE(l.writePlantConf(QStringLiteral("L01"),
        other.conninfo(QStringLiteral("k6_plant")) + QStringLiteral(" user=k6_line_l01")));
    const SyncExit e = syncOnce(QStringLiteral("L01"));
    ASSERT_EQ(e.code, 0) << e.errors.toStdString();
    EXPECT_EQ(other.scalar(QStringLiteral("k6_plant"),
                  QStringLiteral("SELECT count(*) FROM k6.run_summary WHERE line = 'L01'")),
        "4");
    EXPECT_EQ(other.scalar(QStringLiteral("k6_plant"),
                  QStringLiteral("SELECT count(*) FROM k6.picture_index WHERE line = 'L01'")),
        "3");
}

} // namespace
} // namespace k6::test
