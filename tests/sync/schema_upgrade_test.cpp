// A plant database of the schema's first version, filled as that version's k6_sync filled it,
// upgraded in place by --init-db: every row is kept and every view shows the files' values,
// row for row; the line then joins under its own role and sends nothing twice.
#include "common/core/calendar.h"
#include "common/core/operation_log_reader.h"
#include "common/core/run_pictures.h"
#include "common/core/task_paths.h"
#include "common/pg/pg_connection.h"
#include "sync/file_checks.h"
#include "sync/line_files.h"
#include "sync/plant_schema.h"
#include "sync_fixture.h"

#include <QCryptographicHash>

namespace k6::test {
namespace {

using sync::latestSchemaVersion;
using sync::SchemaStep;
using sync::schemaSteps;

// Plays the life of a plant database from its first schema version to a line that joins the
// upgraded one. The same files feed both sides: sendAsFirstVersion() stores them with the first
// version's statements, and expectedRows() computes from them what the views must show. viewRows()
// reads the views into the same form, text rows joined by "|" and sorted, so two plain lists can
// be compared. The files and the old rows have to be in place before --init-db runs. The
// comparison is made after the upgrade and again after k6_sync --once, together with the run ids.
class SchemaUpgradeTest : public PostgresTest {
protected:
    // The base class comes first because conninfo() needs its database. A failed ASSERT in SetUp()
    // keeps the test body from running, so m_line and m_db can be used there unchecked.
    void SetUp() override
    {
        PostgresTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        m_line = std::make_unique<PlantLine>(m_dir.filePath(QStringLiteral("L01")));
        ASSERT_TRUE(m_db.open(conninfo()));
    }

    // Two runs of January (the second with a second tail and ending in February), their NG
    // pictures, a registration picture outside a run, log entries of two days.
    void fillFiles()
    {
        PlantLine& l = *m_line;
        RunSpec a;
        a.start = at(2026, 1, 10, 9, 0, 0);
        a.end = at(2026, 1, 10, 9, 30, 0);
        a.stations = { { 1, 10, 2 }, { 2, 12, 1 } };
        l.writeRun(a);
        l.writePicture(1, PictureKind::Ng, 1, at(2026, 1, 10, 9, 1, 0, 1), a.start, 1);
        l.writePicture(2, PictureKind::Ng, 3, at(2026, 1, 10, 9, 2, 0, 2), a.start, 2);
        // The second run differs where an upgrade could go wrong: no customer, a copies text of
        // its own, and an end past midnight in another month.
        RunSpec b;
        b.customer = QString();
        b.order = QStringLiteral("B-1");
        b.copies = QStringLiteral("700");
        b.firstRun = true;
        b.start = at(2026, 1, 31, 23, 0, 0);
        b.end = at(2026, 2, 1, 1, 0, 0);
        b.stations = { { 5, 30, 0 } };
        l.writeRun(b);
        // The second run ended on 1 February at 01:00, so this picture of 2 February at 08:00 lies
        // in no run and its run name must come out empty. It also makes a second month of pictures
        // necessary.
        l.writePicture(5, PictureKind::Registration, -8, at(2026, 2, 2, 8, 0, 0), QDateTime(), 3);
        l.log(at(2026, 1, 10, 9, 0, 0), 1, QStringLiteral("検査開始"));
        l.log(at(2026, 1, 10, 9, 30, 0), 0, QStringLiteral("検査終了"));
        l.log(at(2026, 2, 1, 0, 0, 0), 5, QStringLiteral("アラームリセット"));
    }

    // The schema as its first step alone made it.
    void makeFirstVersion()
    {
        const SchemaStep& first = schemaSteps().front();
        // The statement below records the number 1 as a literal, so the first step has to be
        // exactly that version.
        ASSERT_EQ(first.version, 1);
        // The table of versions, the step's script and its record go into one transaction: the
        // database is either at version 1 or untouched.
        ASSERT_TRUE(m_db.execScript(
            QByteArray("BEGIN; CREATE SCHEMA IF NOT EXISTS k6_store;"
                       " CREATE TABLE k6_store.schema_version (version integer PRIMARY KEY,"
                       " applied_at timestamptz NOT NULL DEFAULT now());")
            + first.sql + "; INSERT INTO k6_store.schema_version VALUES (1); COMMIT"))
            << m_db.error().toStdString();
    }

    // The rows the first version's k6_sync sent for these files: the line by its name, each
    // finished run with its stations, each picture with its bytes, each log entry.
    void sendAsFirstVersion()
    {
        // The line is inserted by name without add_line(), so it has no role yet; the test gives
        // it one after the upgrade. The returned id goes into the rows that follow.
        const PgResult line = m_db.exec("INSERT INTO k6_store.line (name, last_contact)"
                                        " VALUES ('L01', now()) RETURNING line_id");
        ASSERT_TRUE(line.ok()) << m_db.error().toStdString();
        const PgParam id = PgParam::number(line.number(0, 0));
        for (const QString& path : allTaskFiles(m_line->taskFolder())) {
            const TaskRecord t = readTaskFile(path);
            const QDateTime s = *sync::taskMoment(t.start), e = *sync::taskMoment(t.end);
            // The columns are those of the first version: no file size, no hash and no file text.
            // The upgrade and the later --once have to manage without them.
            const PgResult run = m_db.exec(
                "INSERT INTO k6_store.run (line_id, task_file, customer, order_no, product,"
                " operator, copies_text, copies, work_date, started_at, ended_at, running_seconds,"
                " sheets, ng) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14)"
                " RETURNING run_id",
                { id, PgParam::text(QFileInfo(path).fileName()), PgParam::text(t.head[0]),
                    PgParam::text(t.head[1]), PgParam::text(t.head[2]), PgParam::text(t.head[3]),
                    PgParam::text(t.head[4]), PgParam::number(sync::copiesNumber(t.head[4])),
                    PgParam::text(sync::workDate(t)->toString(Qt::ISODate)),
                    PgParam::text(s.toString(Qt::ISODate)), PgParam::text(e.toString(Qt::ISODate)),
                    PgParam::number(
                        runningSeconds(t.start.date(), t.start.time(), t.end.date(), t.end.time())),
                    PgParam::number(t.inspectedTotal()), PgParam::number(t.ngTotal()) });
            ASSERT_TRUE(run.ok()) << m_db.error().toStdString();
            // Positions count from 1 in the order of the file and are not station numbers: station
            // 5 of the second run gets position 1.
            for (size_t k = 0; k < t.stations.size(); ++k)
                ASSERT_TRUE(
                    m_db.exec("INSERT INTO k6_store.run_station VALUES ($1, $2, $3, $4, $5)",
                            { PgParam::number(run.number(0, 0)), PgParam::number(qint64(k) + 1),
                                PgParam::number(t.stations[k].station),
                                PgParam::number(t.stations[k].inspected),
                                PgParam::number(t.stations[k].ng) })
                        .ok())
                    << m_db.error().toStdString();
        }
        // The pictures are read back from the folders and not from a list in the test, so the
        // database gets exactly the names and bytes that expectedRows() will find.
        for (const QString& folder : allPictureFolders(m_line->imageRoot())) {
            for (const QString& name : QDir(folder).entryList(QDir::Files)) {
                const auto p = splitPictureName(name);
                ASSERT_TRUE(p);
                const QDateTime t = *sync::pictureMoment(*p);
                const QByteArray jpeg = readAll(QDir(folder).filePath(name));
                // The month's table has to exist before the insert. The two January pictures ask
                // for the same month twice, which the function must accept.
                ASSERT_TRUE(m_db.exec("SELECT k6_store.ensure_picture_month($1::date)",
                                    { PgParam::text(t.date().toString(Qt::ISODate)) })
                                .ok());
                // seq is the millisecond for an NG picture and 0 for a registration picture;
                // expectedRows() applies the same rule. The time is sent with its milliseconds, as
                // the view shows them.
                ASSERT_TRUE(m_db.exec("INSERT INTO k6_store.picture (line_id, file_name, kind,"
                                      " station, result_code, taken_at, seq, bytes, jpeg) VALUES"
                                      " ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
                                    { id, PgParam::text(name),
                                        PgParam::text(p->registration ? QByteArray("registration")
                                                                      : QByteArray("ng")),
                                        PgParam::number(p->station), PgParam::number(p->resultCode),
                                        PgParam::text(
                                            t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))),
                                        PgParam::number(p->registration ? 0 : p->millisecond),
                                        PgParam::number(jpeg.size()), PgParam::binary(jpeg) })
                                .ok())
                    << m_db.error().toStdString();
            }
        }
        for (const OperationLogFile& f : logFiles()) {
            // The callback returns bool, so ASSERT, which returns nothing, cannot be used inside
            // it. A failed insert is reported and the reading goes on.
            oplog::readFile(f, [&](OperationEntry& e) {
                EXPECT_TRUE(
                    m_db.exec("INSERT INTO k6_store.oplog VALUES ($1, $2, $3, $4, $5, $6)",
                            { id, PgParam::text(QDir(m_line->master()).relativeFilePath(f.path)),
                                PgParam::number(e.line),
                                PgParam::text(entryMoment(e).toString(Qt::ISODate)),
                                PgParam::number(e.station), PgParam::text(e.text) })
                        .ok())
                    << m_db.error().toStdString();
                return true;
            });
        }
    }

    QList<OperationLogFile> logFiles() const
    {
        // The period is wide enough to take in every log the test writes, so callers need not know
        // its dates.
        return oplog::filesOfPeriod(m_line->master(), 19700101, 20691231);
    }
    static QDateTime entryMoment(const OperationEntry& e)
    {
        // Takes the decimal digits apart: 20260110 gives 2026, 1 and 10, and the time 93000 gives
        // 9, 30 and 0. Leading zeros of the hour are simply absent from the number.
        return QDateTime(QDate(e.date / 10000, e.date / 100 % 100, e.date % 100),
            QTime(e.time / 10000, e.time / 100 % 100, e.time % 100));
    }
    static QString stamp(const QDateTime& t, bool ms = false)
    {
        // A space stands between date and time, as in PostgreSQL's own output; Qt's ISO form would
        // put a T there and no row would match.
        return t.toString(
            ms ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }

    // What every view must show, computed from the files alone.
    QStringList expectedRows()
    {
        QStringList rows;
        struct Span {
            QString name;
            QDateTime start, end;
        };
        // The time spans of the runs are kept while their rows are written, because the pictures
        // below are matched against them.
        std::vector<Span> runs;
        for (const QString& path : allTaskFiles(m_line->taskFolder())) {
            const TaskRecord t = readTaskFile(path);
            const QString name = QFileInfo(path).fileName();
            const QDateTime s = *sync::taskMoment(t.start), e = *sync::taskMoment(t.end);
            runs.push_back({ name, s, e });
            // The fields follow the column order of the SELECT in viewRows(), and a change to one
            // needs the same change in the other. The literal end, 1 and f, is the version and the
            // changed flag: an upgraded run is its own first version.
            rows << QStringLiteral("run_summary|L01|%1|%2|%3|%4|%5|%6|%7|%8|%9|%10|%11|%12|%13|1|f")
                        .arg(name, t.head[0], t.head[1], t.head[2], t.head[3])
                        .arg(sync::copiesNumber(t.head[4]))
                        .arg(stamp(s), stamp(e))
                        .arg(t.inspectedTotal())
                        .arg(t.ngTotal())
                        .arg(runningSeconds(
                            t.start.date(), t.start.time(), t.end.date(), t.end.time()))
                        .arg(sync::workDate(t)->toString(Qt::ISODate), t.head[4]);
            // Version 1 is the current one (t), and its file is not kept (f), since the first
            // version sent no file text.
            rows << QStringLiteral("run_versions|L01|%1|1|t|f").arg(name);
            for (size_t k = 0; k < t.stations.size(); ++k)
                rows << QStringLiteral("run_station|L01|%1|%2|%3|%4|%5")
                            .arg(name)
                            .arg(t.stations[k].station)
                            .arg(t.stations[k].inspected)
                            .arg(t.stations[k].ng)
                            .arg(k + 1);
        }
        for (const QString& folder : allPictureFolders(m_line->imageRoot())) {
            for (const QString& name : QDir(folder).entryList(QDir::Files)) {
                const auto p = splitPictureName(name);
                const QDateTime t = *sync::pictureMoment(*p);
                QString run;
                QDateTime latest;
                // Runs are timed in whole seconds, so the milliseconds are cut off first. A
                // picture at 09:30:00.500 would still belong to a run that ended at 09:30:00.
                const QDateTime second = t.addMSecs(-t.time().msec());
                for (const Span& s : runs) {
                    // Both ends count as inside. When several runs cover the moment, the one that
                    // started last wins, whatever order the files are read in. The picture of
                    // 09:01:00.001 becomes 09:01:00 and falls into the run from 09:00 to 09:30.
                    if (s.start <= second && s.end >= second
                        && (!latest.isValid() || s.start > latest)) {
                        run = s.name;
                        latest = s.start;
                    }
                }
                const QByteArray jpeg = readAll(QDir(folder).filePath(name));
                // For the registration picture run is still empty here, which matches the empty
                // text that viewRows() puts in place of NULL.
                rows << QStringLiteral("picture_index|L01|%1|%2|%3|%4|%5|%6|%7|%8")
                            .arg(name)
                            .arg(p->station)
                            .arg(stamp(t, true))
                            .arg(p->registration ? 0 : p->millisecond)
                            .arg(p->registration ? QStringLiteral("registration")
                                                 : QStringLiteral("ng"),
                                run)
                            .arg(jpeg.size())
                            .arg(p->resultCode);
                // The hash stands for the bytes: binary data cannot go into a text row, and one
                // changed byte would still show.
                rows << QStringLiteral("picture_data|L01|%1|%2|%3")
                            .arg(name, stamp(t, true),
                                QString::fromLatin1(
                                    QCryptographicHash::hash(jpeg, QCryptographicHash::Sha256)
                                        .toHex()));
            }
        }
        for (const OperationLogFile& f : logFiles()) {
            oplog::readFile(f, [&](OperationEntry& e) {
                rows << QStringLiteral("oplog|L01|%1|%2|%3|%4|%5")
                            .arg(stamp(entryMoment(e)))
                            .arg(e.station)
                            .arg(e.text, QDir(m_line->master()).relativeFilePath(f.path))
                            .arg(e.line);
                return true;
            });
        }
        // The name alone, because last_contact was set with now() and later changes when the line
        // connects.
        rows << QStringLiteral("lines|L01");
        // The files are found folder by folder and the views promise no order, so both sides are
        // sorted by the same rule before they are compared.
        rows.sort();
        return rows;
    }

    // Every view's rows, in the same form.
    QStringList viewRows()
    {
        QStringList out;
        // Puts the view's name in front of the values, so rows of different views cannot be
        // mistaken for one another in the common list.
        const auto take = [&](const QString& view, const QString& sql) {
            for (const auto& row : rows(sql)) {
                QStringList fields { view };
                for (const QByteArray& v : row)
                    fields << QString::fromUtf8(v);
                out << fields.join(u'|');
            }
        };
        take(QStringLiteral("run_summary"),
            QStringLiteral("SELECT line, task_file, customer, order_no, product, operator, copies,"
                           " started_at, ended_at, sheets, ng, running_seconds, work_date,"
                           " copies_text, version, changed FROM k6.run_summary"));
        take(QStringLiteral("run_versions"),
            QStringLiteral(
                "SELECT line, task_file, version, current, file_kept FROM k6.run_versions"));
        take(QStringLiteral("run_station"),
            QStringLiteral(
                "SELECT line, task_file, station, sheets, ng, position FROM k6.run_station"));
        // to_char always writes three digits of milliseconds. PostgreSQL's plain text drops
        // trailing zeros, so 08:00:00.000 would appear as 08:00:00 and differ from stamp().
        take(QStringLiteral("picture_index"),
            QStringLiteral("SELECT line, file_name, station, to_char(taken_at,"
                           " 'YYYY-MM-DD HH24:MI:SS.MS'), seq, kind, coalesce(run_task_file, ''),"
                           " bytes, result_code FROM k6.picture_index"));
        // The hash is taken from the stored bytes on reading, not from a saved hash column, so it
        // proves that the picture itself survived.
        take(QStringLiteral("picture_data"),
            QStringLiteral("SELECT line, file_name, to_char(taken_at, 'YYYY-MM-DD HH24:MI:SS.MS'),"
                           " encode(sha256(jpeg), 'hex') FROM k6.picture_data"));
        take(QStringLiteral("oplog"),
            QStringLiteral("SELECT line, at, station, text, log_file, line_no FROM k6.oplog"));
        take(QStringLiteral("lines"), QStringLiteral("SELECT line FROM k6.lines"));
        out.sort();
        return out;
    }

    // Members are destroyed in reverse order: the connection closes first, then the line's object
    // goes, and the folder it works in is removed last.
    QTemporaryDir m_dir;
    std::unique_ptr<PlantLine> m_line;
    PgConnection m_db;
};

TEST_F(SchemaUpgradeTest, AFilledFirstVersionIsUpgradedInPlaceAndItsLineSendsNothingTwice)
{
    fillFiles();
    makeFirstVersion();
    sendAsFirstVersion();
    // The ids are remembered as one sorted text. They show whether the upgrade kept the rows or
    // replaced them by new ones with equal contents.
    const QByteArray runsBefore = scalar(
        QStringLiteral("SELECT string_agg(run_id::text, ',' ORDER BY run_id) FROM k6_store.run"));

    QProcess p;
    // No data root is given: the upgrade has to work from what the database holds, without the
    // line's files.
    p.start(
        syncProgram(), { QStringLiteral("--init-db"), QStringLiteral("--conninfo"), conninfo() });
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The whole output is compared, so the program must have recognised version 1 and must print
    // nothing else.
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
        QStringLiteral("k6_sync: schema version %1 (was 1)").arg(latestSchemaVersion()));
    // One transaction per step, each recorded.
    QStringList versions;
    // The list is built from schemaSteps() itself, so a step added later needs no change here. A
    // step skipped or left unrecorded would leave a gap in the database's list.
    for (const SchemaStep& step : schemaSteps())
        versions << QString::number(step.version);
    EXPECT_EQ(QString::fromUtf8(
                  scalar(QStringLiteral("SELECT string_agg(version::text, ','"
                                        " ORDER BY version) FROM k6_store.schema_version"))),
        versions.join(u','));

    const QStringList expected = expectedRows();
    // Two runs with a summary and a version row each, three stations, three pictures with an index
    // and a data row each, three log entries and one line: 4 + 3 + 6 + 3 + 1 = 17. This catches
    // files that were not written or not found, which could otherwise leave both sides equally
    // short.
    ASSERT_EQ(expected.size(), 2 * 2 + 3 + 2 * 3 + 3 + 1);
    EXPECT_EQ(viewRows(), expected);
    // Equal rows are not enough: other tables refer to a run by its id, so the ids have to stay
    // the same.
    EXPECT_EQ(scalar(QStringLiteral(
                  "SELECT string_agg(run_id::text, ',' ORDER BY run_id) FROM k6_store.run")),
        runsBefore);

    // The line joins as the README says: its role, its plant.conf. What the first version
    // sent is known by its end and counts and its pictures' bytes: nothing arrives twice.
    const QString role
        = QString::fromUtf8(scalar(QStringLiteral("SELECT k6_store.add_line('L01')")));
    // The line already exists by name, so add_line() must find it and give it a role. A second L01
    // would show up as another lines row in the comparison below.
    ASSERT_EQ(role, QStringLiteral("k6_line_l01"));
    // Comes after add_line(), since the role has to exist first, and before --once, which connects
    // as that role.
    ASSERT_TRUE(pg().givePasswords()) << pg().lastError().toStdString();
    ASSERT_TRUE(m_line->writePlantConf(
        QStringLiteral("L01"), conninfo() + QStringLiteral(" user=") + role));
    QProcess once;
    // The command line names no database; the program has to find it through the plant.conf
    // written just before.
    once.start(
        syncProgram(), { QStringLiteral("--once"), QStringLiteral("--data-root"), m_line->root() });
    ASSERT_TRUE(once.waitForFinished(60000));
    ASSERT_EQ(once.exitCode(), 0) << once.readAllStandardError().toStdString();
    // Still the list computed before the upgrade. A run sent again would show as a new row, a
    // higher version or a set changed flag, and a picture or log entry sent twice as an extra row.
    EXPECT_EQ(viewRows(), expected);
    EXPECT_EQ(scalar(QStringLiteral(
                  "SELECT string_agg(run_id::text, ',' ORDER BY run_id) FROM k6_store.run")),
        runsBefore);
}

} // namespace
} // namespace k6::test
