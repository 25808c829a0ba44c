/*
 * Converts between a picture's file name and its six numbers. Splitting ignores the case of prefix
 * and suffix and checks the ranges; rebuilding checks nothing and only pads.
 */
#include "common/core/picture_name.h"

#include "common/core/utf16_fields.h"

namespace k6 {

std::optional<NgPictureName> splitNgPictureName(QStringView fileName)
{
    static constexpr QStringView kPrefix = u"error_";
    static constexpr QStringView kSuffix = u".jpg";
    // A name far longer than any we write is not ours; this also bounds the work.
    if (fileName.size() > 255 || !fileName.startsWith(kPrefix, Qt::CaseInsensitive)
        || !fileName.endsWith(kSuffix, Qt::CaseInsensitive))
        return std::nullopt;
    const QStringView body = fileName.chopped(kSuffix.size()).sliced(kPrefix.size());
    int values[6];
    int count = 0;
    qsizetype begin = 0;
    // The extra round at i == body.size() closes the last field, which has no "_" after it.
    // "03_-2_2024_0315_101530_250" gives 3, -2, 2024, 315, 101530 and 250.
    for (qsizetype i = 0; i <= body.size(); ++i) {
        if (i < body.size() && body[i] != u'_')
            continue;
        // A seventh field is refused before it could be written past the end of values.
        if (count == 6)
            return std::nullopt;
        values[count++] = leadingInt(body.sliced(begin, i - begin));
        begin = i + 1;
    }
    if (count != 6)
        return std::nullopt;
    NgPictureName n { values[0], values[1], values[2], values[3], values[4], values[5] };
    // resultCode is left out of the tests below because it may be negative.
    auto within = [](int v, int most) { return v >= 0 && v <= most; };
    if (!within(n.station, 99) || !within(n.year, 9999) || !within(n.monthDay, 9999)
        || !within(n.time, 999999) || !within(n.millisecond, 999))
        return std::nullopt;
    return n;
}

QString ngPictureFileName(const NgPictureName& n)
{
    return QString::asprintf("error_%02d_%d_%04d_%04d_%06d_%03d.jpg", n.station, n.resultCode,
        n.year, n.monthDay, n.time, n.millisecond);
}

} // namespace k6
