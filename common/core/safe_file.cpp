#include "common/core/safe_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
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

std::filesystem::path fsPath(const QString& path)
{
    return std::filesystem::path(path.toStdU16String());
}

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
    if (ok) {
        // Replaces an existing file in one step (rename(2), MoveFileEx with replace).
        std::error_code error;
        std::filesystem::rename(fsPath(temp.fileName()), fsPath(path), error);
        ok = !error;
    }
    if (!ok)
        temp.remove();
    return ok;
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
