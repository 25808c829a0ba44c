/*
 * Asks Qt for the writable documents location and returns it cleaned, or empty without one.
 */
#include "common/platform/documents_folder.h"

#include <QDir>
#include <QStandardPaths>

namespace k6::platform {

QString documentsFolder()
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

} // namespace k6::platform
