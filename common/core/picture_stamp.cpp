/*
 * Reads the stamp out of both kinds of picture name and keeps sorted folder listings for searches
 * by time. PictureFolderIndex::pictures runs each file name through splitPictureStamp, sorts what
 * it recognises by moment and stores the list. window finds its range by binary search, so it
 * depends on that order.
 */
#include "common/core/picture_stamp.h"

#include "common/core/picture_name.h"
#include "common/core/utf16_fields.h"

#include <QDir>
#include <QDirIterator>

#include <algorithm>

namespace k6 {

namespace {

// Works like splitNgPictureName but with exactly five fields, as this shape has no milliseconds;
// sequence keeps its default 0.
std::optional<PictureStamp> splitRegistrationName(QStringView fileName)
{
    static constexpr QStringView kPrefix = u"touroku_";
    static constexpr QStringView kSuffix = u".jpg";
    if (fileName.size() > 255 || !fileName.startsWith(kPrefix, Qt::CaseInsensitive)
        || !fileName.endsWith(kSuffix, Qt::CaseInsensitive))
        return std::nullopt;
    const QStringView body = fileName.chopped(kSuffix.size()).sliced(kPrefix.size());
    int values[5];
    int count = 0;
    qsizetype begin = 0;
    for (qsizetype i = 0; i <= body.size(); ++i) {
        if (i < body.size() && body[i] != u'_')
            continue;
        if (count == 5)
            return std::nullopt;
        values[count++] = leadingInt(body.sliced(begin, i - begin));
        begin = i + 1;
    }
    if (count != 5)
        return std::nullopt;
    PictureStamp s;
    s.station = values[0];
    s.kind = values[1];
    s.year = values[2];
    s.monthDay = values[3];
    s.time = values[4];
    s.registration = true;
    auto within = [](int v, int most) { return v >= 0 && v <= most; };
    if (!within(s.station, 99) || !within(s.year, 9999) || !within(s.monthDay, 9999)
        || !within(s.time, 999999))
        return std::nullopt;
    return s;
}

} // namespace

std::optional<PictureStamp> splitPictureStamp(QStringView fileName)
{
    // The two shapes differ in their prefix, so a name that fails here can still be a registration
    // picture but never matches both.
    if (auto ng = splitNgPictureName(fileName)) {
        PictureStamp s;
        s.station = ng->station;
        s.kind = ng->resultCode;
        s.year = ng->year;
        s.monthDay = ng->monthDay;
        s.time = ng->time;
        s.sequence = ng->millisecond;
        return s;
    }
    return splitRegistrationName(fileName);
}

QString registrationPictureFileName(const PictureStamp& s)
{
    return QString::asprintf(
        "touroku_%02d_%d_%04d_%04d_%06d.jpg", s.station, s.kind, s.year, s.monthDay, s.time);
}

const PictureFolderIndex::List& PictureFolderIndex::pictures(const QString& folder)
{
    auto it = m_folders.find(folder);
    // A stored list is returned as it is, even an empty one, so files added to the folder after
    // the first call are not seen by this index.
    if (it != m_folders.end())
        return *it;
    List list;
    // Subfolders are not entered, so listing a station's own folder does not bring in the pictures
    // of the month folders below it.
    QDirIterator dir(folder, { QStringLiteral("*.jpg") }, QDir::Files | QDir::NoDotAndDotDot);
    while (dir.hasNext()) {
        dir.next();
        const QString name = dir.fileName();
        if (auto stamp = splitPictureStamp(name))
            list.push_back({ name, *stamp });
    }
    // The name decides between equal moments, which keeps the order independent of how the
    // directory lists its files.
    std::sort(list.begin(), list.end(), [](const FolderPicture& a, const FolderPicture& b) {
        const qint64 ka = a.stamp.moment(), kb = b.stamp.moment();
        return ka != kb ? ka < kb : a.name < b.name;
    });
    // The caller gets a reference to the stored list; a later insert may move it, so it should be
    // used before the next folder is asked for.
    return *m_folders.insert(folder, std::move(list));
}

std::pair<PictureFolderIndex::List::const_iterator, PictureFolderIndex::List::const_iterator>
PictureFolderIndex::window(const List& list, qint64 from, qint64 to)
{
    // Both ends are included: with moments 10, 20, 20, 30 and a window from 20 to 20, first is the
    // earlier 20 and last is the 30, which leaves the two 20s. The iterators belong to list and
    // live no longer than it does.
    auto first = std::lower_bound(list.begin(), list.end(), from,
        [](const FolderPicture& p, qint64 key) { return p.stamp.moment() < key; });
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

// Station 3 in July 2024 gives "03/2024/07" under the image root.
QString monthPictureFolder(const QString& imageRoot, int station, int year, int month)
{
    return QDir(imageRoot).filePath(QString::asprintf("%02d/%04d/%02d", station, year, month));
}

} // namespace k6
