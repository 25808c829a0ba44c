/*
 * Gathers what the printouts of one run need: counts per station from its task file, and for a
 * station the pictures inside the run's window plus a registration reference. The window picks the
 * month folders, the folder index lists their pictures, and sorting decides whether the first one
 * becomes the reference. Collecting keeps only paths and stamps; image data is read when a load
 * function is called.
 */
#include "export/run_pictures.h"

#include "common/core/regular_file.h"
#include "common/core/task_record.h"

#include <QDir>

#include <algorithm>

namespace k6::cmdproc {

qint64 RunStationTable::ngTotal() const
{
    // Summed in 64 bits, so that large int counts cannot overflow; slots without a record stay 0.
    qint64 total = 0;
    for (int n : ng)
        if (n > 0)
            total += n;
    return total;
}

RunStationTable readRunStationTable(const QString& taskFilePath)
{
    RunStationTable table;
    const TaskRecord record = readTaskFile(taskFilePath);
    for (const TaskStation& s : record.stations) {
        // Keeps the index inside the arrays. A station recorded twice ends up with the counts of
        // its later record.
        if (s.station < kFirstStation || s.station > kLastStation)
            continue;
        table.used[s.station] = 1;
        table.inspected[s.station] = s.inspected;
        table.ng[s.station] = s.ng;
    }
    return table;
}

QList<YearMonth> RunWindow::months() const
{
    if (startDate == 0 || endDate == 0)
        return {};
    return periodMonths(startDate, endDate);
}

void sortRunPictures(std::vector<RunPicture>& pictures)
{
    // Stability matters for equal moments: collection puts NG pictures first, so they stay ahead
    // of a registration picture with the same stamp.
    std::stable_sort(
        pictures.begin(), pictures.end(), [](const RunPicture& a, const RunPicture& b) {
            const PictureName &x = a.stamp, &y = b.stamp;
            if (x.year != y.year)
                return x.year < y.year;
            if (x.monthDay != y.monthDay)
                return x.monthDay < y.monthDay;
            if (x.time != y.time)
                return x.time < y.time;
            return x.millisecond < y.millisecond;
        });
}

StationPictures collectStationPictures(PictureFolderIndex& index, const QString& imageRoot,
    int station, const RunWindow& window, const std::function<void()>& examined)
{
    StationPictures result;
    const QList<YearMonth> months = window.months();
    // NG pictures of every month first, then the registration pictures, as they are listed.
    for (int pass = 0; pass < 2; ++pass) {
        const bool registration = pass == 1;
        for (const YearMonth& m : months) {
            const QString folder = monthPictureFolder(imageRoot, station, m.year, m.month);
            for (const FolderPicture& p : index.pictures(folder)) {
                // A picture matches just one of the two passes, so examined counts it once
                // although the folders are walked twice.
                if (p.stamp.registration != registration)
                    continue;
                const qint64 moment = p.stamp.moment();
                if (window.contains(moment)) {
                    result.pictures.push_back(
                        { QDir(folder).filePath(p.name), p.stamp, m.year * 100 + m.month });
                } else if (registration && moment < window.from()) {
                    RegistrationReference& ref = result.reference;
                    // The strict comparison keeps the first one listed when two have the same
                    // moment.
                    if (!ref.present || moment > ref.stamp.moment())
                        ref = { true, p.stamp, m.year * 100 + m.month,
                            QDir(folder).filePath(p.name) };
                }
                if (examined)
                    examined();
            }
        }
    }
    sortRunPictures(result.pictures);
    // Needs the sorted order. This replaces a reference from before the window, and only one
    // picture is taken out: a second -8 stays in the list.
    if (!result.pictures.empty() && result.pictures.front().stamp.resultCode == -8) {
        const RunPicture& first = result.pictures.front();
        result.reference = { true, first.stamp, first.monthFolder, first.path };
        result.pictures.erase(result.pictures.begin());
    }
    return result;
}

QImage loadRegistrationReference(
    const QString& imageRoot, int station, const RegistrationReference& reference)
{
    if (!reference.present)
        return QImage();
    if (reference.stamp.resultCode <= -8)
        return loadPictureFile(reference.path);
    // A reference of another kind (-2, -7) is looked up as the -9 picture of its moment.
    PictureName stamp = reference.stamp;
    // Here reference.path is not opened; the name is rebuilt instead. With monthFolder 202403 the
    // folder is that of year 2024, month 3.
    stamp.station = station;
    stamp.resultCode = -9;
    const QString folder = monthPictureFolder(
        imageRoot, station, reference.monthFolder / 100, reference.monthFolder % 100);
    return loadPictureFile(QDir(folder).filePath(registrationPictureFileName(stamp)));
}

QImage loadPictureFile(const QString& path)
{
    // Unreadable files and undecodable bytes both end as a null image, so one isNull() test covers
    // them.
    const std::optional<QByteArray> bytes = readRegularFile(path, kPictureReadLimit);
    return bytes ? QImage::fromData(*bytes) : QImage();
}

} // namespace k6::cmdproc
