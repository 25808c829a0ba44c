// The plant schema as every viewer sees it: made and upgraded by k6_sync --init-db, the views'
// columns in their published order, and a reader role that sees the interface and nothing else.
#include "common/pg/pg_connection.h"
#include "private_postgres.h"
#include "sync/plant_schema.h"

#include <QCryptographicHash>
#include <QProcess>

namespace k6::sync {
namespace {

using test::PostgresTest;

// Runs the k6_sync program as a child process against the fixture's own PostgreSQL database and
// then looks at the result through SQL. The tests call initDb() to bring the schema up to date and
// read the catalogue, the views or a role's rights afterwards. The upgrade tests first build an
// older schema by hand: they run the schemaSteps() scripts up to a chosen version, record those
// versions in k6_store.schema_version and insert rows, and then start initDb(). That order
// matters, because the recorded versions tell the program where to go on.
QString program()
{
    // The tests start the built program rather than calling its code, so K6_BIN_DIR has to name
    // the build's output folder. Unset, it reads as an empty string and the path becomes /k6_sync.
    return qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/k6_sync");
}

// Adds two helpers to the database fixture: one changes the schema through the program, the other
// reads a view's columns from the catalogue.
class PlantSchemaTest : public PostgresTest {
protected:
    // Gives back the exit code, with 0 for success, and leaves the judgement to the caller. The
    // caller can print the collected output when the code is wrong.
    int initDb(QString* out = nullptr)
    {
        QProcess p;
        // The data root does not exist on purpose: making the schema has to work on a machine that
        // holds no line's files.
        p.start(program(),
            { QStringLiteral("--init-db"), QStringLiteral("--conninfo"), conninfo(),
                QStringLiteral("--data-root"), QStringLiteral("/nonexistent") });
        // EXPECT is used because ASSERT returns without a value, which a function returning int
        // does not allow. A program that could not be started fails here too.
        EXPECT_TRUE(p.waitForFinished(60000));
        // Read after the process has ended, so nothing is cut off. Standard output comes first and
        // the errors follow, not in the order they were written.
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitCode();
    }
    QStringList columns(const QString& view)
    {
        // The attribute number gives the order in which SELECT * delivers the columns. Numbers of
        // 0 and below are system columns, and dropped columns keep their catalogue row, so both
        // are filtered out. The cast to regclass makes a misspelt view name an SQL error instead
        // of an empty list.
        QStringList names;
        for (const auto& row :
            rows(QStringLiteral(
                     "SELECT attname FROM pg_attribute WHERE attrelid = $1::regclass AND attnum > 0"
                     " AND NOT attisdropped ORDER BY attnum"),
                { view }))
            names << QString::fromUtf8(row[0]);
        return names;
    }
};

TEST_F(PlantSchemaTest, InitDbMakesTheSchemaOnceAndUpgradesNothingTwice)
{
    QString out;
    ASSERT_EQ(initDb(&out), 0) << out.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT max(version) FROM k6_store.schema_version")),
        QByteArray::number(latestSchemaVersion()));
    // The second run meets a database that is already up to date and must still end with 0.
    ASSERT_EQ(initDb(&out), 0) << out.toStdString();
    // One record per step after two runs. A step recorded again would raise this count while
    // max(version) above stayed the same.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM k6_store.schema_version")),
        QByteArray::number(qsizetype(schemaSteps().size())));
}

// Branches merged in another order can give a database a later step before an earlier one;
// its version is then that of the last step before the gap, so --init-db is asked for and
// the missing step gets applied instead of being skipped for good.
TEST_F(PlantSchemaTest, AStepMissingBelowTheNewestCountsAsNotYetApplied)
{
    ASSERT_EQ(initDb(), 0);
    const std::vector<SchemaStep>& steps = schemaSteps();
    // The gap needs a neighbour on both sides: steps[0] below it, and steps[2] or later above it.
    ASSERT_GE(steps.size(), 3u);
    // Just the record goes; the tables that step made stay. The test is about how the version is
    // worked out, so --init-db is not run again afterwards.
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM k6_store.schema_version WHERE version = %1")
                         .arg(steps[1].version)));
    PgConnection db;
    ASSERT_TRUE(db.open(conninfo()));
    QString error;
    // The records are now those of steps[0], steps[2] and later. max(version) would still name the
    // newest step, while schemaVersion() has to stop before the gap and answer with steps[0].
    EXPECT_EQ(schemaVersion(db, &error), steps[0].version);
    ASSERT_TRUE(exec(QStringLiteral("DELETE FROM k6_store.schema_version")));
    // With the table there but empty, the version is 0, below the first step.
    EXPECT_EQ(schemaVersion(db, &error), 0);
}

TEST_F(PlantSchemaTest, ViewsKeepTheirPublishedColumnsFirst)
{
    ASSERT_EQ(initDb(), 0);
    // Viewers may read these columns by position, so the order is part of the promise. A new
    // column belongs after the listed ones, which is also the one place where CREATE OR REPLACE
    // VIEW accepts it.
    const struct {
        const char* view;
        QStringList leading;
    } cases[] = {
        { "k6.run_summary",
            { "line", "task_file", "customer", "order_no", "product", "operator", "copies",
                "started_at", "ended_at", "sheets", "ng", "run_id" } },
        { "k6.run_station", { "line", "task_file", "station", "sheets", "ng", "run_id" } },
        { "k6.picture_index",
            { "line", "file_name", "station", "taken_at", "seq", "kind", "run_task_file", "bytes",
                "picture_id" } },
        { "k6.oplog", { "line", "at", "station", "text" } },
        { "k6.picture_data", { "picture_id", "line", "file_name", "taken_at", "jpeg" } },
        { "k6.lines", { "line", "last_contact" } },
    };
    for (const auto& c : cases) {
        const QStringList got = columns(QString::fromLatin1(c.view));
        // Only the leading part is compared, so columns added at the end pass. For k6.lines the
        // first two names count and rows_received_at behind them does not matter. A view with too
        // few columns gives a shorter list and fails.
        EXPECT_EQ(got.mid(0, c.leading.size()), c.leading) << c.view;
    }
}

TEST_F(PlantSchemaTest, ReaderSeesTheInterfaceAndNothingElse)
{
    ASSERT_EQ(initDb(), 0);
    // Roles belong to the whole server and not to one database, so the database's name is built
    // into the role's name to keep tests apart. The role gets its rights through membership in
    // k6_reader alone, as a real viewer's would.
    ASSERT_TRUE(
        exec(QStringLiteral("CREATE ROLE viewer_%1 LOGIN IN ROLE k6_reader").arg(dbName())));
    // libpq takes the last setting when a keyword is repeated, so the appended user wins over one
    // that conninfo() may already name.
    const QString reader = conninfo() + QStringLiteral(" user=viewer_%1").arg(dbName());
    PgConnection db;
    ASSERT_TRUE(db.open(reader)) << db.error().toStdString();
    // The database holds no runs or pictures, and the id 1 need not exist: PostgreSQL checks the
    // rights even when no row comes back. runs_of_period is called with two and with five
    // arguments, so both forms stay usable.
    const char* allowed[] = {
        "SELECT count(*) FROM k6.run_summary",
        "SELECT count(*) FROM k6.run_station",
        "SELECT count(*) FROM k6.picture_index",
        "SELECT jpeg FROM k6.picture_data WHERE picture_id = 1",
        "SELECT count(*) FROM k6.oplog",
        "SELECT count(*) FROM k6.lines",
        "SELECT count(*) FROM k6.runs_of_period('2026-01-01', '2026-12-31')",
        "SELECT count(*) FROM k6.runs_of_period('2026-01-01', '2026-12-31', 'L01', 'c', 'o')",
        "SELECT count(*) FROM k6.run_stations(1)",
        "SELECT count(*) FROM k6.run_ng_pictures(1)",
        "SELECT count(*) FROM k6.ng_rate_per_day('2026-01-01', '2026-12-31')",
        "SELECT count(*) FROM k6.runs_of_order('A-1')",
    };
    for (const char* sql : allowed)
        EXPECT_TRUE(db.exec(sql).ok()) << sql << ": " << db.error().toStdString();
    // One attempt of each sort: reading a table behind the views, writing to one, deleting through
    // a view, calling a function of the store, and creating a table in the interface schema.
    const char* refused[] = {
        "SELECT count(*) FROM k6_store.run",
        "SELECT count(*) FROM k6_store.picture",
        "INSERT INTO k6_store.line (name) VALUES ('x')",
        "DELETE FROM k6.lines",
        "SELECT k6_store.ensure_picture_month('2026-01-01')",
        "CREATE TABLE k6.mine (x int)",
    };
    for (const char* sql : refused) {
        EXPECT_FALSE(db.exec(sql).ok()) << sql;
        // 42501 is PostgreSQL's code for insufficient privilege. Without this check a renamed
        // table or a typing error in the statement would also count as a refusal.
        EXPECT_EQ(db.sqlState(), QByteArray("42501")) << sql << ": " << db.error().toStdString();
    }
}

// A database holding rows of the schema before sizes and hashes were kept: the upgrade keeps
// every row, gives each run its first version and each picture the hash of its bytes.
TEST_F(PlantSchemaTest, UpgradeKeepsEveryRowAndHashesThePicturesItHolds)
{
    PgConnection db;
    ASSERT_TRUE(db.open(conninfo())) << db.error().toStdString();
    // The table of versions is made apart from the steps, so it has to exist before the first of
    // them is recorded.
    ASSERT_TRUE(db.execScript("CREATE SCHEMA k6_store; CREATE TABLE k6_store.schema_version ("
                              " version integer PRIMARY KEY, applied_at timestamptz NOT NULL"
                              " DEFAULT now())"))
        << db.error().toStdString();
    for (const SchemaStep& step : schemaSteps()) {
        // Steps 1 to 3 make the old schema. Stopping at the first higher number relies on
        // schemaSteps() being sorted by version.
        if (step.version > 3)
            break;
        ASSERT_TRUE(db.execScript(step.sql)) << step.version << ": " << db.error().toStdString();
        // Without these records initDb() would take the database for a new one and start again at
        // step 1, on top of tables that already exist.
        ASSERT_TRUE(db.exec("INSERT INTO k6_store.schema_version (version) VALUES ($1)",
                          { PgParam::number(step.version) })
                        .ok());
    }
    // The order follows the references: the line, its run, the run's station, then the month's
    // table, without which the picture would have nowhere to go. The picture's time, 09:01, lies
    // inside the run from 09:00 to 09:30, and its bytes value 3 is the length of ff d8 ff.
    ASSERT_TRUE(db.execScript(
        "INSERT INTO k6_store.line (name, last_contact) VALUES ('L01', '2026-01-10 10:00+00');"
        "INSERT INTO k6_store.run (line_id, task_file, customer, order_no, product, operator,"
        " copies_text, copies, started_at, ended_at, running_seconds, sheets, ng)"
        " SELECT line_id, 'a.txt', 'c', 'o', 'p', 'op', '1', 1, '2026-01-10 09:00',"
        " '2026-01-10 09:30', 1800, 10, 1 FROM k6_store.line;"
        "INSERT INTO k6_store.run_station (run_id, position, station, sheets, ng)"
        " SELECT run_id, 1, 1, 10, 1 FROM k6_store.run;"
        "SELECT k6_store.ensure_picture_month('2026-01-01');"
        "INSERT INTO k6_store.picture (line_id, file_name, kind, station, result_code, taken_at,"
        " seq, bytes, jpeg) SELECT line_id, 'error_01_1_2026_0110_090100_000.jpg', 'ng', 1, 1,"
        " '2026-01-10 09:01', 0, 3, '\\xffd8ff'::bytea FROM k6_store.line"))
        << db.error().toStdString();
    QString out;
    ASSERT_EQ(initDb(&out), 0) << out.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT max(version) FROM k6_store.schema_version")),
        QByteArray::number(latestSchemaVersion()));
    // The upgraded run counts as version 1 and as unchanged ("f" is how PostgreSQL writes false),
    // with its 10 sheets as before.
    EXPECT_EQ(rows(QStringLiteral("SELECT task_file, version, changed, sheets FROM"
                                  " k6.run_summary")),
        (std::vector<std::vector<QByteArray>> { { "a.txt", "1", "f", "10" } }));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM k6.run_station")), QByteArray("1"));
    // The upgrade has to work out the hash from the stored bytes; Qt hashes the same three bytes
    // here as an independent check.
    EXPECT_EQ(scalar(QStringLiteral("SELECT encode(sha256, 'hex') FROM k6_store.picture")),
        QCryptographicHash::hash(QByteArray("\xff\xd8\xff"), QCryptographicHash::Sha256).toHex());
    // The inserted picture names no run, so a.txt can only come from matching the line and the
    // time.
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT run_task_file FROM k6.picture_index")), QByteArray("a.txt"));
    // The old row knew just last_contact. No line has sent anything since, so the newer column
    // must start with the same moment.
    EXPECT_EQ(scalar(QStringLiteral("SELECT rows_received_at = last_contact FROM k6.lines")),
        QByteArray("t"));
}

// A database holding pictures in one table per month for all lines, upgraded to tables per line
// and month: every row of every view stays as it was; the month with pictures keeps its one
// table (and takes more pictures through row-level security), an empty month and every new one
// become a table per line, each its line's role's, and a line added later gets its own.
TEST_F(PlantSchemaTest, UpgradeToTablesPerLineKeepsEveryViewRow)
{
    PgConnection db;
    ASSERT_TRUE(db.open(conninfo())) << db.error().toStdString();
    ASSERT_TRUE(db.execScript("CREATE SCHEMA k6_store; CREATE TABLE k6_store.schema_version ("
                              " version integer PRIMARY KEY, applied_at timestamptz NOT NULL"
                              " DEFAULT now())"))
        << db.error().toStdString();
    for (const SchemaStep& step : schemaSteps()) {
        // Step 8 is the first one left to initDb(), so the pictures below go into the older
        // layout.
        if (step.version >= 8)
            break;
        ASSERT_TRUE(db.execScript(step.sql)) << step.version << ": " << db.error().toStdString();
        ASSERT_TRUE(db.exec("INSERT INTO k6_store.schema_version (version) VALUES ($1)",
                          { PgParam::number(step.version) })
                        .ok());
    }
    // Each insert selects from k6_store.line and so makes its rows once per line. The pictures are
    // 1.001 s apart to keep name, time and seq in step: s = 2 gives 090102_002 in the name,
    // 09:01:02.002 as the time and 2 as seq. January gets five pictures per line; February is made
    // but stays empty, the other case the upgrade has to tell apart.
    ASSERT_TRUE(db.execScript(
        "SELECT k6_store.add_line('L01'), k6_store.add_line('L02');"
        "SELECT k6_store.ensure_picture_month('2026-01-01'),"
        " k6_store.ensure_picture_month('2026-02-01');"
        "INSERT INTO k6_store.run (line_id, task_file, customer, order_no, product, operator,"
        " copies_text, copies, started_at, ended_at, running_seconds, sheets, ng, file_bytes,"
        " sha256) SELECT line_id, 'a.txt', 'c', 'o', 'p', 'op', '1', 1, '2026-01-10 09:00',"
        " '2026-01-10 09:30', 1800, 10, 2, 100, sha256('a') FROM k6_store.line;"
        "INSERT INTO k6_store.run_station (run_id, position, station, sheets, ng)"
        " SELECT run_id, 1, 1, 10, 2 FROM k6_store.run;"
        "INSERT INTO k6_store.picture (line_id, file_name, kind, station, result_code, taken_at,"
        " seq, bytes, jpeg, sha256) SELECT line_id, format('error_01_1_2026_0110_0901%s_%s.jpg',"
        " lpad(s::text, 2, '0'), lpad(s::text, 3, '0')), 'ng', 1, 1,"
        " '2026-01-10 09:01'::timestamp + s * interval '1.001 s', s, 3, '\\xffd8ff'::bytea,"
        " sha256('\\xffd8ff') FROM k6_store.line, generate_series(0, 4) s;"
        "INSERT INTO k6_store.oplog (line_id, log_file, line_no, at, station, text)"
        " SELECT line_id, '2026/01/10.txt', 1, '2026-01-10 09:00', 1, '記録' FROM k6_store.line"))
        << db.error().toStdString();
    // Every row of every view, as text.
    const auto viewRows = [&] {
        // The view names come from the catalogue, so a view cannot be forgotten here. Sorting the
        // rows by their text makes the comparison independent of where they are stored, which the
        // upgrade may change.
        std::map<QByteArray, std::vector<std::vector<QByteArray>>> all;
        for (const auto& view : rows(QStringLiteral(
                 "SELECT viewname FROM pg_views WHERE schemaname = 'k6' ORDER BY 1")))
            all[view[0]] = rows(QStringLiteral("SELECT v::text FROM k6.%1 v ORDER BY 1")
                                    .arg(QString::fromUtf8(view[0])));
        return all;
    };
    const auto before = viewRows();
    // Two lines with five pictures each. Without these two checks, empty views before and after
    // would compare as equal.
    ASSERT_EQ(before.at("picture_data").size(), 10u);
    ASSERT_EQ(before.at("picture_index").size(), 10u);

    QString out;
    ASSERT_EQ(initDb(&out), 0) << out.toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT max(version) FROM k6_store.schema_version")),
        QByteArray::number(latestSchemaVersion()));
    // Views the upgrade adds come beside them.
    auto after = viewRows();
    // Only names unknown before are dropped. A view lost in the upgrade is still missing from the
    // comparison, and a column added to an old view changes its row text, so both would fail.
    std::erase_if(after, [&](const auto& v) { return !before.contains(v.first); });
    EXPECT_EQ(after, before);
    // The runs already there are counted: five NG pictures of station 1, code 1, each.
    EXPECT_EQ(rows(QStringLiteral("SELECT r.line, c.station, c.result_code, c.pictures FROM"
                                  " k6.run_ng_counts c JOIN k6.run_summary r USING (run_id)"
                                  " ORDER BY 1")),
        (std::vector<std::vector<QByteArray>> {
            { "L01", "1", "1", "5" }, { "L02", "1", "1", "5" } }));
    // For each picture table of 2026: its kind ("r" holds rows, "p" is split further), the range
    // or list it takes, and the line roles that may insert into it directly. The filter on the
    // kind keeps out indexes, whose names may begin alike.
    const QString tables = QStringLiteral(
        "SELECT c.relname, c.relkind, coalesce(pg_get_expr(c.relpartbound, c.oid), ''),"
        " coalesce((SELECT string_agg(r.rolname, ',' ORDER BY r.rolname) FROM pg_roles r"
        "  WHERE r.rolname LIKE 'k6_line_%' AND has_table_privilege(r.oid, c.oid, 'INSERT')), '')"
        " FROM pg_class c WHERE c.relname ~ '^picture_2026' AND c.relkind IN ('r', 'p')"
        " ORDER BY 1");
    // The database hands out the line ids and the table names contain them, so the expected names
    // are built from what it chose.
    const QByteArray l1 = scalar(QStringLiteral("SELECT line_id FROM k6.lines WHERE line = 'L01'"));
    const QByteArray l2 = scalar(QStringLiteral("SELECT line_id FROM k6.lines WHERE line = 'L02'"));
    using Rows = std::vector<std::vector<QByteArray>>;
    // January holds rows and stays one table, with no line role allowed to insert into it
    // directly. February was empty and is now split by line, each part open to its own line's role
    // alone.
    const Rows afterUpgrade {
        { "picture_202601", "r",
            "FOR VALUES FROM ('2026-01-01 00:00:00') TO ('2026-02-01 00:00:00')", "" },
        { "picture_202602", "p",
            "FOR VALUES FROM ('2026-02-01 00:00:00') TO ('2026-03-01 00:00:00')", "" },
        { "picture_202602_l" + l1, "r", "FOR VALUES IN (" + l1 + ")", "k6_line_l01" },
        { "picture_202602_l" + l2, "r", "FOR VALUES IN (" + l2 + ")", "k6_line_l02" },
    };
    EXPECT_EQ(rows(tables), afterUpgrade);

    // The line's role: the month of one table names none of its own, the others do.
    PgConnection line;
    ASSERT_TRUE(line.open(conninfo() + QStringLiteral(" user=k6_line_l01")))
        << line.error().toStdString();
    // Three cases in one call: January is one table for both lines, February is already split, and
    // March does not exist yet. The line's role makes March itself, which the check on L03 further
    // down relies on.
    PgResult t = line.exec("SELECT k6_store.ensure_picture_month('2026-01-15'),"
                           " k6_store.ensure_picture_month('2026-02-15'),"
                           " k6_store.ensure_picture_month('2026-03-15')");
    ASSERT_TRUE(t.ok()) << line.error().toStdString();
    // NULL tells the caller that the line has no table of its own in this month and has to insert
    // through k6_store.picture.
    EXPECT_TRUE(t.isNull(0, 0));
    EXPECT_EQ(t.value(0, 1), "k6_store.picture_202602_l" + l1);
    EXPECT_EQ(t.value(0, 2), "k6_store.picture_202603_l" + l1);
    // More pictures into the month of one table, through the table above it.
    EXPECT_TRUE(line.exec("INSERT INTO k6_store.picture (line_id, file_name, kind, station,"
                          " result_code, taken_at, seq, bytes, jpeg) VALUES ($1,"
                          " 'error_01_1_2026_0111_090000_000.jpg', 'ng', 1, 1,"
                          " '2026-01-11 09:00', 0, 3, '\\xffd8ff')",
                        { PgParam::number(l1.toInt()) })
                    .ok())
        << line.error().toStdString();
    // The line's five pictures and the one just added. The table holds 11 rows by now; row-level
    // security hides the other line's five.
    EXPECT_EQ(line.exec("SELECT count(*) FROM k6_store.picture").number(0, 0), 6);

    // A line added now: its tables in the months of tables per line, none in the older one.
    ASSERT_FALSE(scalar(QStringLiteral("SELECT k6_store.add_line('L03')")).isEmpty());
    const QByteArray l3 = scalar(QStringLiteral("SELECT line_id FROM k6.lines WHERE line = 'L03'"));
    // The $ ends the pattern after the id, so _l3 does not also find _l30. January is absent
    // because that month is not split by line.
    EXPECT_EQ(rows(QStringLiteral("SELECT relname FROM pg_class WHERE relname ~ '_l%1$'"
                                  " AND relkind = 'r' ORDER BY 1")
                       .arg(QString::fromLatin1(l3))),
        (Rows { { "picture_202602_l" + l3 }, { "picture_202603_l" + l3 } }));
    // A table alone is not enough: the new role must be able to write to it, here in a month that
    // another line's call had made.
    EXPECT_EQ(scalar(QStringLiteral("SELECT has_table_privilege('k6_line_l03',"
                                    " 'k6_store.picture_202603_l%1', 'INSERT')")
                         .arg(QString::fromLatin1(l3))),
        QByteArray("t"));
}

} // namespace
} // namespace k6::sync
