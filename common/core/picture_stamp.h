#pragma once
// The pictures of a station folder as the export jobs see them: NG pictures
// ("error_…_%03d.jpg") and registration pictures ("touroku_%02d_%d_%04d_%04d_%06d.jpg"),
// each name split on its own. A registration picture has sequence number 0; any other name
// is no picture of ours and is skipped.
#include "common/core/calendar.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace k6 {

struct PictureStamp {
    int station = 0;
    int kind = 0; // the unit's result code
    int year = 0;
    int monthDay = 0; // MMDD
    int time = 0; // hhmmss
    int sequence = 0; // milliseconds of an NG picture, 0 for a registration picture
    bool registration = false;

    qint64 date() const { return qint64(year) * 10000 + monthDay; }
    qint64 moment() const { return momentKey(date(), time); }
};

std::optional<PictureStamp> splitPictureStamp(QStringView fileName);

// "touroku_%02d_%d_%04d_%04d_%06d.jpg"
QString registrationPictureFileName(const PictureStamp& stamp);

struct FolderPicture {
    QString name; // file name in its folder
    PictureStamp stamp;
};

// Lists each picture folder once for a whole job, however many runs look into it. The
// pictures of a folder come sorted by moment (then name), so a time window is one range.
class PictureFolderIndex {
public:
    using List = std::vector<FolderPicture>;

    // The "*.jpg" files of the folder whose names split; empty for a missing folder.
    const List& pictures(const QString& folder);

    // [first, last) of the pictures whose moment lies in [from, to].
    static std::pair<List::const_iterator, List::const_iterator> window(
        const List& list, qint64 from, qint64 to);

private:
    QHash<QString, List> m_folders;
};

// Image/NN and Image/NN/YYYY/MM under the image root.
QString stationPictureFolder(const QString& imageRoot, int station);
QString monthPictureFolder(const QString& imageRoot, int station, int year, int month);

} // namespace k6
