#include "common/core/safe_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace k6 {

bool writeFileAtomically(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // commit() does not notice a short write of what is still buffered, so a full disk
    // would otherwise replace the old file with a cut-off one.
    if (!file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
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
