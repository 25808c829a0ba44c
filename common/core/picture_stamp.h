#pragma once
// The pictures of a station folder as the export jobs see them: NG and registration pictures
// by their names (picture_name.h); any other name is no picture of ours and is skipped.
#include "common/core/picture_name.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

namespace k6 {

struct FolderPicture {
    QString name; // file name in its folder
    PictureName stamp;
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
