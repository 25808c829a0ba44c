#pragma once
// The size and last change of a file, as a program that sends files on needs them to tell a
// changed file from one it has seen: a regular file only (not a link, folder or device), its
// change time to the file system's own resolution. The C library's stat on Windows gives whole
// seconds, in which a file rewritten with the same size would look unchanged.
#include <QString>
#include <QtGlobal>

#include <optional>

namespace k6::platform {

struct FileStamp {
    qint64 size = 0;
    qint64 changedNs = 0; // since 1970-01-01 UTC
};

// nullopt when path is not a regular file of its own name or cannot be looked at.
std::optional<FileStamp> regularFileStamp(const QString& path);

// The last change of any entry (a folder too, through a link as the system resolves it), in
// nanoseconds since 1970-01-01 UTC; -1 when it cannot be looked at.
qint64 changeTimeNs(const QString& path);

// The same clock's present, in nanoseconds since 1970-01-01 UTC.
qint64 fileClockNowNs();

} // namespace k6::platform
