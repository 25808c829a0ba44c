/*
 * Lists picture folders and finds the pictures of a time span in them. A folder is read from disk
 * on its first request and kept sorted by moment; window then bisects that order, so it needs a
 * list sorted the way pictures leaves it.
 */
#include "common/core/picture_stamp.h"

#include "common/core/picture_name.h"
#include "common/core/utf16_fields.h"

#include <QDir>
#include <QDirIterator>

#include <algorithm>

namespace k6 {

const PictureFolderIndex::List& PictureFolderIndex::pictures(const QString& folder)
{
    // A kept list is never refreshed, so files added later go unseen by this index.
    auto it = m_folders.find(folder);
    if (it != m_folders.end())
        return *it;
    List list;
    QDirIterator dir(folder, { QStringLiteral("*.jpg") }, QDir::Files | QDir::NoDotAndDotDot);
    while (dir.hasNext()) {
        dir.next();
        const QString name = dir.fileName();
        if (auto stamp = splitPictureName(name))
            list.push_back({ name, *stamp });
    }
    std::sort(list.begin(), list.end(), [](const FolderPicture& a, const FolderPicture& b) {
        const qint64 ka = a.stamp.moment(), kb = b.stamp.moment();
        return ka != kb ? ka < kb : a.name < b.name;
    });
    // The reference points into the hash; a later insert for another folder may invalidate it.
    return *m_folders.insert(folder, std::move(list));
}

std::pair<PictureFolderIndex::List::const_iterator, PictureFolderIndex::List::const_iterator>
PictureFolderIndex::window(const List& list, qint64 from, qint64 to)
{
    auto first = std::lower_bound(list.begin(), list.end(), from,
        [](const FolderPicture& p, qint64 key) { return p.stamp.moment() < key; });
    // Moments 10, 20, 20, 30 with from and to both 20 give the two middle pictures.
    auto last = std::upper_bound(first, list.end(), to,
        [](qint64 key, const FolderPicture& p) { return key < p.stamp.moment(); });
    if (last < first)
        last = first;
    return { first, last };
}

QString stationPictureFolder(const QString& imageRoot, int station)
{
    return QDir(imageRoot).filePath(QString::asprintf("%02d", station));
}

QString monthPictureFolder(const QString& imageRoot, int station, int year, int month)
{
    return QDir(imageRoot).filePath(QString::asprintf("%02d/%04d/%02d", station, year, month));
}

} // namespace k6
