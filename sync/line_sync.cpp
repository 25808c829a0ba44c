#include "sync/line_sync.h"

#include "common/core/calendar.h"
#include "common/core/operation_log_reader.h"
#include "common/core/regular_file.h"
#include "common/core/run_pictures.h"
#include "common/core/task_paths.h"
#include "common/core/task_record.h"
#include "sync/line_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
}

// A text[] literal: every element quoted, its quotes and backslashes escaped.
QByteArray textArray(const QStringList& items)
{
    QByteArray out("{");
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i)
            out.append(',');
        out.append('"');
        for (char c : items[i].toUtf8()) {
            if (c == '"' || c == '\\')
                out.append('\\');
            out.append(c);
        }
        out.append('"');
    }
    out.append('}');
    return out;
}

template <typename T> QByteArray numberArray(const std::vector<T>& items)
{
    QByteArray out("{");
    for (size_t i = 0; i < items.size(); ++i) {
        if (i)
            out.append(',');
        out.append(QByteArray::number(items[i]));
    }
    out.append('}');
    return out;
}

QString unreadable(const QString& path)
{
    return QStringLiteral("%1 cannot be read; trying again later").arg(path);
}

// "($1, $b, $b+1, …)": one row of a multi-row INSERT whose first parameter is the line.
QByteArray rowPlaceholders(int first, int count, int shared)
{
    QByteArray row("(");
    for (int k = 1; k <= shared; ++k)
        row += (k > 1 ? ", $" : "$") + QByteArray::number(k);
    for (int k = 0; k < count; ++k)
        row += ", $" + QByteArray::number(first + k);
    return row + ')';
}

constexpr int kKnownChunk = 5000;
constexpr int kLogRows = 1000;
constexpr int kRunsPerTransaction = 100;
// A folder unchanged for this long keeps no list of names in memory.
constexpr qint64 kForgetFolderNs = 10LL * 60 * 1000 * 1000 * 1000;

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
    r.databaseFailed = true;
    r.failure = db.error();
    r.complete = false;
    db.rollback();
    return false;
}

void LineSync::reportOnce(const QString& path, const QString& text)
{
    if (!m_reported.contains(path)) {
        m_reported.insert(path);
        m_report(text);
    }
}

bool LineSync::settled(qint64 changedNs) const
{
    return m_settleMs <= 0 || changedNs < 0 || m_nowNs - changedNs >= m_settleMs * 1000000;
}

void LineSync::noteNewest(const QDateTime& t)
{
    if (t.isValid() && (!m_newest.isValid() || t > m_newest))
        m_newest = t;
}

PassResult LineSync::pass(PgConnection& db)
{
    PassResult r;
    m_nowNs = fileClockNowNs();
    m_newest = QDateTime();
    if (!start(db, r) || !syncRuns(db, r) || !syncPictures(db, r) || !syncLog(db, r))
        return r;
    // The line's sign of life, and the newest moment among what it sent.
    const PgResult u = db.exec("SELECT k6_store.line_contact($1::timestamp)",
        { m_newest.isValid() ? PgParam::text(stamp(m_newest)) : PgParam::null() });
    if (!u.ok())
        fail(db, r);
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
    PgResult runs = db.exec("SELECT task_file FROM k6_store.run WHERE line_id = $1", { line });
    if (!runs.ok())
        return fail(db, r);
    m_runsKnown.clear();
    for (int i = 0; i < runs.rows(); ++i)
        m_runsKnown.insert(runs.text(i, 0));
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

struct LineSync::FinishedRun {
    QString name;
    TaskRecord record;
};

bool LineSync::syncRuns(PgConnection& db, PassResult& r)
{
    std::vector<FinishedRun> batch;
    QSet<QString> seen;
    const QString taskFolder = QDir(m_dataRoot).filePath(QStringLiteral("Task"));
    for (const QString& path : allTaskFiles(taskFolder)) {
        const QString name = QFileInfo(path).fileName();
        // The same run in a month folder and in the Task folder is one run.
        if (m_runsKnown.contains(name) || seen.contains(name))
            continue;
        std::optional<TaskRecord> record = finishedRun(path, r);
        if (!record)
            continue;
        seen.insert(name);
        batch.push_back({ name, std::move(*record) });
        if (batch.size() >= size_t(kRunsPerTransaction) && !sendRuns(db, batch, r))
            return false;
    }
    return sendRuns(db, batch, r);
}

std::optional<TaskRecord> LineSync::finishedRun(const QString& path, PassResult& r)
{
    const qint64 changed = changeTimeNs(path);
    auto waiting = m_unfinished.constFind(path);
    if (waiting != m_unfinished.cend() && *waiting == changed)
        return std::nullopt; // still without its end, unchanged since
    if (!settled(changed)) {
        r.complete = false;
        return std::nullopt;
    }
    if (!isRegularFileEntry(path))
        return std::nullopt;
    TaskRecord record = readTaskFile(path);
    if (!record.readable) {
        reportOnce(path, unreadable(path));
        r.complete = false;
        return std::nullopt;
    }
    m_reported.remove(path);
    if (!record.hasEndSection) {
        // Runs still going (or cut off) are sent once their end section is there.
        m_unfinished.insert(path, changed);
        return std::nullopt;
    }
    m_unfinished.remove(path);
    return record;
}

bool LineSync::sendRuns(PgConnection& db, std::vector<FinishedRun>& batch, PassResult& r)
{
    if (batch.empty())
        return true;
    if (!db.begin())
        return fail(db, r);
    for (const FinishedRun& f : batch) {
        if (!insertRun(db, f))
            return fail(db, r);
    }
    if (!db.commit())
        return fail(db, r);
    for (const FinishedRun& f : batch) {
        m_runsKnown.insert(f.name);
        if (auto e = taskMoment(f.record.end))
            noteNewest(*e);
    }
    r.runs += qint64(batch.size());
    batch.clear();
    return true;
}

bool LineSync::insertRun(PgConnection& db, const FinishedRun& f)
{
    const TaskRecord& t = f.record;
    const auto started = taskMoment(t.start);
    const auto ended = taskMoment(t.end);
    const auto work = workDate(t);
    PgParam running = PgParam::null();
    if (started && ended)
        running = PgParam::number(
            runningSeconds(t.start.date(), t.start.time(), t.end.date(), t.end.time()));
    auto at = [](const std::optional<QDateTime>& m) {
        return m ? PgParam::text(stamp(*m)) : PgParam::null();
    };
    const PgResult ins
        = db.exec("INSERT INTO k6_store.run (line_id, task_file, customer, order_no, product,"
                  " operator, copies_text, copies, work_date, started_at, ended_at,"
                  " running_seconds, sheets, ng)"
                  " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14)"
                  " ON CONFLICT (line_id, task_file) DO NOTHING RETURNING run_id",
            { PgParam::number(m_lineId), PgParam::text(clean(f.name)),
                PgParam::text(clean(t.head[TaskRecord::Customer])),
                PgParam::text(clean(t.head[TaskRecord::Order])),
                PgParam::text(clean(t.head[TaskRecord::Product])),
                PgParam::text(clean(t.head[TaskRecord::Operator])),
                PgParam::text(clean(t.head[TaskRecord::Copies])),
                PgParam::number(copiesNumber(t.head[TaskRecord::Copies])),
                work ? PgParam::text(work->toString(Qt::ISODate)) : PgParam::null(), at(started),
                at(ended), running, PgParam::number(t.inspectedTotal()),
                PgParam::number(t.ngTotal()) });
    if (!ins.ok())
        return false;
    if (ins.rows() == 0 || t.stations.empty())
        return true;
    std::vector<int> position, station;
    std::vector<qint64> sheets, ng;
    for (size_t i = 0; i < t.stations.size(); ++i) {
        position.push_back(int(i) + 1);
        station.push_back(t.stations[i].station);
        sheets.push_back(t.stations[i].inspected);
        ng.push_back(t.stations[i].ng);
    }
    return db
        .exec("INSERT INTO k6_store.run_station (run_id, position, station, sheets, ng)"
              " SELECT $1, p, s, i, n FROM unnest($2::int[], $3::int[], $4::bigint[],"
              " $5::bigint[]) AS u(p, s, i, n)",
            { PgParam::text(ins.value(0, 0)), PgParam::text(numberArray(position)),
                PgParam::text(numberArray(station)), PgParam::text(numberArray(sheets)),
                PgParam::text(numberArray(ng)) })
        .ok();
}

bool LineSync::ensureMonth(PgConnection& db, const QDate& day, PassResult& r)
{
    const int ym = day.year() * 100 + day.month();
    if (m_monthsReady.contains(ym))
        return true;
    if (!db.exec("SELECT k6_store.ensure_picture_month($1::date)",
               { PgParam::text(QDate(day.year(), day.month(), 1).toString(Qt::ISODate)) })
             .ok())
        return fail(db, r);
    m_monthsReady.insert(ym);
    return true;
}

bool LineSync::syncPictures(PgConnection& db, PassResult& r)
{
    const QString imageFolder = QDir(m_dataRoot).filePath(QStringLiteral("Image"));
    for (const QString& folder : allPictureFolders(imageFolder)) {
        if (!syncPictureFolder(db, folder, r))
            return false;
    }
    return true;
}

// A picture the system wrote, with the moment its name carries; the bytes once read.
struct LineSync::PictureRow {
    QString name;
    PictureName stamp;
    QDateTime takenAt;
    QByteArray jpeg;
};

bool LineSync::syncPictureFolder(PgConnection& db, const QString& folder, PassResult& r)
{
    FolderState& st = m_folders[folder];
    const qint64 changed = changeTimeNs(folder);
    if (st.complete && st.changedNs == changed) {
        forgetIdleFolder(st, changed);
        return true;
    }
    std::vector<PictureRow> candidates = unsentPictures(folder, st);
    if (!st.loaded && !candidates.empty() && !loadKnownPictures(db, candidates, st, r))
        return false;
    st.loaded = true;

    bool complete = settled(changed);
    std::vector<PictureRow> batch;
    qint64 batchBytes = 0;
    const QDir dir(folder);
    for (PictureRow& c : candidates) {
        if (st.known.contains(c.name))
            continue;
        std::optional<QByteArray> jpeg = readPicture(dir.filePath(c.name), &complete);
        if (!jpeg)
            continue;
        batchBytes += jpeg->size();
        c.jpeg = std::move(*jpeg);
        batch.push_back(std::move(c));
        const bool full = int(batch.size()) >= m_pictureRows || batchBytes >= m_pictureBytes;
        if (full) {
            if (!sendPictures(db, batch, st, r))
                return false;
            batchBytes = 0;
        }
    }
    if (!sendPictures(db, batch, st, r))
        return false;
    st.complete = complete;
    st.changedNs = changed;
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

std::vector<LineSync::PictureRow> LineSync::unsentPictures(
    const QString& folder, const FolderState& st) const
{
    // The names the system writes, with the moments they carry.
    std::vector<PictureRow> out;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& n : names) {
        auto s = splitPictureName(n);
        if (!s)
            continue;
        auto t = pictureMoment(*s);
        if (!t)
            continue;
        if (st.loaded && st.known.contains(n))
            continue;
        out.push_back({ n, *s, *t, {} });
    }
    return out;
}

bool LineSync::loadKnownPictures(
    PgConnection& db, const std::vector<PictureRow>& candidates, FolderState& st, PassResult& r)
{
    // What the database already holds of them (after a restart or a lost cursor).
    for (size_t at = 0; at < candidates.size(); at += kKnownChunk) {
        QStringList chunkNames, chunkTimes;
        for (size_t i = at; i < std::min(candidates.size(), at + kKnownChunk); ++i) {
            chunkNames << candidates[i].name;
            chunkTimes << QString::fromLatin1(stamp(candidates[i].takenAt));
        }
        const PgResult known
            = db.exec("SELECT u.n FROM unnest($2::text[], $3::timestamp[]) AS u(n, t)"
                      " WHERE EXISTS (SELECT 1 FROM k6_store.picture p WHERE p.line_id = $1"
                      " AND p.file_name = u.n AND p.taken_at = u.t)",
                { PgParam::number(m_lineId), PgParam::text(textArray(chunkNames)),
                    PgParam::text(textArray(chunkTimes)) });
        if (!known.ok())
            return fail(db, r);
        for (int i = 0; i < known.rows(); ++i)
            st.known.insert(known.text(i, 0));
    }
    return true;
}

std::optional<QByteArray> LineSync::readPicture(const QString& path, bool* complete)
{
    if (!isRegularFileEntry(path))
        return std::nullopt;
    if (!settled(changeTimeNs(path))) {
        *complete = false;
        return std::nullopt;
    }
    std::optional<QByteArray> bytes = readRegularFile(path, kPictureReadLimit + 1);
    if (!bytes) {
        reportOnce(path, unreadable(path));
        *complete = false;
        return std::nullopt;
    }
    if (bytes->size() > kPictureReadLimit) {
        // No picture of ours is this large; it would never fit a batch either.
        reportOnce(path, QStringLiteral("%1 is too large for a picture; left out").arg(path));
        return std::nullopt;
    }
    m_reported.remove(path);
    return bytes;
}

bool LineSync::sendPictures(
    PgConnection& db, std::vector<PictureRow>& batch, FolderState& st, PassResult& r)
{
    if (batch.empty())
        return true;
    for (const PictureRow& p : batch) {
        if (!ensureMonth(db, p.takenAt.date(), r))
            return false;
    }
    QByteArray sql("INSERT INTO k6_store.picture (line_id, file_name, kind, station,"
                   " result_code, taken_at, seq, bytes, jpeg) VALUES ");
    std::vector<PgParam> params;
    params.reserve(1 + batch.size() * 8);
    params.push_back(PgParam::number(m_lineId));
    for (size_t i = 0; i < batch.size(); ++i) {
        const PictureRow& p = batch[i];
        if (i)
            sql.append(',');
        sql.append(rowPlaceholders(int(2 + i * 8), 8, 1));
        params.push_back(PgParam::text(clean(p.name)));
        params.push_back(
            PgParam::text(p.stamp.registration ? QByteArray("registration") : QByteArray("ng")));
        params.push_back(PgParam::number(p.stamp.station));
        params.push_back(PgParam::number(p.stamp.resultCode));
        params.push_back(PgParam::text(stamp(p.takenAt)));
        params.push_back(PgParam::number(p.stamp.registration ? 0 : p.stamp.millisecond));
        params.push_back(PgParam::number(p.jpeg.size()));
        params.push_back(PgParam::binary(p.jpeg));
    }
    sql.append(" ON CONFLICT (line_id, file_name, taken_at) DO NOTHING");
    // One statement, one transaction: all of the batch or none of it.
    if (!db.exec(sql.constData(), params).ok())
        return fail(db, r);
    for (const PictureRow& p : batch) {
        st.known.insert(p.name);
        noteNewest(p.takenAt);
        r.pictureBytes += p.jpeg.size();
    }
    r.pictures += qint64(batch.size());
    batch.clear();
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
    for (const OperationLogFile& file : files) {
        if (!syncLogFile(db, file, masterDir.relativeFilePath(file.path), r))
            return false;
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
    if (!isRegularFileEntry(file.path))
        return true;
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

    const QDate day(file.date / 10000, file.date / 100 % 100, file.date % 100);
    const int after = st.lastLine;
    std::vector<LogRow> rows;
    bool ok = true;
    oplog::readFile(file, [&](OperationEntry& e) {
        if (e.line <= after)
            return true;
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
    if (settled(changeTimeNs(file.path)))
        st.size = size;
    return true;
}

bool LineSync::sendLogRows(
    PgConnection& db, const QString& rel, std::vector<LogRow>& rows, LogState& st, PassResult& r)
{
    if (rows.empty())
        return true;
    QByteArray sql("INSERT INTO k6_store.oplog (line_id, log_file, line_no, at, station,"
                   " text) VALUES ");
    std::vector<PgParam> params { PgParam::number(m_lineId), PgParam::text(clean(rel)) };
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i)
            sql.append(',');
        sql.append(rowPlaceholders(int(3 + i * 4), 4, 2));
        params.push_back(PgParam::number(rows[i].line));
        params.push_back(PgParam::text(stamp(rows[i].at)));
        params.push_back(PgParam::number(rows[i].station));
        params.push_back(PgParam::text(clean(rows[i].text)));
    }
    sql.append(" ON CONFLICT (line_id, log_file, line_no) DO NOTHING");
    if (!db.exec(sql.constData(), params).ok())
        return fail(db, r);
    st.lastLine = rows.back().line;
    noteNewest(rows.back().at);
    r.logEntries += qint64(rows.size());
    rows.clear();
    return true;
}

} // namespace k6::sync
