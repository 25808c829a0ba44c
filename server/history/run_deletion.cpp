/*
 * Removes one run: its task file supplies the stations and the time range, the stations' month
 * folders supply candidate pictures, and pictureInsideRun picks those in the range. The list is
 * complete before the first removal, and the task file goes last because everything else is
 * derived from it. deleteRun does not ask deletionWaitsForExport itself, so that question belongs
 * to the caller.
 */
#include "server/history/run_deletion.h"

#include "common/core/picture_name.h"
#include "common/core/task_record.h"
#include "common/platform/process_lock.h"
#include "common/platform/trash.h"
#include "server/history/ng_pictures.h"

#include <QDir>
#include <QFile>

#include <set>

namespace k6 {

namespace {
constexpr int kLastDeletionStation = 96;
}

bool pictureInsideRun(
    qint64 date, qint64 time, qint64 startDate, qint64 startTime, qint64 endDate, qint64 endTime)
{
    // On a single day both times bound the picture. Over several days each bound counts only on
    // its own day: for a run from day 1 at 220000 to day 2 at 60000, a picture of day 2 at 53000
    // is inside although 53000 is less than 220000.
    if (startDate == endDate)
        return date == startDate && time >= startTime && time <= endTime;
    if (date > startDate && date < endDate)
        return true;
    if (date == startDate)
        return time >= startTime;
    if (date == endDate)
        return time <= endTime;
    return false;
}

QStringList runPicturesToDelete(const QString& imageRoot, const QString& taskPath)
{
    QStringList pictures;
    const TaskRecord r = readTaskFile(taskPath);
    std::set<int> stations;
    for (const TaskStation& s : r.stations) {
        // The set drops repeated station records, which would otherwise list the same pictures
        // twice.
        if (s.station >= 1 && s.station <= kLastDeletionStation)
            stations.insert(s.station);
    }
    const qint64 sd = r.start.date(), st = r.start.time(), ed = r.end.date(), et = r.end.time();
    for (int s : stations) {
        for (const auto& [ym, folder] : stationMonthFolders(imageRoot, s, sd, ed)) {
            // Through a link the pictures would be another folder's files.
            if (!platform::isRealFolderUnder(folder, imageRoot))
                continue;
            const QDir dir(folder);
            const QStringList names = dir.entryList({ QStringLiteral("error_*.jpg") },
                QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
            for (const QString& name : names) {
                const auto n = splitNgPictureName(name);
                if (!n)
                    continue;
                // The file name holds no year, so it comes from the folder: ym 202403 with
                // monthDay 315 gives 2024 * 10000 + 315 = 20240315.
                const qint64 date = qint64(ym / 100) * 10000 + n->monthDay;
                // A link named like a picture is not one of ours; its target even less.
                if (pictureInsideRun(date, n->time, sd, st, ed, et)
                    && platform::entryKindNoFollow(dir.filePath(name))
                        == platform::EntryKind::Other)
                    pictures << dir.filePath(name);
            }
        }
    }
    return pictures;
}

DeletionResult deleteRun(const QString& imageRoot, const QString& taskPath)
{
    DeletionResult result;
    for (const QString& picture : runPicturesToDelete(imageRoot, taskPath)) {
        if (QFile::remove(picture))
            ++result.pictures;
    }
    result.taskFile = QFile::remove(taskPath);
    return result;
}

bool deletionWaitsForExport(const QString& dataBase)
{
    return platform::requestInHand(dataBase);
}

} // namespace k6
