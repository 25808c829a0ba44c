#include "common/core/safe_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <QDeadlineTimer>

#include <io.h>
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace k6 {

namespace {

// Short and independent of the target's name, so that a target name at the file system's
// length limit still has a temporary beside it; never matches the "*.txt" and "*.jpg"
// patterns that readers search with.
constexpr int kTempNameAttempts = 16;

QString tempName(const QString& folder)
{
    const quint64 r = QRandomGenerator::global()->generate64();
    return QDir(folder).filePath(QStringLiteral(".k6_%1.tmp").arg(r, 16, 16, QLatin1Char('0')));
}

#ifdef Q_OS_WIN
// How long a replacement waits for a reader to let go of the old file. Our programs hold a
// file only within one handler; a virus scanner or indexer holds it about as briefly.
constexpr int kReplaceWaitMs = 2000;
constexpr DWORD kReplaceRetryMs = 10;

// The "\\?\" form lifts the 260-character limit for these calls whatever the system's
// long-path setting is; Qt's own file calls do the same.
std::wstring extendedPath(const QString& path)
{
    const QString native
        = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (native.startsWith(QLatin1String("\\\\")))
        return (QStringLiteral("\\\\?\\UNC\\") + native.mid(2)).toStdWString();
    return (QStringLiteral("\\\\?\\") + native).toStdWString();
}

// Windows refuses to replace a file that another program (one of ours reading it, a scanner)
// has open without sharing its deletion; that refusal is waited out for a short while rather
// than losing the new contents.
bool replaceFile(const QString& from, const QString& to)
{
    const std::wstring source = extendedPath(from);
    const std::wstring target = extendedPath(to);
    const QDeadlineTimer deadline(kReplaceWaitMs);
    for (;;) {
        if (::MoveFileExW(
                source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        const DWORD error = ::GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION
                && error != ERROR_LOCK_VIOLATION)
            || deadline.hasExpired())
            return false;
        // A target that is a folder refuses for good; only an open file is worth waiting for.
        const DWORD attributes = ::GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            return false;
        ::Sleep(kReplaceRetryMs);
    }
}
#else
std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

bool replaceFile(const QString& from, const QString& to)
{
    std::error_code error;
    std::filesystem::rename(fsPath(from), fsPath(to), error);
    return !error;
}
#endif

} // namespace

bool syncFileToDisk(QFile& file)
{
#ifdef Q_OS_WIN
    return _commit(file.handle()) == 0;
#else
    return ::fsync(file.handle()) == 0;
#endif
}

bool writeFileAtomically(const QString& path, const QByteArray& bytes, FileSync sync)
{
    const QString folder = QFileInfo(path).absolutePath();
    QFile temp;
    // A new file (O_EXCL) is created with 0666 less the umask, unlike a QTemporaryFile (0600).
    for (int attempt = 0; attempt < kTempNameAttempts && !temp.isOpen(); ++attempt) {
        temp.setFileName(tempName(folder));
        if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly)
            && !QFileInfo::exists(temp.fileName()))
            return false; // the folder is missing or refuses new files
    }
    if (!temp.isOpen())
        return false;

    bool ok = temp.write(bytes) == bytes.size() && temp.flush();
    if (ok && sync == FileSync::ToDisk)
        ok = syncFileToDisk(temp);
    temp.close();
    ok = ok && temp.error() == QFileDevice::NoError;
    // Replaces an existing file in one step (rename(2), MoveFileEx with replace).
    ok = ok && replaceFile(temp.fileName(), path);
    if (!ok)
        temp.remove();
    return ok;
}

namespace {

// Gives the temporary file its name only where none exists: link(2) and MoveFileEx without
// replacing both refuse an existing entry in the same step.
NewFile placeNewFile(const QString& from, const QString& to)
{
#ifdef Q_OS_WIN
    if (::MoveFileExW(extendedPath(from).c_str(), extendedPath(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return NewFile::Written;
    const DWORD error = ::GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? NewFile::Exists
                                                                       : NewFile::Failed;
#else
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
#ifdef RENAME_NOREPLACE
    // One step where the file system can; link(2) where it cannot.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE)
        == 0)
        return NewFile::Written;
    if (errno == EEXIST) {
        ::unlink(source.constData());
        return NewFile::Exists;
    }
#endif
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        return NewFile::Written;
    }
    const int error = errno;
    ::unlink(source.constData());
    return error == EEXIST ? NewFile::Exists : NewFile::Failed;
#endif
}

} // namespace

NewFile writeNewFileAtomically(const QString& path, const QByteArray& bytes, FileSync sync)
{
    const QString folder = QFileInfo(path).absolutePath();
#ifndef Q_OS_WIN
    // Plain calls: a restore makes thousands of these, and QFile adds looks at each.
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        const QByteArray temp = QFile::encodeName(tempName(folder));
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return NewFile::Failed;
        }
        bool ok = true;
        for (qsizetype done = 0; ok && done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += n > 0 ? n : 0;
        }
        if (ok && sync == FileSync::ToDisk)
            ok = ::fsync(fd) == 0;
        ok = ::close(fd) == 0 && ok;
        if (!ok) {
            ::unlink(temp.constData());
            return NewFile::Failed;
        }
        return placeNewFile(QFile::decodeName(temp), path);
    }
    return NewFile::Failed;
#else
    QFile temp;
    for (int attempt = 0; attempt < kTempNameAttempts && !temp.isOpen(); ++attempt) {
        temp.setFileName(tempName(folder));
        if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly)
            && !QFileInfo::exists(temp.fileName()))
            return NewFile::Failed;
    }
    if (!temp.isOpen())
        return NewFile::Failed;
    bool ok = temp.write(bytes) == bytes.size() && temp.flush();
    if (ok && sync == FileSync::ToDisk)
        ok = syncFileToDisk(temp);
    temp.close();
    if (!ok || temp.error() != QFileDevice::NoError) {
        temp.remove();
        return NewFile::Failed;
    }
    const NewFile placed = placeNewFile(temp.fileName(), path);
    if (placed != NewFile::Written)
        temp.remove();
    return placed;
#endif
}

bool isRegularFile(const QString& path)
{
    QFileInfo info(path);
    return info.exists() && info.isFile();
}

bool isDirectory(const QString& path)
{
    QFileInfo info(path);
    return info.exists() && info.isDir();
}

bool ensureDirectory(const QString& path)
{
    if (isDirectory(path))
        return true;
    QDir dir;
    return dir.mkdir(path) || isDirectory(path);
}

} // namespace k6
