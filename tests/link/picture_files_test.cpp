/*
 * Checks how pictures are named, which month folder receives them, and how they are encoded as
 * JPEG. The fixture gives each test a fresh temporary image root, station table, run record and
 * colour test picture. Folder preparation raises ready flags in a station's state, and SavePicture
 * relies on them, so tests that expect a file call prepareStationFolders first. The folder is then
 * chosen from the run's start while a run is active, otherwise from the time the picture was
 * taken. The last test needs no folders and reads the encoded bytes directly.
 */
#include "server/link/picture_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace k6 {
namespace {

QDateTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// The station is padded to two digits, while the number after it is printed as it is, sign
// included. Only NG names carry milliseconds: the registration case taken at 500 ms ends in 230102
// with no trace of them.
TEST(PictureNames, ByteExact)
{
    const struct {
        QString name;
        const char* expected;
    } cases[] = {
        { ngPictureName(5, 3, at(2016, 7, 25, 10, 30, 15, 42)),
            "error_05_3_2016_0725_103015_042.jpg" },
        { ngPictureName(96, -1, at(2017, 1, 1, 0, 0, 0, 999)),
            "error_96_-1_2017_0101_000000_999.jpg" },
        { ngPictureName(7, 1234, at(2016, 12, 31, 23, 59, 59, 0)),
            "error_07_1234_2016_1231_235959_000.jpg" },
        { registrationPictureName(12, -8, at(2016, 7, 25, 9, 5, 0)),
            "touroku_12_-8_2016_0725_090500.jpg" },
        { registrationPictureName(1, -2, at(2020, 2, 29, 23, 1, 2, 500)),
            "touroku_01_-2_2020_0229_230102.jpg" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name.toLatin1(), QByteArray(c.expected));
}

class PictureFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The root is a subfolder, so its parent exists and a test can also name a root that was
        // not created.
        root = QDir(dir.path()).filePath("Image");
        ASSERT_TRUE(QDir().mkpath(root));
        tile = QImage(320, 240, QImage::Format_RGB32);
        // Red rises from 0 to 255 across the width and green down the height, with blue fixed at
        // 128. The picture is therefore clearly coloured, yet smooth enough that JPEG loss stays
        // small.
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                tile.setPixel(x, y, qRgb(x * 255 / 319, y * 255 / 239, 128));
    }
    bool fileIn(int station, int year, int month, const QString& name) const
    {
        return QFile::exists(QDir(monthImageFolder(root, station, year, month)).filePath(name));
    }
    bool folder(const QString& path) const { return QFileInfo(path).isDir(); }

    QTemporaryDir dir;
    QString root;
    StationTable table;
    RunInfo run;
    QImage tile;
};

TEST_F(PictureFilesTest, ConnectionPreparesThisAndNextMonth)
{
    // The December case makes the next month roll over into January of the following year.
    const struct {
        QDate today;
        int nextYear, nextMonth;
    } cases[] = {
        { QDate(2016, 7, 25), 2016, 8 },
        { QDate(2016, 12, 31), 2017, 1 },
    };
    // Each case takes its own station, because flags already raised by the first would keep the
    // second from making folders.
    int station = 1;
    for (const auto& c : cases) {
        StationState& st = table[station];
        EXPECT_TRUE(prepareStationFolders(root, station, c.today, st));
        EXPECT_EQ(st.imageFolderReady, 1);
        EXPECT_EQ(st.monthFolderReady, 1);
        EXPECT_TRUE(folder(monthImageFolder(root, station, c.today.year(), c.today.month())));
        EXPECT_TRUE(folder(monthImageFolder(root, station, c.nextYear, c.nextMonth)));
        ++station;
    }
    EXPECT_EQ(monthImageFolder(root, 2, 2017, 1), root + "/02/2017/01");
    // Once ready, a later connection makes no month folders.
    EXPECT_TRUE(prepareStationFolders(root, 1, QDate(2018, 3, 1), table[1]));
    EXPECT_FALSE(folder(yearImageFolder(root, 1, 2018)));
}

TEST_F(PictureFilesTest, FolderFailuresLeaveFlagsDown)
{
    // No image root at all: nothing is ready.
    StationState st;
    EXPECT_FALSE(
        prepareStationFolders(QDir(root).filePath("missing/Image"), 3, QDate(2016, 7, 1), st));
    EXPECT_EQ(st.imageFolderReady, 0);
    EXPECT_EQ(st.monthFolderReady, 0);

    // A file where the year folder belongs: the station folder is ready, the month is not.
    ASSERT_TRUE(QDir().mkpath(stationImageFolder(root, 4)));
    // A plain file holding the year's name makes it impossible to create the month folder beneath
    // it.
    QFile blocker(yearImageFolder(root, 4, 2016));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The result reports the station folder alone, so it is true here although the month failed;
    // the month's outcome is in monthFolderReady.
    EXPECT_TRUE(prepareStationFolders(root, 4, QDate(2016, 7, 1), st));
    EXPECT_EQ(st.imageFolderReady, 1);
    EXPECT_EQ(st.monthFolderReady, 0);
    EXPECT_FALSE(prepareMonthFolder(root, 4, 2016, 7, st));
    EXPECT_EQ(st.monthFolderReady, 0);

    // The blocker affects 2016 only, so a month of 2017 succeeds and raises the flag that the
    // earlier failure left down.
    EXPECT_TRUE(prepareMonthFolder(root, 4, 2017, 2, st));
    EXPECT_EQ(st.monthFolderReady, 1);
    EXPECT_TRUE(folder(monthImageFolder(root, 4, 2017, 2)));
}

TEST_F(PictureFilesTest, NgPictureOfRunFromJanuaryStaysInJanuary)
{
    // Preparing on 31 January makes the February folder as well, so the picture's absence from
    // February is a choice of folder and not a missing one.
    ASSERT_TRUE(prepareStationFolders(root, 5, QDate(2016, 1, 31), table[5]));
    run.startTime = at(2016, 1, 31, 23, 50, 0);
    table.runActive = 1;
    const QDateTime taken = at(2016, 2, 1, 0, 10, 5, 7);
    EXPECT_TRUE(SavePicture(root, table, run, 5, tile, PictureKind::Ng, 2, taken));
    EXPECT_TRUE(fileIn(5, 2016, 1, "error_05_2_2016_0201_001005_007.jpg"));
    EXPECT_FALSE(fileIn(5, 2016, 2, "error_05_2_2016_0201_001005_007.jpg"));
    // A registration picture during the run goes to the run's month too.
    EXPECT_TRUE(SavePicture(root, table, run, 5, tile, PictureKind::Registration, -7, taken));
    EXPECT_TRUE(fileIn(5, 2016, 1, "touroku_05_-7_2016_0201_001005.jpg"));
}

TEST_F(PictureFilesTest, NgPicturesInTheSameMillisecondAreAllKept)
{
    ASSERT_TRUE(prepareStationFolders(root, 3, QDate(2016, 7, 25), table[3]));
    run.startTime = at(2016, 7, 25, 10, 0, 0);
    table.runActive = 1;
    // Starting at 998 leaves one later millisecond. The first two saves take 998 and 999, and the
    // third must turn back to 997 instead of running into second 16.
    const QDateTime late = at(2016, 7, 25, 10, 30, 15, 998);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(SavePicture(root, table, run, 3, tile, PictureKind::Ng, 2, late));
    // The next free milliseconds of the same second, never the next second.
    for (const char* name : { "error_03_2_2016_0725_103015_998.jpg",
             "error_03_2_2016_0725_103015_999.jpg", "error_03_2_2016_0725_103015_997.jpg" })
        EXPECT_TRUE(fileIn(3, 2016, 7, name)) << name;
    EXPECT_EQ(QDir(monthImageFolder(root, 3, 2016, 7)).entryList(QDir::Files).size(), 3);

    // A registration picture stays the station's one reference of that second.
    const QDateTime reg = at(2016, 7, 25, 10, 31, 0, 5);
    EXPECT_TRUE(SavePicture(root, table, run, 3, tile, PictureKind::Registration, -8, reg));
    EXPECT_TRUE(SavePicture(root, table, run, 3, tile, PictureKind::Registration, -8, reg));
    // Three NG files plus one registration file: the second registration save reuses the first
    // one's name.
    EXPECT_EQ(QDir(monthImageFolder(root, 3, 2016, 7)).entryList(QDir::Files).size(), 4);
}

TEST_F(PictureFilesTest, RegistrationOutsideRunUsesTheCurrentMonth)
{
    // This prepares December and January, so the picture taken on 1 January finds its folder.
    ASSERT_TRUE(prepareStationFolders(root, 12, QDate(2016, 12, 20), table[12]));
    run.startTime = at(2016, 12, 20, 8, 0, 0); // an earlier, finished run
    // With no run active, the December start time left in run must not decide the month.
    table.runActive = 0;
    EXPECT_TRUE(SavePicture(
        root, table, run, 12, tile, PictureKind::Registration, -8, at(2017, 1, 1, 9, 5, 0)));
    EXPECT_TRUE(fileIn(12, 2017, 1, "touroku_12_-8_2017_0101_090500.jpg"));
}

TEST_F(PictureFilesTest, NothingWrittenWithoutMonthFolder)
{
    // The folder is made directly, without the prepare functions, so that only the lowered flag
    // can cause the refusal.
    ASSERT_TRUE(QDir().mkpath(monthImageFolder(root, 6, 2016, 7)));
    table[6].imageFolderReady = 1;
    table[6].monthFolderReady = 0; // the folder exists but was never made ready
    run.startTime = at(2016, 7, 1, 8, 0, 0);
    table.runActive = 1;
    EXPECT_FALSE(
        SavePicture(root, table, run, 6, tile, PictureKind::Ng, 1, at(2016, 7, 1, 9, 0, 0)));
    EXPECT_TRUE(QDir(monthImageFolder(root, 6, 2016, 7)).isEmpty());
    // An NG picture without any run start has no folder to go to.
    table[6].monthFolderReady = 1;
    // The flag is up and the run still counts as active, so the default RunInfo, with no start
    // time set, is what makes this save fail.
    EXPECT_FALSE(
        SavePicture(root, table, RunInfo {}, 6, tile, PictureKind::Ng, 1, at(2016, 7, 1, 9, 0, 0)));
}

TEST_F(PictureFilesTest, JpegReplacesOlderFileAndMatchesPicture)
{
    ASSERT_TRUE(prepareStationFolders(root, 8, QDate(2016, 7, 25), table[8]));
    const QDateTime t = at(2016, 7, 25, 10, 0, 0);
    // The path is worked out beforehand so that the old file sits exactly where SavePicture will
    // write.
    const QString path
        = QDir(monthImageFolder(root, 8, 2016, 7)).filePath(registrationPictureName(8, -9, t));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("not a picture");
    old.close();

    ASSERT_TRUE(SavePicture(root, table, run, 8, tile, PictureKind::Registration, -9, t));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_TRUE(bytes.startsWith("\xff\xd8\xff")); // JPEG start of image
    QImage back;
    ASSERT_TRUE(back.loadFromData(bytes, "JPG"));
    ASSERT_EQ(back.size(), QSize(320, 240));
    EXPECT_FALSE(back.allGray());
    double diff = 0;
    // Every third pixel is compared: 107 columns (0 to 318) by 80 rows, with three channels each.
    // The summed difference divided by 107 * 80 * 3 = 25680 is the mean error per channel, which
    // must stay below 4 levels of 255.
    for (int y = 0; y < 240; y += 3)
        for (int x = 0; x < 320; x += 3) {
            const QRgb a = back.pixel(x, y), b = tile.pixel(x, y);
            diff += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b))
                + std::abs(qBlue(a) - qBlue(b));
        }
    EXPECT_LT(diff / (107 * 80 * 3), 4.0);
    // Only the picture is left in the folder (no temporary files).
    EXPECT_EQ(QDir(monthImageFolder(root, 8, 2016, 7)).entryList(QDir::Files).size(), 1);
}

// Frame header of a JPEG stream: height, width and number of colour components.
struct JpegFrame {
    // All zeros means that no frame header was found.
    int height = 0, width = 0, components = 0;
};

// Steps from segment to segment until a frame header appears, without decoding the picture.
JpegFrame jpegFrame(const QByteArray& bytes)
{
    // Reading past the end gives 0, so a truncated stream cannot cause an access outside the
    // array.
    const auto at = [&](int i) { return i < bytes.size() ? uint8_t(bytes[i]) : 0; };
    int pos = 2; // after SOI
    while (pos + 4 <= bytes.size() && at(pos) == 0xff) {
        const int marker = at(pos + 1);
        const int length = (at(pos + 2) << 8) | at(pos + 3);
        // These markers start baseline, extended sequential and progressive frames. After the
        // marker and length comes one byte of sample precision, which is why the height begins at
        // offset 5.
        if (marker >= 0xc0 && marker <= 0xc2)
            return { (at(pos + 5) << 8) | at(pos + 6), (at(pos + 7) << 8) | at(pos + 8),
                at(pos + 9) };
        // The length counts its own two bytes but not the marker's two. A segment at 2 with length
        // 16 is followed by one at 20.
        pos += 2 + length;
    }
    return {};
}

// Pictures are colour JPEGs even when the unit sent only grey levels, so the marks the unit
// draws keep their colour wherever the picture is shown.
TEST(PictureEncoding, GreyPictureIsStillAColourJpeg)
{
    QImage grey(320, 240, QImage::Format_RGB32);
    grey.fill(qRgb(90, 90, 90));
    const QByteArray bytes = encodeJpeg(grey);
    ASSERT_TRUE(bytes.startsWith("\xff\xd8"));
    const JpegFrame f = jpegFrame(bytes);
    EXPECT_EQ(f.width, 320);
    EXPECT_EQ(f.height, 240);
    // A greyscale JPEG would have one component here.
    EXPECT_EQ(f.components, 3);
}

} // namespace
} // namespace k6
