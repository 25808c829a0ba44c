#include "common/core/regular_file.h"

#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>

#include <QDeadlineTimer>
#include <QDir>

#include <fcntl.h>
#include <io.h>

#include <string>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace k6 {

namespace {

#ifdef Q_OS_WIN

// Windows has no FIFOs among files, but a reparse point (link, junction) must not be
// followed and a device name must not be read.
bool plainFileOrMissing(const QString& path, bool missingOk)
{
    const DWORD attributes = ::GetFileAttributesW(reinterpret_cast<LPCWSTR>(path.utf16()));
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return missingOk;
    return !(attributes
        & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

bool onDisk(QFile& file)
{
    const intptr_t handle = ::_get_osfhandle(file.handle());
    return handle != -1 && ::GetFileType(reinterpret_cast<HANDLE>(handle)) == FILE_TYPE_DISK;
}

// While its owner renames a new version over a file, an open of the name is refused for a moment
// (access denied, a sharing violation, a deletion pending): the next version is there an instant
// later. A reader tries again for this long before it takes the file for unreadable.
constexpr int kReplacedWaitMs = 500;

// A reader shares reading, writing and deletion with the file's owner, which may append to it
// or replace it meanwhile. The link itself is opened, never its target, and the opened handle
// must be a file on a disk.
bool openSharedForReading(QFile& file, const QString& path)
{
    if (path.isEmpty())
        return false;
    const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
    const QDeadlineTimer deadline(kReplacedWaitMs);
    HANDLE h;
    for (;;) {
        h = ::CreateFileW(name.c_str(), GENERIC_READ,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            break;
        const DWORD error = ::GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION
                && error != ERROR_DELETE_PENDING)
            || deadline.hasExpired())
            return false;
        // A folder of that name refuses for good.
        const DWORD attributes = ::GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        ::Sleep(2);
    }
    BY_HANDLE_FILE_INFORMATION info {};
    if (::GetFileType(h) != FILE_TYPE_DISK || !::GetFileInformationByHandle(h, &info)
        || (info.dwFileAttributes
            & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
        ::CloseHandle(h);
        return false;
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(h);
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::_close(fd);
        return false;
    }
    return true;
}

bool openChecked(QFile& file, const QString& path, QIODevice::OpenMode mode, bool missingOk)
{
    if (path.isEmpty() || !plainFileOrMissing(path, missingOk))
        return false;
    file.setFileName(path);
    if (!file.open(mode))
        return false;
    if (!onDisk(file)) {
        file.close();
        return false;
    }
    return true;
}

#else

// O_NONBLOCK keeps the open of a FIFO from waiting for a writer; O_NOFOLLOW refuses a link
// in the last place of the path. The opened handle then tells what it really is.
bool openChecked(QFile& file, const QString& path, int flags, QIODevice::OpenMode mode)
{
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Regular files never block; the flag only mattered for the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

#endif

} // namespace

bool openRegularForReading(QFile& file, const QString& path)
{
#ifdef Q_OS_WIN
    return openSharedForReading(file, path);
#else
    return openChecked(file, path, O_RDONLY, QIODevice::ReadOnly);
#endif
}

std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes)
{
    QFile file;
    if (!openRegularForReading(file, path))
        return std::nullopt;
    // What the file holds, in one piece of its own size: asking for the bound itself would set
    // the whole bound aside for every small file.
    QByteArray bytes = file.read(std::clamp<qint64>(file.size(), 0, maxBytes));
    // The rest of a file that grew meanwhile, up to the bound.
    while (file.error() == QFileDevice::NoError && bytes.size() < maxBytes) {
        const QByteArray more = file.read(std::min<qint64>(maxBytes - bytes.size(), 64 * 1024));
        if (more.isEmpty())
            break;
        bytes += more;
    }
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

bool isRegularFileEntry(const QString& path)
{
    if (path.isEmpty())
        return false;
#ifdef Q_OS_WIN
    return plainFileOrMissing(path, false);
#else
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
#endif
}

bool openRegularForAppending(QFile& file, const QString& path)
{
#ifdef Q_OS_WIN
    return openChecked(file, path, QIODevice::ReadWrite | QIODevice::Append, true);
#else
    return openChecked(
        file, path, O_RDWR | O_APPEND | O_CREAT, QIODevice::ReadWrite | QIODevice::Append);
#endif
}

} // namespace k6
