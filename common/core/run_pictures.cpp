#include "common/core/run_pictures.h"

#include "common/core/calendar.h"
#include "common/core/picture_name.h"
#include "common/core/task_paths.h"

#include <QDir>

#include <algorithm>
#include <tuple>

namespace k6 {

namespace {

constexpr int kLastPictureStation = 99;

// The files of a folder in name order. The splitter takes only "error_*.jpg" (without case,
// as the wildcard did), so no wildcard is matched here on every name of a full folder.
QStringList pictureNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace

std::vector<std::pair<int, QString>> stationMonthFolders(
    const QString& imageRoot, int station, qint64 startDate, qint64 endDate)
{
    std::vector<std::pair<int, QString>> folders;
    const QDir stationDir(QDir(imageRoot).filePath(QString::asprintf("%02d", station)));
    const qint64 sy = startDate / 10000, ey = endDate / 10000;
    const int sm = std::clamp(int(startDate / 100 % 100), 1, 12);
    const int em = std::clamp(int(endDate / 100 % 100), 1, 12);
    const QStringList years = stationDir.entryList(
        { QStringLiteral("[0-9][0-9][0-9][0-9]") }, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& yearName : years) {
        const int year = yearName.toInt();
        if (year < sy || year > ey)
            continue;
        // One listing of the year instead of a look-up per month of the walk.
        const QDir yearDir(stationDir.filePath(yearName));
        const QStringList months = yearDir.entryList(
            { QStringLiteral("[0-9][0-9]") }, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString& monthName : months) {
            const int m = monthName.toInt();
            if (m >= (year == sy ? sm : 1) && m <= (year == ey ? em : 12))
                folders.emplace_back(year * 100 + m, yearDir.filePath(monthName));
        }
    }
    return folders;
}

std::vector<NgPicture> findNgPictures(const QString& imageRoot, const RunRange& range, int station)
{
    std::vector<NgPicture> found;
    if (!range.valid())
        return found;
    const qint64 startKey = momentKey(range.startDate, range.startTime);
    const qint64 endKey = momentKey(range.endDate, range.endTime);
    auto take = [&](const QString& folder, int yearMonth) {
        const QDir dir(folder);
        for (const QString& name : pictureNames(folder)) {
            const auto n = splitNgPictureName(name);
            if (!n || !isRunPictureCode(n->resultCode))
                continue;
            const qint64 key = momentKey(n->date(), n->time);
            if (key < startKey || key > endKey)
                continue;
            found.push_back({ n->station, n->resultCode, n->date(), n->time, n->millisecond,
                yearMonth, dir.filePath(name) });
        }
    };
    const QDir root(imageRoot);
    std::vector<int> stations;
    if (station > 0) {
        stations.push_back(station);
    } else {
        // Only the station folders that exist, found by one listing of the picture folder.
        for (const QString& name : root.entryList(
                 { QStringLiteral("[0-9][0-9]") }, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const int s = name.toInt();
            if (s >= 1 && s <= kLastPictureStation)
                stations.push_back(s);
        }
    }
    for (int s : stations) {
        for (const auto& [ym, folder] :
            stationMonthFolders(imageRoot, s, range.startDate, range.endDate))
            take(folder, ym);
        take(root.filePath(QString::asprintf("%02d", s)), 0);
    }
    // In the order they were taken, whatever station took them; equal moments keep the
    // order found (station by station).
    std::stable_sort(found.begin(), found.end(), [](const NgPicture& a, const NgPicture& b) {
        return std::tuple(a.date, a.time, a.millisecond)
            < std::tuple(b.date, b.time, b.millisecond);
    });
    return found;
}

QStringList allPictureFolders(const QString& imageRoot)
{
    QStringList out;
    for (const QString& station : numberedSubfolders(imageRoot, 2)) {
        for (const QString& year : numberedSubfolders(station, 4))
            out += numberedSubfolders(year, 2);
        out << station;
    }
    return out;
}

} // namespace k6
