#pragma once
// Files we own are replaced through a temporary file in the same folder and a rename, so
// that a failed write keeps the previous file.
#include <QByteArray>
#include <QString>

namespace k6 {

// Writes the bytes to path atomically. Returns false (and leaves any old file) on failure.
bool writeFileAtomically(const QString& path, const QByteArray& bytes);

// True when path names an existing regular file (a directory of that name does not count).
bool isRegularFile(const QString& path);
// True when path names an existing directory.
bool isDirectory(const QString& path);
// Makes sure the directory exists (creating only the last level). True when it exists after.
bool ensureDirectory(const QString& path);

} // namespace k6
