#include "server/work/run_checkpoint.h"

#include "common/core/calendar.h"
#include "common/core/picture_stamp.h"
#include "common/core/regular_file.h"
#include "common/core/safe_file.h"
#include "common/core/task_paths.h"
#include "common/core/utf16_fields.h"
#include "server/shell/operation_log.h"
#include "server/shell/texts.h"
#include "server/work/station_selection.h"
#include "server/work/task_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <optional>

namespace k6 {

namespace {

const QByteArray kBom("\xFF\xFE", 2);
// A checkpoint holds at most 96 station records of a few dozen bytes.
constexpr qint64 kCheckpointReadLimit = 64 * 1024;

// Gives an invalid QDateTime when a part is missing or out of range, such as month 13 or February
// 30; callers test isValid().
QDateTime momentOf(const TaskMoment& m)
{
    for (int p = TaskMoment::Year; p <= TaskMoment::Second; ++p)
        if (!m.has(TaskMoment::Part(p)))
            return {};
    const QDate date(m.part(TaskMoment::Year), m.part(TaskMoment::Month), m.part(TaskMoment::Day));
    const QTime time(
        m.part(TaskMoment::Hour), m.part(TaskMoment::Minute), m.part(TaskMoment::Second));
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

struct Ending {
    QDateTime end;
    std::vector<TaskStation> stations;
};

// The tail kept in the checkpoint, when it is a whole one.
std::optional<Ending> checkpointTail(const QString& taskPath)
{
    const std::optional<QByteArray> bytes
        = readRegularFile(checkpointPath(taskPath), kCheckpointReadLimit);
    if (!bytes || !bytes->startsWith(kBom))
        return std::nullopt;
    const TaskRecord r = parseTaskBytes(*bytes);
    const QDateTime end = momentOf(r.end);
    if (!r.hasEndSection || r.hasStartSection || !end.isValid())
        return std::nullopt;
    return Ending { end, r.stations };
}

// The head of an unfinished run as we write it, read whole: the byte-order mark, whole UTF-16
// characters, no line break (which would end the reader early), the last field complete and a
// valid start. Anything else (a foreign or damaged file) would take a tail that no reader sees
// where it belongs, and be "completed" again at every start.
std::optional<TaskRecord> unfinishedHead(const QString& taskPath)
{
    const std::optional<QByteArray> bytes = readRegularFile(taskPath, kTaskReadLimit + 1);
    if (!bytes || bytes->size() > kTaskReadLimit || bytes->size() % 2 != 0
        || !bytes->startsWith(kBom) || !bytes->endsWith(QByteArray("\x03\x00", 2)))
        return std::nullopt;
    const QString text = decodeUnicodeText(*bytes);
    if (text.contains(u'\n') || text.contains(u'\r'))
        return std::nullopt;
    TaskRecord r = parseTaskText(text);
    if (!r.hasStartSection || r.hasEndSection || !momentOf(r.start).isValid())
        return std::nullopt;
    return r;
}

qint64 momentKeyOf(const QDateTime& t)
{
    const QDate d = t.date();
    const QTime h = t.time();
    return momentKey(d.year() * 10000 + d.month() * 100 + d.day(),
        h.hour() * 10000 + h.minute() * 100 + h.second());
}

QDateTime momentTime(const PictureName& p)
{
    return QDateTime(QDate(p.year, p.monthDay / 100, p.monthDay % 100),
        QTime(p.time / 10000, p.time / 100 % 100, p.time % 100));
}

// Raises the end to the newest picture of the run's stations in [start, before) and every
// station's NG count to its NG pictures there; the sheets of those pictures were inspected
// as well.
void takeInPictures(Ending& ending, const QDateTime& start, qint64 before, const QString& imageRoot)
{
    PictureFolderIndex index;
    const qint64 from = momentKeyOf(start);
    qint64 newest = momentKeyOf(ending.end);
    QDateTime newestTime = ending.end;
    for (TaskStation& st : ending.stations) {
        if (st.station < kFirstStation || st.station > kLastStation)
            continue;
        // NG pictures go to the start's month; so do registration pictures during a run.
        const PictureFolderIndex::List& list = index.pictures(
            monthPictureFolder(imageRoot, st.station, start.date().year(), start.date().month()));
        const auto [first, last] = PictureFolderIndex::window(list, from, before - 1);
        int ngPictures = 0;
        for (auto it = first; it != last; ++it) {
            if (it->stamp.station != st.station)
                continue;
            const QDateTime taken = momentTime(it->stamp);
            if (!taken.isValid())
                continue;
            if (!it->stamp.registration)
                ++ngPictures;
            if (it->stamp.moment() > newest) {
                newest = it->stamp.moment();
                newestTime = taken;
            }
        }
        if (ngPictures > st.ng) {
            st.inspected += ngPictures - st.ng;
            st.ng = ngPictures;
        }
    }
    ending.end = newestTime;
}

bool completeRun(const QString& taskPath, const StationSelection& selection,
    const QString& imageRoot, qint64 nextStart)
{
    const std::optional<TaskRecord> r = unfinishedHead(taskPath);
    if (!r)
        return false;
    const QDateTime start = momentOf(r->start);
    std::optional<Ending> ending = checkpointTail(taskPath);
    if (!ending) {
        ending = Ending { start, {} };
        for (int s = kFirstStation; s <= kLastStation; ++s)
            if (selection.isUsed(s))
                ending->stations.push_back({ s, 0, 0 });
    }
    if (!imageRoot.isEmpty())
        takeInPictures(*ending, start, nextStart, imageRoot);
    return appendTaskTail(taskPath, encodeTaskTail(ending->end, ending->stations));
}

// The start moment in a task file's name, "yyyymmdd_hhmmss_…"; 0 for another name.
qint64 nameStart(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    bool dateOk = false, timeOk = false;
    const qint64 date = name.left(8).toLongLong(&dateOk);
    const qint64 time = name.mid(9, 6).toLongLong(&timeOk);
    if (!dateOk || !timeOk || name.size() < 16 || name[8] != u'_')
        return 0;
    return momentKey(date, time);
}

void collect(const QString& folder, const QDate& from, QStringList& out)
{
    const QFileInfo info(folder);
    if (info.isSymLink() || !info.isDir())
        return;
    const QStringList names = QDir(folder).entryList(
        { QStringLiteral("*.txt") }, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        // Task file names begin with the start date, yyyymmdd.
        bool ok = false;
        const int date = name.left(8).toInt(&ok);
        // The day is replaced by 1: with from = 2024-02-15 the bound is 20240201, so a name
        // starting 20240131 is left out and one starting 20240201 is taken.
        if (ok && date >= from.year() * 10000 + from.month() * 100 + 1)
            out << QDir(folder).filePath(name);
    }
}

} // namespace

QString checkpointPath(const QString& taskPath)
{
    return taskPath + QStringLiteral(".checkpoint");
}

bool writeCheckpoint(const QString& taskPath, const QByteArray& tail)
{
    return !taskPath.isEmpty() && writeFileAtomically(checkpointPath(taskPath), kBom + tail);
}

void removeCheckpoint(const QString& taskPath)
{
    if (!taskPath.isEmpty())
        QFile::remove(checkpointPath(taskPath));
}

QStringList recoverUnfinishedRuns(const QString& taskRoot, const QDate& today,
    const StationSelection& selection, OperationRecorder* log, const QString& imageRoot)
{
    QStringList candidates;
    const QDate previous = today.addMonths(-1);
    for (const QDate& month : { previous, today })
        collect(taskMonthFolder(taskRoot, month.year(), month.month()), previous, candidates);
    collect(taskRoot, previous, candidates);
    // A run's pictures end where the next run began.
    std::vector<qint64> starts;
    for (const QString& path : candidates)
        starts.push_back(nameStart(path));
    std::sort(starts.begin(), starts.end());
    QStringList completed;
    for (const QString& path : candidates) {
        const qint64 own = nameStart(path);
        const auto next = std::upper_bound(starts.begin(), starts.end(), own);
        const qint64 nextStart = next == starts.end() ? std::numeric_limits<qint64>::max() : *next;
        if (!completeRun(path, selection, imageRoot, nextStart))
            continue;
        removeCheckpoint(path);
        completed << path;
        recordOperation(log, kWholeMachine,
            oplog::entry(texts::kLogRunRecovered).arg(QFileInfo(path).fileName()));
    }
    return completed;
}

} // namespace k6
