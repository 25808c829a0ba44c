/*
 * Checks how a station selection is stored: a byte-order mark, then a marker character and 96
 * flags in UTF-16LE. The helpers build the expected bytes on their own, so a mistake shared by
 * writer and reader still shows up. Decoding is all or nothing: content either restores a full
 * selection with marker 1 or yields a default StationSelection. The last tests cover the file
 * system, where reading falls back to the default and a failed write leaves what was there.
 */
#include "server/work/selection_file.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "support/file_helpers.h"
#include <csignal>

namespace k6 {
namespace {

using namespace k6::test;

// Puts a zero byte after each input byte, which is correct UTF-16LE for ASCII text only.
QByteArray utf16le(const QByteArray& ascii)
{
    QByteArray out;
    for (char c : ascii)
        out.append(c).append('\0');
    return out;
}

// "A" or "0" followed by 96 flags with a "1" at the given stations.
QByteArray chars(char marker, std::initializer_list<int> stations)
{
    // The marker takes index 0, so station s sits at index s with no offset. Stations have to be 1
    // to 96; 0 would overwrite the marker.
    QByteArray text(1 + 96, '0');
    text[0] = marker;
    for (int s : stations)
        text[s] = '1';
    return text;
}

StationSelection selectionOf(std::initializer_list<int> stations, int marker)
{
    StationSelection sel;
    for (int s : stations)
        sel.used[s] = 1;
    sel.AllSelectedMarker = marker;
    return sel;
}

TEST(SelectionFile, WritesTheExactBytesAndReadsThemBack)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(kSelectionFileName);
    const StationSelection sel = selectionOf({ 10, 11, 33 }, 1);

    ASSERT_TRUE(WriteSelectionFile(path, sel));
    const QByteArray bytes = readAll(path);
    // 2 bytes of byte-order mark plus 97 characters of 2 bytes each make 196.
    EXPECT_EQ(bytes.size(), 196);
    EXPECT_EQ(bytes, kBom + utf16le(chars('A', { 10, 11, 33 })));
    EXPECT_EQ(ReadSelectionFile(path), sel);

    // Replacing keeps no trace of the older content.
    const StationSelection other = selectionOf({ 96 }, 1);
    // Station 96 is the last flag, so this also checks the upper end of the array. The earlier
    // flags 10, 11 and 33 must be back to "0".
    ASSERT_TRUE(WriteSelectionFile(path, other));
    EXPECT_EQ(readAll(path), kBom + utf16le(chars('A', { 96 })));
    EXPECT_EQ(ReadSelectionFile(path), other);
}

TEST(SelectionFile, WithoutTheMarkerTheFlagsAreWrittenButNothingIsRestored)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kSelectionFileName);
    ASSERT_TRUE(WriteSelectionFile(path, selectionOf({ 1, 2 }, 0)));
    // The writer does not drop the flags when the marker is 0; it is the reader that refuses them.
    // A round trip therefore loses stations 1 and 2.
    EXPECT_EQ(readAll(path), kBom + utf16le(chars('0', { 1, 2 })));
    EXPECT_EQ(ReadSelectionFile(path), StationSelection {});
}

struct DecodeCase {
    const char* name;
    QByteArray content;
    bool restores; // to stations 5 and 28 with the marker
};

TEST(SelectionFile, OnlyExactlyTheMarkerAnd96DigitsRestore)
{
    const QByteArray good = chars('A', { 5, 28 });
    QByteArray two = good;
    two[40] = '2';
    QByteArray space = good;
    space[96] = ' ';
    // The count is taken in whole 16-bit characters: a single stray byte is half a character and
    // is ignored, while one extra "0" or a line break makes the text too long and is refused.
    // good.left(96) is the marker and 95 flags. UTF-16LE is assumed when there is no mark, so
    // plain 8-bit text fails, but the same text after a UTF-8 mark is accepted.
    const std::vector<DecodeCase> cases = {
        { "as written", kBom + utf16le(good), true },
        { "marker 0", kBom + utf16le(chars('0', { 5, 28 })), false },
        { "95 flags", kBom + utf16le(good.left(96)), false },
        { "97 flags", kBom + utf16le(good + "0"), false },
        { "line break after", kBom + utf16le(good + "\r\n"), false },
        { "stray last byte", kBom + utf16le(good) + "\x01", true },
        { "no byte-order mark, UTF-16LE", utf16le(good), true },
        { "UTF-8 byte-order mark", QByteArray("\xEF\xBB\xBF") + good, true },
        { "plain 8-bit text", good, false },
        { "big-endian", QByteArray("\xFE\xFF", 2) + utf16le(good).mid(1) + '\0', false },
        { "flag 2", kBom + utf16le(two), false },
        { "flag space", kBom + utf16le(space), false },
        { "empty", {}, false },
        { "only the mark", kBom, false },
        { "one byte", "A", false },
        { "valid then much more", kBom + utf16le(good) + QByteArray(100000, 'x'), false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StationSelection got = decodeSelectionFile(c.content);
        EXPECT_EQ(got, c.restores ? selectionOf({ 5, 28 }, 1) : StationSelection {});
    }
}

TEST(SelectionFile, ArbitraryContentNeverCrashesAndRestoresOnlyCleanFlags)
{
    // The fixed seed gives the same byte sequences in each run, so a failing round can be
    // repeated.
    QRandomGenerator rng(4242);
    const QByteArray good = kBom + utf16le(chars('A', { 50, 60 }));
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes;
        if (round % 2 == 0) {
            bytes.resize(rng.bounded(0, 700));
            for (auto& b : bytes)
                b = static_cast<char>(rng.bounded(256));
        } else {
            // A valid file with a few bytes changed, cut or extended.
            bytes = good;
            // bounded excludes its upper limit, so this makes 1 to 3 changes, and two of them may
            // hit the same byte.
            for (int k = rng.bounded(1, 4); k > 0; --k)
                bytes[rng.bounded(bytes.size())] = static_cast<char>(rng.bounded(256));
            if (rng.bounded(3) == 0)
                bytes.truncate(rng.bounded(bytes.size()));
        }
        const StationSelection got = decodeSelectionFile(bytes);
        // A refusal must leave no flags behind, even when the fault comes late in the text.
        if (got.AllSelectedMarker == 0) {
            EXPECT_EQ(got, StationSelection {});
            continue;
        }
        EXPECT_EQ(got.AllSelectedMarker, 1);
        EXPECT_EQ(got.used[0], 0);
        for (int s = 97; s < kStationEntries; ++s)
            EXPECT_EQ(got.used[s], 0);
        // Only the range is checked, not stations 50 and 60: a changed byte can turn one "0" into
        // "1", and that is again a valid file with another selection.
        for (int s = 1; s <= 96; ++s)
            EXPECT_TRUE(got.used[s] == 0 || got.used[s] == 1);
    }
}

TEST(SelectionFile, MissingDirectoryOrHugeFilesReadAsEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kSelectionFileName);
    EXPECT_EQ(ReadSelectionFile(path), StationSelection {}); // missing

    ASSERT_TRUE(QDir(dir.path()).mkdir(kSelectionFileName));
    EXPECT_EQ(ReadSelectionFile(path), StationSelection {}); // a directory of that name

    const QString big = dir.filePath("big.txt");
    // The file begins with a complete valid selection, so a reader that took the first 196 bytes
    // and ignored the 8 MiB after them would restore station 1.
    ASSERT_TRUE(writeRaw(big, kBom + utf16le(chars('A', { 1 })) + QByteArray(8 << 20, '1')));
    EXPECT_EQ(ReadSelectionFile(big), StationSelection {});
}

TEST(SelectionFile, AFailedWriteKeepsThePreviousFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kSelectionFileName);
    const StationSelection old = selectionOf({ 3 }, 1);
    ASSERT_TRUE(WriteSelectionFile(path, old));
    // The skip leaves the whole test, so the directory checks further down do not run either on
    // such a platform.
    if (!FileSizeLimit::kWorks)
        GTEST_SKIP() << FileSizeLimit::kMissing;
    {
        // The limit lives only inside this block, so the reads and writes after it are not
        // affected.
        FileSizeLimit limit(100); // the new content needs 196 bytes
        EXPECT_FALSE(WriteSelectionFile(path, selectionOf({ 4, 5 }, 1)));
    }
    EXPECT_EQ(readAll(path), kBom + utf16le(chars('A', { 3 })));
    // The listing must hold just this one name: a failed write may not leave a temporary file
    // beside the old one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { kSelectionFileName });

    // A directory where the file should be is left alone.
    const QString taken = dir.filePath("taken");
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken"));
    EXPECT_FALSE(WriteSelectionFile(taken, old));
    EXPECT_TRUE(QFileInfo(taken).isDir());

    // No folder: nothing is created.
    EXPECT_FALSE(WriteSelectionFile(dir.filePath("missing/" + QString(kSelectionFileName)), old));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
}

} // namespace
} // namespace k6
