/*
 * Reads a file's size and last write time from the system and turns the time into nanoseconds
 * since 1970, so that stamps and the present time can be compared on both platforms. A failed
 * query comes back as nullopt or -1, not as an error.
 */
#include "common/platform/file_stamp.h"

#include <QDir>
#include <QFile>

#include <chrono>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace k6::platform {

#ifdef Q_OS_WIN

namespace {

bool attributesOf(const QString& path, WIN32_FILE_ATTRIBUTE_DATA* data)
{
    return !path.isEmpty()
        && ::GetFileAttributesExW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()),
            GetFileExInfoStandard, data);
}

// A tick count of 116444736000000001 gives 100. Times before 1970 come out negative, but in
// multiples of 100, so none equals the -1 of changeTimeNs().
qint64 nsSince1970(const FILETIME& t)
{
    // 100-ns steps since 1601-01-01; 11644473600 s lie between that and 1970.
    const quint64 ticks = (quint64(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return (qint64(ticks) - 116444736000000000LL) * 100;
}

} // namespace

std::optional<FileStamp> regularFileStamp(const QString& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    // The attributes are those of the entry itself, so a link shows its reparse flag and is
    // refused.
    if (!attributesOf(path, &data)
        || (data.dwFileAttributes
            & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
        return std::nullopt;
    FileStamp s;
    s.size = qint64((quint64(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    s.changedNs = nsSince1970(data.ftLastWriteTime);
    return s;
}

qint64 changeTimeNs(const QString& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data {};
    return attributesOf(path, &data) ? nsSince1970(data.ftLastWriteTime) : -1;
}

#else

std::optional<FileStamp> regularFileStamp(const QString& path)
{
    struct stat st;
    // lstat, unlike the stat in changeTimeNs(), does not follow a link, so a link to a regular
    // file fails S_ISREG.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0
        || !S_ISREG(st.st_mode))
        return std::nullopt;
    FileStamp s;
    s.size = qint64(st.st_size);
    s.changedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

qint64 changeTimeNs(const QString& path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

#endif

qint64 fileClockNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace k6::platform
