/*
 * Copies a file by way of a ".part" neighbour that takes the target's name as the last step.
 */
#include "common/core/file_copy.h"

#include <filesystem>
#include <system_error>

namespace k6 {

namespace {
std::filesystem::path toPath(const QString& s)
{
#ifdef Q_OS_WIN
    // Wide characters, because Windows reads a narrow path string in the process's code page,
    // which may lack Japanese characters.
    return std::filesystem::path(s.toStdWString());
#else
    return std::filesystem::path(s.toStdString());
#endif
}
} // namespace

bool copyFileReplacing(const QString& source, const QString& target)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path from = toPath(source);
    // The error_code overloads report failure without throwing; a missing source or a folder ends
    // here.
    if (!fs::is_regular_file(from, ec))
        return false;
    const fs::path to = toPath(target);
    fs::path part = to;
    part += ".part";
    // The kernel's own copy (copy_file_range/sendfile, CopyFile) is the fastest there is.
    if (!fs::copy_file(from, part, fs::copy_options::overwrite_existing, ec)) {
        fs::remove(part, ec);
        return false;
    }
    // Both names share a folder, so this renames within one file system and copies no data.
    fs::rename(part, to, ec);
    if (ec) {
        fs::remove(part, ec);
        return false;
    }
    return true;
}

} // namespace k6
