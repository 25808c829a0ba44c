#include "common/core/file_copy.h"

#include "common/core/regular_file.h"
#include "common/core/safe_file.h"

namespace k6 {

bool copyFileReplacing(const QString& source, const QString& target)
{
    // The source is a picture in our folders that we did not just write: read through the
    // one reader (no FIFO, no link), one byte past the bound to tell a picture from anything
    // larger.
    const std::optional<QByteArray> bytes = readRegularFile(source, kPictureReadLimit + 1);
    if (!bytes || bytes->size() > kPictureReadLimit)
        return false;
    // Pictures are not synced one by one: thousands are copied in one export.
    return writeFileAtomically(target, *bytes, FileSync::Cached);
}

} // namespace k6
