/*
 * Gives the sync code the state of a line's files and turns the numbers in their names and fields
 * into dates, moments and counts. File times come from the platform layer. Date parts that make no
 * real date or time give nullopt, never a corrected value.
 */
#include "sync/line_files.h"

#include "common/core/utf16_fields.h"
#include "common/platform/file_stamp.h"

#include <QFileInfo>

namespace k6::sync {

qint64 changeTimeNs(const QString& path)
{
    return platform::changeTimeNs(path);
}

qint64 fileClockNowNs()
{
    return platform::fileClockNowNs();
}

std::optional<FileVersion> regularFileVersion(const QString& path)
{
    // One look at the entry itself (lstat on Linux), for every picture of every pass.
    const std::optional<platform::FileStamp> s = platform::regularFileStamp(path);
    if (!s)
        return std::nullopt;
    FileVersion v;
    v.size = s->size;
    v.changedNs = s->changedNs;
    return v;
}

bool folderWithin(const QString& folder, const QString& area)
{
    if (area.isEmpty())
        return false;
    const QString real = QFileInfo(folder).canonicalFilePath();
    // The character after the area must be a slash, or /data/line2 would pass as lying in
    // /data/line. It exists, since real starts with area and is not equal to it. A folder that
    // does not exist resolves to an empty path and is refused.
    return !real.isEmpty()
        && (real == area || (real.startsWith(area) && real.at(area.size()) == u'/'));
}

std::optional<QDateTime> taskMoment(const TaskMoment& m)
{
    for (int p = TaskMoment::Year; p <= TaskMoment::Second; ++p) {
        if (!m.has(TaskMoment::Part(p)))
            return std::nullopt;
    }
    const int y = m.part(TaskMoment::Year);
    // QDate also takes years before 1 and beyond four digits, so the range is tested here.
    if (y < 1 || y > 9999)
        return std::nullopt;
    const QDate d(y, m.part(TaskMoment::Month), m.part(TaskMoment::Day));
    const QTime t(m.part(TaskMoment::Hour), m.part(TaskMoment::Minute), m.part(TaskMoment::Second));
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    return QDateTime(d, t);
}

std::optional<QDate> workDate(const TaskRecord& r)
{
    const int y = r.workDate[0];
    if (y < 1 || y > 9999)
        return std::nullopt;
    const QDate d(y, r.workDate[1], r.workDate[2]);
    return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
}

std::optional<QDateTime> pictureMoment(const PictureName& s)
{
    if (s.year < 1)
        return std::nullopt;
    // The digits are split by place: monthDay 1231 is month 12, day 31, and time 93005 is
    // 09:30:05.
    const QDate d(s.year, s.monthDay / 100, s.monthDay % 100);
    const QTime t(
        s.time / 10000, s.time / 100 % 100, s.time % 100, s.registration ? 0 : s.millisecond);
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    return QDateTime(d, t);
}

qint64 copiesNumber(const QString& text, bool* overflow)
{
    QString plain = text;
    // A comma would end the leading number: "1,200" has to become "1200" to be read as 1200, not
    // 1.
    plain.remove(u',');
    bool over = false;
    const int n = leadingInt(plain, &over);
    if (overflow)
        *overflow = over;
    return n;
}

} // namespace k6::sync
