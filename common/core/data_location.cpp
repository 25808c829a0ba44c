/*
 * Builds the data folder path step by step from a base folder, only joining names and creating
 * nothing on disk.
 */
#include "common/core/data_location.h"

#include <QDir>

namespace k6 {

QString chooseDataBase(const QString& appData, const QString& currentDir, int maxFallbackLength)
{
    if (!appData.isEmpty())
        return appData;
    // The cut counts the whole path, so a long currentDir can lose part of "DATA".
    return QDir(currentDir).filePath(QStringLiteral("DATA")).left(maxFallbackLength);
}

QString makerFolderUnder(const QString& base)
{
    return QDir(base).filePath(QStringLiteral("ORVEL"));
}

QString dataRootUnder(const QString& base)
{
    return QDir(makerFolderUnder(base)).filePath(QStringLiteral("TM35K6"));
}

} // namespace k6
