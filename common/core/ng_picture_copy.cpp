/*
 * Copies the pictures whose stamps lie in the requested period into one sub-folder per station.
 * For each station the month folders are searched first and the station's own folder last, and one
 * shared routine does the walking for both kinds of request. With all stations a sub-folder is
 * made at the first picture found; with a single station it is made before the search. In both
 * cases a sub-folder that can't be made means that nothing is copied for that station.
 */
#include "common/core/ng_picture_copy.h"

#include "common/core/calendar.h"
#include "common/core/file_copy.h"
#include "common/core/picture_stamp.h"
#include "common/core/run_pictures.h"

#include <QDir>

namespace k6 {

namespace {

constexpr int kLastStation = 99;

// The run's own pictures, without kind 0.
bool kindCopied(int kind)
{
    return kind != 0 && isRunPictureCode(kind);
}

// From the month before the start month to the end month: a run that began at the end of
// the previous month files its pictures under that month.
QList<YearMonth> copyMonths(qint64 startDate, qint64 endDate)
{
    // Dates are numbers of the form YYYYMMDD: 20270115 gives year 2027 and month 1, which steps
    // back to December 2026, so the period begins at 20261201.
    YearMonth first { int(startDate / 10000), int(startDate / 100 % 100) };
    if (first.month <= 1) {
        first.year -= 1;
        first.month = 12;
    } else {
        first.month -= 1;
    }
    return periodMonths(qint64(first.year) * 10000 + first.month * 100 + 1, endDate);
}

} // namespace

QString stationCopyFolderName(int station)
{
    return QString::asprintf("駒%02d", station);
}

// Shorter numbers are padded with zeros: 2027, 103, 90507 and 42 give 2027_0103_090507_042.jpg.
QString copiedPictureName(int year, int monthDay, int time, int sequence)
{
    return QString::asprintf("%04d_%04d_%06d_%03d.jpg", year, monthDay, time, sequence);
}

int copyNgPictures(const NgCopyRequest& r, JobHost& host)
{
    // A date of 0 means there is no period; this returns before a folder is made.
    if (r.startDate == 0 || r.endDate == 0)
        return 0;
    const qint64 from = momentKey(r.startDate, r.startTime);
    const qint64 to = momentKey(r.endDate, r.endTime);
    const QList<YearMonth> months = copyMonths(r.startDate, r.endDate);
    PictureFolderIndex index;
    int copied = 0;

    // The station's pictures in the window: its month folders, then its own folder.
    auto forEachPicture = [&](int station, auto&& perFolder, auto&& perPicture) {
        QStringList folders;
        for (const YearMonth& m : months)
            folders.append(monthPictureFolder(r.imageRoot, station, m.year, m.month));
        folders.append(stationPictureFolder(r.imageRoot, station));
        for (int i = 0; i < folders.size(); ++i) {
            perFolder(i);
            const auto& list = index.pictures(folders[i]);
            const auto [first, last] = PictureFolderIndex::window(list, from, to);
            for (auto it = first; it != last; ++it) {
                // Registration pictures are left out whatever kindTest says.
                if (it->stamp.registration)
                    continue;
                // A false from the callback ends the whole station, including the folders not yet
                // searched.
                if (!perPicture(folders[i], *it))
                    return;
            }
        }
    };
    auto copyInto = [&](const QString& sub, const QString& folder, const FolderPicture& p) {
        // This test comes after the sub-folder is made, so a station with only left-out kinds
        // still gets an empty one.
        if (r.kindTest && !kindCopied(p.stamp.resultCode))
            return;
        const QString target = QDir(sub).filePath(
            copiedPictureName(p.stamp.year, p.stamp.monthDay, p.stamp.time, p.stamp.millisecond));
        // A failed copy is not counted, and the remaining pictures are still tried.
        if (copyFileReplacing(QDir(folder).filePath(p.name), target))
            ++copied;
    };

    if (r.station <= 0) {
        for (int t = 1; t <= kLastStation; ++t) {
            host.step();
            host.setProgress(t);
            const QString sub = QDir(r.targetFolder).filePath(stationCopyFolderName(t));
            bool made = false;
            forEachPicture(
                t, [&](int) {},
                [&](const QString& folder, const FolderPicture& p) {
                    host.processOneMessage();
                    // The first picture makes the sub-folder; one that is already there
                    // means this station was copied before.
                    if (!made) {
                        // mkdir() fails when the folder exists, and also when the target folder
                        // itself is missing, as it makes no parents.
                        if (!QDir().mkdir(sub))
                            return false;
                        made = true;
                    }
                    copyInto(sub, folder, p);
                    return true;
                });
        }
        return copied;
    }

    const QString sub = QDir(r.targetFolder).filePath(stationCopyFolderName(r.station));
    if (!QDir().mkdir(sub))
        return 0;
    const int monthCount = int(months.size());
    forEachPicture(
        r.station,
        [&](int i) {
            // The last index is the station's own folder, which reports no progress.
            if (i >= monthCount)
                return;
            host.step();
            // Three months report 0, 50 and 100; the condition keeps a single month from dividing
            // by zero.
            if (monthCount > 1)
                host.setProgress(i * 100 / (monthCount - 1));
        },
        [&](const QString& folder, const FolderPicture& p) {
            copyInto(sub, folder, p);
            return true;
        });
    return copied;
}

} // namespace k6
