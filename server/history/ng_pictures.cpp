#include "server/history/ng_pictures.h"

#include "common/core/calendar.h"
#include "common/core/picture_name.h"
#include "server/shell/texts.h"

#include <QDir>

#include <algorithm>

namespace k6 {

namespace {

constexpr int kLowestShownCode = -8;
constexpr int kLastPictureStation = 99;

QStringList pictureNames(const QString& folder)
{
    return QDir(folder).entryList(
        { QStringLiteral("error_*.jpg") }, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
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
        const QDir yearDir(stationDir.filePath(yearName));
        for (int m = (year == sy ? sm : 1); m <= (year == ey ? em : 12); ++m) {
            const QString month = yearDir.filePath(QString::asprintf("%02d", m));
            if (QFileInfo(month).isDir())
                folders.emplace_back(year * 100 + m, month);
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
        for (const QString& name : pictureNames(folder)) {
            const auto n = splitNgPictureName(name);
            if (!n || n->resultCode < kLowestShownCode)
                continue;
            const qint64 key = momentKey(n->date(), n->time);
            if (key < startKey || key > endKey)
                continue;
            found.push_back({ n->station, n->resultCode, n->date(), n->time, n->millisecond,
                yearMonth, QDir(folder).filePath(name) });
        }
    };
    const int first = station > 0 ? station : 1;
    const int last = station > 0 ? station : kLastPictureStation;
    for (int s = first; s <= last; ++s) {
        for (const auto& [ym, folder] :
            stationMonthFolders(imageRoot, s, range.startDate, range.endDate))
            take(folder, ym);
        take(QDir(imageRoot).filePath(QString::asprintf("%02d", s)), 0);
    }
    return found;
}

QString ngCaption(const NgPicture& p)
{
    return QString::asprintf(texts::kNgCaption, p.station, int(p.date / 10000),
        int(p.date / 100 % 100), int(p.date % 100), p.time / 10000, p.time / 100 % 100,
        p.time % 100);
}

} // namespace k6
