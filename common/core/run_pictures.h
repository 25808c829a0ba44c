#pragma once
// Which pictures belong to a run, and where they are found. A picture belongs to the run when
// it is an NG picture ("error_*.jpg", taken apart by the shared splitter) whose second lies
// between the run's start and end seconds inclusive and whose result code is -8 or above; the
// pictures of a run come in time order. The plant database's k6.run_ng_pictures answers the
// same set in the same order (a test holds the two together).
//
// The walks of the picture folders: for one station the month folders Image/NN/YYYY/MM from
// the run's start month to its end month, then the station's top folder Image/NN.
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace k6 {

// The lowest result code of a picture that belongs to a run.
inline constexpr int kLowestRunPictureCode = -8;

inline bool isRunPictureCode(int resultCode)
{
    return resultCode >= kLowestRunPictureCode;
}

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

// The pictures of the run; station 0: every station 1 to 99.
std::vector<NgPicture> findNgPictures(const QString& imageRoot, const RunRange& range, int station);

// Every picture folder under Image, whatever its dates: each station folder's month folders
// Image/NN/YYYY/MM, then the station folder itself.
QStringList allPictureFolders(const QString& imageRoot);

} // namespace k6
