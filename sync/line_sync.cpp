#include "sync/line_sync.h"

#include "common/core/calendar.h"
#include "common/core/operation_log_reader.h"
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

struct PictureRow {
    QString name;
    QDateTime takenAt;
    PictureName stamp;
    QByteArray jpeg;
};

constexpr int kKnownChunk = 5000;
constexpr int kLogRows = 1000;
constexpr int kRunsPerTransaction = 100;
// A folder unchanged for this long keeps no list of names in memory.
constexpr qint64 kForgetFolderNs = 10LL * 60 * 1000 * 1000 * 1000;

} // namespace

LineSync::LineSync(QString dataRoot, QString lineName, qint64 settleMs, Reporter report)
    : m_dataRoot(std::move(dataRoot))
    , m_line(std::move(lineName))
    , m_settleMs(settleMs)
    , m_report(std::move(report))
{
}

bool LineSync::fail(PgConnection& db, PassResult& r)
{
    r.databaseFailed = true;
    r.failure = db.error();
    r.complete = false;
    db.execScript("ROLLBACK");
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
    const PgResult u = db.exec("UPDATE k6_store.line SET last_contact = now(),"
                               " newest_row_at = greatest(newest_row_at, $2::timestamp)"
                               " WHERE line_id = $1",
        { PgParam::number(m_lineId),
            m_newest.isValid() ? PgParam::text(stamp(m_newest)) : PgParam::null() });
    if (!u.ok())
        fail(db, r);
    return r;
}

bool LineSync::start(PgConnection& db, PassResult& r)
{
    if (m_started)
        return true;
    PgResult id = db.exec("INSERT INTO k6_store.line (name) VALUES ($1)"
                          " ON CONFLICT (name) DO UPDATE SET name = EXCLUDED.name"
                          " RETURNING line_id",
        { PgParam::text(clean(m_line)) });
    if (!id.ok() || id.rows() != 1)
        return fail(db, r);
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

bool LineSync::syncRuns(PgConnection& db, PassResult& r)
{
    struct Finished {
        QString name;
        TaskRecord record;
    };
    std::vector<Finished> batch;
    auto flush = [&]() {
        if (batch.empty())
            return true;
        if (!db.execScript("BEGIN"))
            return fail(db, r);
        for (const Finished& f : batch) {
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
            PgResult ins = db.exec(
                "INSERT INTO k6_store.run (line_id, task_file, customer, order_no, product,"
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
                    work ? PgParam::text(work->toString(Qt::ISODate)) : PgParam::null(),
                    at(started), at(ended), running, PgParam::number(t.inspectedTotal()),
                    PgParam::number(t.ngTotal()) });
            if (!ins.ok())
                return fail(db, r);
            if (ins.rows() == 0 || t.stations.empty())
                continue;
            std::vector<int> position, station;
            std::vector<qint64> sheets, ng;
            for (size_t i = 0; i < t.stations.size(); ++i) {
                position.push_back(int(i) + 1);
                station.push_back(t.stations[i].station);
                sheets.push_back(t.stations[i].inspected);
                ng.push_back(t.stations[i].ng);
            }
            PgResult st
                = db.exec("INSERT INTO k6_store.run_station (run_id, position, station, sheets, ng)"
                          " SELECT $1, p, s, i, n FROM unnest($2::int[], $3::int[], $4::bigint[],"
                          " $5::bigint[]) AS u(p, s, i, n)",
                    { PgParam::text(ins.value(0, 0)), PgParam::text(numberArray(position)),
                        PgParam::text(numberArray(station)), PgParam::text(numberArray(sheets)),
                        PgParam::text(numberArray(ng)) });
            if (!st.ok())
                return fail(db, r);
        }
        if (!db.execScript("COMMIT"))
            return fail(db, r);
        for (const Finished& f : batch) {
            m_runsKnown.insert(f.name);
            if (auto e = taskMoment(f.record.end))
                noteNewest(*e);
        }
        r.runs += qint64(batch.size());
        batch.clear();
        return true;
    };

    QSet<QString> seen;
    const QString taskFolder = QDir(m_dataRoot).filePath(QStringLiteral("Task"));
    for (const QString& path : taskFilePaths(taskFolder)) {
        const QString name = QFileInfo(path).fileName();
        // The same run in a month folder and in the Task folder is one run.
        if (m_runsKnown.contains(name) || seen.contains(name))
            continue;
        const qint64 changed = changeTimeNs(path);
        auto waiting = m_unfinished.constFind(path);
        if (waiting != m_unfinished.cend() && *waiting == changed)
            continue; // still without its end, unchanged since
        if (!settled(changed)) {
            r.complete = false;
            continue;
        }
        if (!isRegularFile(path))
            continue;
        TaskRecord record = readTaskFile(path);
        if (!record.readable) {
            reportOnce(path, QStringLiteral("%1 cannot be read; trying again later").arg(path));
            r.complete = false;
            continue;
        }
        m_reported.remove(path);
        if (!record.hasEndSection) {
            // Runs still going (or cut off) are sent once their end section is there.
            m_unfinished.insert(path, changed);
            continue;
        }
        m_unfinished.remove(path);
        seen.insert(name);
        batch.push_back({ name, std::move(record) });
        if (batch.size() >= size_t(kRunsPerTransaction) && !flush())
            return false;
    }
    return flush();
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
    for (const QString& folder : pictureFolders(imageFolder)) {
        if (!syncPictureFolder(db, folder, r))
            return false;
    }
    return true;
}

bool LineSync::syncPictureFolder(PgConnection& db, const QString& folder, PassResult& r)
{
    FolderState& st = m_folders[folder];
    const qint64 changed = changeTimeNs(folder);
    if (st.complete && st.changedNs == changed) {
        if (st.loaded && m_nowNs - changed > kForgetFolderNs) {
            st.known.clear();
            st.known.squeeze();
            st.loaded = false;
        }
        return true;
    }
    // The names the system writes, with the moments they carry.
    struct Candidate {
        QString name;
        PictureName stamp;
        QDateTime takenAt;
    };
    std::vector<Candidate> candidates;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& n : names) {
        auto s = splitPictureName(n);
        if (!s)
            continue;
        auto t = pictureMoment(*s);
        if (!t)
            continue;
        if (st.loaded && st.known.contains(n))
            continue;
        candidates.push_back({ n, *s, *t });
    }
    if (!st.loaded && !candidates.empty()) {
        // What the database already holds of them (after a restart or a lost cursor).
        for (size_t at = 0; at < candidates.size(); at += kKnownChunk) {
            QStringList chunkNames, chunkTimes;
            for (size_t i = at; i < std::min(candidates.size(), at + kKnownChunk); ++i) {
                chunkNames << candidates[i].name;
                chunkTimes << QString::fromLatin1(stamp(candidates[i].takenAt));
            }
            PgResult known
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
    }
    st.loaded = true;
    bool complete = settled(changed);

    std::vector<PictureRow> batch;
    qint64 batchBytes = 0;
    auto flush = [&]() {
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
            const int b = int(2 + i * 8);
            if (i)
                sql.append(',');
            sql.append(QByteArray("($1, $") + QByteArray::number(b) + ", $"
                + QByteArray::number(b + 1) + ", $" + QByteArray::number(b + 2) + ", $"
                + QByteArray::number(b + 3) + ", $" + QByteArray::number(b + 4) + ", $"
                + QByteArray::number(b + 5) + ", $" + QByteArray::number(b + 6) + ", $"
                + QByteArray::number(b + 7) + ")");
            params.push_back(PgParam::text(clean(p.name)));
            params.push_back(PgParam::text(
                p.stamp.registration ? QByteArray("registration") : QByteArray("ng")));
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
        batchBytes = 0;
        return true;
    };

    for (Candidate& c : candidates) {
        if (st.known.contains(c.name))
            continue;
        const QString path = dir.filePath(c.name);
        if (!isRegularFile(path))
            continue;
        if (!settled(changeTimeNs(path))) {
            complete = false;
            continue;
        }
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            reportOnce(path, QStringLiteral("%1 cannot be read; trying again later").arg(path));
            complete = false;
            continue;
        }
        QByteArray bytes = f.readAll();
        if (f.error() != QFileDevice::NoError) {
            reportOnce(path, QStringLiteral("%1 cannot be read; trying again later").arg(path));
            complete = false;
            continue;
        }
        m_reported.remove(path);
        batchBytes += bytes.size();
        batch.push_back({ c.name, c.takenAt, c.stamp, std::move(bytes) });
        if ((int(batch.size()) >= m_pictureRows || batchBytes >= m_pictureBytes) && !flush())
            return false;
    }
    if (!flush())
        return false;
    st.complete = complete;
    st.changedNs = changed;
    if (!complete)
        r.complete = false;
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
        const QString rel = masterDir.relativeFilePath(file.path);
        LogState& st = m_logs[rel];
        if (!isRegularFile(file.path))
            continue;
        const qint64 size = QFileInfo(file.path).size();
        if (size == st.size)
            continue;
        struct Row {
            int line;
            QDateTime at;
            int station;
            QString text;
        };
        std::vector<Row> rows;
        bool ok = true;
        auto flush = [&]() {
            if (rows.empty())
                return true;
            QByteArray sql("INSERT INTO k6_store.oplog (line_id, log_file, line_no, at, station,"
                           " text) VALUES ");
            std::vector<PgParam> params { PgParam::number(m_lineId), PgParam::text(clean(rel)) };
            for (size_t i = 0; i < rows.size(); ++i) {
                const int b = int(3 + i * 4);
                if (i)
                    sql.append(',');
                sql.append(QByteArray("($1, $2, $") + QByteArray::number(b) + ", $"
                    + QByteArray::number(b + 1) + ", $" + QByteArray::number(b + 2) + ", $"
                    + QByteArray::number(b + 3) + ")");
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
        };
        const QDate day(file.date / 10000, file.date / 100 % 100, file.date % 100);
        QFile probe(file.path);
        if (!probe.open(QIODevice::ReadOnly)) {
            reportOnce(
                file.path, QStringLiteral("%1 cannot be read; trying again later").arg(file.path));
            r.complete = false;
            continue;
        }
        probe.close();
        m_reported.remove(file.path);
        const int after = st.lastLine;
        oplog::readFile(file, [&](OperationEntry& e) {
            if (e.line <= after)
                return true;
            const QTime t(e.time / 10000, e.time / 100 % 100, e.time % 100);
            rows.push_back({ e.line, QDateTime(day, t), e.station, e.text });
            if (int(rows.size()) >= kLogRows && !flush()) {
                ok = false;
                return false;
            }
            return true;
        });
        if (!ok || !flush())
            return false;
        // A torn last line is read again once it is whole: only a settled file is done.
        if (settled(changeTimeNs(file.path)))
            st.size = size;
    }
    return true;
}

} // namespace k6::sync
