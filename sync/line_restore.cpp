#include "sync/line_restore.h"

#include "common/core/calendar.h"
#include "common/core/operation_log_names.h"
#include "common/core/picture_name.h"
#include "common/core/regular_file.h"
#include "common/core/safe_file.h"
#include "common/core/task_paths.h"
#include "common/core/utf16_fields.h"
#include "common/platform/console_text.h"
#include "sync/sync_progress.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

namespace k6::sync {

namespace {

// The newest version of each run of the line: what the line said last, and what k6_sync
// compares a task file with.
const char kRunsOfPeriod[]
    = "SELECT r.task_file, r.file_data, r.ng::text, to_char(r.started_at, 'YYYYMM'), r.customer,"
      " to_char(coalesce(r.ended_at, r.started_at), 'YYYYMM') FROM k6_store.run r WHERE r.line_id "
      "= $1 AND r.started_at >= $2::timestamp"
      " AND r.started_at < $3::timestamp AND NOT EXISTS (SELECT 1 FROM k6_store.run n"
      " WHERE n.line_id = r.line_id AND n.task_file = r.task_file AND n.version > r.version)"
      " ORDER BY r.started_at, r.task_file";

// A picture's folder is the month of the run it was taken in (K6_Server files a run's
// pictures under its start month), else the month it was taken in; the run is found as
// k6.picture_index finds it, here among the runs that reach into the period (a few a day), so
// that the pictures come as one plain range of the index.
const char kRunsReachingPeriod[]
    = "SELECT to_char(r.started_at, 'YYYYMMDDHH24MISS'), to_char(r.ended_at, 'YYYYMMDDHH24MISS')"
      " FROM k6_store.run r WHERE r.line_id = $1 AND r.started_at < $3::timestamp"
      " AND r.ended_at >= $2::timestamp AND NOT EXISTS (SELECT 1 FROM k6_store.run n"
      " WHERE n.line_id = r.line_id AND n.task_file = r.task_file AND n.version > r.version)"
      " ORDER BY r.started_at";
const char kPicturesOfPeriod[]
    = "DECLARE k6_restore_pictures NO SCROLL CURSOR FOR"
      " SELECT p.file_name, to_char(p.taken_at, 'YYYYMMDDHH24MISS'), p.jpeg"
      " FROM k6_store.picture p"
      " WHERE p.line_id = $1 AND p.taken_at >= $2::timestamp AND p.taken_at < $3::timestamp"
      " ORDER BY p.taken_at, p.file_name";

const char kLogOfPeriod[]
    = "DECLARE k6_restore_log NO SCROLL CURSOR FOR"
      " SELECT o.log_file, o.line_no::text, to_char(o.at, 'YYYYMMDDHH24MISS'), o.station::text,"
      " o.text FROM k6_store.oplog o"
      " WHERE o.line_id = $1 AND o.at >= $2::timestamp AND o.at < $3::timestamp"
      " ORDER BY o.log_file, o.line_no";

// A day file of ours rolls over at oplog::kFileLimit bytes, and a line takes at least four; a
// line number beyond this is no file of ours (and would make one of gigabytes).
constexpr int kMaxLogLines = int(oplog::kFileLimit / 4) + 1;

// Writers of pictures at once: file systems make files in several folders side by side.
constexpr int kWriters = 3;

void addCounts(RestoreResult& into, const RestoreResult& part)
{
    into.written += part.written;
    into.alreadyThere += part.alreadyThere;
    into.keptOther += part.keptOther;
    into.badNames += part.badNames;
    into.writeFailed += part.writeFailed;
    into.bytesWritten += part.bytesWritten;
}

const QByteArray kBom("\xFF\xFE", 2);
const QByteArray kLineEnd("\r\0\n\0", 4);

QString two(int n)
{
    return QString::asprintf("%02d", n);
}

QString four(int n)
{
    return QString::asprintf("%04d", n);
}

} // namespace

struct LineRestore::LogLine {
    int line = 0;
    QDate day;
    QTime time;
    int station = 0;
    QString text;
};

LineRestore::LineRestore(
    QString dataRoot, QString lineName, Reporter report, SyncProgress* progress)
    : m_dataRoot(std::move(dataRoot))
    , m_line(std::move(lineName))
    , m_progress(progress)
{
    // Writers report side by side: one line at a time.
    m_report = [this, report = std::move(report)](const QString& text) {
        const std::lock_guard<std::mutex> lock(m_reportLock);
        report(text);
    };
}

bool LineRestore::fail(PgConnection& db, RestoreResult& r)
{
    r.databaseFailed = true;
    r.failure = db.error();
    db.rollback();
    return false;
}

void LineRestore::badName(const QString& what, RestoreResult& r)
{
    ++r.badNames;
    m_report(what);
}

RestoreResult LineRestore::restore(PgConnection& db, const QDate& from, const QDate& to)
{
    RestoreResult r;
    m_fromDay = from;
    m_toDay = to;
    m_from = from.toString(Qt::ISODate).toLatin1();
    m_toExclusive = to.addDays(1).toString(Qt::ISODate).toLatin1();
    m_ngRunsOfMonth.clear();
    m_refusedFolders.clear();
    m_folders.clear();
    // A replacement PC's DataRoot may not be there yet.
    if (!QFileInfo(m_dataRoot).isDir())
        QDir().mkpath(m_dataRoot);
    const QString canonical = QFileInfo(m_dataRoot).canonicalFilePath();
    if (!canonical.isEmpty())
        m_dataRoot = canonical;
    // One snapshot: the runs, the pictures and the log as of one moment, and counted in it.
    if (!db.execScript("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")) {
        fail(db, r);
        return r;
    }
    if (!findLine(db, r) || !countPeriod(db, r)) {
        db.rollback();
        return r;
    }
    if (r.nothingInPeriod()) {
        db.rollback();
        return r;
    }
    if (restoreRuns(db, r) && restorePictures(db, r) && checkPictureMonths(db, r)
        && restoreLog(db, r))
        db.commit();
    if (m_progress)
        m_progress->finish();
    return r;
}

bool LineRestore::findLine(PgConnection& db, RestoreResult& r)
{
    const PgResult line = db.exec("SELECT line_id, name FROM k6_store.login_line()");
    if (!line.ok())
        return fail(db, r);
    if (line.rows() != 1) {
        r.refused = true;
        r.failure = QStringLiteral("the login feeds no line of this database: restore with the"
                                   " line's own role (plant.conf's conninfo)");
        return false;
    }
    if (line.text(0, 1) != m_line) {
        r.refused = true;
        r.failure = QStringLiteral("the login feeds line %1, not %2 as plant.conf says; nothing"
                                   " restored")
                        .arg(line.text(0, 1), m_line);
        return false;
    }
    m_lineId = int(line.number(0, 0));
    return true;
}

bool LineRestore::countPeriod(PgConnection& db, RestoreResult& r)
{
    const std::vector<PgParam> period
        = { PgParam::number(m_lineId), PgParam::text(m_from), PgParam::text(m_toExclusive) };
    const PgResult c = db.exec(
        "SELECT (SELECT count(*) FROM k6_store.run r WHERE r.line_id = $1"
        "  AND r.started_at >= $2::timestamp AND r.started_at < $3::timestamp AND NOT EXISTS"
        "  (SELECT 1 FROM k6_store.run n WHERE n.line_id = r.line_id"
        "   AND n.task_file = r.task_file AND n.version > r.version)),"
        " (SELECT coalesce(sum(r.file_bytes), 0) FROM k6_store.run r WHERE r.line_id = $1"
        "  AND r.started_at >= $2::timestamp AND r.started_at < $3::timestamp),"
        " (SELECT count(*) FROM k6_store.picture p WHERE p.line_id = $1"
        "  AND p.taken_at >= $2::timestamp AND p.taken_at < $3::timestamp),"
        " (SELECT coalesce(sum(p.bytes), 0) FROM k6_store.picture p WHERE p.line_id = $1"
        "  AND p.taken_at >= $2::timestamp AND p.taken_at < $3::timestamp),"
        " (SELECT count(DISTINCT o.log_file) FROM k6_store.oplog o WHERE o.line_id = $1"
        "  AND o.at >= $2::timestamp AND o.at < $3::timestamp),"
        " (SELECT count(*) FROM k6_store.oplog o WHERE o.line_id = $1"
        "  AND o.at >= $2::timestamp AND o.at < $3::timestamp)",
        period);
    if (!c.ok())
        return fail(db, r);
    r.runs = c.number(0, 0);
    r.pictures = c.number(0, 2);
    r.logFiles = c.number(0, 4);
    r.logEntries = c.number(0, 5);
    if (m_progress) {
        // A log entry takes some 60 bytes of its file.
        m_progress->setTotal(
            r.runs + r.pictures + r.logFiles, c.number(0, 1) + c.number(0, 3) + r.logEntries * 60);
    }
    return true;
}

QString LineRestore::folder(const QStringList& parts)
{
    const std::lock_guard<std::mutex> lock(m_folderLock);
    const QString key = parts.join(u'/');
    auto known = m_folders.constFind(key);
    if (known != m_folders.cend())
        return *known;
    QString path = m_dataRoot;
    for (const QString& part : parts) {
        path = QDir(path).filePath(part);
        if (m_refusedFolders.contains(path))
            return {};
        const QFileInfo info(path);
        if (info.isSymLink() || (info.exists() && !info.isDir())) {
            m_refusedFolders.insert(path);
            m_report(QStringLiteral("%1 is a link or not a folder; nothing is restored into it")
                         .arg(path));
            return {};
        }
        if (!info.exists() && !ensureDirectory(path)) {
            m_refusedFolders.insert(path);
            m_report(QStringLiteral("%1 cannot be made; nothing is restored into it").arg(path));
            return {};
        }
    }
    m_folders.insert(key, path);
    return path;
}

void LineRestore::place(const QString& folderPath, const QString& name, const QByteArray& bytes,
    bool toDisk, RestoreResult& r)
{
    if (folderPath.isEmpty()) {
        ++r.writeFailed;
        return;
    }
    const QString path = QDir(folderPath).filePath(name);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const NewFile done
            = writeNewFileAtomically(path, bytes, toDisk ? FileSync::ToDisk : FileSync::Cached);
        if (done == NewFile::Written) {
            ++r.written;
            r.bytesWritten += bytes.size();
            return;
        }
        if (done == NewFile::Failed) {
            ++r.writeFailed;
            m_report(QStringLiteral("%1 cannot be written").arg(path));
            return;
        }
        // Something is there: the same bytes are as good as written; anything else stays.
        if (isRegularFileEntry(path)) {
            const std::optional<QByteArray> there = readRegularFile(path, bytes.size() + 1);
            if (there && *there == bytes) {
                ++r.alreadyThere;
                return;
            }
            if (!there && !QFileInfo::exists(path))
                continue; // removed meanwhile: written after all
        }
        ++r.keptOther;
        m_report(QStringLiteral("%1 is already there with other contents than the plant's (%2"
                                " bytes); kept as it is")
                     .arg(path)
                     .arg(bytes.size()));
        return;
    }
}

bool LineRestore::restoreRuns(PgConnection& db, RestoreResult& r)
{
    if (m_progress)
        m_progress->step(QStringLiteral("task files"));
    const PgResult runs = db.exec(kRunsOfPeriod,
        { PgParam::number(m_lineId), PgParam::text(m_from), PgParam::text(m_toExclusive) },
        PgFormat::Binary);
    if (!runs.ok())
        return fail(db, r);
    QSet<QString> customers;
    for (int i = 0; i < runs.rows(); ++i) {
        const QString name = runs.text(i, 0);
        const QByteArray bytes = runs.value(i, 1);
        // A run's NG pictures lie in the months of its start and of its end.
        const int month = runs.value(i, 3).toInt(), endMonth = runs.value(i, 5).toInt();
        if (runs.value(i, 2).toLongLong() > 0) {
            ++m_ngRunsOfMonth[month];
            if (endMonth != month)
                ++m_ngRunsOfMonth[endMonth];
        }
        if (m_progress)
            m_progress->add(1, 1, bytes.size());
        // The name becomes a path only as a task file's name of ours.
        const QDate day = QDate::fromString(name.left(8), QStringLiteral("yyyyMMdd"));
        if (!isPlainTaskFileName(name) || !day.isValid()) {
            badName(QStringLiteral("the plant database holds a run under the name \"%1\", which"
                                   " is no task file's; not restored")
                        .arg(name),
                r);
            continue;
        }
        if (runs.isNull(i, 1)) {
            ++r.notKept;
            m_report(QStringLiteral("run %1 was sent before the plant kept task files as they"
                                    " were; its file cannot be restored")
                         .arg(name));
            continue;
        }
        place(folder({ QStringLiteral("Task"), four(day.year()), two(day.month()) }), name, bytes,
            true, r);
        customers.insert(runs.text(i, 4));
    }
    // The history page lists a run under a customer it knows by its file: each customer of
    // the restored runs gets one where it has none (an existing one is the line's own).
    const QString customerFolder
        = folder({ QStringLiteral("Task"), QStringLiteral("Corporation") });
    for (const QString& customer : std::as_const(customers)) {
        if (customerFolder.isEmpty())
            break;
        const QString path
            = QDir(customerFolder).filePath(customerNamePart(customer) + QStringLiteral(".txt"));
        const QFileInfo there(path);
        if (there.exists() || there.isSymLink())
            continue;
        if (writeNewFileAtomically(path, Utf16FieldWriter().field(customer).bytes())
            == NewFile::Written)
            ++r.customerFiles;
    }
    return true;
}

void LineRestore::showPictures(const PgResult& rows)
{
    if (!m_progress)
        return;
    for (int i = 0; i < rows.rows(); ++i) {
        const int folderMonth = int(folderMomentOf(rows.value(i, 1).toLongLong()) / 100000000);
        if (folderMonth != m_stepMonth) {
            m_stepMonth = folderMonth;
            m_progress->step(QStringLiteral("pictures of %1-%2")
                                 .arg(folderMonth / 100)
                                 .arg(two(folderMonth % 100)));
        }
        m_progress->add(1, 1, rows.value(i, 2).size());
    }
}

void LineRestore::placePictures(const PgResult& rows, int first, int every, RestoreResult& r)
{
    for (int i = first; i < rows.rows(); i += every) {
        const QString name = rows.text(i, 0);
        const int folderMonth = int(folderMomentOf(rows.value(i, 1).toLongLong()) / 100000000);
        const std::optional<PictureName> own = splitOwnPictureName(name);
        if (!own || own->station < 1 || folderMonth / 100 < 1 || folderMonth % 100 < 1
            || folderMonth % 100 > 12) {
            badName(QStringLiteral("the plant database holds a picture under the name \"%1\","
                                   " which is no picture's of ours; not restored")
                        .arg(name),
                r);
            continue;
        }
        place(folder({ QStringLiteral("Image"), two(own->station), four(folderMonth / 100),
                  two(folderMonth % 100) }),
            name, rows.value(i, 2), false, r);
    }
}

qint64 LineRestore::folderMomentOf(qint64 taken) const
{
    // The run started last of those whose seconds hold the picture's: walking back from the
    // last start not after it, and no further than a run could still reach it.
    auto it = std::upper_bound(m_runSpans.begin(), m_runSpans.end(), taken,
        [](qint64 t, const RunSpan& s) { return t < s.start; });
    while (it != m_runSpans.begin()) {
        --it;
        if (it->reach < taken)
            break;
        if (it->end >= taken)
            return it->start;
    }
    return taken;
}

bool LineRestore::restorePictures(PgConnection& db, RestoreResult& r)
{
    const PgResult spans = db.exec(kRunsReachingPeriod,
        { PgParam::number(m_lineId), PgParam::text(m_from), PgParam::text(m_toExclusive) });
    if (!spans.ok())
        return fail(db, r);
    m_runSpans.clear();
    qint64 reach = 0;
    for (int i = 0; i < spans.rows(); ++i) {
        const qint64 start = spans.number(i, 0), end = spans.number(i, 1);
        reach = std::max(reach, end);
        m_runSpans.push_back({ start, end, reach });
    }
    if (!db.exec(kPicturesOfPeriod,
               { PgParam::number(m_lineId), PgParam::text(m_from), PgParam::text(m_toExclusive) })
             .ok())
        return fail(db, r);
    const QByteArray fetch
        = "FETCH " + QByteArray::number(m_fetchRows) + " FROM k6_restore_pictures";
    m_stepMonth = 0;
    // Making thousands of small files costs the file system more than the database takes to
    // send their bytes: a batch is written by a few writers while the next one arrives. Only
    // this thread uses the connection and the progress; the writers share the folders and the
    // reports under locks and count into results of their own.
    // On threads of Qt's: they write through Qt's file classes (see PictureReadAhead).
    struct Writer {
        std::unique_ptr<QThread> thread;
        RestoreResult part;
    };
    std::vector<std::unique_ptr<Writer>> writing;
    const auto finishWriting = [&] {
        for (auto& w : writing) {
            w->thread->wait();
            addCounts(r, w->part);
        }
        writing.clear();
    };
    bool ok = true;
    for (;;) {
        auto rows = std::make_shared<PgResult>(db.exec(fetch.constData(), {}, PgFormat::Binary));
        finishWriting();
        if (!rows->ok()) {
            ok = false;
            break;
        }
        if (rows->rows() == 0)
            break;
        showPictures(*rows);
        for (int w = 0; w < kWriters; ++w) {
            auto writer = std::make_unique<Writer>();
            Writer* out = writer.get();
            writer->thread.reset(QThread::create(
                [this, rows, w, out] { placePictures(*rows, w, kWriters, out->part); }));
            writer->thread->start();
            writing.push_back(std::move(writer));
        }
    }
    finishWriting();
    if (!ok || !db.execScript("CLOSE k6_restore_pictures"))
        return fail(db, r);
    return true;
}

bool LineRestore::checkPictureMonths(PgConnection& db, RestoreResult& r)
{
    // Retention drops a month's pictures as a whole partition: a month with runs that had NG
    // sheets and no partition has lost its pictures.
    for (const YearMonth& m :
        periodMonths(qint64(m_fromDay.year()) * 10000 + m_fromDay.month() * 100 + m_fromDay.day(),
            qint64(m_toDay.year()) * 10000 + m_toDay.month() * 100 + m_toDay.day())) {
        const int ym = m.year * 100 + m.month;
        if (!m_ngRunsOfMonth.value(ym))
            continue;
        // Asked of the schema: a month retention dropped keeps an empty partition.
        const PgResult kept
            = db.exec("SELECT k6_store.picture_month_kept(to_date($1::text, 'YYYYMM'))",
                { PgParam::number(ym) });
        if (!kept.ok())
            return fail(db, r);
        if (kept.value(0, 0) == "t")
            continue;
        r.picturesGone.insert(ym);
        m_report(QStringLiteral("the pictures of %1-%2 are not available: the plant database no"
                                " longer keeps that month's pictures (%3 runs with NG sheets)")
                     .arg(m.year)
                     .arg(two(m.month))
                     .arg(m_ngRunsOfMonth.value(ym)));
    }
    return true;
}

bool LineRestore::restoreLog(PgConnection& db, RestoreResult& r)
{
    if (m_progress)
        m_progress->step(QStringLiteral("operation log"));
    if (!db.exec(kLogOfPeriod,
               { PgParam::number(m_lineId), PgParam::text(m_from), PgParam::text(m_toExclusive) })
             .ok())
        return fail(db, r);
    const QByteArray fetch = "FETCH 5000 FROM k6_restore_log";
    QString file;
    std::vector<LogLine> lines;
    for (;;) {
        const PgResult rows = db.exec(fetch.constData());
        if (!rows.ok())
            return fail(db, r);
        for (int i = 0; i < rows.rows(); ++i) {
            const QString logFile = rows.text(i, 0);
            if (logFile != file) {
                if (!file.isEmpty())
                    writeLogFile(file, lines, r);
                file = logFile;
                lines.clear();
            }
            const QDateTime at
                = QDateTime::fromString(rows.text(i, 2), QStringLiteral("yyyyMMddHHmmss"));
            lines.push_back({ int(rows.number(i, 1)), at.date(), at.time(), int(rows.number(i, 3)),
                rows.text(i, 4) });
        }
        if (rows.rows() == 0)
            break;
    }
    if (!file.isEmpty())
        writeLogFile(file, lines, r);
    if (!db.execScript("CLOSE k6_restore_log"))
        return fail(db, r);
    return true;
}

void LineRestore::writeLogFile(
    const QString& logFile, const std::vector<LogLine>& lines, RestoreResult& r)
{
    qint64 rowBytes = 0;
    QDate day;
    const auto refuse = [&](const QString& why) {
        if (m_progress)
            m_progress->add(1, qint64(lines.size()), 0);
        badName(QStringLiteral("the plant database holds log entries under \"%1\", %2; not"
                               " restored")
                    .arg(logFile, why),
            r);
    };
    if (!oplog::isDayFilePath(logFile, &day))
        return refuse(QStringLiteral("which is no day file of the operation log"));
    // The file as the writer writes it: its byte-order mark, then every line in its place.
    // A line the plant does not hold (one that was no entry on the line) stays an empty line,
    // so that each entry keeps its number and k6_sync finds the file as sent.
    QByteArray bytes = kBom;
    int next = 1;
    for (const LogLine& l : lines) {
        if (l.day != day || l.line < next || l.line > kMaxLogLines || l.station < 0
            || l.station > 99 || !l.time.isValid())
            return refuse(QStringLiteral("with an entry that cannot be one of that file (line %1)")
                              .arg(l.line));
        for (; next < l.line; ++next)
            bytes += kLineEnd;
        bytes += oplog::entryBytes(l.time, l.station, l.text);
        ++next;
    }
    rowBytes = bytes.size();
    if (m_progress)
        m_progress->add(1, qint64(lines.size()), rowBytes);
    const qsizetype slash = logFile.lastIndexOf(u'/');
    QStringList parts { QStringLiteral("Log"), QStringLiteral("Master") };
    if (slash >= 0)
        parts << four(day.year()) << two(day.month());
    place(folder(parts), logFile.sliced(slash + 1), bytes, true, r);
}

namespace {

void say(const QString& line)
{
    platform::writeConsoleText(stderr, QStringLiteral("k6_sync: %1\n").arg(line));
}

} // namespace

int restoreProgram(const QString& dataRoot, const QString& lineName, const QString& conninfo,
    const QDate& from, const QDate& to)
{
    PgConnection db;
    PgConnectOptions options;
    options.applicationName = "k6_sync";
    options.connectTimeoutSeconds = 10;
    if (!db.open(conninfo, options)) {
        say(QStringLiteral("cannot reach the plant database: %1").arg(db.error()));
        return 1;
    }
    SyncProgress progress = SyncProgress::toStandardOutput(QStringLiteral("k6_sync: restore"));
    LineRestore restore(dataRoot, lineName, say, &progress);
    const RestoreResult r = restore.restore(db, from, to);
    const QString period
        = QStringLiteral("%1 to %2").arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate));
    if (r.refused) {
        say(r.failure);
        return 1;
    }
    if (r.databaseFailed) {
        say(QStringLiteral("restore stopped: %1").arg(r.failure));
        return 1;
    }
    if (r.nothingInPeriod()) {
        say(QStringLiteral("the plant database holds nothing of line %1 from %2: nothing"
                           " restored")
                .arg(lineName, period));
        return 1;
    }
    platform::writeConsoleText(stdout,
        QStringLiteral("k6_sync: line %1 from %2: ").arg(lineName, period)
            + QString::asprintf("%lld runs, %lld pictures, %lld log entries in %lld day files;"
                                " %lld files written (%.1f MB), %lld already there, %lld kept"
                                " with other contents, %lld refused, %lld not kept by the"
                                " plant\n",
                r.runs, r.pictures, r.logEntries, r.logFiles, r.written,
                double(r.bytesWritten) / 1e6, r.alreadyThere, r.keptOther,
                r.badNames + r.writeFailed, r.notKept + qint64(r.picturesGone.size())));
    return r.complete() ? 0 : 1;
}

} // namespace k6::sync
