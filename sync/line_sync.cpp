#include "sync/line_sync.h"

#include "common/core/calendar.h"
#include "common/core/operation_log_reader.h"
#include "common/core/regular_file.h"
#include "common/core/run_pictures.h"
#include "common/core/task_paths.h"
#include "common/core/task_record.h"
#include "sync/file_checks.h"
#include "sync/line_files.h"
#include "sync/picture_read_ahead.h"
#include "sync/sync_progress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

namespace k6::sync {

namespace {

// The database cannot hold U+0000 in a text.
QString clean(QString s)
{
    s.replace(QChar(0), QChar(0xFFFD));
    return s;
}

QByteArray stamp(const QDateTime& t)
{
    // The text carries no time zone. The lookup of known pictures and their insert both use this
    // form, so the same moment matches down to the millisecond.
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
}

bool sameMonth(const QDateTime& a, const QDateTime& b)
{
    return a.date().year() == b.date().year() && a.date().month() == b.date().month();
}

QString unreadable(const QString& path)
{
    return QStringLiteral("%1 cannot be read; trying again later").arg(path);
}

// What a run sent before hashes were kept is known by: its end, its sheets and its NG, as the
// database holds them.
QString legacyRunKey(const TaskRecord& t)
{
    const auto end = taskMoment(t.end);
    if (!end)
        return {};
    return QStringLiteral("%1/%2/%3")
        .arg(end->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
        .arg(t.inspectedTotal())
        .arg(t.ngTotal());
}

// A bigint column that may be null.
qint64 numberOrNone(const PgResult& r, int row, int col)
{
    return r.isNull(row, col) ? -1 : r.number(row, col);
}

// A refusal of the rows themselves (a value or a constraint the table does not take), as
// against a database that is away or failing as a whole.
bool refusedRows(const PgConnection& db)
{
    const QByteArray state = db.sqlState();
    return !db.isBroken() && (state.startsWith("22") || state.startsWith("23"));
}

// Where COPY sends rows that should be new: straight into the table, or, when the table
// already holds some of them (a pass cut off after its commit, another sender first) or the
// sender's role is bound to its own rows by row-level security, through a temporary staging
// table and one INSERT ... ON CONFLICT DO NOTHING. Either way all of the rows or none, and
// never one twice.
struct CopyTarget {
    const char* copy;
    const char* staging;
    const char* stagingCopy;
    const char* insert;
};

#define K6_PICTURE_COLUMNS                                                                         \
    "line_id, file_name, kind, station, result_code, taken_at, seq, bytes, jpeg, sha256,"          \
    " file_changed_ns"
const CopyTarget kPictureTarget {
    "COPY k6_store.picture (" K6_PICTURE_COLUMNS ") FROM STDIN WITH (FORMAT binary)",
    "CREATE TEMP TABLE IF NOT EXISTS pg_temp.k6_picture_in (line_id integer, file_name text,"
    " kind text, station integer, result_code integer, taken_at timestamp(3), seq integer,"
    " bytes integer, jpeg bytea, sha256 bytea, file_changed_ns bigint) ON COMMIT DELETE ROWS;"
    // JPEG data does not compress: staged as it is, it is not tried.
    " ALTER TABLE pg_temp.k6_picture_in ALTER COLUMN jpeg SET STORAGE EXTERNAL",
    "COPY pg_temp.k6_picture_in (" K6_PICTURE_COLUMNS ") FROM STDIN WITH (FORMAT binary)",
    "INSERT INTO k6_store.picture (" K6_PICTURE_COLUMNS ") SELECT " K6_PICTURE_COLUMNS
    " FROM pg_temp.k6_picture_in ON CONFLICT (line_id, file_name, taken_at) DO NOTHING",
};

// COPY into the line's own table of a month (its name as the database gave it).
QByteArray lineTableCopy(const QByteArray& table)
{
    return "COPY " + table + " (" K6_PICTURE_COLUMNS ") FROM STDIN WITH (FORMAT binary)";
}
#undef K6_PICTURE_COLUMNS

#define K6_LOG_COLUMNS "line_id, log_file, line_no, at, station, text"
const CopyTarget kLogTarget {
    "COPY k6_store.oplog (" K6_LOG_COLUMNS ") FROM STDIN WITH (FORMAT binary)",
    "CREATE TEMP TABLE IF NOT EXISTS pg_temp.k6_oplog_in (line_id integer, log_file text,"
    " line_no integer, at timestamp, station integer, text text) ON COMMIT DELETE ROWS",
    "COPY pg_temp.k6_oplog_in (" K6_LOG_COLUMNS ") FROM STDIN WITH (FORMAT binary)",
    "INSERT INTO k6_store.oplog (" K6_LOG_COLUMNS ") SELECT " K6_LOG_COLUMNS
    " FROM pg_temp.k6_oplog_in ON CONFLICT (line_id, log_file, line_no) DO NOTHING",
};
#undef K6_LOG_COLUMNS

// Through the staging table. async: the INSERT and the COMMIT are left running; *pending says
// so.
bool stageNew(PgConnection& db, const CopyTarget& t, const QByteArray& rows, bool async = false,
    bool* pending = nullptr)
{
    if (db.begin() && db.execScript(t.staging) && db.copyIn(t.stagingCopy, rows)
        && (async ? db.sendScript(QByteArray(t.insert) + "; COMMIT")
                  : db.execScript(t.insert) && db.commit())) {
        if (pending)
            *pending = async;
        return true;
    }
    db.rollback();
    return false;
}

bool copyNew(PgConnection& db, const CopyTarget& t, const QByteArray& rows)
{
    if (db.copyIn(t.copy, rows))
        return true;
    // 0A000: a line's role sends under row-level security, which COPY FROM does not take.
    if (db.isBroken() || (db.sqlState() != "23505" && db.sqlState() != "0A000"))
        return false;
    return stageNew(db, t, rows);
}

// A line's pictures of one month: by COPY straight into the line's own table of it, in a
// transaction of its own; through the staging table where the month is one table for all
// lines (under row-level security) or the table holds some of the rows already. async: the
// rows go from a thread of the connection, or the staging INSERT and its COMMIT are left
// running; *pending says so.
bool copyPictures(
    PgConnection& db, const QByteArray& table, const QByteArray& rows, bool async, bool* pending)
{
    *pending = false;
    if (table.isEmpty())
        return stageNew(db, kPictureTarget, rows, async, pending);
    const QByteArray copy = lineTableCopy(table);
    if (async ? db.sendCopy(copy.constData(), rows) : db.copyIn(copy.constData(), rows)) {
        *pending = async;
        return true;
    }
    if (db.isBroken() || db.sqlState() != "23505")
        return false;
    return stageNew(db, kPictureTarget, rows);
}

#define K6_RUN_COLUMNS                                                                             \
    "line_id, task_file, customer, order_no, product, operator, copies_text, copies,"              \
    " work_date, started_at, ended_at, running_seconds, sheets, ng, version, file_bytes,"          \
    " sha256, file_changed_ns, file_data"
// Runs and their stations always go through staging tables: a station row needs the run_id
// that only the run's INSERT gives, and only a run new to the table gets station rows.
const char kRunStaging[]
    = "CREATE TEMP TABLE IF NOT EXISTS pg_temp.k6_run_in (line_id integer, task_file text,"
      " customer text, order_no text, product text, operator text, copies_text text,"
      " copies bigint, work_date date, started_at timestamp, ended_at timestamp,"
      " running_seconds bigint, sheets bigint, ng bigint, version integer, file_bytes bigint,"
      " sha256 bytea, file_changed_ns bigint, file_data bytea) ON COMMIT DELETE ROWS;"
      " CREATE TEMP TABLE IF NOT EXISTS pg_temp.k6_run_station_in (task_file text,"
      " version integer, position integer, station integer, sheets bigint, ng bigint)"
      " ON COMMIT DELETE ROWS;"
      " CREATE TEMP TABLE IF NOT EXISTS pg_temp.k6_run_new (run_id bigint, task_file text,"
      " version integer) ON COMMIT DELETE ROWS";
const char kRunCopy[]
    = "COPY pg_temp.k6_run_in (" K6_RUN_COLUMNS ") FROM STDIN WITH (FORMAT binary)";
const char kRunStationCopy[] = "COPY pg_temp.k6_run_station_in (task_file, version, position,"
                               " station, sheets, ng) FROM STDIN WITH (FORMAT binary)";
// The station rows in a statement of their own: row-level security lets a line add a station row
// only to a run it can already see.
const char kRunInsert[]
    = "WITH ins AS (INSERT INTO k6_store.run (" K6_RUN_COLUMNS ") SELECT " K6_RUN_COLUMNS
      " FROM pg_temp.k6_run_in ON CONFLICT (line_id, task_file, version) DO NOTHING"
      " RETURNING run_id, task_file, version)"
      " INSERT INTO pg_temp.k6_run_new (run_id, task_file, version)"
      " SELECT run_id, task_file, version FROM ins";
const char kRunStationInsert[]
    = "INSERT INTO k6_store.run_station (run_id, position, station, sheets, ng)"
      " SELECT n.run_id, s.position, s.station, s.sheets, s.ng"
      " FROM pg_temp.k6_run_station_in s JOIN pg_temp.k6_run_new n"
      " ON n.task_file = s.task_file AND n.version = s.version";
#undef K6_RUN_COLUMNS

constexpr int kKnownChunk = 5000;
constexpr int kLogRows = 1000;
constexpr int kRunsPerTransaction = 100;
// A folder unchanged for this long keeps no list of names in memory; its files are no longer
// looked at one by one in every pass.
constexpr qint64 kForgetFolderNs = 10LL * 60 * 1000 * 1000 * 1000;
// Every file of every folder is looked at again this often: a picture changed in place long
// after its folder was last written is found within this time.
constexpr qint64 kSweepNs = 60LL * 60 * 1000 * 1000 * 1000;

} // namespace

LineSync::LineSync(QString dataRoot, QString lineName, qint64 settleMs, Reporter report,
    QString identity, QString renameFrom)
    : m_dataRoot(std::move(dataRoot))
    , m_line(std::move(lineName))
    , m_settleMs(settleMs)
    , m_report(std::move(report))
    , m_identity(std::move(identity))
    , m_renameFrom(std::move(renameFrom))
{
    // Keys under the DataRoot must not depend on how its path was spelt.
    const QString canonical = QFileInfo(m_dataRoot).canonicalFilePath();
    if (!canonical.isEmpty())
        m_dataRoot = canonical;
}

bool LineSync::fail(PgConnection& db, PassResult& r)
{
    // What became of a batch in flight is for the database to say at the next pass; the folders
    // of the batches not known to be in are looked at again then, even those read to the end.
    for (const QString* folder : { &m_inFlightFolder, &m_heldFolder }) {
        auto st = m_folders.find(*folder);
        if (!folder->isEmpty() && st != m_folders.end())
            st->complete = false;
    }
    m_inFlight.clear();
    m_inFlightFolder.clear();
    m_inFlightTable.clear();
    m_held.clear();
    m_heldFolder.clear();
    m_heldRows.clear();
    // The months are asked for again (a month's tables may have been made or dropped meanwhile).
    m_monthTables.clear();
    // Pictures committed without waiting for the disk may be lost with the server: of every
    // folder looked at since the last commit that waited, the database is asked again.
    for (const QString& folder : std::as_const(m_notDurable)) {
        auto st = m_folders.find(folder);
        if (st == m_folders.end())
            continue;
        st->known.clear();
        st->loaded = false;
        st->complete = false;
    }
    m_notDurable.clear();
    r.databaseFailed = true;
    r.failure = db.error();
    r.complete = false;
    db.rollback();
    return false;
}

void LineSync::noteProgress(const PassResult& r, qint64 files, qint64 bytes)
{
    if (!m_progress)
        return;
    const qint64 rows = r.runs + r.pictures + r.logEntries;
    m_progress->add(files, rows - m_progressRows, bytes);
    m_progressRows = rows;
}

void LineSync::reportOnce(const QString& path, const QString& text)
{
    // A path stays silent until a successful read removes it from the set; a failure after that is
    // reported again.
    if (!m_reported.contains(path)) {
        m_reported.insert(path);
        m_report(text);
    }
}

bool LineSync::settled(qint64 changedNs) const
{
    // Milliseconds become nanoseconds: with 2000 ms, a file changed 1.5 s ago is not settled yet.
    // A change time that cannot be read counts as settled, leaving the decision to the read that
    // follows. A change time in the future gives a negative age and has to wait.
    return m_settleMs <= 0 || changedNs < 0 || m_nowNs - changedNs >= m_settleMs * 1000000;
}

void LineSync::noteNewest(const QDateTime& t)
{
    if (t.isValid() && (!m_newest.isValid() || t > m_newest))
        m_newest = t;
}

bool LineSync::SentFile::sameFile(const FileVersion& v) const
{
    // A picture sent before change times were kept stays the same file while its size does.
    return file.size == v.size && (file.changedNs < 0 || file.changedNs == v.changedNs);
}

void LineSync::findAreas()
{
    const QDir root(m_dataRoot);
    m_taskArea = QFileInfo(root.filePath(QStringLiteral("Task"))).canonicalFilePath();
    m_imageArea = QFileInfo(root.filePath(QStringLiteral("Image"))).canonicalFilePath();
    m_logArea = QFileInfo(root.filePath(QStringLiteral("Log/Master"))).canonicalFilePath();
    m_folderInArea.clear();
}

bool LineSync::folderInArea(const QString& folder, const QString& area)
{
    auto it = m_folderInArea.constFind(folder);
    if (it != m_folderInArea.cend())
        return *it;
    const bool inside = folderWithin(folder, area);
    m_folderInArea.insert(folder, inside);
    if (!inside)
        reportOnce(folder,
            QStringLiteral("%1 leads out of %2 through a link; nothing in it is sent")
                .arg(folder, area));
    return inside;
}

PassResult LineSync::pass(PgConnection& db)
{
    PassResult r;
    m_nowNs = fileClockNowNs();
    m_lineNow = QDateTime::currentDateTime();
    m_newest = QDateTime();
    m_progressRows = 0;
    m_sweep = m_nowNs >= m_nextSweepNs;
    if (m_sweep)
        m_nextSweepNs = m_nowNs + kSweepNs;
    findAreas();
    if (!start(db, r) || !syncRuns(db, r) || !syncPictures(db, r) || !syncLog(db, r))
        return r;
    // The line's sign of life, the newest moment among what it sent, and whether it sent rows:
    // the database then notes when it received them, by its own clock (the line's may be wrong
    // or idle).
    const bool sent = r.runs + r.pictures + r.logEntries > 0;
    // Its commit waits for the disk, and with it for every commit of the pass before it.
    const PgResult u = db.exec("SELECT k6_store.line_contact($1::timestamp, $2::boolean)",
        { m_newest.isValid() ? PgParam::text(stamp(m_newest)) : PgParam::null(),
            PgParam::text(QByteArray(sent ? "true" : "false")) });
    if (!u.ok())
        fail(db, r);
    else
        m_notDurable.clear();
    return r;
}

bool LineSync::start(PgConnection& db, PassResult& r)
{
    if (m_started)
        return true;
    // The database knows which line this login feeds and which PC feeds it.
    PgResult id = db.exec("SELECT line_id, problem FROM k6_store.line_hello($1, $2::uuid, $3)",
        { PgParam::text(clean(m_line)), PgParam::text(m_identity),
            m_renameFrom.isEmpty() ? PgParam::null() : PgParam::text(clean(m_renameFrom)) });
    if (!id.ok() || id.rows() != 1)
        return fail(db, r);
    if (id.isNull(0, 0)) {
        r.refused = true;
        r.complete = false;
        r.failure = id.text(0, 1);
        return false;
    }
    m_lineId = int(id.number(0, 0));
    const PgParam line = PgParam::number(m_lineId);
    if (!loadKnownRuns(db, r))
        return false;
    PgResult logs = db.exec("SELECT log_file, max(line_no) FROM k6_store.oplog"
                            " WHERE line_id = $1 GROUP BY log_file",
        { line });
    if (!logs.ok())
        return fail(db, r);
    m_logs.clear();
    for (int i = 0; i < logs.rows(); ++i)
        m_logs[logs.text(i, 0)].lastLine = int(logs.number(i, 1));
    m_started = true;
    return true;
}

bool LineSync::loadKnownRuns(PgConnection& db, PassResult& r)
{
    // The newest version of every run of the line, as it was sent.
    PgResult runs = db.exec("SELECT task_file, version, file_bytes, file_changed_ns,"
                            " encode(sha256, 'hex'), to_char(ended_at, 'YYYY-MM-DD HH24:MI:SS')"
                            " || '/' || sheets || '/' || ng"
                            " FROM k6_store.run r WHERE line_id = $1 AND NOT EXISTS (SELECT 1"
                            " FROM k6_store.run n WHERE n.line_id = r.line_id AND n.task_file"
                            " = r.task_file AND n.version > r.version)",
        { PgParam::number(m_lineId) });
    if (!runs.ok())
        return fail(db, r);
    m_runsKnown.clear();
    for (int i = 0; i < runs.rows(); ++i) {
        SentFile& f = m_runsKnown[runs.text(i, 0)];
        f.version = int(runs.number(i, 1));
        f.file = { numberOrNone(runs, i, 2), numberOrNone(runs, i, 3) };
        f.sha256 = QByteArray::fromHex(runs.value(i, 4));
        if (f.sha256.isEmpty())
            f.legacyKey = runs.text(i, 5);
    }
    return true;
}

struct LineSync::FinishedRun {
    QString name;
    QString path;
    TaskRecord record;
    FileVersion file;
    QByteArray sha256;
    int version = 1;
    QByteArray bytes; // the file as read, kept by the plant so that a restore is exact
};

bool LineSync::syncRuns(PgConnection& db, PassResult& r)
{
    std::vector<FinishedRun> batch;
    QSet<QString> seen;
    const QString taskFolder = QDir(m_dataRoot).filePath(QStringLiteral("Task"));
    if (m_progress)
        m_progress->step(QStringLiteral("task files"));
    for (const QString& path : allTaskFiles(taskFolder)) {
        noteProgress(r, 1, 0);
        const QString name = QFileInfo(path).fileName();
        // The same run in a month folder and in the Task folder is one run: of a run the
        // database holds, the first copy is the one watched for changes.
        if (seen.contains(name))
            continue;
        auto known = m_runsKnown.find(name);
        const bool isKnown = known != m_runsKnown.end();
        if (isKnown)
            seen.insert(name);
        std::optional<FinishedRun> run = finishedRun(path, name, isKnown ? &*known : nullptr, r);
        if (!run)
            continue;
        seen.insert(name);
        batch.push_back(std::move(*run));
        if (batch.size() >= size_t(kRunsPerTransaction) && !sendRuns(db, batch, r))
            return false;
    }
    return sendRuns(db, batch, r);
}

std::optional<LineSync::FinishedRun> LineSync::finishedRun(
    const QString& path, const QString& name, SentFile* known, PassResult& r)
{
    // Links, pipes and devices are never read.
    const std::optional<FileVersion> v = regularFileVersion(path);
    if (!v || (known && known->sameFile(*v)))
        return std::nullopt;
    for (const QHash<QString, FileVersion>* looked : { &m_unfinished, &m_refusedRuns }) {
        auto it = looked->constFind(path);
        if (it != looked->cend() && *it == *v)
            return std::nullopt; // unchanged since it was last looked at
    }
    if (!settled(v->changedNs)) {
        r.complete = false;
        return std::nullopt;
    }
    if (!folderInArea(QFileInfo(path).path(), m_taskArea))
        return std::nullopt;
    const std::optional<QByteArray> bytes = readRegularFile(path, kTaskReadLimit + 1);
    if (!bytes) {
        reportOnce(path, unreadable(path));
        r.complete = false;
        return std::nullopt;
    }
    m_reported.remove(path);
    const auto refuse = [&](const QString& why) {
        m_refusedRuns.insert(path, *v);
        m_report(QStringLiteral("%1 %2; not sent until it changes").arg(path, why));
        return std::nullopt;
    };
    // Never a part of it: what is beyond the bound would be cut off silently.
    if (bytes->size() > kTaskReadLimit)
        return refuse(QStringLiteral("is larger than a task file can be (over %1 bytes)")
                          .arg(kTaskReadLimit));
    TaskRecord record = parseTaskBytes(*bytes);
    m_refusedRuns.remove(path);
    if (!record.hasEndSection) {
        // Runs still going (or cut off) are sent once their end section is there.
        m_unfinished.insert(path, *v);
        return std::nullopt;
    }
    m_unfinished.remove(path);
    const QByteArray hash = sha256Of(*bytes);
    if (known
        && (known->sha256.isEmpty() ? known->legacyKey == legacyRunKey(record)
                                    : known->sha256 == hash)) {
        // Touched or copied back, the same bytes: nothing new to say.
        known->file = *v;
        known->sha256 = hash;
        return std::nullopt;
    }
    if (record.endSections > 1)
        reportOnce(path + QStringLiteral("#tails"),
            QStringLiteral("%1 has %2 end sections; the last one is sent")
                .arg(path)
                .arg(record.endSections));
    keepLastTail(record);
    const QString problem = runProblem(record, m_lineNow);
    if (!problem.isEmpty())
        return refuse(problem);
    return FinishedRun { name, path, std::move(record), *v, hash, known ? known->version + 1 : 1,
        *bytes };
}

bool LineSync::sendRuns(PgConnection& db, std::vector<FinishedRun>& batch, PassResult& r)
{
    if (batch.empty())
        return true;
    const auto sent = [&](const FinishedRun& f) {
        SentFile& known = m_runsKnown[f.name];
        known = { f.file, f.sha256, f.version, {} };
        m_reported.remove(f.path + QStringLiteral("#refused"));
        if (f.version > 1) {
            ++r.changedFiles;
            m_report(QStringLiteral("%1 changed after it was sent; the plant now holds its new"
                                    " version (%2) beside the earlier one, marked as changed")
                         .arg(f.path)
                         .arg(f.version));
        }
        if (auto e = taskMoment(f.record.end))
            noteNewest(*e);
        ++r.runs;
    };
    if (insertRuns(db, batch, 0, batch.size())) {
        for (const FinishedRun& f : batch)
            sent(f);
        batch.clear();
        return true;
    }
    if (!refusedRows(db))
        return fail(db, r);
    // A run the table refuses: each run alone, the others in, that one reported and tried again
    // at the next pass.
    for (size_t i = 0; i < batch.size(); ++i) {
        if (insertRuns(db, batch, i, i + 1)) {
            sent(batch[i]);
            continue;
        }
        if (!refusedRows(db))
            return fail(db, r);
        reportOnce(batch[i].path + QStringLiteral("#refused"),
            QStringLiteral("run %1 refused by the database, trying again later: %2")
                .arg(batch[i].name, db.error()));
        r.complete = false;
    }
    batch.clear();
    return true;
}

bool LineSync::insertRuns(
    PgConnection& db, const std::vector<FinishedRun>& batch, size_t from, size_t to)
{
    PgBinaryCopy runs, stations;
    for (size_t i = from; i < to; ++i) {
        const FinishedRun& f = batch[i];
        const TaskRecord& t = f.record;
        const QByteArray name = clean(f.name).toUtf8();
        const auto started = taskMoment(t.start);
        const auto ended = taskMoment(t.end);
        const auto work = workDate(t);
        const auto at = [](PgBinaryCopy& c, const std::optional<QDateTime>& m) {
            if (m)
                c.timestamp(*m);
            else
                c.null();
        };
        runs.row(19);
        runs.int4(m_lineId);
        runs.text(name);
        runs.text(clean(t.head[TaskRecord::Customer]).toUtf8());
        runs.text(clean(t.head[TaskRecord::Order]).toUtf8());
        runs.text(clean(t.head[TaskRecord::Product]).toUtf8());
        runs.text(clean(t.head[TaskRecord::Operator]).toUtf8());
        runs.text(clean(t.head[TaskRecord::Copies]).toUtf8());
        runs.int8(copiesNumber(t.head[TaskRecord::Copies]));
        if (work)
            runs.date(*work);
        else
            runs.null();
        at(runs, started);
        at(runs, ended);
        if (started && ended)
            runs.int8(runningSeconds(t.start.date(), t.start.time(), t.end.date(), t.end.time()));
        else
            runs.null();
        runs.int8(t.inspectedTotal());
        runs.int8(t.ngTotal());
        runs.int4(f.version);
        runs.int8(f.file.size);
        runs.bytes(f.sha256);
        runs.int8(f.file.changedNs);
        runs.bytes(f.bytes);
        for (size_t k = 0; k < t.stations.size(); ++k) {
            stations.row(6);
            stations.text(name);
            stations.int4(f.version);
            stations.int4(int(k) + 1);
            stations.int4(t.stations[k].station);
            stations.int8(t.stations[k].inspected);
            stations.int8(t.stations[k].ng);
        }
    }
    // The runs with their stations in one transaction.
    if (db.begin() && db.execScript(kRunStaging) && db.copyIn(kRunCopy, runs.finish())
        && db.copyIn(kRunStationCopy, stations.finish()) && db.execScript(kRunInsert)
        && db.execScript(kRunStationInsert) && db.commit())
        return true;
    db.rollback();
    return false;
}

bool LineSync::ensureMonth(PgConnection& db, const QDate& day, QByteArray* table, PassResult& r)
{
    const int ym = day.year() * 100 + day.month();
    auto known = m_monthTables.constFind(ym);
    if (known != m_monthTables.cend()) {
        *table = *known;
        return true;
    }
    const PgResult made = db.exec("SELECT k6_store.ensure_picture_month($1::date)",
        { PgParam::text(QDate(day.year(), day.month(), 1).toString(Qt::ISODate)) });
    if (!made.ok())
        return fail(db, r);
    // The line's own table of the month, a name the schema made; none for a month that is one
    // table for all lines.
    *table = made.value(0, 0);
    static const QRegularExpression kTableName(QStringLiteral("^k6_store\\.[a-z0-9_]+$"));
    if (!kTableName.match(QString::fromLatin1(*table)).hasMatch())
        table->clear();
    m_monthTables.insert(ym, *table);
    return true;
}

bool LineSync::syncPictures(PgConnection& db, PassResult& r)
{
    // A commit that waits for the disk after every batch leaves the server idle for as long:
    // the batches commit without waiting, and the pass's last commit waits for all of them.
    // Until then the folders they came from count as not known for sure.
    if (!db.execScript("SET synchronous_commit TO off"))
        return fail(db, r);
    // The database has nothing to do until the first batch is read: it goes small, and each
    // one after it twice as large (the next is read while the database takes the last).
    m_batchBytes = std::min<qint64>(m_pictureBytes, 1 << 20);
    const QString imageFolder = QDir(m_dataRoot).filePath(QStringLiteral("Image"));
    QString station;
    for (const QString& folder : allPictureFolders(imageFolder)) {
        const QString s = QDir(imageFolder).relativeFilePath(folder).left(2);
        if (m_progress && s != station)
            m_progress->step(QStringLiteral("pictures of station %1").arg(station = s));
        if (!syncPictureFolder(db, folder, r))
            return false;
    }
    if (!sendHeld(db, r, false) || !finishPictures(db, r))
        return false;
    if (!db.execScript("RESET synchronous_commit"))
        return fail(db, r);
    return true;
}

bool LineSync::sendHeld(PgConnection& db, PassResult& r, bool async)
{
    if (m_held.empty())
        return true;
    std::vector<PictureRow> batch = std::exchange(m_held, {});
    const QString folder = std::exchange(m_heldFolder, {});
    const QByteArray rows = std::exchange(m_heldRows, {});
    return sendPictures(db, batch, folder, r, async, rows);
}

// A picture the system wrote, with the moment its name carries; the bytes once read.
struct LineSync::PictureRow {
    QString name;
    PictureName stamp;
    QDateTime takenAt;
    FileVersion file;
    QByteArray jpeg;
    QByteArray sha256;
};

LineSync::~LineSync() = default;

bool LineSync::syncPictureFolder(PgConnection& db, const QString& folder, PassResult& r)
{
    FolderState& st = m_folders[folder];
    const qint64 changed = changeTimeNs(folder);
    if (st.complete && st.changedNs == changed && m_nowNs >= st.watchUntilNs && !m_sweep) {
        forgetIdleFolder(st, changed);
        return true;
    }
    if (!folderInArea(folder, m_imageArea))
        return true;
    m_notDurable.insert(folder);
    std::vector<PictureRow> pictures = folderPictures(folder);
    if (!st.loaded && !pictures.empty() && !loadKnownPictures(db, pictures, st, r))
        return false;
    st.loaded = true;
    // The last pictures of the folder before go now that the database has said what it holds
    // of this one: they are in while this folder is read. A folder without pictures keeps them
    // for the next one.
    if (!pictures.empty() && !sendHeld(db, r, true))
        return false;

    // Pictures are renamed into place whole: a folder as listed is complete at once.
    bool complete = true;
    qint64 newest = changed;
    const QDir dir(folder);
    // The pictures to read: new ones, and those changed since they were sent or refused.
    std::vector<size_t> toRead;
    std::vector<PictureReadAhead::File> files;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const PictureRow& p = pictures[i];
        newest = std::max(newest, p.file.changedNs);
        auto known = st.known.constFind(p.name);
        if (known != st.known.cend() && known->sameFile(p.file))
            continue;
        auto refused = st.refused.constFind(p.name);
        if (refused != st.refused.cend() && *refused == p.file)
            continue; // tried again only once it changes
        toRead.push_back(i);
        files.push_back({ dir.filePath(p.name), p.file.size });
    }
    // A batch ahead: read while the database takes the one before.
    PictureReadAhead reader(std::move(files), kPictureSendLimit,
        PictureReadAhead::threadsFor(toRead.size()), m_pictureBytes);
    std::vector<PictureRow> batch;
    qint64 batchBytes = 0;
    for (size_t k = 0; k < toRead.size(); ++k) {
        PictureRow& p = pictures[toRead[k]];
        std::optional<QByteArray> jpeg
            = takePicture(dir.filePath(p.name), reader.take(k), p, st, &complete);
        if (!jpeg)
            continue;
        p.jpeg = std::move(*jpeg);
        auto known = st.known.find(p.name);
        if (known != st.known.end()) {
            if (known->sha256 == p.sha256) {
                known->file = p.file; // touched, or copied back as it was
                continue;
            }
            const SentFile old = *known;
            bool stale = false;
            if (!replacePicture(db, folder, p, old, st, &stale, r))
                return false;
            if (stale) {
                // The database holds another version than this process knew of: what has
                // been read so far goes, the rest is looked at again with what it holds.
                if (!sendPictures(db, batch, folder, r))
                    return false;
                st.loaded = false;
                st.known.clear();
                st.complete = false;
                r.complete = false;
                return true;
            }
            continue;
        }
        batchBytes += p.jpeg.size();
        batch.push_back(std::move(p));
        const bool full = int(batch.size()) >= m_pictureRows || batchBytes >= m_batchBytes;
        if (full) {
            if (!sendPictures(db, batch, folder, r, true))
                return false;
            batchBytes = 0;
            m_batchBytes = std::min(m_pictureBytes, 2 * m_batchBytes);
        }
    }
    // The folder's last pictures wait until the next folder is looked at, so that the
    // database takes them while that one is read.
    if (!batch.empty()) {
        if (!sendHeld(db, r, true))
            return false;
        m_held = std::move(batch);
        m_heldFolder = folder;
        // Their rows are made ready now, so that they go the moment the next folder's query is
        // answered.
        if (sameMonth(m_held.front().takenAt, m_held.back().takenAt))
            m_heldRows = pictureRows(m_held, 0, m_held.size());
    }
    if (m_progress) {
        qint64 bytes = 0;
        for (const PictureRow& p : pictures)
            bytes += p.file.size;
        noteProgress(r, qint64(pictures.size()), bytes);
    }
    // A picture the database refused is tried again at the next pass.
    st.complete = complete && !std::exchange(st.databaseRefused, false);
    st.changedNs = changed;
    st.watchUntilNs = newest < 0 ? 0 : newest + kForgetFolderNs;
    if (!complete)
        r.complete = false;
    return true;
}

void LineSync::forgetIdleFolder(FolderState& st, qint64 changedNs)
{
    if (st.loaded && m_nowNs - changedNs > kForgetFolderNs) {
        st.known.clear();
        st.known.squeeze();
        st.loaded = false;
    }
}

std::vector<LineSync::PictureRow> LineSync::folderPictures(const QString& folder)
{
    // The names the system writes, with the moments they carry.
    std::vector<PictureRow> out;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& n : names) {
        auto s = splitPictureName(n);
        if (!s)
            continue;
        auto t = pictureMoment(*s);
        if (!t)
            continue;
        const QString path = dir.filePath(n);
        const QString problem = pictureNameProblem(*s, *t, m_lineNow);
        if (!problem.isEmpty()) {
            reportOnce(path, QStringLiteral("%1 %2; not sent").arg(path, problem));
            continue;
        }
        // Links, pipes and devices are never read.
        const std::optional<FileVersion> v = regularFileVersion(path);
        if (!v)
            continue;
        out.push_back({ n, *s, *t, *v, {}, {} });
    }
    return out;
}

bool LineSync::loadKnownPictures(
    PgConnection& db, const std::vector<PictureRow>& pictures, FolderState& st, PassResult& r)
{
    // What the database already holds of them, as it was sent (after a restart or a lost
    // cursor).
    for (size_t at = 0; at < pictures.size(); at += kKnownChunk) {
        QStringList chunkNames, chunkTimes;
        for (size_t i = at; i < std::min(pictures.size(), at + kKnownChunk); ++i) {
            chunkNames << pictures[i].name;
            chunkTimes << QString::fromLatin1(stamp(pictures[i].takenAt));
        }
        // Name by name through the unique index (OFFSET 0 keeps the planner from joining the
        // names to the line's whole table, which it does while its statistics are older than
        // the table's newest rows, as they are while a backlog goes in).
        const PgResult known
            = db.exec("SELECT p.file_name, p.bytes, p.file_changed_ns, encode(p.sha256, 'hex')"
                      " FROM unnest($2::text[], $3::timestamp[]) AS u(n, t)"
                      " CROSS JOIN LATERAL (SELECT q.file_name, q.bytes, q.file_changed_ns,"
                      " q.sha256 FROM k6_store.picture q WHERE q.line_id = $1"
                      " AND q.file_name = u.n AND q.taken_at = u.t OFFSET 0) p",
                { PgParam::number(m_lineId), PgParam::textArray(chunkNames),
                    PgParam::textArray(chunkTimes) });
        if (!known.ok())
            return fail(db, r);
        for (int i = 0; i < known.rows(); ++i) {
            SentFile& f = st.known[known.text(i, 0)];
            f.file = { known.number(i, 1), numberOrNone(known, i, 2) };
            f.sha256 = QByteArray::fromHex(known.value(i, 3));
        }
    }
    return true;
}

std::optional<QByteArray> LineSync::takePicture(const QString& path, PictureReadAhead::Picture read,
    PictureRow& p, FolderState& st, bool* complete)
{
    // A listed picture is whole (it is renamed into place): it waits for no settling.
    if (!read.bytes) {
        reportOnce(path, unreadable(path));
        *complete = false;
        return std::nullopt;
    }
    m_reported.remove(path);
    // Only a whole picture of ours: a file still being copied, an empty or foreign one waits
    // until it changes.
    if (!read.problem.isEmpty()) {
        st.refused.insert(p.name, p.file);
        m_report(QStringLiteral("%1 %2; left out until it changes").arg(path, read.problem));
        return std::nullopt;
    }
    st.refused.remove(p.name);
    p.sha256 = std::move(read.sha256);
    return std::move(read.bytes);
}

QByteArray LineSync::pictureRows(const std::vector<PictureRow>& batch, size_t from, size_t to) const
{
    PgBinaryCopy c;
    // The JPEGs, their names and hashes, and about 100 bytes of fields and lengths each.
    qsizetype bytes = 0;
    for (size_t i = from; i < to; ++i)
        bytes += batch[i].jpeg.size() + batch[i].name.size() * 3 + 160;
    c.reserve(bytes);
    for (size_t i = from; i < to; ++i) {
        const PictureRow& p = batch[i];
        c.row(11);
        c.int4(m_lineId);
        c.text(clean(p.name).toUtf8());
        c.text(p.stamp.registration ? QByteArray("registration") : QByteArray("ng"));
        c.int4(p.stamp.station);
        c.int4(p.stamp.resultCode);
        c.timestamp(p.takenAt);
        c.int4(p.stamp.registration ? 0 : p.stamp.millisecond);
        c.int4(qint32(p.jpeg.size()));
        c.bytes(p.jpeg);
        c.bytes(p.sha256);
        c.int8(p.file.changedNs);
    }
    return c.finish();
}

void LineSync::pictureSent(const PictureRow& p, FolderState& st, PassResult& r)
{
    st.known.insert(p.name, { p.file, p.sha256, 1, {} });
    noteNewest(p.takenAt);
    r.pictureBytes += p.jpeg.size();
    ++r.pictures;
}

bool LineSync::sendPictures(PgConnection& db, std::vector<PictureRow>& batch, const QString& folder,
    PassResult& r, bool more, const QByteArray& rows)
{
    if (batch.empty())
        return finishPictures(db, r);
    // Each month of the line is a table of its own: one COPY, one transaction per month of the
    // batch, all of its rows or none. While the database finishes the last, the next batch is
    // read.
    const size_t n = batch.size();
    for (size_t from = 0; from < n;) {
        size_t to = from + 1;
        while (to < n && sameMonth(batch[to].takenAt, batch[from].takenAt))
            ++to;
        std::vector<PictureRow> part(std::make_move_iterator(batch.begin() + qsizetype(from)),
            std::make_move_iterator(batch.begin() + qsizetype(to)));
        if (!sendMonth(
                db, part, folder, r, more || to < n, from == 0 && to == n ? rows : QByteArray())) {
            // The folder may have been read to its end already.
            m_folders[folder].complete = false;
            batch.clear();
            return false;
        }
        from = to;
    }
    batch.clear();
    return true;
}

bool LineSync::sendMonth(PgConnection& db, std::vector<PictureRow>& part, const QString& folder,
    PassResult& r, bool async, const QByteArray& ready)
{
    // The rows are made ready while the database still takes the batch before.
    const QByteArray rows = ready.isEmpty() ? pictureRows(part, 0, part.size()) : ready;
    if (!finishPictures(db, r))
        return false;
    QByteArray table;
    if (!ensureMonth(db, part.front().takenAt.date(), &table, r))
        return false;
    bool pending = false;
    if (copyPictures(db, table, rows, async, &pending)) {
        if (pending) {
            // Known once its COMMIT is through.
            m_inFlight = std::move(part);
            m_inFlightFolder = folder;
            m_inFlightTable = table;
        } else {
            FolderState& st = m_folders[folder];
            for (const PictureRow& p : part)
                pictureSent(p, st, r);
        }
        return true;
    }
    if (!refusedRows(db))
        return fail(db, r);
    return sendPicturesOneByOne(db, part, table, folder, r);
}

bool LineSync::finishPictures(PgConnection& db, PassResult& r)
{
    if (m_inFlight.empty())
        return true;
    std::vector<PictureRow> batch = std::exchange(m_inFlight, {});
    const QString folder = std::exchange(m_inFlightFolder, {});
    const QByteArray table = std::exchange(m_inFlightTable, {});
    bool done = db.finishPending();
    // The line's table holds some of them already: the others go in through the staging table.
    if (!done && !table.isEmpty() && !db.isBroken() && db.sqlState() == "23505")
        done = stageNew(db, kPictureTarget, pictureRows(batch, 0, batch.size()));
    if (done) {
        FolderState& st = m_folders[folder];
        for (const PictureRow& p : batch)
            pictureSent(p, st, r);
        return true;
    }
    if (!refusedRows(db)) {
        m_folders[folder].complete = false;
        return fail(db, r);
    }
    return sendPicturesOneByOne(db, batch, table, folder, r);
}

bool LineSync::sendPicturesOneByOne(PgConnection& db, std::vector<PictureRow>& batch,
    const QByteArray& table, const QString& folder, PassResult& r)
{
    FolderState& st = m_folders[folder];
    // A row the table refuses: each picture alone, the others in, that one reported and tried
    // again at the next pass.
    for (size_t i = 0; i < batch.size(); ++i) {
        bool pending = false;
        if (copyPictures(db, table, pictureRows(batch, i, i + 1), false, &pending)) {
            pictureSent(batch[i], st, r);
            continue;
        }
        if (!refusedRows(db)) {
            st.complete = false;
            return fail(db, r);
        }
        m_report(QStringLiteral("picture %1 refused by the database, trying again later: %2")
                     .arg(batch[i].name, db.error()));
        st.databaseRefused = true;
        // Its folder may be done reading already.
        st.complete = false;
        r.complete = false;
    }
    batch.clear();
    return true;
}

bool LineSync::replacePicture(PgConnection& db, const QString& folder, PictureRow& p,
    const SentFile& old, FolderState& st, bool* stale, PassResult& r)
{
    const PgResult done = db.exec("SELECT k6_store.replace_picture($1, $2::timestamp, $3, $4,"
                                  " $5, $6, $7, $8, $9, $10)",
        { PgParam::text(clean(p.name)), PgParam::text(stamp(p.takenAt)),
            old.sha256.isEmpty() ? PgParam::null() : PgParam::binary(old.sha256),
            PgParam::text(p.stamp.registration ? QByteArray("registration") : QByteArray("ng")),
            PgParam::number(p.stamp.station), PgParam::number(p.stamp.resultCode),
            PgParam::number(p.stamp.registration ? 0 : p.stamp.millisecond),
            PgParam::binary(p.jpeg), PgParam::binary(p.sha256),
            PgParam::number(p.file.changedNs) });
    if (!done.ok())
        return fail(db, r);
    if (done.value(0, 0) != "t") {
        *stale = true;
        return true;
    }
    m_report(QStringLiteral("%1 changed after it was sent (%2 bytes, now %3); its new version"
                            " replaces the one the plant held")
                 .arg(QDir(folder).filePath(p.name))
                 .arg(old.file.size)
                 .arg(p.jpeg.size()));
    st.known.insert(p.name, { p.file, p.sha256, 1, {} });
    noteNewest(p.takenAt);
    r.pictureBytes += p.jpeg.size();
    ++r.pictures;
    ++r.changedFiles;
    return true;
}

bool LineSync::syncLog(PgConnection& db, PassResult& r)
{
    const QString master = QDir(m_dataRoot).filePath(QStringLiteral("Log/Master"));
    if (!QFileInfo(master).isDir())
        return true;
    const QDir masterDir(master);
    // Every day file there is: from 1970 on, a hundred years of month folders.
    const QList<OperationLogFile> files = oplog::filesOfPeriod(master, 19700101, 20691231);
    if (m_progress)
        m_progress->step(QStringLiteral("operation log"));
    for (const OperationLogFile& file : files) {
        if (!syncLogFile(db, file, masterDir.relativeFilePath(file.path), r))
            return false;
        noteProgress(r, 1, m_progress ? QFileInfo(file.path).size() : 0);
    }
    return true;
}

struct LineSync::LogRow {
    int line;
    QDateTime at;
    int station;
    QString text;
};

bool LineSync::syncLogFile(
    PgConnection& db, const OperationLogFile& file, const QString& rel, PassResult& r)
{
    LogState& st = m_logs[rel];
    if (!isRegularFileEntry(file.path) || !folderInArea(QFileInfo(file.path).path(), m_logArea))
        return true;
    const QDate day(file.date / 10000, file.date / 100 % 100, file.date % 100);
    if (!plausibleMoment(QDateTime(day, QTime(0, 0)), m_lineNow)) {
        reportOnce(file.path,
            QStringLiteral("%1 is dated %2, too far from the line's clock (%3); not sent")
                .arg(file.path, day.toString(Qt::ISODate), m_lineNow.date().toString(Qt::ISODate)));
        return true;
    }
    const qint64 size = QFileInfo(file.path).size();
    if (size == st.size)
        return true;
    QFile probe;
    if (!openRegularForReading(probe, file.path)) {
        reportOnce(file.path, unreadable(file.path));
        r.complete = false;
        return true;
    }
    probe.close();
    m_reported.remove(file.path);

    const int after = st.lastLine;
    st.heldLine = 0;
    std::vector<LogRow> rows;
    bool ok = true;
    oplog::readFile(file, [&](OperationEntry& e) {
        if (e.line <= after)
            return true;
        if (e.station < 0 || e.station > kLastStation) {
            reportOnce(file.path + QStringLiteral("#station"),
                QStringLiteral("%1 line %2 names station %3, not one of 1 to 96; such entries"
                               " are not sent")
                    .arg(file.path)
                    .arg(e.line)
                    .arg(e.station));
            return true;
        }
        const QTime t(e.time / 10000, e.time / 100 % 100, e.time % 100);
        rows.push_back({ e.line, QDateTime(day, t), e.station, e.text });
        if (int(rows.size()) >= kLogRows && !sendLogRows(db, rel, rows, st, r)) {
            ok = false;
            return false;
        }
        return true;
    });
    if (!ok || !sendLogRows(db, rel, rows, st, r))
        return false;
    // A torn last line is read again once it is whole: only a settled file is done.
    if (settled(changeTimeNs(file.path)) && !st.heldLine)
        st.size = size;
    return true;
}

bool LineSync::sendLogRows(
    PgConnection& db, const QString& rel, std::vector<LogRow>& rows, LogState& st, PassResult& r)
{
    if (rows.empty())
        return true;
    const QByteArray file = clean(rel).toUtf8();
    const auto data = [&](size_t from, size_t to) {
        PgBinaryCopy c;
        for (size_t i = from; i < to; ++i) {
            c.row(6);
            c.int4(m_lineId);
            c.text(file);
            c.int4(rows[i].line);
            c.timestamp(rows[i].at);
            c.int4(rows[i].station);
            c.text(clean(rows[i].text).toUtf8());
        }
        return c.finish();
    };
    const auto sent = [&](const LogRow& row) {
        st.lastLine = row.line;
        noteNewest(row.at);
        ++r.logEntries;
    };
    // Behind an entry the database refused the file waits: where a line resumes is the highest
    // entry of the file the database holds.
    if (st.heldLine) {
        rows.clear();
        return true;
    }
    if (copyNew(db, kLogTarget, data(0, rows.size()))) {
        for (const LogRow& row : rows)
            sent(row);
        rows.clear();
        return true;
    }
    if (!refusedRows(db))
        return fail(db, r);
    // An entry the table refuses: the ones before it each alone; from that one on the file is
    // read again at the next pass.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (copyNew(db, kLogTarget, data(i, i + 1))) {
            sent(rows[i]);
            continue;
        }
        if (!refusedRows(db))
            return fail(db, r);
        m_report(QStringLiteral("%1 line %2 refused by the database, trying again later: %3")
                     .arg(rel)
                     .arg(rows[i].line)
                     .arg(db.error()));
        st.heldLine = rows[i].line;
        r.complete = false;
        break;
    }
    rows.clear();
    return true;
}

} // namespace k6::sync
