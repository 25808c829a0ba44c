/*
 * Completes task files that a cut-off run left with a start but no end. recoverUnfinishedRuns
 * picks candidates by folder and file name, completeRun checks each one and appends a tail, and
 * the checkpoint is deleted only once that append has succeeded. The tail comes from the
 * checkpoint when that holds a whole one, otherwise from the start time and zero counts.
 */
#include "server/work/run_checkpoint.h"

#include "common/core/regular_file.h"
#include "common/core/safe_file.h"
#include "common/core/task_paths.h"
#include "server/shell/operation_log.h"
#include "server/shell/texts.h"
#include "server/work/station_selection.h"
#include "server/work/task_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

// The tail kept in the checkpoint, when it is a whole one.
std::optional<QByteArray> checkpointTail(const QString& taskPath)
{
    const std::optional<QByteArray> bytes
        = readRegularFile(checkpointPath(taskPath), kCheckpointReadLimit);
    if (!bytes || !bytes->startsWith(kBom))
        return std::nullopt;
    const TaskRecord r = parseTaskBytes(*bytes);
    const QDateTime end = momentOf(r.end);
    // An end section without a start section is what a saved tail looks like; other content counts
    // as no checkpoint.
    if (!r.hasEndSection || r.hasStartSection || !end.isValid())
        return std::nullopt;
    // Encoding the parsed records again leaves out the checkpoint's byte-order mark, which would
    // otherwise land in the middle of the task file.
    return encodeTaskTail(end, r.stations);
}

bool completeRun(const QString& taskPath, const StationSelection& selection)
{
    const TaskRecord r = readTaskFile(taskPath);
    // A file that already has its end is refused, so a later start does not append a second tail.
    if (!r.readable || !r.hasStartSection || r.hasEndSection)
        return false;
    std::optional<QByteArray> tail = checkpointTail(taskPath);
    if (!tail) {
        const QDateTime start = momentOf(r.start);
        if (!start.isValid())
            return false;
        std::vector<TaskStation> stations;
        // The head lists no stations, so the zero records are made for those in the selection
        // passed in.
        for (int s = kFirstStation; s <= kLastStation; ++s)
            if (selection.isUsed(s))
                stations.push_back({ s, 0, 0 });
        tail = encodeTaskTail(start, stations);
    }
    return appendTaskTail(taskPath, *tail);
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
    const StationSelection& selection, OperationRecorder* log)
{
    QStringList candidates;
    // Only the year and month matter for the folders, so it does no harm that March 31 becomes the
    // last day of February.
    const QDate previous = today.addMonths(-1);
    for (const QDate& month : { previous, today })
        collect(taskMonthFolder(taskRoot, month.year(), month.month()), previous, candidates);
    collect(taskRoot, previous, candidates);
    QStringList completed;
    for (const QString& path : candidates) {
        if (!completeRun(path, selection))
            continue;
        // Must follow the append: if that fails, the checkpoint is still there for the next start.
        removeCheckpoint(path);
        completed << path;
        recordOperation(log, kWholeMachine,
            oplog::entry(texts::kLogRunRecovered).arg(QFileInfo(path).fileName()));
    }
    return completed;
}

} // namespace k6
