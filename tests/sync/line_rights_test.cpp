// A line's rights and identity in the plant database: a line's own role may add and read back
// its own rows and nothing else; one PC per line, a name change only when asked for; keys that
// do not depend on how the DataRoot was spelt; the database that --conninfo names, or a status
// that says it was not reached.
#include "sync_fixture.h"

#include "common/pg/pg_connection.h"

#include <QUuid>

namespace k6::test {
namespace {

class LineRightsTest : public SyncTest {
protected:
    // k6_sync with any arguments, in a working folder of our choice.
    SyncExit runSync(const QStringList& args, const QString& workDir = {}, QString* out = nullptr)
    {
        EXPECT_TRUE(pg().givePasswords()) << pg().lastError().toStdString();
        QProcess p;
        if (!workDir.isEmpty())
            p.setWorkingDirectory(workDir);
        p.start(syncProgram(), args);
        SyncExit e;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            e.errors = QStringLiteral("k6_sync did not end");
            return e;
        }
        e.crashed = p.exitStatus() != QProcess::NormalExit;
        e.code = p.exitCode();
        e.errors = QString::fromUtf8(p.readAllStandardError());
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        return e;
    }

    // Runs on the given days of January with one station each, NG pictures and log entries.
    void fill(PlantLine& l, const QString& order, int runs, int firstDay = 5)
    {
        for (int i = 0; i < runs; ++i) {
            RunSpec r;
            r.order = QStringLiteral("%1-%2").arg(order).arg(i);
            r.start = at(2026, 1, firstDay + i, 8, 0, 0);
            r.end = at(2026, 1, firstDay + i, 9, 0, 0);
            r.stations = { { 1, 100 + i, 1 } };
            r.firstRun = i == 0;
            l.writeRun(r);
            ASSERT_FALSE(
                l.writePicture(1, PictureKind::Ng, 1, r.start.addSecs(60), r.start).isEmpty());
            l.log(r.start.addSecs(30), 1, QStringLiteral("%1 記録").arg(r.order));
        }
    }

    qint64 rowsOf(const QString& line)
    {
        return count(QStringLiteral("SELECT (SELECT count(*) FROM k6.run_summary WHERE line = $1)"
                                    " + (SELECT count(*) FROM k6.run_station WHERE line = $1)"
                                    " + (SELECT count(*) FROM k6.picture_index WHERE line = $1)"
                                    " + (SELECT count(*) FROM k6.oplog WHERE line = $1)"),
            { line });
    }

    // A second PC's DataRoot with the same plant.conf as a line's.
    PlantLine& secondPc(const QString& name)
    {
        m_second = std::make_unique<PlantLine>(m_dir.filePath(name + QStringLiteral("-pc2")));
        m_second->writePlantConf(name, lineConninfo(QStringLiteral("k6_line_") + name.toLower()));
        return *m_second;
    }
    SyncExit syncSecond()
    {
        return runSync(
            { QStringLiteral("--once"), QStringLiteral("--data-root"), m_second->root() });
    }

    std::unique_ptr<PlantLine> m_second;
};

TEST_F(LineRightsTest, ALineRoleAddsAndReadsBackItsOwnRowsAndNothingElse)
{
    fill(line(QStringLiteral("L01")), QStringLiteral("A"), 2);
    fill(line(QStringLiteral("L02")), QStringLiteral("B"), 3);
    ASSERT_EQ(syncOnce(QStringLiteral("L01")).code, 0);
    ASSERT_EQ(syncOnce(QStringLiteral("L02")).code, 0);
    const qint64 l01 = rowsOf(QStringLiteral("L01")), l02 = rowsOf(QStringLiteral("L02"));
    ASSERT_EQ(l01, 2 * 4);
    ASSERT_EQ(l02, 3 * 4);
    const QString otherLine = QString::fromUtf8(
        scalar(QStringLiteral("SELECT line_id FROM k6_store.line WHERE name = 'L02'")));
    const QString otherRun = QString::fromUtf8(scalar(
        QStringLiteral("SELECT min(run_id) FROM k6_store.run r JOIN k6_store.line l USING (line_id)"
                       " WHERE l.name = 'L02'")));
    const QString acl = QStringLiteral("SELECT coalesce(relacl::text, '') FROM pg_class"
                                       " WHERE oid = 'k6_store.run'::regclass");
    const QByteArray aclBefore = scalar(acl);

    PgConnection db;
    ASSERT_TRUE(db.open(lineConninfo(QStringLiteral("k6_line_l01")))) << db.error().toStdString();
    // Its own rows, and only those.
    const struct {
        const char* sql;
        qint64 rows;
    } reads[] = {
        { "SELECT count(*) FROM k6_store.run", 2 },
        { "SELECT count(*) FROM k6_store.run_station", 2 },
        { "SELECT count(*) FROM k6_store.picture", 2 },
        { "SELECT count(*) FROM k6_store.oplog", 2 },
        { "SELECT count(*) FROM k6_store.line_roles", 1 },
    };
    for (const auto& r : reads) {
        const PgResult res = db.exec(r.sql);
        ASSERT_TRUE(res.ok()) << r.sql << ": " << db.error().toStdString();
        EXPECT_EQ(res.number(0, 0), r.rows) << r.sql;
    }
    const QString run = QStringLiteral(
        "INSERT INTO k6_store.run (line_id, task_file, customer, order_no, product, operator,"
        " copies_text, copies, sheets, ng) VALUES (%1, 'x.txt', 'c', 'o', 'p', 'op', '1', 1, 1, "
        "0)");
    const QString refused[] = {
        // Another line's rows.
        run.arg(otherLine),
        QStringLiteral("INSERT INTO k6_store.run_station VALUES (%1, 99, 1, 1, 0)").arg(otherRun),
        QStringLiteral("INSERT INTO k6_store.oplog VALUES (%1, 'x', 1, now(), 1, 'x')")
            .arg(otherLine),
        QStringLiteral("INSERT INTO k6_store.line_roles VALUES ('k6_line_l01', %1)").arg(otherLine),
        QStringLiteral("SELECT * FROM k6_store.line"),
        QStringLiteral("SELECT * FROM k6.run_summary"),
        QStringLiteral("SELECT * FROM k6.picture_data"),
        QStringLiteral("SELECT count(*) FROM k6_store.picture_202601"),
        // Any update or delete, also of its own rows.
        QStringLiteral("UPDATE k6_store.run SET ng = 0"),
        QStringLiteral("UPDATE k6_store.picture SET jpeg = ''"),
        QStringLiteral("UPDATE k6_store.line SET name = 'L09'"),
        QStringLiteral("DELETE FROM k6_store.run"),
        QStringLiteral("DELETE FROM k6_store.oplog"),
        QStringLiteral("DELETE FROM k6_store.picture"),
        QStringLiteral("TRUNCATE k6_store.run_station"),
        // Rights, roles, programs of the server.
        QStringLiteral("GRANT pg_execute_server_program TO k6_line_l01"),
        QStringLiteral("GRANT k6_line TO k6_line_l02"),
        QStringLiteral("ALTER ROLE k6_line_l01 CREATEROLE"),
        QStringLiteral("CREATE ROLE intruder"),
        QStringLiteral("CREATE DATABASE intruder"),
        QStringLiteral("COPY (SELECT 1) TO PROGRAM 'id'"),
        QStringLiteral("COPY k6_store.oplog FROM PROGRAM 'id'"),
        QStringLiteral("SELECT pg_read_file('postgresql.conf')"),
        QStringLiteral("CREATE SCHEMA intruder"),
        QStringLiteral("CREATE TABLE k6_store.intruder (x int)"),
        QStringLiteral("CREATE TABLE public.intruder (x int)"),
        QStringLiteral("SELECT k6_store.add_line('L09')"),
    };
    for (const QString& sql : refused)
        EXPECT_FALSE(db.exec(sql.toUtf8().constData()).ok()) << sql.toStdString();
    // A grant of what it does not own is no error in PostgreSQL, but grants nothing.
    db.exec("GRANT SELECT ON k6_store.run TO PUBLIC");
    db.exec("GRANT ALL ON k6_store.run TO k6_line_l02");
    EXPECT_EQ(scalar(acl), aclBefore);
    // Its own rows it may add and read back.
    const PgResult own = db.exec(
        (run.arg(QStringLiteral("(SELECT line_id FROM k6_store.line_roles)")) + " RETURNING run_id")
            .toUtf8()
            .constData());
    EXPECT_TRUE(own.ok() && own.rows() == 1) << db.error().toStdString();
    db.close();
    EXPECT_EQ(rowsOf(QStringLiteral("L01")), l01 + 1);
    EXPECT_EQ(rowsOf(QStringLiteral("L02")), l02);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname = 'intruder'")), 0);
}

// A line's pictures of a month go by COPY straight into the line's own table of it: only its
// role may add to it and read it, and only rows of its own line fit in it. Nobody else's table
// takes its rows, by COPY or otherwise, and its own it may neither change nor empty.
TEST_F(LineRightsTest, ALineCopiesIntoItsOwnTableOfTheMonthAndNoOtherOne)
{
    fill(line(QStringLiteral("L01")), QStringLiteral("A"), 2);
    fill(line(QStringLiteral("L02")), QStringLiteral("B"), 1);
    ASSERT_EQ(syncOnce(QStringLiteral("L01")).code, 0);
    ASSERT_EQ(syncOnce(QStringLiteral("L02")).code, 0);
    const QByteArray own
        = scalar(QStringLiteral("SELECT line_id FROM k6.lines WHERE line = 'L01'"));
    const QByteArray other
        = scalar(QStringLiteral("SELECT line_id FROM k6.lines WHERE line = 'L02'"));
    const QByteArray ownTable = "k6_store.picture_202601_l" + own;
    const QByteArray otherTable = "k6_store.picture_202601_l" + other;
    // What k6_sync sent is in each line's own table.
    EXPECT_EQ(rows(QStringLiteral("SELECT tableoid::regclass::text, count(*) FROM k6_store.picture"
                                  " GROUP BY 1 ORDER BY 2")),
        (std::vector<std::vector<QByteArray>> { { otherTable, "1" }, { ownTable, "2" } }));

    PgConnection db;
    ASSERT_TRUE(db.open(lineConninfo(QStringLiteral("k6_line_l01")))) << db.error().toStdString();
    // The month's table for its line, as the database names it.
    EXPECT_EQ(db.exec("SELECT k6_store.ensure_picture_month('2026-01-20')").value(0, 0), ownTable);
    const auto copyRow = [&](const QByteArray& table, const QByteArray& line, const char* name) {
        PgBinaryCopy c;
        c.row(9);
        c.int4(line.toInt());
        c.text(name);
        c.text("ng");
        c.int4(1);
        c.int4(1);
        c.timestamp(at(2026, 1, 20, 9, 0, 0));
        c.int4(0);
        c.int4(3);
        c.bytes(QByteArray("\xff\xd8\xff"));
        return db.copyIn(("COPY " + table
                             + " (line_id, file_name, kind, station, result_code,"
                               " taken_at, seq, bytes, jpeg) FROM STDIN WITH"
                               " (FORMAT binary)")
                             .constData(),
            c.finish());
    };
    const struct {
        QByteArray table, line;
        const char* state; // expected SQLSTATE, or null when it goes in
    } copies[] = {
        { ownTable, own, nullptr }, { otherTable, other, "42501" }, // another line's table
        { otherTable, own, "42501" },
        { ownTable, other, "23514" }, // another line's id in its own table
        { "k6_store.picture_202601", own, "42501" }, // the month above the lines' tables
        { "k6_store.picture", own, "0A000" }, // under row-level security: no COPY
    };
    for (const auto& c : copies) {
        SCOPED_TRACE((c.table + " line " + c.line).toStdString());
        const bool in = copyRow(c.table, c.line, "error_01_1_2026_0120_090000_000.jpg");
        if (!c.state) {
            EXPECT_TRUE(in) << db.error().toStdString();
            continue;
        }
        EXPECT_FALSE(in);
        EXPECT_EQ(db.sqlState(), QByteArray(c.state)) << db.error().toStdString();
    }
    // The same picture twice is refused by its key.
    EXPECT_FALSE(copyRow(ownTable, own, "error_01_1_2026_0120_090000_000.jpg"));
    EXPECT_EQ(db.sqlState(), QByteArray("23505"));
    const QByteArray refused[] = {
        "SELECT count(*) FROM " + otherTable,
        "UPDATE " + ownTable + " SET jpeg = ''",
        "DELETE FROM " + ownTable,
        "TRUNCATE " + ownTable,
        "ALTER TABLE " + ownTable + " ADD COLUMN x int",
        "DROP TABLE " + ownTable,
    };
    for (const QByteArray& sql : refused) {
        EXPECT_FALSE(db.exec(sql.constData()).ok()) << sql.toStdString();
        EXPECT_EQ(db.sqlState(), QByteArray("42501")) << sql.toStdString();
    }
    // It reads back its own rows, in its table and through the table above (as a restore
    // does), and nothing of the other line's.
    EXPECT_EQ(db.exec(("SELECT count(*) FROM " + ownTable).constData()).number(0, 0), 3);
    EXPECT_EQ(db.exec("SELECT count(*) FROM k6_store.picture").number(0, 0), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index WHERE line = 'L02'")), 1);
}

TEST_F(LineRightsTest, AddLineMakesARoleThatCanOnlyFeedItsLine)
{
    QString out;
    SyncExit e = runSync({ QStringLiteral("--add-line"), QStringLiteral("L07"),
                             QStringLiteral("--conninfo"), conninfo() },
        {}, &out);
    ASSERT_EQ(e.code, 0) << e.errors.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("k6_line_l07"))) << out.toStdString();
    EXPECT_EQ(scalar(QStringLiteral(
                  "SELECT rolcanlogin AND NOT (rolsuper OR rolcreaterole OR rolcreatedb OR"
                  " rolbypassrls OR rolreplication) AND pg_has_role(oid, 'k6_line', 'MEMBER')"
                  " FROM pg_roles WHERE rolname = 'k6_line_l07'")),
        "t");
    EXPECT_EQ(scalar(QStringLiteral("SELECT l.name FROM k6_store.line_roles r JOIN k6_store.line l"
                                    " USING (line_id) WHERE r.role_name = 'k6_line_l07'")),
        "L07");
    // Again: nothing changes.
    EXPECT_EQ(runSync({ QStringLiteral("--add-line"), QStringLiteral("L07"),
                          QStringLiteral("--conninfo"), conninfo() })
                  .code,
        0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6_store.line_roles")), 1);
    // A role of that name that could do more is not taken.
    ASSERT_TRUE(exec(QStringLiteral("DROP ROLE IF EXISTS k6_line_l08")));
    ASSERT_TRUE(exec(QStringLiteral("CREATE ROLE k6_line_l08 LOGIN CREATEDB")));
    e = runSync({ QStringLiteral("--add-line"), QStringLiteral("L08"), QStringLiteral("--conninfo"),
        conninfo() });
    EXPECT_EQ(e.code, 1);
    EXPECT_TRUE(e.errors.contains(QStringLiteral("may do more than feed a line")))
        << e.errors.toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6_store.line_roles")), 1);
}

TEST_F(LineRightsTest, SendingAsALoginThatCanDoMoreIsRefused)
{
    PlantLine& l = line(QStringLiteral("L01"));
    fill(l, QStringLiteral("A"), 1);
    // A role that may make roles, even when the line is mapped to it by hand.
    const QString wide = QStringLiteral("wide_") + dbName();
    ASSERT_TRUE(exec(QStringLiteral("DROP ROLE IF EXISTS ") + wide));
    ASSERT_TRUE(exec(QStringLiteral("CREATE ROLE %1 LOGIN CREATEROLE IN ROLE k6_line").arg(wide)));
    ASSERT_TRUE(exec(QStringLiteral("UPDATE k6_store.line_roles SET role_name = '%1'").arg(wide)));
    const QString logins[] = { conninfo(), lineConninfo(wide) };
    for (const QString& login : logins) {
        SCOPED_TRACE(login.toStdString());
        l.writePlantConf(QStringLiteral("L01"), login);
        const SyncExit e = syncOnce(QStringLiteral("L01"));
        EXPECT_EQ(e.code, 1);
        EXPECT_TRUE(e.errors.contains(QStringLiteral("may do more than feed a line")))
            << e.errors.toStdString();
        EXPECT_EQ(rowsOf(QStringLiteral("L01")), 0);
    }
}

TEST_F(LineRightsTest, ASecondPcUnderTheSameLineIsRefusedNotMerged)
{
    PlantLine& first = line(QStringLiteral("L01"));
    fill(first, QStringLiteral("A"), 10);
    ASSERT_EQ(syncOnce(QStringLiteral("L01")).code, 0);
    const auto identity = QUuid::fromString(QString::fromLatin1(
        readAll(QDir(first.root()).filePath(QStringLiteral("Setting/line_identity.txt")))
            .trimmed()));
    ASSERT_FALSE(identity.isNull());
    EXPECT_EQ(scalar(QStringLiteral("SELECT identity FROM k6_store.line WHERE name = 'L01'")),
        identity.toByteArray(QUuid::WithoutBraces));

    // The second PC has a run of the same file name with other counts, and one of its own.
    PlantLine& second = secondPc(QStringLiteral("L01"));
    fill(second, QStringLiteral("A"), 1);
    fill(second, QStringLiteral("Z"), 1, 20);
    const qint64 before = rowsOf(QStringLiteral("L01"));
    const SyncExit e = syncSecond();
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(e.errors.count(QStringLiteral("k6_sync: ")), 1) << e.errors.toStdString();
    EXPECT_TRUE(e.errors.contains(QStringLiteral("line L01 is sent by another PC")))
        << e.errors.toStdString();
    EXPECT_EQ(rowsOf(QStringLiteral("L01")), before);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_summary")), 10);
    EXPECT_EQ(
        count(QStringLiteral("SELECT count(*) FROM k6.run_summary WHERE order_no = 'Z-0'")), 0);
    // Where the plant page looks.
    EXPECT_EQ(scalar(QStringLiteral("SELECT refused_identity FROM k6.lines WHERE line = 'L01'"
                                    " AND refused_at IS NOT NULL")),
        readAll(QDir(second.root()).filePath(QStringLiteral("Setting/line_identity.txt")))
            .trimmed());
    // The first PC goes on as before.
    first.log(at(2026, 1, 30, 12, 0, 0), 2, QStringLiteral("後の記録"));
    EXPECT_EQ(syncOnce(QStringLiteral("L01")).code, 0);
    EXPECT_EQ(rowsOf(QStringLiteral("L01")), before + 1);
}

TEST_F(LineRightsTest, ANameChangeIsExplicitAndSendsNothingAgain)
{
    PlantLine& l = line(QStringLiteral("L01"));
    fill(l, QStringLiteral("A"), 3);
    ASSERT_EQ(syncOnce(QStringLiteral("L01")).code, 0);
    const qint64 rows = rowsOf(QStringLiteral("L01"));
    const QString role = lineConninfo(QStringLiteral("k6_line_l01"));
    // Mistyped or renamed without saying so: refused, nothing new.
    for (const char* name : { "l01", "L1", "L01-B" }) {
        SCOPED_TRACE(name);
        l.writePlantConf(QString::fromUtf8(name), role);
        const SyncExit e = syncOnce(QStringLiteral("L01"));
        EXPECT_EQ(e.code, 1);
        EXPECT_TRUE(e.errors.contains(QStringLiteral("feeds line L01, not ")))
            << e.errors.toStdString();
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.lines")), 1);
        EXPECT_EQ(rowsOf(QStringLiteral("L01")), rows);
    }
    // Renamed on purpose: the same rows under the new name, none sent again, also next time.
    l.writePlantConf(QStringLiteral("L01-B"), role, QStringLiteral("rename_from = L01\n"));
    for (int pass = 0; pass < 2; ++pass) {
        const SyncExit e = syncOnce(QStringLiteral("L01"));
        EXPECT_EQ(e.code, 0) << e.errors.toStdString();
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.lines")), 1);
        EXPECT_EQ(rowsOf(QStringLiteral("L01-B")), rows);
        EXPECT_EQ(rowsOf(QStringLiteral("L01")), 0);
    }
    // The old name is now the mistake.
    l.writePlantConf(QStringLiteral("L01"), role);
    EXPECT_EQ(syncOnce(QStringLiteral("L01")).code, 1);
    // A rename onto another line's name is refused.
    addLine(QStringLiteral("L02"));
    l.writePlantConf(QStringLiteral("L02"), role, QStringLiteral("rename_from = L01-B\n"));
    const SyncExit e = syncOnce(QStringLiteral("L01"));
    EXPECT_EQ(e.code, 1);
    EXPECT_TRUE(e.errors.contains(QStringLiteral("another line's"))) << e.errors.toStdString();
    EXPECT_EQ(rowsOf(QStringLiteral("L01-B")), rows);
}

TEST_F(LineRightsTest, KeysDoNotDependOnHowTheDataRootIsSpelt)
{
    PlantLine& l = line(QStringLiteral("L01"));
    fill(l, QStringLiteral("A"), 3);
    const QString absolute = l.root();
    const QString parent = QFileInfo(absolute).absolutePath();
    const QString name = QFileInfo(absolute).fileName();
    const struct {
        QString root;
        QString workDir;
    } spellings[] = {
        { absolute, {} },
        { name, parent },
        { name + QStringLiteral("/"), parent },
        { QStringLiteral("./") + name + QStringLiteral("/../") + name + QStringLiteral("/"),
            parent },
        { absolute + QStringLiteral("/"), {} },
    };
    for (const auto& s : spellings) {
        SCOPED_TRACE(s.root.toStdString());
        const SyncExit e = runSync(
            { QStringLiteral("--once"), QStringLiteral("--data-root"), s.root }, s.workDir);
        EXPECT_EQ(e.code, 0) << e.errors.toStdString();
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.oplog")), 3);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.picture_index")), 3);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_summary")), 3);
    }
    // The key is the day file's path under Log/Master, whatever the spelling.
    for (const auto& row : rows(QStringLiteral("SELECT log_file FROM k6.oplog")))
        EXPECT_FALSE(row[0].contains(name.toUtf8()) || row[0].startsWith("/")) << row[0].data();
}

TEST_F(LineRightsTest, ConninfoIsTheDatabaseEverywhereAndOneNotReachedIsNeverSuccess)
{
    PlantLine& l = line(QStringLiteral("L01"));
    fill(l, QStringLiteral("A"), 2);
    const QString elsewhere = dbName() + QStringLiteral("_b");
    ASSERT_TRUE(pg().createDatabase(elsewhere));
    const QString other = pg().conninfo(elsewhere);
    ASSERT_EQ(runSync({ QStringLiteral("--init-db"), QStringLiteral("--add-line"),
                          QStringLiteral("L01"), QStringLiteral("--conninfo"), other })
                  .code,
        0);
    const auto rowsThere = [&] {
        return pg()
            .scalar(elsewhere, QStringLiteral("SELECT count(*) FROM k6.run_summary"))
            .toLongLong();
    };
    const QString missing = conninfo().replace(
        QStringLiteral("dbname=") + dbName(), QStringLiteral("dbname=no_such_database"));
    const struct {
        QString conninfo;
        int code;
        qint64 here, there;
    } cases[] = {
        { missing + QStringLiteral(" user=k6_line_l01"), 1, 0, 0 },
        { other + QStringLiteral(" user=k6_line_l01"), 0, 0, 2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.conninfo.toStdString());
        const SyncExit e
            = syncOnce(QStringLiteral("L01"), { QStringLiteral("--conninfo"), c.conninfo });
        EXPECT_EQ(e.code, c.code) << e.errors.toStdString();
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM k6.run_summary")), c.here);
        EXPECT_EQ(rowsThere(), c.there);
    }
    // Without plant.conf there is no line to send as: not a silent success.
    QFile::remove(QDir(l.root()).filePath(QStringLiteral("Setting/plant.conf")));
    const SyncExit e = syncOnce(QStringLiteral("L01"), { QStringLiteral("--conninfo"), other });
    EXPECT_EQ(e.code, 2);
    EXPECT_TRUE(e.errors.contains(QStringLiteral("names the line"))) << e.errors.toStdString();
    // The owner's work with a database that is not there fails too.
    EXPECT_EQ(
        runSync({ QStringLiteral("--init-db"), QStringLiteral("--conninfo"), missing }).code, 1);
    EXPECT_EQ(runSync({ QStringLiteral("--add-line"), QStringLiteral("L03"),
                          QStringLiteral("--conninfo"), missing })
                  .code,
        1);
}

} // namespace
} // namespace k6::test
