// The shared readers of the plant tier's files: the key = value reader of both configuration
// files, the task-file name grammar with the walk of every Task month folder, the walk of every
// picture folder, and the entry test that skips what is no file of ours before reading.
#include "common/core/key_value_file.h"
#include "common/core/regular_file.h"
#include "common/core/run_pictures.h"
#include "common/core/task_paths.h"

#include "support/file_helpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace k6 {
namespace {

using test::writeRaw;

TEST(KeyValueFile, KeysValuesAndTheLinesThatAreNone)
{
    const KeyValueText t = parseKeyValueText("\xEF\xBB\xBF"
                                             "line = L03\r\n"
                                             "# a comment = not a key\n"
                                             "\n"
                                             "  conninfo=host=a dbname=b  \n"
                                             "no equals sign\n"
                                             " = no key\n"
                                             "empty =\n"
                                             "名前 = 値 = 値\n");
    // ASSERT, because the loop below reads the entries 0 to 3 by index.
    ASSERT_EQ(t.entries.size(), 4);
    const struct {
        int line;
        const char16_t* key;
        const char16_t* value;
    } want[] = {
        { 1, u"line", u"L03" },
        { 4, u"conninfo", u"host=a dbname=b" },
        { 7, u"empty", u"" },
        { 8, u"名前", u"値 = 値" },
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(t.entries[i].line, want[i].line);
        EXPECT_EQ(t.entries[i].key, QString::fromUtf16(want[i].key));
        EXPECT_EQ(t.entries[i].value, QString::fromUtf16(want[i].value));
    }
    EXPECT_EQ(t.badLines, QList<int>({ 5, 6 }));
}

TEST(KeyValueFile, EveryEncodingNotepadSavesAndRepeatedKeys)
{
    const QString text = QStringLiteral("line = 第3ライン\r\nconninfo = host=a\r\n");
    // The UTF-16 forms are put together byte by byte, so they come out the same whatever the byte
    // order of the machine. 第 is U+7B2C: 2C 7B in the little-endian array, 7B 2C in the other.
    QByteArray le16("\xFF\xFE", 2), be16("\xFE\xFF", 2);
    for (QChar c : text) {
        le16.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
        be16.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    }
    // Without a mark the UTF-16 bytes don't pass as UTF-8 either: ラ is U+30E9, and its low byte E9
    // is followed by 30, which can't continue a UTF-8 character. Cutting off the last byte leaves
    // half a UTF-16 unit.
    const struct {
        const char* what;
        QByteArray bytes;
        bool readable;
    } cases[] = {
        { "UTF-8", text.toUtf8(), true },
        { "UTF-8 with its mark", "\xEF\xBB\xBF" + text.toUtf8(), true },
        { "UTF-16LE with its mark", le16, true },
        { "UTF-16BE with its mark", be16, true },
        { "UTF-16LE without a mark", le16.mid(2), false },
        { "an odd byte after the mark", le16.chopped(1), false },
        { "no UTF-8", QByteArray("line = \xFF\xC0\n"), false },
    };
    for (const auto& c : cases) {
        const KeyValueText t = parseKeyValueText(c.bytes);
        EXPECT_EQ(t.undecodable, !c.readable) << c.what;
        if (!c.readable) {
            // A text that can't be decoded gives no entries at all, not those that could be made
            // out before the broken byte.
            EXPECT_TRUE(t.entries.isEmpty()) << c.what;
            continue;
        }
        ASSERT_EQ(t.entries.size(), 2) << c.what;
        EXPECT_EQ(t.entries[0].key, QStringLiteral("line")) << c.what;
        EXPECT_EQ(t.entries[0].value, QStringLiteral("第3ライン")) << c.what;
        EXPECT_EQ(t.entries[1].value, QStringLiteral("host=a")) << c.what;
    }

    // A key given again is reported with both lines; the first stays the entry.
    const KeyValueText t = parseKeyValueText("line = L01\nx = 1\nline = L02\nline = L03\n");
    // The four lines hold two different keys. The later values L02 and L03 don't replace L01; they
    // only go into the list of repeats.
    ASSERT_EQ(t.entries.size(), 2);
    EXPECT_EQ(t.entries[0].value, QStringLiteral("L01"));
    ASSERT_EQ(t.repeated.size(), 2);
    EXPECT_EQ(t.repeated[0].line, 3);
    EXPECT_EQ(t.repeatedKeyTexts(),
        QStringList({ QStringLiteral("line 3 gives the key \"line\" again (first on line 1)"),
            QStringLiteral("line 4 gives the key \"line\" again (first on line 1)") }));
    // Equal values under different keys are no repeat.
    EXPECT_TRUE(parseKeyValueText("a = 1\nb = 1\n").repeatedKeyTexts().isEmpty());
}

TEST(TaskFileNames, TheGrammarOfTheRunsFiles)
{
    // After the date and time any text that isn't empty will do, so "x" passes without a second
    // underscore, and the extension may be in capitals.
    for (const char16_t* good :
        { u"20260110_090000_c_o.txt", u"20260110_090000_x.TXT", u"20260110_090000_顧客_A-1.txt" })
        EXPECT_TRUE(isTaskFileName(good)) << QString::fromUtf16(good).toStdString();
    // In order: nothing after the time, a date of seven digits, a hyphen for the underscore, a
    // letter in the time, a further extension, a log file, and a letter where the underscore after
    // the time belongs.
    for (const char16_t* bad : { u"20260110_090000_.txt", u"2026011_090000_c_o.txt",
             u"20260110-090000_c_o.txt", u"20260110_09000a_c_o.txt", u"20260110_090000_c_o.txt.bak",
             u"sagyo_info_latest.log", u"20260110_090000xc_o.txt" })
        EXPECT_FALSE(isTaskFileName(bad)) << QString::fromUtf16(bad).toStdString();
}

TEST(FolderWalks, EveryMonthFolderThenTheTopFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString task = dir.filePath(QStringLiteral("Task"));
    for (const char* f : { "2026/02/20260201_080000_a_1.txt", "2025/12/20251201_080000_a_1.txt",
             "2026/02/notes.txt", "2026/2/20260202_080000_a_1.txt", "20260301_080000_b_2.txt",
             "x2026/01/20260101_080000_a_1.txt" }) {
        const QString path = QDir(task).filePath(QString::fromLatin1(f));
        // The month folder has to be there before a file can be created in it.
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(writeRaw(path, "x"));
    }
    // Paths are compared relative to the folder, because the temporary folder has a different name
    // in every run.
    QStringList rel;
    for (const QString& p : allTaskFiles(task))
        rel << QDir(task).relativeFilePath(p);
    // Month folders come in order of year and month, although 2026/02 was created first, and the
    // top folder's own files follow. Left out are notes.txt, the folder "2" for its single digit
    // and "x2026" for its letter.
    EXPECT_EQ(rel,
        QStringList({ QStringLiteral("2025/12/20251201_080000_a_1.txt"),
            QStringLiteral("2026/02/20260201_080000_a_1.txt"),
            QStringLiteral("20260301_080000_b_2.txt") }));

    const QString image = dir.filePath(QStringLiteral("Image"));
    for (const char* f :
        { "01/2026/03", "01/2026/3", "02/2025/12", "02/2026/01", "100/2026/01", "ab/2026/01" })
        QDir().mkpath(QDir(image).filePath(QString::fromLatin1(f)));
    rel.clear();
    for (const QString& p : allPictureFolders(image))
        rel << QDir(image).relativeFilePath(p);
    // Within a station the month folders come first, oldest first, and then the station folder
    // itself. The month "3" and the stations "100" and "ab" don't have the two digits the walk
    // asks for; station 01 is still listed for its valid month.
    EXPECT_EQ(rel,
        QStringList({ QStringLiteral("01/2026/03"), QStringLiteral("01"),
            QStringLiteral("02/2025/12"), QStringLiteral("02/2026/01"), QStringLiteral("02") }));
}

TEST(FolderWalks, OnlyARegularFileEntryIsOneToRead)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("plain"));
    ASSERT_TRUE(writeRaw(plain, "x"));
    EXPECT_TRUE(isRegularFileEntry(plain));
    EXPECT_FALSE(isRegularFileEntry(dir.path()));
    EXPECT_FALSE(isRegularFileEntry(dir.filePath(QStringLiteral("missing"))));
    EXPECT_FALSE(isRegularFileEntry(QString()));
#ifndef _WIN32
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(plain, link));
    // The link leads to a regular file and is refused all the same: the entry itself is judged,
    // not what it leads to.
    EXPECT_FALSE(isRegularFileEntry(link));
    const QString fifo = dir.filePath(QStringLiteral("fifo"));
    // Opening a FIFO for reading normally waits until someone opens it for writing, so a reader
    // could hang on such an entry. That is why the entry is tested before it is opened.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_FALSE(isRegularFileEntry(fifo));
#endif
}

} // namespace
} // namespace k6
