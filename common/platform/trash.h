#pragma once
// Emptying the trash of what came from one folder, and file-system steps that never follow
// links. The trash is shared with the user and other programs, so only entries whose recorded
// original path lies under the given folder are ever removed.
#include <QByteArray>
#include <QString>

namespace k6::platform {

// Removes for good every trash entry whose original path lies under root (root itself
// included) and leaves every other entry alone. Linux: the freedesktop trash folders that
// QFile::moveToTrash uses for root: the home trash ($XDG_DATA_HOME/Trash) and the trash
// folders at the top of the volume holding root ($topdir/.Trash/$uid, $topdir/.Trash-$uid).
// Windows: the current user's recycle bin on the drive holding root. Returns the number of
// entries removed.
int emptyTrashUnder(const QString& root);

// What a path names, looked at without following a final link.
enum class EntryKind { Missing, Folder, Link, Other };
EntryKind entryKindNoFollow(const QString& path);

// Removes a file, a link or a whole folder tree for good. Links, also inside the tree, are
// removed as links and never followed. True when nothing of it is left.
bool removeWithoutFollowing(const QString& path);

// Whether path is a real folder lying below root and every folder between root and it is a
// real folder too: no link on the way, so that whatever is deleted, trashed or written in it
// stays under root. Every folder walk that deletes goes through this test.
bool isRealFolderUnder(const QString& path, const QString& root);

// Whether path is root or lies below it, compared after cleaning ("..", doubled separators);
// case-insensitive on Windows.
bool pathIsUnder(const QString& path, const QString& root);

// The original path that a freedesktop ".trashinfo" record names, or empty when the record is
// malformed. A relative path is taken relative to topDir; with an empty topDir (the home
// trash, where paths must be absolute) it is refused.
QString trashInfoOriginalPath(const QByteArray& record, const QString& topDir);

// The original path that a Windows recycle-bin "$I" record names (layout 1 of Vista to 8.1,
// layout 2 of Windows 10), or empty when the record is malformed.
QString recycleRecordOriginalPath(const QByteArray& record);

} // namespace k6::platform
