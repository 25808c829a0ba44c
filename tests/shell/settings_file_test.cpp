/*
 * Tests how seven station parameters are stored as single bytes, each ended by 0xFF, and read back
 * over the bulk defaults. Fixed cases pin decoding and encoding, and a randomized test compares
 * the decoder with a second, plainer implementation. Loading and saving are deliberately not
 * symmetric: a load takes values as they are, while a save clamps them. Each test works in its own
 * temporary folder, so no settings file passes from one test to another. The failure cases check
 * that a refused or broken save leaves the earlier file as it was.
 */
#include "server/shell/settings_file.h"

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

QByteArray bytesOf(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// Goes through set() by index, so the argument order here has to stay the index order of
// StationParameters, which is also the order of the bytes in the file.
StationParameters paramsOf(
    int judge, int stop, int search, int rotation, int dirt, int aux, int trigger)
{
    StationParameters p;
    const int v[] = { judge, stop, search, rotation, dirt, aux, trigger };
    for (int i = 0; i < StationParameters::kCount; ++i)
        p.set(i, v[i]);
    return p;
}

// As the separator, this byte can never be read as a value: neither 255 for the judge level nor -1
// for a signed field.
const int FF = 0xFF;

struct LoadCase {
    const char* name;
    QByteArray content;
    StationParameters expected;
};

TEST(SettingsFile, ReadsFieldsByTheirSeparators)
{
    const StationParameters d = StationParameters::bulkDefaults(); // 80 1 2 5 0 1 0
    // An empty piece still uses up its field: in 50 FF FF 4 FF the second field keeps its default
    // 1 and the 4 goes to the third. A value counts only once its separator arrives, so 50 FF 3
    // leaves the second field at 1.
    const std::vector<LoadCase> cases = {
        { "all seven", bytesOf({ 50, FF, 3, FF, 0, FF, 10, FF, 1, FF, 4, FF, 20, FF }),
            paramsOf(50, 3, 0, 10, 1, 4, 20) },
        { "two fields", bytesOf({ 50, FF, 3, FF }), paramsOf(50, 3, 2, 5, 0, 1, 0) },
        { "last value byte wins", bytesOf({ 7, 9, FF }), paramsOf(9, 1, 2, 5, 0, 1, 0) },
        { "field not ended", bytesOf({ 50, FF, 3 }), paramsOf(50, 1, 2, 5, 0, 1, 0) },
        { "field without value", bytesOf({ 50, FF, FF, 4, FF }), paramsOf(50, 1, 4, 5, 0, 1, 0) },
        { "judge level unsigned", bytesOf({ 250, FF }), paramsOf(250, 1, 2, 5, 0, 1, 0) },
        { "others signed", bytesOf({ 1, FF, 0xFE, FF, 0x80, FF }),
            paramsOf(1, -2, -128, 5, 0, 1, 0) },
        { "extra separators and bytes ignored",
            bytesOf({ 1, FF, 2, FF, 3, FF, 4, FF, 5, FF, 6, FF, 7, FF, 8, FF, FF, 9 }),
            paramsOf(1, 2, 3, 4, 5, 6, 7) },
        { "empty", {}, d },
        { "no separator at all", QByteArray(5000, '\x07'), d },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The same bytes are decoded from memory and then loaded from disk, and both ways must
        // agree.
        EXPECT_EQ(decodeSettings(c.content), c.expected);

        QTemporaryDir dir;
        const QString path = dir.filePath(kSettingsFileName);
        // Has to stop the test on failure: a missing file also loads as the defaults, so the empty
        // case would pass without testing anything.
        ASSERT_TRUE(writeRaw(path, c.content));
        EXPECT_EQ(LoadSettings(true, path), c.expected);
    }
}

// The second case shows the upper limits by field: 100, 9, 2, 99, 3, 9 and 99. Negative values
// become 0. No stored value can therefore equal the separator.
TEST(SettingsFile, WritesFourteenBytesClampedToWhatTheFileHolds)
{
    struct SaveCase {
        const char* name;
        StationParameters params;
        QByteArray bytes;
    };
    const std::vector<SaveCase> cases = {
        { "defaults", StationParameters::bulkDefaults(),
            bytesOf({ 80, FF, 1, FF, 2, FF, 5, FF, 0, FF, 1, FF, 0, FF }) },
        { "above the maximum", paramsOf(250, 10, 3, 100, 4, 10, 127),
            bytesOf({ 100, FF, 9, FF, 2, FF, 99, FF, 3, FF, 9, FF, 99, FF }) },
        { "negative", paramsOf(-5, -1, -2, -3, -4, -5, -128),
            bytesOf({ 0, FF, 0, FF, 0, FF, 0, FF, 0, FF, 0, FF, 0, FF }) },
        { "in range", paramsOf(50, 3, 0, 10, 1, 4, 20),
            bytesOf({ 50, FF, 3, FF, 0, FF, 10, FF, 1, FF, 4, FF, 20, FF }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(kSettingsFileName);
        ASSERT_TRUE(SaveSettings(true, path, c.params));
        EXPECT_EQ(readAll(path), c.bytes);
        EXPECT_EQ(readAll(path).size(), kSettingsFileBytes);
    }
}

TEST(SettingsFile, AJudgeLevelOf250ComesBackAs100)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kSettingsFileName);
    StationParameters p = StationParameters::bulkDefaults();
    p.judgeLevel = 250;
    ASSERT_TRUE(SaveSettings(true, path, p));
    // Only the judge level changes, because the other defaults lie within the limits and survive
    // the round trip.
    p.judgeLevel = 100;
    EXPECT_EQ(LoadSettings(true, path), p);
}

TEST(SettingsFile, WithoutFolderOrFileTheDefaultsApplyAndNothingIsSaved)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kSettingsFileName);
    // Differs from the defaults in every field, so the two results cannot be confused.
    const StationParameters custom = paramsOf(50, 3, 0, 10, 1, 4, 20);
    const StationParameters defaults = StationParameters::bulkDefaults();

    EXPECT_EQ(LoadSettings(true, path), defaults); // no file

    ASSERT_TRUE(SaveSettings(true, path, custom));
    EXPECT_EQ(LoadSettings(false, path), defaults); // folder not ready: the file is not read
    // The refused values differ from the stored ones, so the load that follows would reveal a
    // write.
    EXPECT_FALSE(SaveSettings(false, path, paramsOf(1, 1, 1, 1, 1, 1, 1)));
    EXPECT_EQ(LoadSettings(true, path), custom);

    const QString missing = dir.filePath("Setting/" + QString(kSettingsFileName));
    EXPECT_FALSE(SaveSettings(true, missing, custom));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Setting")));

    // A directory of that name counts as no file and is left alone.
    const QString taken = dir.filePath("taken");
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken"));
    EXPECT_EQ(LoadSettings(true, taken), defaults);
    EXPECT_FALSE(SaveSettings(true, taken, custom));
    EXPECT_TRUE(QFileInfo(taken).isDir());
}

TEST(SettingsFile, AFailedWriteKeepsThePreviousFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kSettingsFileName);
    const StationParameters old = paramsOf(50, 3, 0, 10, 1, 4, 20);
    ASSERT_TRUE(SaveSettings(true, path, old));
    if (!FileSizeLimit::kWorks)
        GTEST_SKIP() << FileSizeLimit::kMissing;
    {
        // Four bytes are fewer than the fourteen of a full save, so the write fails partway. The
        // enclosing block lifts the limit before the file is checked.
        FileSizeLimit limit(4);
        EXPECT_FALSE(SaveSettings(true, path, StationParameters::bulkDefaults()));
    }
    EXPECT_EQ(readAll(path), bytesOf({ 50, FF, 3, FF, 0, FF, 10, FF, 1, FF, 4, FF, 20, FF }));
    // Also catches a temporary file left behind by the failed save.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { kSettingsFileName });
}

// The file's rule written out the plain way: split at every 0xFF; each of the first seven
// pieces that a separator ends sets its field from its last byte (judgeLevel unsigned, the
// others signed), an empty piece leaves the default.
StationParameters settingsByTheRule(const QByteArray& bytes)
{
    StationParameters p = StationParameters::bulkDefaults();
    const QList<QByteArray> pieces = bytes.split(char(FF));
    // Splitting gives one piece more than there are separators, and the last piece has none after
    // it. The field + 1 test leaves that piece out: 50 FF 3 gives two pieces, but only field 0 is
    // set.
    for (int field = 0; field < StationParameters::kCount && field + 1 < pieces.size(); ++field) {
        if (pieces[field].isEmpty())
            continue;
        const auto last = static_cast<unsigned char>(pieces[field].back());
        // The byte 0xFE becomes 254 in field 0 and -2 in the others.
        p.set(field, field == 0 ? int(last) : int(static_cast<int8_t>(last)));
    }
    return p;
}

TEST(SettingsFile, ArbitraryBytesAreReadByTheRuleAndLargeFilesStream)
{
    // Separators often, so that every field and the end of the seventh are reached.
    QRandomGenerator rng(77);
    int allSeven = 0;
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes(rng.bounded(0, 40), '\0');
        for (auto& b : bytes)
            b = static_cast<char>(rng.bounded(4) == 0 ? FF : rng.bounded(256));
        // Counts the inputs with at least seven separators; the check after the loop fails if too
        // few rounds get that far.
        allSeven += bytes.count(char(FF)) >= StationParameters::kCount;
        ASSERT_EQ(decodeSettings(bytes), settingsByTheRule(bytes)) << bytes.toHex().toStdString();
    }
    EXPECT_GT(allSeven, 500);

    // A large file whose only separator comes at its end: read through, last byte held.
    QTemporaryDir dir;
    const QString path = dir.filePath(kSettingsFileName);
    QByteArray big(3 << 20, '\x05');
    big.append('\x2A').append('\xFF');
    ASSERT_TRUE(writeRaw(path, big));
    // 0x2A is 42. Keeping an earlier byte would give 5, and missing the final separator would give
    // the default 80.
    EXPECT_EQ(LoadSettings(true, path).judgeLevel, 42);
}

} // namespace
} // namespace k6
