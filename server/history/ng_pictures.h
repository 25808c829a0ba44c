#pragma once
// Finding the NG pictures of a run: for one station or every station 1 to 99, the month
// folders Image/NN/YYYY/MM from the run's start month to its end month, then the station's
// top folder Image/NN; names "error_*.jpg" taken apart by the shared splitter. A picture
// belongs to the run when its second lies between the run's start and end seconds
// inclusive and its result code is -8 or above. The pictures come in time order.
#include <QString>

#include <vector>

namespace k6 {

struct RunRange {
    qint64 startDate = 0, startTime = 0, endDate = 0, endTime = 0;
    bool valid() const { return startDate > 0 && endDate > 0; }
};

struct NgPicture {
    int station = 0;
    int resultCode = 0;
    qint64 date = 0; // YYYYMMDD
    int time = 0; // hhmmss
    int millisecond = 0;
    int yearMonth = 0; // YYYY × 100 + MM of the folder, 0 for the top folder
    QString path;
};

// One station's existing month folders of the walk from the start month to the end month,
// in walk order (only folders that exist are visited, so a damaged range cannot run long).
std::vector<std::pair<int, QString>> stationMonthFolders(
    const QString& imageRoot, int station, qint64 startDate, qint64 endDate);

// station 0: every station.
std::vector<NgPicture> findNgPictures(const QString& imageRoot, const RunRange& range, int station);

// The caption over a picture: "駒%02d %04d.%02d.%02d %02d:%02d:%02d", then the NG kind.
// kindSeparator stands between the moment and the NG kind (a line break where the caption
// must fit the picture's width).
QString ngCaption(const NgPicture& p, QChar kindSeparator = QLatin1Char(' '));

} // namespace k6
