/*
 * Builds the picture sheets of a run in two passes over its stations: the first fills a folder
 * index, the second collects each station's pictures through that index and feeds them to one
 * composer. The composer carries the sheet position from station to station, so each station is
 * begun, filled and ended before the next.
 */
#include "export/ng_sheets.h"

#include "export/ng_sheet_composer.h"

namespace k6::cmdproc {

QStringList makeNgSheets(const RunStationTable& table, const NgSheetsJob& job, JobHost& host)
{
    // A station number of 0 or below selects all stations.
    auto wanted = [&](int s) { return job.station <= 0 || job.station == s; };
    PictureFolderIndex index;
    const QList<YearMonth> months = job.window.months();
    // Each month folder is listed once, here, for the whole job.
    for (int s = kFirstStation; s <= kLastStation; ++s) {
        if (!table.used[s] || !wanted(s))
            continue;
        for (const YearMonth& m : months) {
            host.step();
            index.pictures(monthPictureFolder(job.imageRoot, s, m.year, m.month));
        }
    }

    const qint64 ngTotal = table.ngTotal();
    qint64 examined = 0;
    auto onExamined = [&] {
        ++examined;
        // Skips the division when the table counts no NG. Otherwise 30 examined of 40 gives 75,
        // and the cap holds at 100 if more pictures turn up than were counted.
        if (ngTotal > 0)
            host.setProgress(int(qMin<qint64>(100, examined * 100 / ngTotal)));
    };

    NgSheetComposer sheets(job.folder);
    for (int s = kFirstStation; s <= kLastStation; ++s) {
        if (!table.used[s] || table.inspected[s] <= 0 || !wanted(s))
            continue;
        host.step();
        const StationPictures station
            = collectStationPictures(index, job.imageRoot, s, job.window, onExamined);
        const QImage reference = loadRegistrationReference(job.imageRoot, s, station.reference);
        sheets.beginStation(s, reference.isNull() ? nullptr : &reference);
        if (station.pictures.empty())
            sheets.noPictures();
        for (const RunPicture& p : station.pictures) {
            host.step();
            const QImage picture = loadPictureFile(p.path);
            // A picture that does not load leaves no gap: the next one takes its place.
            if (!picture.isNull())
                sheets.addPicture(picture, p.stamp.time, p.stamp.resultCode);
        }
        sheets.endStation();
    }
    sheets.finish();
    return sheets.written();
}

} // namespace k6::cmdproc
