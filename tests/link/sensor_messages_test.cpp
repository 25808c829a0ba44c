#include "server/link/half_picture.h"
#include "server/link/sensor_messages.h"

#include "fake_clock.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "support/file_helpers.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

namespace k6 {
namespace {

// The defaulted comparison lets a whole list of commands be checked at once, order and number
// included.
struct SentCommand {
    int station;
    wire::Command code;
    int value;
    bool operator==(const SentCommand&) const = default;
};

class RecordingSink final : public CommandSink {
public:
    void sendCommand(int station, wire::Command code, const CommandValues& values) override
    {
        sent.push_back({ station, code, values.value });
    }
    std::vector<SentCommand> sent;
};

// Builds an eight-byte header followed by the payload. The length goes low byte first, so "MG,5"
// is announced as 04 00. Two bytes hold at most 65535, which is far above what these tests send.
std::vector<uint8_t> textFrame(const std::string& payload)
{
    std::vector<uint8_t> f { 0x01, 0x40, 0x53, 0x54, uint8_t(payload.size()),
        uint8_t(payload.size() >> 8), 0x21, 0x17 };
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// The tests fill this by position: id, parts, part, serial, resultCode, data, lengthWidth. Most of
// the fields are int, so swapping two of them would still compile and quietly change what the
// frames say.
struct Part {
    int id = 1;
    int parts = 1;
    int part = 1;
    int serial = 1;
    int resultCode = 0;
    std::vector<uint8_t> data;
    int lengthWidth = 3; // bytes of D on the wire
};

// Lays out 22 header bytes, then D in the chosen width, the two bytes 0x21 0x17, and the data.
// Numbers go low byte first. The serial takes three bytes, so only its low 24 bits are sent.
// Header bytes that are not set here stay 0.
std::vector<uint8_t> imageFrame(const Part& p)
{
    std::vector<uint8_t> f(22, 0);
    const uint8_t sig[4] = { 0x01, 0x40, 0x56, 0x44 };
    std::copy(sig, sig + 4, f.begin());
    // Negative values go out as two's complement: a result code of -2 becomes fe ff.
    auto put16 = [&](int at, int v) {
        f[at] = uint8_t(v);
        f[at + 1] = uint8_t(v >> 8);
    };
    put16(6, p.id);
    put16(8, p.parts);
    put16(10, p.part);
    f[12] = uint8_t(p.serial);
    f[13] = uint8_t(p.serial >> 8);
    f[14] = uint8_t(p.serial >> 16);
    put16(20, p.resultCode);
    const uint32_t d = uint32_t(p.data.size());
    // The width must be large enough for the data, or D loses its upper bytes. 25600 is 0x6400 and
    // goes out as 00 64 00 in three bytes; a single byte reaches only to 255.
    for (int i = 0; i < p.lengthWidth; ++i)
        f.push_back(uint8_t(d >> (8 * i)));
    f.push_back(0x21);
    f.push_back(0x17);
    f.insert(f.end(), p.data.begin(), p.data.end());
    return f;
}

// The bytes part k of n carries when the whole picture is `pixels`.
std::vector<uint8_t> share(const std::vector<uint8_t>& pixels, int n, int k)
{
    // Multiplying before dividing makes the end of one part the start of the next, whatever n is,
    // so no pixel is lost to rounding. With n = 3, part 2 runs from 25600 to 51200; with n = 7,
    // part 1 ends and part 2 starts at 10971.
    const int from = (k - 1) * wire::kPicturePixels / n;
    const int to = k * wire::kPicturePixels / n;
    return { pixels.begin() + from, pixels.begin() + to };
}

// A diagonal ramp: each pixel is row plus column, modulo 256. Row 80, column 0 gives 80, and the
// last pixel gives 239 + 319 = 558, so 46. Neighbouring rows differ, so a shifted part shows, and
// the values 251 to 255 that the palette colours occur too.
std::vector<uint8_t> testPicture()
{
    std::vector<uint8_t> px(wire::kPicturePixels);
    for (int i = 0; i < wire::kPicturePixels; ++i)
        px[i] = uint8_t((i / wire::kPictureWidth + i % wire::kPictureWidth) % 256);
    return px;
}

constexpr int kStation = 5;

class SensorMessagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(slotSet.allocate(8192));
        imageRoot = QDir(dir.path()).filePath("Image");
        ASSERT_TRUE(QDir().mkpath(imageRoot));
        table.addToActiveList(kStation);
        slot = table.slotOf(kStation);
        ASSERT_EQ(slot, 1);
        messages = std::make_unique<SensorMessages>(table, slotSet, clock, sink, run, imageRoot);
        QObject::connect(
            messages.get(), &SensorMessages::tileCompleted, [this](int s) { drawn.push_back(s); });
        QObject::connect(messages.get(), &SensorMessages::parametersReceived,
            [this](int s) { refreshed.push_back(s); });
    }

    void send(const std::vector<uint8_t>& bytes, int station = kStation)
    {
        // The fourth byte tells the two kinds apart, 0x54 for text and 0x44 for image, so a frame
        // given here needs at least four bytes.
        const auto kind = bytes[3] == 0x54 ? wire::FrameKind::Text : wire::FrameKind::Image;
        messages->HandleFrame(
            station, table.slotOf(station), SensorFrame { kind, bytes.data(), int(bytes.size()) });
    }
    void sendText(const std::string& payload) { send(textFrame(payload)); }
    void sendPart(const Part& p) { send(imageFrame(p)); }
    // A whole picture in n parts, with the given result.
    void sendPicture(int id, int resultCode, int serial, int n = 2)
    {
        const auto px = testPicture();
        // Part 1 must go first, since only a first part starts a new picture; a later part of an
        // unknown id is ignored.
        for (int k = 1; k <= n; ++k)
            sendPart({ id, n, k, serial, resultCode, share(px, n, k) });
    }

    void startRun(const QDateTime& start)
    {
        run.startTime = start;
        table.runActive = 1;
        st().modeBit1 = 2;
    }
    void makeFolders(const QDate& month)
    {
        ASSERT_TRUE(prepareStationFolders(imageRoot, kStation, month, st()));
        ASSERT_EQ(st().monthFolderReady, 1);
    }
    StationState& st() { return table[kStation]; }
    QStringList picturesIn(int year, int month) const
    {
        return QDir(monthImageFolder(imageRoot, kStation, year, month))
            .entryList({ "*.jpg" }, QDir::Files, QDir::Name);
    }
    // The colour pixel i of the picture in assembly will have in the tile.
    uint32_t rgbAt(int i)
    {
        return messages->palette()[slotSet.slot(slot)->imageByte(i)] & 0xFFFFFFu;
    }

    QTemporaryDir dir;
    QString imageRoot;
    StationTable table;
    SlotBufferSet slotSet;
    test::FakeClock clock;
    RecordingSink sink;
    RunInfo run;
    // Declared after the objects it is built with, so it is destroyed before them.
    std::unique_ptr<SensorMessages> messages;
    std::vector<int> drawn;
    std::vector<int> refreshed;
    int slot = 0;
};

// ---- text messages ----

struct PmCase {
    const char* payload;
    std::array<int, 7> expected; // 99 = left as it was
};

// A field is stored once a comma ends it; the seventh is also stored at the end of the payload,
// but not when it is empty. Reading stops at the first character that is no digit, so "12x" gives
// 12 and "-5" gives 0. Large numbers are cut to the field's type: 70000 becomes 4464 and 300
// becomes 44.
TEST_F(SensorMessagesTest, ParametersStoreFieldsByTheirEndings)
{
    const PmCase cases[] = {
        { "PM,120,3,1,45,2,6,30", { 120, 3, 1, 45, 2, 6, 30 } },
        { "PM,120,3,1", { 120, 3, 99, 99, 99, 99, 99 } },
        { "PM,120,3,1,", { 120, 3, 1, 99, 99, 99, 99 } },
        { "PM,12x,,abc,7-,2,6,", { 12, 0, 0, 7, 2, 6, 99 } },
        { "PM,1,2,3,4,5,6,z", { 1, 2, 3, 4, 5, 6, 0 } },
        { "PM,1,2,3,4,5,6,7,8,9", { 1, 2, 3, 4, 5, 6, 7 } },
        { "PM,1,2,3,4,5,6,,8", { 1, 2, 3, 4, 5, 6, 99 } },
        { "PM,70000,300,1,1,1,1,1", { int16_t(70000), int8_t(300), 1, 1, 1, 1, 1 } },
        { "PM,-5,+3,", { 0, 0, 99, 99, 99, 99, 99 } },
        { "PM,", { 99, 99, 99, 99, 99, 99, 99 } },
        { "PMX1,2,", { 99, 99, 99, 99, 99, 99, 99 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        // 99 is put in first so that a field left alone can be told from one stored as 0.
        for (int i = 0; i < 7; ++i)
            st().params.set(i, 99);
        sendText(c.payload);
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(st().params.get(i), c.expected[i]) << "field " << i + 1;
    }
    // Every well-formed PM reaches the panel; the bulk entry is never touched.
    EXPECT_EQ(refreshed, std::vector<int>(10, kStation));
    EXPECT_EQ(table.bulk(), StationParameters {});
}

struct MgCase {
    const char* payload;
    uint8_t noResponse;
    std::array<int, 3> bits; // modeBit0, 1, 2 after the frame
    int mdValue; // -1: nothing sent
};

// A reply without the bit of 2 comes from an idle unit: modeBit1 goes to 1 and MD is sent with the
// reply's value plus the bit of 1, so "MG,4" is answered with 5. "MG,6" has the bit and gets no
// command. For a silent unit the bits are still stored, just nothing is sent.
TEST_F(SensorMessagesTest, ModeReplySetsBitsAndAnswersAnIdleUnit)
{
    const MgCase cases[] = {
        { "MG,5", 0, { 1, 1, 4 }, 5 },
        { "MG,6", 0, { 0, 2, 4 }, -1 },
        { "MG,0", 0, { 0, 1, 0 }, 1 },
        { "MG,4", 0, { 0, 1, 4 }, 5 },
        { "MG,5", 1, { 1, 1, 4 }, -1 }, // silent unit: no command
        { "MG,9", 0, { 1, 2, 0 }, -1 }, // ignored
        { "MG,x", 0, { 1, 2, 0 }, -1 },
        { "MG,", 0, { 1, 2, 0 }, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        // Starting from 1, 2, 0 makes an ignored reply visible, as none of the accepted replies in
        // the table leaves these three values.
        st().modeBit0 = 1;
        st().modeBit1 = 2;
        st().modeBit2 = 0;
        st().noResponse = c.noResponse;
        sink.sent.clear();
        sendText(c.payload);
        EXPECT_EQ((std::array<int, 3> { st().modeBit0, st().modeBit1, st().modeBit2 }), c.bits);
        std::vector<SentCommand> expected;
        if (c.mdValue >= 0)
            expected.push_back({ kStation, wire::Command::MD, c.mdValue });
        EXPECT_EQ(sink.sent, expected);
    }
}

TEST_F(SensorMessagesTest, PatienceRequestMovesDeadlineTenSecondsAhead)
{
    clock.now = 0xfffff000u; // across the tick wrap
    // The deadline starts 60 seconds ahead, so the request has to bring it nearer: it is set from
    // the present time, not added to the old value.
    st().responseDeadline = clock.now + 60000;
    sendText("TS");
    // The sum wraps to 5904, which is less than the present tick as a plain number. Deadlines
    // therefore have to be compared with tickAfter.
    EXPECT_EQ(st().responseDeadline, Tick(0xfffff000u + 10000u));
    EXPECT_TRUE(tickAfter(st().responseDeadline, clock.now));
}

// ---- counting ----

TEST_F(SensorMessagesTest, LostPartCountsOnceAndNeitherShowsNorSaves)
{
    makeFolders(clock.localNow().date());
    startRun(clock.localNow().addSecs(-60));
    const auto px = testPicture();
    // Part 3 is left out, so the last part arrives for a picture with a hole. The sheet was
    // already counted with part 1; the row of NG sheets, the tile and the file wait for a complete
    // picture.
    for (int k : { 1, 2, 4 })
        sendPart({ 7, 4, k, 10, 3, share(px, 4, k) });
    EXPECT_EQ(st().inspectedCount, 1);
    EXPECT_EQ(st().ngCount, 1);
    EXPECT_EQ(st().consecutiveNg, 0u);
    EXPECT_TRUE(drawn.empty());
    EXPECT_TRUE(picturesIn(2016, 7).isEmpty());

    // The same picture complete is counted once, shown and saved.
    sendPicture(8, 3, 11, 4);
    EXPECT_EQ(st().inspectedCount, 2);
    EXPECT_EQ(st().ngCount, 2);
    EXPECT_EQ(drawn, std::vector<int> { kStation });
    EXPECT_EQ(picturesIn(2016, 7), QStringList { "error_05_3_2016_0725_103015_042.jpg" });
}

struct CountCase {
    int resultCode;
    int serial;
    int inspected;
    int ng;
};

// The first part of a sheet with a serial counts it as inspected, except for -9, which counts
// nothing. Positive codes and -1 are NG as well. Without a serial, -1 still raises the NG count
// but not the inspected one.
TEST_F(SensorMessagesTest, ResultCodesDecideWhatIsCounted)
{
    const CountCase cases[] = {
        { -1, 0, 0, 1 },
        { -9, 5, 0, 0 },
        { 0, 5, 1, 0 },
        { 3, 5, 1, 1 },
        { -1, 5, 1, 1 },
        { -2, 5, 1, 0 },
        { -8, 5, 1, 0 },
    };
    startRun(clock.localNow());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.resultCode << " serial " << c.serial);
        st().inspectedCount = 0;
        st().ngCount = 0;
        sendPicture(1, c.resultCode, c.serial);
        EXPECT_EQ(st().inspectedCount, c.inspected);
        EXPECT_EQ(st().ngCount, c.ng);
    }
    // Without the inspect bit nothing is counted during a run.
    st().modeBit1 = 0;
    st().inspectedCount = st().ngCount = 0;
    // Code 3 with a serial raised both counts in the table above, so the zero here is due to the
    // missing inspect bit alone.
    sendPicture(2, 3, 5);
    EXPECT_EQ(st().inspectedCount + st().ngCount, 0);
}

struct RowCase {
    int resultCode;
    int serial;
    uint32_t inARow; // consecutiveNg after the picture
    uint8_t alarm;
};

TEST_F(SensorMessagesTest, StopAlarmAtThirdNgInARow)
{
    makeFolders(clock.localNow().date());
    startRun(clock.localNow());
    st().params.stopCount = 3;
    const RowCase cases[] = {
        { 3, 100, 1, 0 }, { 1, 101, 2, 0 }, { 0, 102, 0, 0 }, // a good sheet starts the row again
        { 2, 103, 1, 0 },
        { -1, 0, 1, 0 }, // NG without a sheet serial: neither in the row nor breaking it
        { -1, 104, 2, 0 }, { -8, 105, 0, 0 }, // anything not NG breaks the row
        { 3, 106, 1, 0 }, { 3, 107, 2, 0 }, { 3, 108, 3, 1 },
        { 0, 109, 0, 1 }, // the alarm stays until it is reset
    };
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.resultCode << " serial " << c.serial);
        clock.advance(1000); // distinct seconds, distinct files
        sendPicture(++id, c.resultCode, c.serial);
        EXPECT_EQ(st().consecutiveNg, c.inARow);
        EXPECT_EQ(st().stopAlarm, c.alarm);
    }
    // One NG file per NG sheet with a serial, plus the registration picture.
    const QDir month(monthImageFolder(imageRoot, kStation, 2016, 7));
    // Seven NG sheets carry a serial: 100, 101, 103, 104, 106, 107 and 108. The -1 without a
    // serial leaves no file, and the -8 is filed under the registration name.
    EXPECT_EQ(month.entryList({ "error_*.jpg" }, QDir::Files).size(), 7);
    EXPECT_EQ(month.entryList({ "touroku_*.jpg" }, QDir::Files).size(), 1);
}

TEST_F(SensorMessagesTest, CountingContinuesFor1500MsAfterRunEnd)
{
    const struct {
        int afterEnd;
        int counted;
    } cases[] = { { 1400, 1 }, { 1600, 0 } };
    for (const auto& c : cases) {
        st().inspectedCount = st().ngCount = 0;
        // In the grace time the inspect mode is read from modeBit2, since modeBit1 no longer holds
        // 2 once the run has ended.
        st().modeBit1 = 1;
        st().modeBit2 = 4;
        table.runActive = 0;
        table.runEndGrace = clock.now + 1500;
        table.runEndGraceArmed = true;
        clock.advance(c.afterEnd);
        sendPicture(1, 3, 9);
        EXPECT_EQ(st().inspectedCount, c.counted) << c.afterEnd;
        EXPECT_EQ(st().ngCount, c.counted) << c.afterEnd;
    }
    // A station not in inspect mode is not counted in the grace time.
    st().modeBit2 = 0;
    table.runEndGrace = clock.now + 1500;
    sendPicture(1, 3, 9);
    EXPECT_EQ(st().ngCount, 0);
}

TEST_F(SensorMessagesTest, MissingMonthFolderStillCountsButWritesNothing)
{
    // The station folder exists and is marked ready but the month folder is not, so only the month
    // flag stands between the pictures and the disk.
    ASSERT_TRUE(QDir().mkpath(stationImageFolder(imageRoot, kStation)));
    st().imageFolderReady = 1;
    st().monthFolderReady = 0;
    startRun(clock.localNow());
    st().params.stopCount = 2;
    sendPicture(1, 3, 5);
    clock.advance(5);
    sendPicture(2, 3, 6);
    EXPECT_EQ(st().inspectedCount, 2);
    EXPECT_EQ(st().ngCount, 2);
    // The alarm rises at the second NG sheet even though neither picture could be filed.
    EXPECT_EQ(st().stopAlarm, 1);
    EXPECT_EQ(drawn.size(), 2u);
    QDirIterator it(imageRoot, QDir::Files, QDirIterator::Subdirectories);
    EXPECT_FALSE(it.hasNext());
}

// A picture that is due but cannot be written (the disk is full) is reported, with its kind;
// one that is not due for want of a month folder is not: that is no write that failed.
TEST_F(SensorMessagesTest, PicturesThatCannotBeWrittenAreReported)
{
    std::vector<std::pair<int, PictureKind>> notSaved;
    QObject::connect(
        messages.get(), &SensorMessages::pictureNotSaved, [&](int s, PictureKind kind) {
            notSaved.push_back({ s, kind });
        });
    makeFolders(clock.localNow().date());
    startRun(clock.localNow());
    sendPicture(1, 3, 5); // written
    ASSERT_EQ(picturesIn(2016, 7).size(), 1u);
    EXPECT_TRUE(notSaved.empty());
    if (!test::FileSizeLimit::kWorks)
        GTEST_SKIP() << test::FileSizeLimit::kMissing;
    {
        const test::FileSizeLimit full(16);
        clock.advance(5);
        sendPicture(2, 3, 6); // NG
        clock.advance(5);
        sendPicture(3, -8, 7); // registration
        clock.advance(5);
        sendPicture(4, 0, 8); // good: nothing due
    }
    EXPECT_EQ(notSaved,
        (std::vector<std::pair<int, PictureKind>> {
            { kStation, PictureKind::Ng }, { kStation, PictureKind::Registration } }));
    EXPECT_EQ(st().ngCount, 2); // counted all the same
    EXPECT_EQ(picturesIn(2016, 7).size(), 1u); // and no torn file left

    notSaved.clear();
    st().monthFolderReady = 0;
    sendPicture(5, 3, 9);
    EXPECT_TRUE(notSaved.empty());
}

TEST_F(SensorMessagesTest, StopAlarmDoesNotDependOnTheImageFolder)
{
    st().imageFolderReady = 0;
    startRun(clock.localNow());
    st().params.stopCount = 2;
    sendPicture(1, 1, 5);
    sendPicture(2, 1, 6);
    EXPECT_EQ(st().stopAlarm, 1);
}

// ---- assembly ----

TEST_F(SensorMessagesTest, PartsFillTheirShareThroughThePalette)
{
    // Three parts of unequal wire lengths: 76800 / 3 = 25600 pixels each.
    std::vector<uint8_t> p1(25600, 10), p2 { 251, 252, 253, 254, 255, 250 }, p3(30000, 77);
    sendPart({ 4, 3, 1, 1, 0, p1, 1 + 2 }); // D as 3 bytes
    sendPart({ 4, 3, 2, 1, 0, p2, 1 }); // D as 1 byte
    sendPart({ 4, 3, 3, 1, 0, p3, 4 }); // longer than its share: cut at the end
    ASSERT_EQ(drawn.size(), 1u);
    const GrayPalette& pal = messages->palette();
    EXPECT_EQ(rgbAt(0), 0x0a0a0au);
    EXPECT_EQ(rgbAt(25599), 0x0a0a0au);
    const uint32_t colours[] = { 0xfc0000, 0x00fc00, 0x000040, 0xfcfc00, 0x00fcfc, 0xfafafa };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(rgbAt(25600 + i), colours[i]);
        EXPECT_EQ(pal[p2[i]], colours[i]);
    }
    EXPECT_EQ(rgbAt(51200), pal[77]);
    EXPECT_EQ(rgbAt(76799), pal[77]);
    const QImage& tile = slotSet.slot(slot)->picture();
    EXPECT_EQ(tile.pixel(0, 0), 0xff0a0a0au);
    EXPECT_EQ(tile.pixel(0, 80), 0xfffc0000u); // pixel 25600 = row 80
    EXPECT_EQ(tile.pixel(319, 239), 0xff4d4d4du);
}

TEST_F(SensorMessagesTest, BadPartNumbersWriteNothing)
{
    std::fill_n(slotSet.slot(slot)->image.get(), wire::kPicturePixels, uint8_t(0x77));
    sendPart({ 9, 2, 1, 1, 0, std::vector<uint8_t>(10, 0), 3 });
    // The first part of picture 9 is needed so that the bad parts meet a picture in assembly. It
    // has written to the buffer, so the marker value is filled in again before they are sent.
    std::fill_n(slotSet.slot(slot)->image.get(), wire::kPicturePixels, uint8_t(0x77));
    const Part bad[] = {
        { 9, 2, 0, 1, 0, std::vector<uint8_t>(100, 200) }, // part 0
        { 9, 2, 3, 1, 0, std::vector<uint8_t>(100, 200) }, // part > N
        { 9, 0, 0, 1, 0, std::vector<uint8_t>(100, 200) }, // N = 0, part 0
        { 9, 0, 2, 1, 0, std::vector<uint8_t>(100, 200) }, // N = 0
        { 10, 2, 2, 1, 0, std::vector<uint8_t>(100, 200) }, // another picture
        { 9, 2, 2, 1, 0, {} }, // D = 0
    };
    for (const auto& p : bad)
        sendPart(p);
    for (int i = 0; i < wire::kPicturePixels; ++i)
        ASSERT_EQ(rgbAt(i), 0x777777u) << i;
    EXPECT_TRUE(drawn.empty());
}

TEST_F(SensorMessagesTest, OtherPictureIgnoredUntilItsFirstPart)
{
    const auto px = testPicture();
    sendPart({ 1, 2, 1, 1, 0, share(px, 2, 1) });
    // Pixel 38400 is where part 2 of 2 starts, so this part would turn it to the colour of 255 if
    // it were accepted.
    sendPart({ 2, 2, 2, 1, 0, std::vector<uint8_t>(38400, 255) }); // id 2 while 1 assembles
    EXPECT_TRUE(drawn.empty());
    EXPECT_EQ(rgbAt(38400), 0u);
    sendPart({ 1, 2, 2, 1, 0, share(px, 2, 2) });
    EXPECT_EQ(drawn.size(), 1u);
    // A last part of yet another picture does not show the old one again.
    sendPart({ 3, 2, 2, 1, 0, std::vector<uint8_t>(38400, 255) });
    EXPECT_EQ(drawn.size(), 1u);
    // A new first part switches over.
    sendPart({ 2, 2, 1, 1, 0, std::vector<uint8_t>(38400, 255) });
    sendPart({ 2, 2, 2, 1, 0, std::vector<uint8_t>(38400, 255) });
    EXPECT_EQ(drawn.size(), 2u);
    EXPECT_EQ(rgbAt(38400), 0x00fcfcu);
}

TEST_F(SensorMessagesTest, TileRedrawnOnlyOnTileScreens)
{
    const int modes[] = { 1, 2, 3, 4 };
    for (int mode : modes) {
        table.screenMode = Page(mode);
        drawn.clear();
        sendPicture(mode, 0, 1, 1);
        EXPECT_EQ(drawn.size(), mode <= 2 ? 1u : 0u) << mode;
    }
}

// ---- pictures saved ----

TEST_F(SensorMessagesTest, RegistrationPicturesAndAtMostTwoMinus2)
{
    makeFolders(clock.localNow().date());
    const struct {
        int resultCode;
        bool saved;
    } cases[] = {
        { -8, true }, { -7, true }, { -9, true }, { -6, false }, { -3, false }, { -2, true },
        { -2, true }, { -2, false }, // two of the kind are enough
    };
    QStringList expected;
    int id = 0;
    for (const auto& c : cases) {
        clock.advance(1000);
        // The name is worked out after the clock has moved and before the picture is sent; the
        // clock then stands still, so both use the same second.
        if (c.saved)
            expected << registrationPictureName(kStation, c.resultCode, clock.localNow());
        sendPicture(++id, c.resultCode, 0);
    }
    // The folder listing is sorted by name, not by time. The first -2 is the sixth case, so its
    // name carries second 15 + 6 = 21, and it sorts before the -7, -8 and -9 pictures.
    expected.sort();
    EXPECT_EQ(st().minus2Pictures, 2);
    EXPECT_EQ(picturesIn(2016, 7), expected);
    EXPECT_EQ(expected.first(), "touroku_05_-2_2016_0725_103021.jpg");
    // No marker file, no counting outside a run.
    EXPECT_EQ(st().inspectedCount, 0);
}

struct SameNameCase {
    const char* what;
    int resultCode;
    int serial;
    int gapMs; // between the two pictures
    int files;
};

// The names carry the millisecond (NG) or the second (registration) only. An NG picture never
// replaces another (the same millisecond moves to the next free one); a registration picture
// replaces the one of the same second.
TEST_F(SensorMessagesTest, NgPicturesAreAllKeptRegistrationPicturesReplaceTheirSecond)
{
    makeFolders(clock.localNow().date());
    startRun(clock.localNow());
    const SameNameCase cases[] = {
        { "NG, same millisecond", 3, 7, 0, 2 },
        { "NG, next millisecond", 3, 7, 1, 2 },
        { "registration, same second", -8, 0, 900, 1 },
        { "registration, next second", -8, 0, 1000, 2 },
    };
    const QDir month(monthImageFolder(imageRoot, kStation, 2016, 7));
    int id = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Files of the earlier case are removed because the clock is set back to the same moment
        // for each case, and old names would mix with the new ones.
        for (const QString& f : month.entryList(QDir::Files))
            ASSERT_TRUE(QFile::remove(month.filePath(f)));
        clock.setLocal(QDateTime(QDate(2016, 7, 25), QTime(10, 30, 15, 42)));
        sendPart({ ++id, 1, 1, c.serial, c.resultCode, std::vector<uint8_t>(76800, 30) });
        // 900 ms after 15.042 is 15.942, still the same second, so the registration name repeats;
        // 1000 ms later it does not.
        clock.advance(c.gapMs);
        sendPart({ ++id, 1, 1, c.serial, c.resultCode, std::vector<uint8_t>(76800, 220) });
        const QStringList files = month.entryList(QDir::Files, QDir::Name);
        ASSERT_EQ(files.size(), c.files);
        // The newest file holds the second picture.
        const QImage last(month.filePath(files.last()));
        ASSERT_FALSE(last.isNull());
        // Grey 220 against 30 tells which picture was kept. JPEG is lossy, hence the margin of 4.
        EXPECT_NEAR(qGray(last.pixel(160, 120)), 220, 4);
    }
}

TEST_F(SensorMessagesTest, FramesGivenWithAnotherSlotAreIgnored)
{
    startRun(clock.localNow());
    table.addToActiveList(6); // Slot 2
    std::fill_n(slotSet.slot(slot)->image.get(), wire::kPicturePixels, uint8_t(0x77));
    for (int wrongSlot : { 0, 2, 3, 25 }) {
        SCOPED_TRACE(wrongSlot);
        // With the right slot this frame would count as inspected and as NG, so the zeros below
        // show that the slot mismatch alone stops it. Slot 2 belongs to station 6, whose counts
        // and buffer must stay untouched as well.
        const auto bytes = imageFrame({ 1, 1, 1, 5, 3, std::vector<uint8_t>(100, 9) });
        messages->HandleFrame(kStation, wrongSlot,
            SensorFrame { wire::FrameKind::Image, bytes.data(), int(bytes.size()) });
    }
    EXPECT_EQ(st().inspectedCount + st().ngCount, 0);
    EXPECT_EQ(table[6].inspectedCount + table[6].ngCount, 0);
    EXPECT_EQ(rgbAt(0), 0x777777u);
    EXPECT_EQ(slotSet.slot(2)->image[0], 0u);
    EXPECT_TRUE(drawn.empty());
}

// A complete picture only keeps its bytes; the tile is made from them when something asks for
// it, pixel for pixel the picture through the palette, and a stale tile never survives. While
// the picture stays the same so does its key, whether or not its tile has been made, so that
// making it (to save it, say) does not have the tile drawn again.
TEST_F(SensorMessagesTest, TileIsMadeFromTheKeptBytesWhenAskedFor)
{
    SlotBuffers& b = *slotSet.slot(slot);
    const std::vector<uint8_t> px = testPicture();
    std::fill_n(b.tile.bits(), b.tile.sizeInBytes(), uchar(0)); // a stale tile must not survive
    sendPicture(6, 0, 2, 4);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_TRUE(b.tilePending);
    ASSERT_NE(b.shownBytes(), nullptr);
    EXPECT_EQ(0, std::memcmp(b.shownBytes(), px.data(), px.size()));
    const qint64 key = b.pictureKey();
    const QImage& made = b.picture();
    EXPECT_FALSE(b.tilePending);
    EXPECT_EQ(b.pictureKey(), key);
    QImage expected(320, 240, QImage::Format_RGB32);
    for (int i = 0; i < wire::kPicturePixels; ++i)
        expected.setPixel(i % 320, i / 320, messages->palette()[px[size_t(i)]] | 0xFF000000u);
    EXPECT_EQ(0, std::memcmp(made.constBits(), expected.constBits(), size_t(made.sizeInBytes())));
    ASSERT_NE(b.shownBytes(), nullptr); // the bytes still stand for the tile

    // The next picture replaces the kept bytes: the tile made from them is the new picture.
    std::vector<uint8_t> flat(wire::kPicturePixels, 200);
    sendPart({ 7, 1, 1, 3, 0, flat });
    ASSERT_TRUE(b.tilePending);
    EXPECT_NE(b.pictureKey(), key);
    EXPECT_EQ(b.picture().pixel(17, 33), 0xffc8c8c8u);
    EXPECT_EQ(b.picture().pixel(319, 239), 0xffc8c8c8u);

    // A tile changed by other means is what is shown from then on, not the bytes.
    const qint64 madeKey = b.pictureKey();
    b.tile.fill(qRgb(1, 2, 3));
    EXPECT_EQ(b.shownBytes(), nullptr);
    EXPECT_NE(b.pictureKey(), madeKey);
}

// Parts shorter than their share, parts that never came and pictures left incomplete leave the
// bytes that were there before, as in one buffer that every part is written into: the tile
// shown and saved is that buffer through the palette, and the half-size tile drawn from the
// kept bytes its halftone, also when the parts are too scattered to be followed one by one.
TEST_F(SensorMessagesTest, ShortAndMissingPartsKeepTheBytesBeforeAtEitherScale)
{
    struct Step {
        int id, parts, part;
        int length; // bytes sent; -1 for the part's whole share
        uint8_t value;
    };
    std::vector<Step> steps;
    auto picture = [&](int id, int parts, uint8_t value, std::vector<int> lengths = {},
                       std::vector<int> skipped = {}) {
        for (int k = 1; k <= parts; ++k) {
            if (std::find(skipped.begin(), skipped.end(), k) != skipped.end())
                continue;
            const int length = size_t(k - 1) < lengths.size() ? lengths[size_t(k - 1)] : -1;
            steps.push_back({ id, parts, k, length, uint8_t(value + k) });
        }
    };
    picture(1, 4, 10);
    picture(2, 4, 20, { -1, 5000, -1, 100 }); // two parts short
    picture(3, 4, 30, {}, { 3 }); // never completed
    picture(4, 2, 40, { 38000, -1 });
    picture(5, 4, 50);
    picture(6, 20, 60, std::vector<int>(20, 1000)); // twenty scattered pieces
    picture(7, 20, 70, std::vector<int>(20, 3000));
    picture(8, 1, 80, { 76000 });

    // Twice over, the second time on from the buffers the first left.
    SlotBuffers& b = *slotSet.slot(slot);
    std::vector<uint8_t> one(wire::kPicturePixels, 0);
    for (const int round : { 1, 2 }) {
        SCOPED_TRACE(round);
        for (const Step& step : steps) {
            const int first = (step.part - 1) * wire::kPicturePixels / step.parts;
            const int share = step.part * wire::kPicturePixels / step.parts - first;
            const int length = step.length < 0 ? share : step.length;
            std::fill_n(one.begin() + first, std::min(length, share), step.value);
            const size_t before = drawn.size();
            sendPart({ step.id, step.parts, step.part, 1, 0,
                std::vector<uint8_t>(size_t(length), step.value) });
            if (drawn.size() == before)
                continue;
            ASSERT_NE(b.shownBytes(), nullptr);
            QImage fromBytes(160, 120, QImage::Format_RGB32);
            halveUnitPicture(b.shownBytes(), 320, 240, GrayPalette::units().opaque(), fromBytes);
            const QImage& shown = b.picture();
            for (int i = 0; i < wire::kPicturePixels; i += 7)
                ASSERT_EQ(shown.pixel(i % 320, i / 320) & 0xFFFFFFu,
                    messages->palette()[one[size_t(i)]] & 0xFFFFFFu)
                    << "picture " << step.id << " pixel " << i;
            QImage half(160, 120, QImage::Format_RGB32);
            halveRgb32(shown, half);
            EXPECT_EQ(fromBytes, half) << "picture " << step.id;
        }
    }
}

// An NG picture is saved from the full picture, byte for byte the same file whether or not the
// tile of the picture before it had been made (as drawing the full scale may make it).
TEST_F(SensorMessagesTest, NgPictureSavedIsTheSameFileWhetherOrNotATileWasMade)
{
    makeFolders(clock.localNow().date());
    startRun(clock.localNow());
    const QDir folder(monthImageFolder(imageRoot, kStation, 2016, 7));
    sendPicture(1, 3, 42, 3);
    QFile full(folder.filePath("error_05_3_2016_0725_103015_042.jpg"));
    ASSERT_TRUE(full.open(QIODevice::ReadOnly));
    sendPicture(9, 0, 43, 3);
    slotSet.slot(slot)->picture();
    sendPicture(2, 3, 43, 3);
    QFile reduced(folder.filePath("error_05_3_2016_0725_103015_043.jpg"));
    ASSERT_TRUE(reduced.open(QIODevice::ReadOnly));
    const QByteArray fullBytes = full.readAll();
    EXPECT_GT(fullBytes.size(), 1000);
    EXPECT_EQ(reduced.readAll(), fullBytes);
}

TEST(GrayPalette, EveryByteValue)
{
    const GrayPalette palette;
    const std::map<int, uint32_t> marks { { 251, 0xfc0000u }, { 252, 0x00fc00u },
        { 253, 0x000040u }, { 254, 0xfcfc00u }, { 255, 0x00fcfcu } };
    for (int v = 0; v < 256; ++v) {
        const uint32_t grey = uint32_t(v) * 0x010101u;
        // Up to 250 a byte is its own grey, so 200 gives c8c8c8. The map is read only above that,
        // where each value has an entry.
        EXPECT_EQ(palette[uint8_t(v)], v <= 250 ? grey : marks.at(v)) << v;
    }
}

TEST_F(SensorMessagesTest, SavedNgPictureDecodesToTheShownPicture)
{
    makeFolders(clock.localNow().date());
    startRun(clock.localNow());
    sendPicture(1, 3, 42, 3);
    const QString path = QDir(monthImageFolder(imageRoot, kStation, 2016, 7))
                             .filePath("error_05_3_2016_0725_103015_042.jpg");
    QImage saved(path);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.size(), QSize(320, 240));
    const QImage& tile = slotSet.slot(slot)->tile;
    double diff = 0;
    int minGrey = 255, maxGrey = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            diff += std::abs(qGray(saved.pixel(x, y)) - qGray(tile.pixel(x, y)));
            minGrey = std::min(minGrey, qGray(saved.pixel(x, y)));
            maxGrey = std::max(maxGrey, qGray(saved.pixel(x, y)));
        }
    // A mean difference, because JPEG does not keep exact pixels; a few may be further off where
    // the coloured marks meet grey.
    EXPECT_LT(diff / wire::kPicturePixels, 4.0);
    // The ramp covers nearly the whole grey range, so a flat or washed-out file fails here.
    EXPECT_GT(maxGrey - minGrey, 200);
}

} // namespace
} // namespace k6
