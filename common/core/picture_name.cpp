/*
 * Takes picture file names apart into their numbers and builds them again. One splitter checks
 * prefix, suffix, field count and ranges; the NG variant narrows its result, and the strict
 * variant rebuilds the name and compares, so the splitter and the format strings must change
 * together.
 */
#include "common/core/picture_name.h"

#include "common/core/utf16_fields.h"

namespace k6 {

namespace {

// The numbers of body split at "_"; false unless there are exactly count of them.
bool splitNumbers(QStringView body, int* values, int count)
{
    int found = 0;
    qsizetype begin = 0;
    // Runs one step past the end so that the last field, which no "_" closes, is stored too; an
    // empty body counts as one field.
    for (qsizetype i = 0; i <= body.size(); ++i) {
        if (i < body.size() && body[i] != u'_')
            continue;
        // Checked before the store, so a surplus field never writes beyond values.
        if (found == count)
            return false;
        values[found++] = leadingInt(body.sliced(begin, i - begin));
        begin = i + 1;
    }
    return found == count;
}

} // namespace

std::optional<PictureName> splitPictureName(QStringView fileName)
{
    static constexpr QStringView kNgPrefix = u"error_";
    static constexpr QStringView kRegistrationPrefix = u"touroku_";
    static constexpr QStringView kSuffix = u".jpg";
    // A name far longer than any we write is not ours; this also bounds the work.
    if (fileName.size() > 255 || !fileName.endsWith(kSuffix, Qt::CaseInsensitive))
        return std::nullopt;
    PictureName n;
    if (fileName.startsWith(kRegistrationPrefix, Qt::CaseInsensitive))
        n.registration = true;
    else if (!fileName.startsWith(kNgPrefix, Qt::CaseInsensitive))
        return std::nullopt;
    const QStringView prefix = n.registration ? kRegistrationPrefix : kNgPrefix;
    // Neither prefix contains a dot, so prefix and suffix cannot overlap and the slice stays in
    // range.
    const QStringView body = fileName.chopped(kSuffix.size()).sliced(prefix.size());
    // A registration name fills only five of these, which leaves its millisecond at 0.
    int v[6] = {};
    if (!splitNumbers(body, v, n.registration ? 5 : 6))
        return std::nullopt;
    n.station = v[0];
    n.resultCode = v[1];
    n.year = v[2];
    n.monthDay = v[3];
    n.time = v[4];
    n.millisecond = v[5];
    auto within = [](int value, int most) { return value >= 0 && value <= most; };
    if (!within(n.station, 99) || !within(n.year, 9999) || !within(n.monthDay, 9999)
        || !within(n.time, 999999) || !within(n.millisecond, 999))
        return std::nullopt;
    return n;
}

std::optional<PictureName> splitNgPictureName(QStringView fileName)
{
    auto n = splitPictureName(fileName);
    if (n && n->registration)
        return std::nullopt;
    return n;
}

QString ngPictureFileName(const PictureName& n)
{
    return QString::asprintf("error_%02d_%d_%04d_%04d_%06d_%03d.jpg", n.station, n.resultCode,
        n.year, n.monthDay, n.time, n.millisecond);
}

QString registrationPictureFileName(const PictureName& n)
{
    return QString::asprintf(
        "touroku_%02d_%d_%04d_%04d_%06d.jpg", n.station, n.resultCode, n.year, n.monthDay, n.time);
}

std::optional<PictureName> splitOwnPictureName(QStringView fileName)
{
    std::optional<PictureName> n = splitPictureName(fileName);
    if (!n)
        return std::nullopt;
    const QString rebuilt
        = n->registration ? registrationPictureFileName(*n) : ngPictureFileName(*n);
    // Case counts here: "ERROR_1_..." splits, but is rebuilt as "error_01_..." and refused, as is
    // a name that lacks its zero padding.
    if (rebuilt != fileName)
        return std::nullopt;
    return n;
}

} // namespace k6
