/*
 * Tries the current directory, then the program's, skipping an empty path, and returns the
 * absolute path of the first file found.
 */
#include "tools/help/help_document.h"

#include <QDir>
#include <QFileInfo>

namespace k6 {

QString findHelpDocument(const QString& currentDir, const QString& programDir)
{
    const QString name = QString::fromLatin1(kHelpDocumentName);
    for (const QString& dir : { currentDir, programDir }) {
        if (dir.isEmpty())
            continue;
        const QFileInfo info(QDir(dir).filePath(name));
        if (info.isFile())
            return info.absoluteFilePath();
    }
    return {};
}

} // namespace k6
