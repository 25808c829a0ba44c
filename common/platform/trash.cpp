/*
 * Deletes for good those items in the user's trash that once lay under a given folder.
 * emptyTrashUnder finds the trash folders, reads each item's record, takes the original path from
 * it and compares that with the spellings of the root; on a match it removes the item first and
 * its record after. The two record parsers and the path tests are shared by both systems, while
 * deletion and trash lookup exist once for Windows and once for the rest. Links are removed as
 * links, never entered.
 */
#include "common/platform/trash.h"

#include "common/core/regular_file.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QtEndian>

#include <vector>

#ifdef Q_OS_WIN
#include <windows.h>
// After windows.h, which must come first.
#include <sddl.h>
#include <shlobj.h>

#include <cwchar>
#else
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace k6::platform {

namespace {

// Records are a few hundred bytes; anything much larger is not one.
constexpr qint64 kMaxRecordBytes = 65536;

QString cleaned(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

QByteArray readRecord(const QString& path)
{
    // A record that cannot be read becomes an empty array, for which both parsers return an empty
    // path, so the caller passes over it.
    return readRegularFile(path, kMaxRecordBytes).value_or(QByteArray());
}

// The folder itself and, when it exists, the same folder with every link resolved: the
// trash records the path as the program that trashed it spelled it.
QStringList spellingsOf(const QString& root)
{
    // The absolute spelling comes first; emptyTrashUnder relies on that when it takes first() to
    // find the drive or volume.
    QStringList out { cleaned(QFileInfo(root).absoluteFilePath()) };
    const QString canonical = QFileInfo(root).canonicalFilePath();
    if (!canonical.isEmpty() && !out.contains(cleaned(canonical)))
        out << cleaned(canonical);
    return out;
}

bool underAny(const QString& path, const QStringList& roots)
{
    for (const QString& r : roots)
        if (pathIsUnder(path, r))
            return true;
    return false;
}

} // namespace

bool pathIsUnder(const QString& path, const QString& root)
{
    const QString p = cleaned(path);
    const QString r = cleaned(root);
    // Relative or empty paths match nothing, as there is no telling which folder they would start
    // from.
    if (p.isEmpty() || r.isEmpty() || !QDir::isAbsolutePath(p) || !QDir::isAbsolutePath(r))
        return false;
#ifdef Q_OS_WIN
    const Qt::CaseSensitivity cs = Qt::CaseInsensitive;
#else
    const Qt::CaseSensitivity cs = Qt::CaseSensitive;
#endif
    if (p.compare(r, cs) == 0)
        return true;
    // The closing slash keeps /data/k60/a from counting as being under /data/k6. A root such as
    // "/" already ends in one.
    const QString prefix = r.endsWith(QLatin1Char('/')) ? r : r + QLatin1Char('/');
    return p.startsWith(prefix, cs);
}

// Climbs from path towards root and demands that each step be a real folder: for /d/k6/a/b under
// /d/k6 it checks b, then a. The root itself is not checked, and a path equal to it gives false.
bool isRealFolderUnder(const QString& path, const QString& root)
{
    const QString r = cleaned(root);
    QString p = cleaned(path);
    if (!pathIsUnder(p, r) || p.compare(r, Qt::CaseInsensitive) == 0)
        return false;
    while (p.size() > r.size() && pathIsUnder(p, r)) {
        if (entryKindNoFollow(p) != EntryKind::Folder)
            return false;
        const QString up = QFileInfo(p).path();
        // The top of a file system is its own parent; without this test the climb could go on
        // forever.
        if (up == p)
            return false;
        p = up;
    }
    return true;
}

QString trashInfoOriginalPath(const QByteArray& record, const QString& topDir)
{
    bool inGroup = false;
    for (QByteArray line : record.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.startsWith('[')) {
            // Each group header switches this on or off, so a Path key in another group is
            // ignored.
            inGroup = line == "[Trash Info]";
            continue;
        }
        const int eq = line.indexOf('=');
        if (!inGroup || eq < 0 || line.left(eq).trimmed() != "Path")
            continue;
        // Decoding comes before the test, so that a "%00" is caught too; a zero byte would cut the
        // path short in system calls.
        const QByteArray value = QByteArray::fromPercentEncoding(line.mid(eq + 1).trimmed());
        if (value.isEmpty() || value.contains('\0'))
            return {};
        QString path = QFile::decodeName(value);
        // A relative path counts from topDir: with topDir /mnt/x, "Path=k6/a%20b" gives
        // "/mnt/x/k6/a b". The home trash has no topDir, so a relative path there yields nothing.
        if (!path.startsWith(QLatin1Char('/'))) {
            if (topDir.isEmpty())
                return {};
            path = QDir(topDir).filePath(path);
        }
        // Resolves ".." parts before the caller compares the path with its roots.
        return QDir::cleanPath(path);
    }
    return {};
}

QString recycleRecordOriginalPath(const QByteArray& record)
{
    // Both layouts: version (8 bytes), original size (8), deletion time (8), then the path in
    // UTF-16LE: 260 characters in layout 1, a 4-byte character count and the path in layout 2.
    constexpr qsizetype kHeader = 24;
    constexpr quint32 kMaxChars = 32768;
    if (record.size() < kHeader)
        return {};
    const auto* bytes = reinterpret_cast<const uchar*>(record.constData());
    const qint64 version = qFromLittleEndian<qint64>(bytes);
    qsizetype offset = 0;
    quint32 chars = 0;
    if (version == 1) {
        offset = kHeader;
        chars = 260;
    } else if (version == 2) {
        if (record.size() < kHeader + 4)
            return {};
        offset = kHeader + 4;
        chars = qFromLittleEndian<quint32>(bytes + kHeader);
        // Bounds the count taken from the file before it is used in the size sum below.
        if (chars == 0 || chars > kMaxChars)
            return {};
    } else {
        return {};
    }
    // The whole path field must be present: layout 1 needs 24 + 2 * 260 = 544 bytes, and layout 2
    // with 10 characters needs 28 + 20 = 48.
    if (record.size() < offset + 2 * qsizetype(chars))
        return {};
    QString path;
    for (quint32 i = 0; i < chars; ++i) {
        const char16_t c = qFromLittleEndian<quint16>(bytes + offset + 2 * i);
        // The path ends at the first zero character; whatever follows it in the field is ignored.
        if (c == 0)
            break;
        path.append(QChar(c));
    }
    return path;
}

#ifdef Q_OS_WIN

namespace {

std::wstring wide(const QString& path)
{
    return QDir::toNativeSeparators(path).toStdWString();
}

// Removes a file, link or folder with its contents, depth first. An entry that is already gone
// counts as removed.
bool removeTree(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD e = ::GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
    }
    // Windows refuses to delete entries marked read-only, so the mark is cleared first.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        ::SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ::DeleteFileW(path.c_str()) != 0;
    // A junction or folder link is removed as a link; only a real folder is entered.
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // The names are collected and the search closed before anything is deleted, so deletions
        // cannot disturb the listing.
        std::vector<std::wstring> names;
        WIN32_FIND_DATAW data;
        const HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                if (std::wcscmp(data.cFileName, L".") != 0
                    && std::wcscmp(data.cFileName, L"..") != 0)
                    names.emplace_back(data.cFileName);
            } while (::FindNextFileW(find, &data));
            ::FindClose(find);
        }
        bool ok = true;
        // The call stands left of &&, so one failure does not keep the remaining entries from
        // being removed.
        for (const std::wstring& name : names)
            ok = removeTree(path + L"\\" + name) && ok;
        if (!ok)
            return false;
    }
    return ::RemoveDirectoryW(path.c_str()) != 0;
}

QString currentUserSid()
{
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    // The first call only asks for the size needed; the second fills the buffer.
    DWORD length = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    std::vector<BYTE> buffer(length ? length : 1);
    QString sid;
    if (length && ::GetTokenInformation(token, TokenUser, buffer.data(), length, &length)) {
        LPWSTR text = nullptr;
        if (::ConvertSidToStringSidW(
                reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
            sid = QString::fromWCharArray(text);
            ::LocalFree(text);
        }
    }
    ::CloseHandle(token);
    return sid;
}

} // namespace

EntryKind entryKindNoFollow(const QString& path)
{
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return EntryKind::Missing;
    // Tested before the folder attribute, because a junction carries both and must not pass for a
    // real folder.
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return EntryKind::Link;
    // A temporary entry is not history.
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_TEMPORARY))
        return EntryKind::Folder;
    return EntryKind::Other;
}

bool removeWithoutFollowing(const QString& path)
{
    return !path.isEmpty() && removeTree(wide(path));
}

int emptyTrashUnder(const QString& root)
{
    const QStringList roots = spellingsOf(root);
    const QString native = QDir::toNativeSeparators(roots.first());
    // Only drive-letter paths have a recycle bin; network folders delete at once.
    if (native.size() < 3 || native[1] != QLatin1Char(':'))
        return 0;
    const QString sid = currentUserSid();
    if (sid.isEmpty())
        return 0;
    // Each user has a bin of their own on each drive, named by the user's SID; left(3) is the
    // drive part, such as "C:\".
    const QDir bin(native.left(3) + QStringLiteral("$Recycle.Bin\\") + sid);
    const QStringList records = bin.entryList({ QStringLiteral("$I*") },
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    int removed = 0;
    // mid(2) below drops the "$I", so record "$IAB12.txt" leads to item "$RAB12.txt".
    for (const QString& name : records) {
        const QString original = recycleRecordOriginalPath(readRecord(bin.filePath(name)));
        if (original.isEmpty() || !underAny(original, roots))
            continue;
        // The item "$R…" belongs to its record "$I…".
        if (!removeWithoutFollowing(bin.filePath(QStringLiteral("$R") + name.mid(2))))
            continue;
        ::SetFileAttributesW(wide(bin.filePath(name)).c_str(), FILE_ATTRIBUTE_NORMAL);
        // The record goes only after its item is gone; if the item could not be removed, the
        // record stays and a later call can find it again.
        QFile::remove(bin.filePath(name));
        ++removed;
    }
    // Tells the shell that the bin changed, so that open windows and the icon can refresh.
    if (removed > 0)
        ::SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, wide(bin.path()).c_str(), nullptr);
    return removed;
}

#else

namespace {

// Removes name relative to an open parent folder, so renaming or swapping a folder higher up
// during the work cannot lead the deletion elsewhere. An entry already gone counts as removed.
bool removeTreeAt(int parentFd, const char* name)
{
    struct stat st;
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
    // O_NOFOLLOW makes this fail if a link has taken the folder's place since the check above.
    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success dir takes over fd and closedir closes it, so dir stays open until the children,
    // addressed through fd, are removed. On failure fd must be closed here.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    std::vector<QByteArray> names;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    bool ok = true;
    for (const QByteArray& child : names)
        ok = removeTreeAt(fd, child.constData()) && ok;
    ::closedir(dir);
    if (!ok)
        return false;
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

struct TrashFolder {
    QString path;
    QString topDir; // empty for the home trash
    QStringList mustBeFolders; // the trash and the folders leading to it from topDir
};

// The trash folders QFile::moveToTrash may have used for something under root.
std::vector<TrashFolder> trashFoldersFor(const QString& root)
{
    std::vector<TrashFolder> out;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty()) {
        const QString home = QDir(data).filePath(QStringLiteral("Trash"));
        out.push_back({ home, QString(), { home } });
    }
    // The volume is that of the nearest folder that exists.
    QString existing = root;
    // The root itself may be gone already, so the search climbs to a parent that exists; it stops
    // at the top, which is its own parent.
    while (!QFileInfo::exists(existing)) {
        const QString up = QFileInfo(existing).path();
        if (up == existing)
            break;
        existing = up;
    }
    const QStorageInfo storage(existing);
    if (storage.isValid()) {
        const QDir top(storage.rootPath());
        // Both layouts carry the user's number: for user 1000 on /mnt/x they are
        // /mnt/x/.Trash/1000 and /mnt/x/.Trash-1000.
        const QString uid = QString::number(::getuid());
        const QString shared = top.filePath(QStringLiteral(".Trash"));
        const QString perUserInShared = QDir(shared).filePath(uid);
        const QString perUser = top.filePath(QStringLiteral(".Trash-") + uid);
        // The shared parent is listed as well, since a link in its place would redirect the user's
        // folder beneath it.
        out.push_back({ perUserInShared, top.path(), { shared, perUserInShared } });
        out.push_back({ perUser, top.path(), { perUser } });
    }
    return out;
}

int emptyTrashFolder(const TrashFolder& trash, const QStringList& roots)
{
    const QString files = QDir(trash.path).filePath(QStringLiteral("files"));
    const QString info = QDir(trash.path).filePath(QStringLiteral("info"));
    // A trash reached through a link could lead anywhere; such a trash is left alone.
    QStringList folders = trash.mustBeFolders;
    folders << files << info;
    for (const QString& f : folders)
        if (entryKindNoFollow(f) != EntryKind::Folder)
            return 0;
    const QString suffix = QStringLiteral(".trashinfo");
    const QStringList records = QDir(info).entryList({ QLatin1Char('*') + suffix },
        QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks | QDir::NoDotAndDotDot);
    int removed = 0;
    for (const QString& record : records) {
        const QString name = record.chopped(suffix.size());
        // A record called "..trashinfo" leaves "." and "...trashinfo" leaves "..", which would
        // name the files folder or the whole trash instead of an item.
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        const QString recordPath = QDir(info).filePath(record);
        const QString original = trashInfoOriginalPath(readRecord(recordPath), trash.topDir);
        if (original.isEmpty() || !underAny(original, roots))
            continue;
        const QString item = QDir(files).filePath(name);
        // Asked before the removal, which also succeeds for a missing item; a record without an
        // item is then cleared away but not counted.
        const bool present = entryKindNoFollow(item) != EntryKind::Missing;
        if (!removeWithoutFollowing(item))
            continue;
        QFile::remove(recordPath);
        if (present)
            ++removed;
    }
    return removed;
}

} // namespace

EntryKind entryKindNoFollow(const QString& path)
{
    struct stat st;
    // lstat looks at the entry itself, so a link is reported as a link even when its target is
    // missing. Any failure, not just absence, gives Missing.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return EntryKind::Missing;
    if (S_ISLNK(st.st_mode))
        return EntryKind::Link;
    return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
}

bool removeWithoutFollowing(const QString& path)
{
    // AT_FDCWD matters only for a relative path, which then starts at the working directory.
    return !path.isEmpty() && removeTreeAt(AT_FDCWD, QFile::encodeName(path).constData());
}

int emptyTrashUnder(const QString& root)
{
    if (root.isEmpty())
        return 0;
    const QStringList roots = spellingsOf(root);
    int removed = 0;
    QStringList seen;
    for (const TrashFolder& trash : trashFoldersFor(roots.first())) {
        const QString key = cleaned(trash.path);
        // Each trash folder is worked through once, even if two entries of the list name the same
        // path.
        if (seen.contains(key))
            continue;
        seen << key;
        removed += emptyTrashFolder(trash, roots);
    }
    return removed;
}

#endif

} // namespace k6::platform
