/*
 * Holds an exclusive lock on a file for as long as a ProcessLock keeps that file open, with
 * LockFileEx on Windows and flock elsewhere. tryLock stores the open handle or descriptor in
 * m_handle, and unlock closes it, which gives up the lock; the destructor does the same.
 * removeOrphanedRequest takes such a lock for a moment to learn whether another process is at work
 * before it deletes the request file.
 */
#include "common/platform/process_lock.h"

#include "common/core/data_location.h"
#include "common/core/export_request.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

bool ProcessLock::tryLock(const QString& path)
{
    // Drops a lock already held, so a failed second call leaves the object unlocked, not on its
    // old file.
    unlock();
    const HANDLE h
        = ::CreateFileW(reinterpret_cast<LPCWSTR>(QDir::toNativeSeparators(path).utf16()),
            GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // Zeroed, so the one locked byte is at offset 0; a range may lie past the end of an empty
    // file.
    OVERLAPPED where {};
    if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
        ::CloseHandle(h);
        return false;
    }
    m_handle = reinterpret_cast<qintptr>(h);
    return true;
}

void ProcessLock::unlock()
{
    if (m_handle == kNone)
        return;
    ::CloseHandle(reinterpret_cast<HANDLE>(m_handle)); // releases the lock
    m_handle = kNone;
}

#else

bool ProcessLock::tryLock(const QString& path)
{
    unlock();
    const int fd = ::open(QFile::encodeName(path).constData(),
        O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(fd);
        return false;
    }
    m_handle = fd;
    return true;
}

void ProcessLock::unlock()
{
    if (m_handle == kNone)
        return;
    ::close(int(m_handle)); // releases the lock
    m_handle = kNone;
}

#endif

QString cmdProcLockPath(const QString& dataBase)
{
    return QDir(dataRootUnder(dataBase)).filePath(QStringLiteral("Setting/cmd_proc.lock"));
}

bool removeOrphanedRequest(const QString& dataBase)
{
    const QString request = requestFilePath(dataBase);
    const QFileInfo info(request);
    // exists() follows links and is false for a dangling one, so the link itself is asked about
    // too.
    if (!info.exists() && !info.isSymLink())
        return false;
    ProcessLock lock;
    if (!lock.tryLock(cmdProcLockPath(dataBase)))
        return false; // a K6_cmd_proc is at work on it
    // The lock is released only after this removal, when the function returns.
    return QFile::remove(request);
}

} // namespace k6::platform
