// Names that come from elsewhere (the plant database) and are to become paths: only the names
// the system itself writes pass; and a new file never takes the place of anything.
#include "common/core/name_sanitiser.h"
#include "common/core/operation_log_names.h"
#include "common/core/picture_name.h"
#include "common/core/safe_file.h"
#include "common/core/task_paths.h"

#include "support/file_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace k6 {
namespace {

using test::readAll;
using test::writeRaw;

TEST(NamesFromOutside, OnlyTaskFileNamesOfOursBecomePaths)
{
    // 117 is the longest part the sanitiser leaves. Two such parts make a name of 16 + 117 + 1 +
    // 117 + 4 = 255 characters, which still has to pass.
    const QString longPart(117, u'x');
    for (const QString& good : {
             QStringLiteral("20260110_090000_顧客A_A-100.txt"),
             QStringLiteral("20260110_090000_noname_7.txt"),
             QStringLiteral("20260110_090000_a_b_c.d_e f.txt"),
             QStringLiteral("20260110_090000_Ｓｔｏｒｍ．_０１.txt"),
             QStringLiteral("20260110_090000_") + longPart + u'_' + longPart
                 + QStringLiteral(".txt"),
             // What the sanitiser makes of hostile names passes: it names a file of the folder.
             QStringLiteral("20260110_090000_") + sanitiseNamePart(u"../../etc") + u'_'
                 + sanitiseNamePart(u"a\\b:c") + QStringLiteral(".txt"),
         })
        EXPECT_TRUE(isPlainTaskFileName(good)) << good.toStdString();
    // Besides separators and parent folders, these hold what the sanitiser would have replaced: a
    // colon, a tab, a star, a dot or blank at the end of the last part, and an unpaired surrogate.
    // The one with 240 letters comes to 16 + 240 + 4 = 260 characters, over the 255 that pass
    // above. "2026011_0900000" has the right length, but its underscore stands one place too
    // early.
    for (const QString& bad : {
             QStringLiteral("../x"),
             QStringLiteral("20260110_090000_../../x.txt"),
             QStringLiteral("20260110_090000_a/b_c.txt"),
             QStringLiteral("20260110_090000_a\\b_c.txt"),
             QStringLiteral("20260110_090000_a_b..txt"),
             QStringLiteral("20260110_090000_a_b:c.txt"),
             QStringLiteral("20260110_090000_a\tb_c.txt"),
             QStringLiteral("20260110_090000_a_b*.txt"),
             QStringLiteral("20260110_090000_a_b .txt"),
             QStringLiteral("20260110_090000_a_") + QChar(0xD800) + QStringLiteral(".txt"),
             QStringLiteral("20260110_090000_") + QString(240, u'x') + QStringLiteral(".txt"),
             QStringLiteral("2026011_0900000_a_b.txt"),
             QStringLiteral("20260110_090000_a_b.jpg"),
         })
        EXPECT_FALSE(isPlainTaskFileName(bad)) << bad.toStdString();
}

TEST(NamesFromOutside, OnlyPictureNamesAsWrittenBecomePaths)
{
    // The result code is the one number that may carry a minus sign. The error names end in three
    // digits more than the registration names.
    for (const char* good :
        { "error_05_3_2016_0725_103015_042.jpg", "error_05_-1_2016_0725_103015_000.jpg",
            "touroku_12_-8_2016_0725_090500.jpg", "touroku_01_-2_2026_0110_090000.jpg" })
        EXPECT_TRUE(splitOwnPictureName(QString::fromLatin1(good))) << good;
    // Several of these could be read as numbers without trouble, such as station 5, code +3 or the
    // ending 42, but they aren't written that way: station and ending have a fixed width, and
    // there is no plus sign or capital letter. A name in another spelling would lead to a
    // different file.
    for (const char* bad : { "../error_05_3_2016_0725_103015_042.jpg",
             "error_05_3_2016_0725_103015_042.jpg/..", "error_5_3_2016_0725_103015_042.jpg",
             "error_05_3_2016_0725_103015_42.jpg", "ERROR_05_3_2016_0725_103015_042.JPG",
             "error_05_3_2016_0725_103015_042x.jpg", "error_05_+3_2016_0725_103015_042.jpg",
             "touroku_12_-8_2016_0725_090500_000.jpg", "x.jpg" })
        EXPECT_FALSE(splitOwnPictureName(QString::fromLatin1(bad))) << bad;
}

TEST(NamesFromOutside, OnlyDayFilesOfTheLogBecomePaths)
{
    QDate day;
    // The year and month folders have to agree with the date in the name; the same name under
    // 2026/02 is refused below. The day is handed back through the second argument, which may be
    // left out.
    EXPECT_TRUE(oplog::isDayFilePath(u"2026/01/master_log_20260110_01.txt", &day));
    EXPECT_EQ(day, QDate(2026, 1, 10));
    // A day file may also stand directly in the log folder, without year and month.
    EXPECT_TRUE(oplog::isDayFilePath(u"master_log_20260110_02.txt", &day));
    // The number at the end has at least two digits: 123 passes, while a single 1 is refused
    // below.
    EXPECT_TRUE(oplog::isDayFilePath(u"2026/01/master_log_20260110_123.txt"));
    // One of these has eight digits where the date belongs, but 20260231 is no day of the
    // calendar, so counting digits is not enough.
    for (const char16_t* bad : { u"../master_log_20260110_01.txt",
             u"2026/02/master_log_20260110_01.txt", u"2026/1/master_log_20260110_01.txt",
             u"x/2026/01/master_log_20260110_01.txt", u"2026/01/master_log_20260110_1.txt",
             u"2026/01/master_log_20260110_01.txt/..", u"2026/01/../master_log_20260110_01.txt",
             u"2026/01/master_log_20260231_01.txt", u"/master_log_20260110_01.txt" })
        EXPECT_FALSE(oplog::isDayFilePath(bad)) << QString::fromUtf16(bad).toStdString();
}

TEST(NamesFromOutside, ANewFileNeverTakesThePlaceOfAnything)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString fresh = dir.filePath(QStringLiteral("fresh.txt"));
    EXPECT_EQ(writeNewFileAtomically(fresh, "new"), NewFile::Written);
    EXPECT_EQ(readAll(fresh), "new");

    const QString file = dir.filePath(QStringLiteral("file.txt"));
    ASSERT_TRUE(writeRaw(file, "old"));
    // Exists is told apart from Failed, so the caller can see whether the name is taken or the
    // writing went wrong.
    EXPECT_EQ(writeNewFileAtomically(file, "new"), NewFile::Exists);
    EXPECT_EQ(readAll(file), "old");

    // A link, even one that leads nowhere, keeps its place; what it leads to is not written.
    const QString target = dir.filePath(QStringLiteral("target.txt"));
    const QString link = dir.filePath(QStringLiteral("link.txt"));
    // The target is never created, so the link leads nowhere. A test that follows links would take
    // the name for free, and a writer that follows them would create the target; the check on the
    // target below would show that.
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_EQ(writeNewFileAtomically(link, "new", FileSync::Cached), NewFile::Exists);
    EXPECT_FALSE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // A folder under the name also counts as Exists, not as a failed write.
    EXPECT_EQ(
        writeNewFileAtomically(dir.filePath(QStringLiteral("folder")), "new"), NewFile::Exists);
    // The missing parent folder is not created: the call fails, and the listing at the end has no
    // entry for it.
    EXPECT_EQ(writeNewFileAtomically(dir.filePath(QStringLiteral("missing/x.txt")), "new"),
        NewFile::Failed);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir.path())
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        (QStringList { QStringLiteral("file.txt"), QStringLiteral("folder"),
            QStringLiteral("fresh.txt"), QStringLiteral("link.txt") }));
}

} // namespace
} // namespace k6
