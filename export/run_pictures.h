#pragma once
// What the NG picture sheets and the printed work record of one run share: the run's station
// table from its task file, and per station the pictures of the run in time order with its
// registration reference.
#include "common/core/picture_stamp.h"

#include <QImage>
#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace k6::cmdproc {

inline constexpr int kFirstStation = 1;
inline constexpr int kLastStation = 99;

// Indexed by station number; stations outside 1 to 99 are never stored.
struct RunStationTable {
    std::array<int, 128> used {};
    std::array<int, 128> inspected {};
    std::array<int, 128> ng {};

    void clear() { *this = RunStationTable(); }
    // Sum of the NG counts above 0.
    qint64 ngTotal() const;
};

// Fills the table from the run's task file; a file that cannot be read leaves it empty.
RunStationTable readRunStationTable(const QString& taskFilePath);

// The run's start and end (dates yyyymmdd, times hhmmss), both included.
struct RunWindow {
    qint64 startDate = 0;
    qint64 startTime = 0;
    qint64 endDate = 0;
    qint64 endTime = 0;

    qint64 from() const { return momentKey(startDate, startTime); }
    qint64 to() const { return momentKey(endDate, endTime); }
    bool contains(qint64 moment) const { return moment >= from() && moment <= to(); }
    // From the start month to the end month; only the start month when the end lies before
    // it; none when a date is 0.
    QList<YearMonth> months() const;
};

struct RunPicture {
    QString path; // full path of the file found
    PictureName stamp;
    int monthFolder = 0; // year × 100 + month of the folder it was found in
};

// The latest registration picture taken before the run's start.
struct RegistrationReference {
    bool present = false;
    PictureName stamp;
    int monthFolder = 0;
    QString path; // the file found
};

struct StationPictures {
    std::vector<RunPicture> pictures; // in the window, in time order
    RegistrationReference reference;
};

// Ascending year, month-day, time and sequence number; equal ones keep their order.
void sortRunPictures(std::vector<RunPicture>& pictures);

// Collects the station's NG and registration pictures of the run's months that lie in the
// window, in order, and its registration reference; a registration picture of kind -8 that
// comes first becomes the reference instead of being shown. examined is called after each
// picture looked at (for the progress bar).
StationPictures collectStationPictures(PictureFolderIndex& index, const QString& imageRoot,
    int station, const RunWindow& window, const std::function<void()>& examined = {});

// The reference's picture, loaded from its month folder (by its own kind when that is -8 or
// lower, else as kind -9); a null image when there is none or it does not load.
// A picture file, loaded only when it is a regular file of ours (null otherwise).
QImage loadPictureFile(const QString& path);

QImage loadRegistrationReference(
    const QString& imageRoot, int station, const RegistrationReference& reference);

} // namespace k6::cmdproc
