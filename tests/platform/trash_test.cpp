// The trash records and their original paths, removal without following links, and emptying
// the trash of one folder's entries only.
#include "common/platform/trash.h"
#include "support/file_helpers.h"
#include "support/private_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <gtest/gtest.h>

using namespace k6::platform;
using k6::test::readAll;
using k6::test::writeRaw;

namespace {

// Feeds whole record texts to trashInfoOriginalPath and compares the path it gives back. The table
// runs from well-formed records to ones that must yield an empty string, so a caller can take an
// empty result as "names nothing" and leave that entry alone.
TEST(TrashRecords, OriginalPathOfAFreedesktopRecord)
{
    // An empty topDir stands for the home trash, where a relative Path= is refused. A non-empty
    // one is put in front of a relative path, so "data/ORVEL/TM35K6/Task/2014/03" under
    // "/mnt/disk" becomes "/mnt/disk/data/ORVEL/TM35K6/Task/2014/03".
    struct Case {
        const char* record;
        const char* topDir;
        const char* expected; // empty: refused
    } cases[] = {
        { "[Trash Info]\nPath=/home/u/.local/share/ORVEL/TM35K6/Image/01/2014/03\n"
          "DeletionDate=2016-03-15T10:00:00\n",
            "", "/home/u/.local/share/ORVEL/TM35K6/Image/01/2014/03" },
        // Escaped bytes are the file name's bytes (UTF-8 here).
        { "[Trash Info]\nPath=/d/%E4%BD%9C%E6%A5%AD%20a%25b\n", "", "/d/作業 a%b" },
        // A top-directory trash records paths relative to the top of its volume.
        { "[Trash Info]\nPath=data/ORVEL/TM35K6/Task/2014/03\n", "/mnt/disk",
            "/mnt/disk/data/ORVEL/TM35K6/Task/2014/03" },
        // The home trash keeps absolute paths only.
        { "[Trash Info]\nPath=data/ORVEL\n", "", "" },
        // Windows line ends, spaces around "=", the group after another one.
        { "[Other]\nPath=/wrong\n[Trash Info]\r\nDeletionDate=x\r\nPath = /right/a\r\n", "",
            "/right/a" },
        // ".." steps are resolved before anyone compares the path.
        { "[Trash Info]\nPath=/r/ORVEL/TM35K6/../../etc\n", "", "/r/etc" },
        { "[Trash Info]\nDeletionDate=x\n", "", "" },
        { "Path=/no/group\n", "", "" },
        { "[Trash Info]\nPath=\n", "", "" },
        { "[Trash Info]\nPath=/a%00b\n", "", "" },
        { "", "", "" },
    };
    // The records pass through a C string, which ends at the first NUL. That is why the NUL case
    // is spelt "%00": the zero byte appears only once the path is decoded, and the path is then
    // refused.
    for (const Case& c : cases)
        EXPECT_EQ(trashInfoOriginalPath(QByteArray(c.record), QString::fromUtf8(c.topDir)),
            QString::fromUtf8(c.expected))
            << c.record;
}

// Builds a recycle bin record: a 24-byte header of three little-endian 64-bit numbers, then the
// path in UTF-16. Version 1 has a fixed path field; other versions put a 32-bit length before the
// path. A declaredChars of 0 or more replaces the true length, to make records that lie about
// their size.
QByteArray recycleRecord(qint64 version, const QString& path, int declaredChars = -1)
{
    QByteArray out(24, '\0');
    qToLittleEndian<qint64>(version, out.data());
    qToLittleEndian<qint64>(4096, out.data() + 8); // size of the deleted item
    qToLittleEndian<qint64>(131000000000000000LL, out.data() + 16); // deletion time
    QByteArray text = k6::test::le(path.toStdU16String());
    // The closing NUL is one UTF-16 unit, so two bytes.
    text.append(2, '\0');
    if (version == 1) {
        // 520 bytes hold 260 UTF-16 units, the NUL included. Shorter paths are padded with zeros,
        // so a version 1 record has 24 + 520 = 544 bytes whatever its path.
        text.resize(520, '\0');
    } else {
        // The length counts UTF-16 units, not bytes, and includes the NUL: the 4 characters of
        // "C:\a" are declared as 5.
        QByteArray count(4, '\0');
        qToLittleEndian<quint32>(
            declaredChars >= 0 ? declaredChars : path.size() + 1, count.data());
        out += count;
    }
    return out + text;
}

TEST(TrashRecords, OriginalPathOfARecycleBinRecord)
{
    const QString path
        = QStringLiteral("C:\\Users\\op\\AppData\\Roaming\\ORVEL\\TM35K6\\Image\\01");
    // Layout 2, byte for byte.
    QByteArray v2 = QByteArray::fromHex("0200000000000000"
                                        "0010000000000000"
                                        "0080a9fda467d101"
                                        "05000000")
        + k6::test::le(u"C:\\a") + QByteArray(2, '\0');
    // Checked against literal bytes first, so that a mistake shared by recycleRecord and the
    // parser can't pass unseen. The length 5 covers four characters and the NUL, 10 bytes after
    // the 28 before them.
    EXPECT_EQ(recycleRecordOriginalPath(v2), QStringLiteral("C:\\a"));
    EXPECT_EQ(recycleRecordOriginalPath(recycleRecord(2, path)), path);
    EXPECT_EQ(recycleRecordOriginalPath(recycleRecord(1, path)), path);
    // Malformed records name nothing.
    EXPECT_EQ(recycleRecordOriginalPath(recycleRecord(1, path).left(300)), QString());
    // Without its last two bytes the record still declares 5 units but holds only 4.
    EXPECT_EQ(recycleRecordOriginalPath(v2.left(v2.size() - 2)), QString());
    // A length of 0 leaves no room even for the NUL.
    EXPECT_EQ(recycleRecordOriginalPath(recycleRecord(2, path, 0)), QString());
    // 40000 units would need 80000 bytes, while this path of 49 characters and its NUL fill 100.
    // The declared length must be checked against the bytes present before anything is read.
    EXPECT_EQ(recycleRecordOriginalPath(recycleRecord(2, path, 40000)), QString());
    EXPECT_EQ(recycleRecordOriginalPath(recycleRecord(3, path)), QString());
    // One byte short of the header.
    EXPECT_EQ(recycleRecordOriginalPath(QByteArray(23, '\x01')), QString());
}

// Pins down what counts as inside a root: the root itself does, and both paths are compared in
// normalized form and by whole folder names. A relative path or an empty one on either side is
// never inside.
TEST(TrashRecords, PathUnderARoot)
{
    // "TM35K6_old" starts with the same characters as the root but is another folder, and
    // "TM35K6/../x" resolves to "/d/ORVEL/x". A plain prefix comparison would accept both.
    struct Case {
        const char* path;
        const char* root;
        bool under;
    } cases[] = {
        { "/d/ORVEL/TM35K6", "/d/ORVEL/TM35K6", true },
        { "/d/ORVEL/TM35K6/Image/01", "/d/ORVEL/TM35K6", true },
        { "/d/ORVEL/TM35K6/Image/01", "/d/ORVEL/TM35K6/", true },
        { "/d/ORVEL//TM35K6/./Task", "/d/ORVEL/TM35K6", true },
        { "/d/ORVEL/TM35K6_old/Image", "/d/ORVEL/TM35K6", false },
        { "/d/ORVEL", "/d/ORVEL/TM35K6", false },
        { "/d/ORVEL/TM35K6/../x", "/d/ORVEL/TM35K6", false },
        { "ORVEL/TM35K6/Image", "ORVEL/TM35K6", false },
        { "", "/d", false },
        { "/d/x", "", false },
    };
    for (const Case& c : cases)
        EXPECT_EQ(pathIsUnder(QString::fromUtf8(c.path), QString::fromUtf8(c.root)), c.under)
            << c.path << " under " << c.root;
}

TEST(RemoveWithoutFollowing, LinksGoAsLinksAndTheirTargetsStay)
{
    QTemporaryDir dir;
    // A sibling of the tree, not part of it: keep.txt can only vanish if the removal goes through
    // one of the links.
    const QString outside = dir.filePath(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside + QStringLiteral("/sub")));
    ASSERT_TRUE(writeRaw(outside + QStringLiteral("/sub/keep.txt"), "keep"));
    const QString tree = dir.filePath(QStringLiteral("tree"));
    ASSERT_TRUE(QDir().mkpath(tree + QStringLiteral("/a/b")));
    // A hidden file in the deepest folder. A listing that skips hidden names would leave it, and
    // its folder could then not be removed.
    ASSERT_TRUE(writeRaw(tree + QStringLiteral("/a/b/.hidden"), "x"));
    ASSERT_TRUE(QFile::link(outside, tree + QStringLiteral("/a/dirlink")));
    ASSERT_TRUE(
        QFile::link(outside + QStringLiteral("/sub/keep.txt"), tree + QStringLiteral("/filelink")));
    // The link's target never exists. A check that follows links would report nothing here,
    // although the link still has to be deleted for its folder to become empty.
    ASSERT_TRUE(
        QFile::link(dir.filePath(QStringLiteral("gone")), tree + QStringLiteral("/dangling")));

    // The kind is that of the name itself: a link to a folder is a Link, not a Folder, and a
    // dangling link is not Missing. Plain files come out as Other.
    EXPECT_EQ(entryKindNoFollow(tree), EntryKind::Folder);
    EXPECT_EQ(entryKindNoFollow(tree + QStringLiteral("/a/dirlink")), EntryKind::Link);
    EXPECT_EQ(entryKindNoFollow(tree + QStringLiteral("/dangling")), EntryKind::Link);
    EXPECT_EQ(entryKindNoFollow(tree + QStringLiteral("/a/b/.hidden")), EntryKind::Other);
    EXPECT_EQ(entryKindNoFollow(tree + QStringLiteral("/none")), EntryKind::Missing);

    EXPECT_TRUE(removeWithoutFollowing(tree));
    EXPECT_FALSE(QFileInfo::exists(tree));
    EXPECT_EQ(readAll(outside + QStringLiteral("/sub/keep.txt")), QByteArray("keep"));

    // A link at the top goes alone.
    const QString top = dir.filePath(QStringLiteral("toplink"));
    ASSERT_TRUE(QFile::link(outside, top));
    EXPECT_TRUE(removeWithoutFollowing(top));
    EXPECT_EQ(entryKindNoFollow(top), EntryKind::Missing);
    EXPECT_TRUE(QFileInfo::exists(outside + QStringLiteral("/sub/keep.txt")));
    // Nothing there is nothing left.
    EXPECT_TRUE(removeWithoutFollowing(dir.filePath(QStringLiteral("none"))));
}

// Gives each test its own home with an empty pair of trash folders, "files" for the items and
// "info" for their records. The two are matched by name: files/NAME belongs to
// info/NAME.trashinfo.
class EmptyTrash : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        root = home.dataRoot();
        ASSERT_TRUE(QDir().mkpath(files()));
        ASSERT_TRUE(QDir().mkpath(info()));
    }
    QString files() const { return home.trash() + QStringLiteral("/files"); }
    QString info() const { return home.trash() + QStringLiteral("/info"); }
    // A hand-made trash entry: a record naming `original` and a folder with one file.
    void addEntry(const QString& name, const QByteArray& original)
    {
        ASSERT_TRUE(QDir().mkpath(files() + u'/' + name));
        ASSERT_TRUE(writeRaw(files() + u'/' + name + QStringLiteral("/f"), "f"));
        ASSERT_TRUE(writeRaw(info() + u'/' + name + QStringLiteral(".trashinfo"),
            "[Trash Info]\nPath=" + original + "\nDeletionDate=2016-03-15T10:00:00\n"));
    }
    // Hidden is needed to see names that start with a dot, such as "..trashinfo", and System to
    // see broken links. Sorting by name lets tests compare the joined list with one string.
    QStringList left(const QString& folder) const
    {
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

    k6::test::PrivateHome home;
    QString root;
};

TEST_F(EmptyTrash, RemovesTheRootsEntriesAndNothingElse)
{
    // Record paths are bytes, so the root is turned into file name bytes before the tests build on
    // it.
    const QByteArray r = QFile::encodeName(root);
    addEntry(QStringLiteral("01"), r + "/Image/01/2014/03");
    addEntry(QStringLiteral("02"), QByteArray::fromPercentEncoding(r) + "/Task/2014/03");
    addEntry(QStringLiteral("Image"), r + "/Image");
    addEntry(QStringLiteral("photo"), "/home/user/photo");
    addEntry(QStringLiteral("lookalike"), r + "_old/Image");
    addEntry(QStringLiteral("escape"), r + "/../../../etc");
    addEntry(QStringLiteral("relative"), "ORVEL/TM35K6/Image");
    // A record without its entry is removed; an entry without a record stays.
    ASSERT_TRUE(writeRaw(info() + QStringLiteral("/stale.trashinfo"),
        "[Trash Info]\nPath=" + r + "/Log/05/2013/01\n"));
    ASSERT_TRUE(QDir().mkpath(files() + QStringLiteral("/orphan")));
    // Records whose names would lead to the files folder itself or above it.
    ASSERT_TRUE(
        writeRaw(info() + QStringLiteral("/..trashinfo"), "[Trash Info]\nPath=" + r + "\n"));
    // Without ".trashinfo" the first name leaves "." and this one leaves nothing. Put after
    // "files/", both mean the whole files folder, and deleting that would take the other entries
    // along. Both records name the root itself, so only their names can rule them out.
    ASSERT_TRUE(writeRaw(info() + QStringLiteral("/.trashinfo"), "[Trash Info]\nPath=" + r + "\n"));
    // A trashed link of the root: the link goes, what it points at stays.
    const QString outside = home.path(QStringLiteral("outside"));
    ASSERT_TRUE(QDir().mkpath(outside));
    ASSERT_TRUE(writeRaw(outside + QStringLiteral("/keep.txt"), "keep"));
    ASSERT_TRUE(QFile::link(outside, files() + QStringLiteral("/link")));
    ASSERT_TRUE(writeRaw(info() + QStringLiteral("/link.trashinfo"),
        "[Trash Info]\nPath=" + r + "/Log/07/2013/02\n"));

    // Counted are 01, 02, Image and link. The stale record goes too but adds nothing, as no item
    // was removed with it.
    EXPECT_EQ(emptyTrashUnder(root), 4);
    EXPECT_EQ(left(files()).join(u',').toStdString(), "escape,lookalike,orphan,photo,relative");
    EXPECT_EQ(left(info()).join(u',').toStdString(),
        "..trashinfo,.trashinfo,escape.trashinfo,lookalike.trashinfo,photo.trashinfo,"
        "relative.trashinfo");
    EXPECT_EQ(readAll(outside + QStringLiteral("/keep.txt")), QByteArray("keep"));
    // Nothing more to do the second time.
    EXPECT_EQ(emptyTrashUnder(root), 0);
}

TEST_F(EmptyTrash, ATrashReachedThroughALinkIsLeftAlone)
{
    addEntry(QStringLiteral("01"), QFile::encodeName(root) + "/Image/01/2014/03");
    const QString elsewhere = home.path(QStringLiteral("elsewhere"));
    // The record for 01 stays valid and names a path under the root. Only the files folder has
    // become a link, so that alone must stop the emptying.
    ASSERT_TRUE(QDir().rename(files(), elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, files()));
    EXPECT_EQ(emptyTrashUnder(root), 0);
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/01/f")));
}

TEST_F(EmptyTrash, WhatQtTrashedFromTheRootIsFound)
{
    // Here the records are written by Qt rather than by addEntry, which checks that
    // emptyTrashUnder also understands real ones.
    const QString month = root + QStringLiteral("/Image/01/2014/03");
    ASSERT_TRUE(QDir().mkpath(month));
    ASSERT_TRUE(writeRaw(month + QStringLiteral("/a.jpg"), "a"));
    const QString mine = home.path(QStringLiteral("mine.txt"));
    ASSERT_TRUE(writeRaw(mine, "mine"));
    ASSERT_TRUE(QFile::moveToTrash(month));
    ASSERT_TRUE(QFile::moveToTrash(mine));
    // A trashed folder is one entry, however many files it holds.
    EXPECT_EQ(emptyTrashUnder(root), 1);
    EXPECT_EQ(left(files()).join(u',').toStdString(), "mine.txt");
}

} // namespace
