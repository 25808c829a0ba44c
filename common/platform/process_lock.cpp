#include "common/platform/process_lock.h"

#include "common/core/data_location.h"
#include "common/core/export_request.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace k6::platform {

ProcessLock::~ProcessLock()
{
    unlock();
}

#ifdef Q_OS_WIN

namespace {
constexpr DWORD kLockOffsetHigh = 0x40000000; // 2^62: no file of ours reaches it
}

LockResult ProcessLock::take(const QString& path)
{
    unlock();
    const HANDLE h
        = ::CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()),
            GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return LockResult::Unavailable;
    // The byte locked lies far past anything the file holds, so that what the holder notes in
    // the file stays readable for others (a locked range refuses their reads on Windows).
    OVERLAPPED where {};
    where.OffsetHigh = kLockOffsetHigh;
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(h);
        return error == ERROR_LOCK_VIOLATION ? LockResult::Busy : LockResult::Unavailable;
    }
    m_handle = reinterpret_cast<qintptr>(h);
    return LockResult::Taken;
}

void ProcessLock::unlock()
{
    if (m_handle == kNone)
        return;
    ::CloseHandle(reinterpret_cast<HANDLE>(m_handle)); // releases the lock
    m_handle = kNone;
}

bool ProcessLock::note(const QByteArray& text)
{
    if (m_handle == kNone)
        return false;
    const HANDLE h = reinterpret_cast<HANDLE>(m_handle);
    LARGE_INTEGER start {};
    DWORD written = 0;
    return ::SetFilePointerEx(h, start, nullptr, FILE_BEGIN) && ::SetEndOfFile(h)
        && ::WriteFile(h, text.constData(), DWORD(text.size()), &written, nullptr)
        && written == DWORD(text.size());
}

#else

LockResult ProcessLock::take(const QString& path)
{
    unlock();
    const int fd = ::open(QFile::encodeName(path).constData(),
        O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return LockResult::Unavailable;
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? LockResult::Busy : LockResult::Unavailable;
    }
    m_handle = fd;
    return LockResult::Taken;
}

void ProcessLock::unlock()
{
    if (m_handle == kNone)
        return;
    ::close(int(m_handle)); // releases the lock
    m_handle = kNone;
}

bool ProcessLock::note(const QByteArray& text)
{
    if (m_handle == kNone)
        return false;
    const int fd = int(m_handle);
    return ::ftruncate(fd, 0) == 0
        && ::pwrite(fd, text.constData(), size_t(text.size()), 0) == ssize_t(text.size());
}

#endif

LockResult ProcessLock::takeWithin(const QString& path, int waitMs)
{
    // The holder is a program ending (its lock goes with it) or one at work; a lock has no
    // wait with a deadline of its own on every system, so the attempt is repeated.
    constexpr int kRetryMs = 20;
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        const LockResult r = take(path);
        if (r != LockResult::Busy || deadline.hasExpired())
            return r;
        QThread::msleep(kRetryMs);
    }
}

QString serverLockPath(const QString& dataBase)
{
    return QDir(dataRootUnder(dataBase)).filePath(QStringLiteral("server.lock"));
}

QString cmdProcLockPath(const QString& dataBase)
{
    return QDir(dataRootUnder(dataBase)).filePath(QStringLiteral("Setting/cmd_proc.lock"));
}

bool cmdProcRunning(const QString& dataBase)
{
    ProcessLock probe;
    return probe.take(cmdProcLockPath(dataBase)) == LockResult::Busy;
}

namespace {
bool requestPresent(const QString& request)
{
    const QFileInfo info(request);
    return info.exists() || info.isSymLink();
}
} // namespace

bool removeOrphanedRequest(const QString& dataBase)
{
    const QString request = requestFilePath(dataBase);
    if (!requestPresent(request))
        return false;
    // Held while the request goes, so that a K6_cmd_proc starting just now waits for it
    // instead of reading a request that is being removed. A lock file that cannot be opened
    // is held by nobody.
    ProcessLock lock;
    if (lock.take(cmdProcLockPath(dataBase)) == LockResult::Busy)
        return false; // a K6_cmd_proc is at work on it
    return QFile::remove(request);
}

bool requestInHand(const QString& dataBase)
{
    const QString request = requestFilePath(dataBase);
    if (!requestPresent(request))
        return false;
    removeOrphanedRequest(dataBase);
    return requestPresent(request);
}

} // namespace k6::platform
