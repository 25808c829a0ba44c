#include "sync/line_files.h"

#include "common/core/utf16_fields.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

namespace k6::sync {

namespace {

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace

qint64 changeTimeNs(const QString& path)
{
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(fsPath(path), ec);
    if (ec)
        return -1;
    // The file clock's own epoch may lie in the future (its counts are then negative, like
    // "unknown"); counted from 1970 they are not.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::file_clock::to_sys(t).time_since_epoch())
        .count();
}

qint64 fileClockNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<FileVersion> regularFileVersion(const QString& path)
{
#ifndef Q_OS_WIN
    // One look at the entry itself instead of three: the same size and change time as below,
    // for every picture of every pass.
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileVersion { qint64(st.st_size),
        qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec) };
#else
    std::error_code ec;
    const std::filesystem::path p = fsPath(path);
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(p, ec)) || ec)
        return std::nullopt;
    FileVersion v;
    v.size = qint64(std::filesystem::file_size(p, ec));
    if (ec)
        return std::nullopt;
    v.changedNs = changeTimeNs(path);
    return v;
#endif
}

bool folderWithin(const QString& folder, const QString& area)
{
    if (area.isEmpty())
        return false;
    const QString real = QFileInfo(folder).canonicalFilePath();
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
    plain.remove(u',');
    bool over = false;
    const int n = leadingInt(plain, &over);
    if (overflow)
        *overflow = over;
    return n;
}

} // namespace k6::sync
