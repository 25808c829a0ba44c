/*
 * Reads the identity stored under the DataRoot, or makes and stores one when there is no file, and
 * returns a new one only once it is written, so that the next start finds the same.
 */
#include "sync/line_identity.h"

#include "common/core/regular_file.h"
#include "common/core/safe_file.h"

#include <QDir>
#include <QFileInfo>

namespace k6::sync {

QString lineIdentityPath(const QString& dataRoot)
{
    return QDir(dataRoot).filePath(QStringLiteral("Setting/line_identity.txt"));
}

std::optional<QUuid> lineIdentity(const QString& dataRoot, QString* error)
{
    const QString path = lineIdentityPath(dataRoot);
    // exists() follows links and is false for one whose target is gone; the second test keeps such
    // a link from being taken for a missing file and replaced.
    if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink()) {
        const QUuid made = QUuid::createUuid();
        if (!writeFileAtomically(path, made.toByteArray(QUuid::WithoutBraces) + "\n")) {
            *error = QStringLiteral("%1 cannot be written").arg(path);
            return std::nullopt;
        }
        return made;
    }
    const std::optional<QByteArray> bytes = readRegularFile(path, 256);
    if (!bytes) {
        *error = QStringLiteral("%1 cannot be read").arg(path);
        return std::nullopt;
    }
    const QUuid id = QUuid::fromString(QString::fromLatin1(bytes->trimmed()));
    if (id.isNull()) {
        *error = QStringLiteral("%1 holds no identity; the plant knows this line by it:"
                                " restore it, or remove it to make this PC a new one")
                     .arg(path);
        return std::nullopt;
    }
    return id;
}

} // namespace k6::sync
