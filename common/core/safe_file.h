#pragma once
// Every file the programs write goes through writeFileAtomically: the bytes go to a temporary
// file in the same folder, which is then renamed over the old one, so that a failed write
// keeps the previous file and a reader never sees half a file.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace k6 {

enum class FileSync {
    // Flushed to the disk before the rename: small state and record files that must survive
    // a power cut.
    ToDisk,
    // Left to the system's cache: pictures, written while the units' data is being read,
    // where a sync would cost milliseconds per sheet.
    Cached,
};

// Writes the bytes to path atomically. The file gets the ordinary permissions of a new file
// (0666 less the process's umask, so 0644 as a rule) whatever an older file of that name had,
// so that viewers under other accounts and shares can read it. Returns false (and leaves any
// old file and no temporary file) on failure.
bool writeFileAtomically(
    const QString& path, const QByteArray& bytes, FileSync sync = FileSync::ToDisk);

// Writes a new file atomically and never in the place of anything: the bytes go to a temporary
// file in the same folder, which then takes the name only while no entry of that name exists
// (a file, a folder or a link, made by anyone at any moment). Exists when one does; the
// temporary file is gone either way.
enum class NewFile { Written, Exists, Failed };
NewFile writeNewFileAtomically(
    const QString& path, const QByteArray& bytes, FileSync sync = FileSync::ToDisk);

// Flushes an open file's data to the disk (fsync, _commit).
bool syncFileToDisk(QFile& file);

// True when path names an existing regular file (a directory of that name does not count).
bool isRegularFile(const QString& path);
// True when path names an existing directory.
bool isDirectory(const QString& path);
// Makes sure the directory exists (creating only the last level). True when it exists after.
bool ensureDirectory(const QString& path);

} // namespace k6
