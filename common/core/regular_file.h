#pragma once
// Files that lie in our folders but that we did not just write may be anything: a FIFO would
// block an open or a read for good, a device could be read without end, and a link could
// lead anywhere. Every reader and every appender of such files goes through these: only a
// regular file, never reached through a link of its own name, is opened, and the type test
// is made on the opened handle, so that swapping the entry between test and open changes
// nothing.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <optional>

namespace k6 {

// Pictures are 320 x 240 JPEGs of some tens of kilobytes; nothing larger is one of ours.
inline constexpr qint64 kPictureReadLimit = 8 * 1024 * 1024;

// Opens path for reading when it is a regular file and not a link. False (file left closed)
// for anything else, without waiting.
bool openRegularForReading(QFile& file, const QString& path);

// The first maxBytes bytes of a regular file (all of a smaller one); nullopt when path is not
// a regular file or cannot be read.
std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes);

// True when the entry itself is a regular file (not a link, folder, pipe or device), without
// opening it: a scan skips what is no file of ours at all before it reads. The readers above
// still check the opened handle.
bool isRegularFileEntry(const QString& path);

// Opens path for appending (creating it when missing) when it is missing or a regular file
// and not a link. False (file left closed) otherwise.
bool openRegularForAppending(QFile& file, const QString& path);

} // namespace k6
