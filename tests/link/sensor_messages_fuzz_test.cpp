// Random frames against the message handling: whatever a unit sends, nothing crashes, nothing
// is written outside the picture, counters only move the way the rules allow, and every file
// written carries one of the two picture names.
#include "server/link/sensor_messages.h"

#include "fake_clock.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace k6 {
namespace {

// Checks each command instead of passing it on. The allowed MD values are 1, 4 and 5: the range is
// 1 to 7, and the mask rules out 2, 3, 6 and 7.
class NullSink final : public CommandSink {
public:
    void sendCommand(int station, wire::Command code, const CommandValues& values) override
    {
        EXPECT_TRUE(isStationNumber(station));
        EXPECT_EQ(code, wire::Command::MD);
        EXPECT_TRUE(values.value >= 1 && values.value <= 7 && (values.value & 2) == 0);
        ++count;
    }
    // Read after the loop, because the checks in sendCommand prove nothing if it was never called.
    int count = 0;
};

// The frames and the test's own choices all draw from the one seeded engine. The same seed
// therefore repeats the whole run, but one draw added or moved changes everything after it.
class FrameGenerator {
public:
    explicit FrameGenerator(uint32_t seed)
        : m_rng(seed)
    {
    }

    // Both ends are included, and lo must not exceed hi.
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(m_rng); }
    bool chance(int percent) { return pick(0, 99) < percent; }

    std::vector<uint8_t> next() { return chance(35) ? text() : image(); }

private:
    std::vector<uint8_t> text()
    {
        static const char* heads[] = { "PM,", "PM", "MG,", "MG", "TS", "XX", "P", "" };
        // The repeated comma makes field breaks common, and the zero byte tests a payload that
        // does not end at a NUL. sizeof also counts the literal's own terminator, so the last
        // usable index is sizeof - 2.
        static const char alphabet[] = "0123456789,,,,-+ x\x00\xff";
        std::string payload = heads[pick(0, 7)];
        const int extra = pick(0, 40);
        for (int i = 0; i < extra; ++i)
            payload += alphabet[pick(0, int(sizeof alphabet) - 2)];
        int declared = int(payload.size());
        if (chance(10))
            declared = pick(0, 65535); // a length that disagrees with the bytes held
        std::vector<uint8_t> f { 0x01, 0x40, 0x53, 0x54, uint8_t(declared), uint8_t(declared >> 8),
            0x21, 0x17 };
        for (char c : payload)
            f.push_back(uint8_t(c));
        // At least four bytes stay, because the test tells the frame kind from the fourth.
        if (chance(5))
            f.resize(pick(4, int(f.size()))); // cut inside the header or the payload
        return f;
    }

    // Builds 22 fixed bytes, the data length D in one to four bytes, two closing bytes, then the
    // data. Fields not set below stay random.
    std::vector<uint8_t> image()
    {
        std::vector<uint8_t> f(22);
        const uint8_t sig[4] = { 0x01, 0x40, 0x56, 0x44 };
        std::copy(sig, sig + 4, f.begin());
        for (int i = 4; i < 22; ++i)
            f[i] = uint8_t(pick(0, 255));
        const int parts = chance(80) ? pick(0, 6) : pick(0, 65535);
        // Reaches from 0 to one past the last part: with parts = 3 it gives 0 to 4, so both
        // invalid neighbours occur.
        const int part = chance(80) ? pick(0, parts + 1) : pick(0, 65535);
        f[6] = uint8_t(pick(0, 3)); // few picture ids, so that parts do meet
        f[7] = 0;
        f[8] = uint8_t(parts);
        f[9] = uint8_t(parts >> 8);
        f[10] = uint8_t(part);
        f[11] = uint8_t(part >> 8);
        static const int16_t codes[] = { 0, 1, 3, -1, -2, -7, -8, -9, -32768, 32767 };
        const int16_t rc = chance(80) ? codes[pick(0, 9)] : int16_t(pick(-32768, 32767));
        // Low byte first: -2 is 0xFFFE and is sent as FE FF.
        f[20] = uint8_t(rc);
        f[21] = uint8_t(uint16_t(rc) >> 8);

        const int width = pick(1, 4);
        const int held = chance(97) ? pick(0, 1200) : pick(0, 90000);
        uint32_t d = uint32_t(held);
        if (chance(10))
            d = uint32_t(std::uniform_int_distribution<uint32_t>()(m_rng)); // D past the bytes
        // A narrow field drops the high bytes of D: 1000 (0x3E8) in one byte becomes 0xE8, or 232,
        // fewer than the bytes that follow.
        for (int i = 0; i < width; ++i)
            f.push_back(uint8_t(d >> (8 * i)));
        if (chance(97)) {
            f.push_back(0x21);
            f.push_back(0x17);
        }
        const size_t dataAt = f.size();
        f.resize(dataAt + size_t(held));
        // One draw fills four bytes. The inner bound handles a remainder: with held = 6 the second
        // draw fills only bytes 4 and 5.
        for (int i = 0; i < held; i += 4) {
            const uint32_t r = m_rng();
            for (int k = 0; k < 4 && i + k < held; ++k)
                f[dataAt + size_t(i + k)] = uint8_t(r >> (8 * k));
        }
        if (chance(5))
            f.resize(pick(4, int(f.size())));
        return f;
    }

    std::mt19937 m_rng;
};

TEST(SensorMessagesFuzz, RandomFramesKeepEverythingInBounds)
{
    constexpr int kFrames = 200000;
    constexpr uint32_t kSeed = 20160725;

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString imageRoot = QDir(dir.path()).filePath("Image");
    ASSERT_TRUE(QDir().mkpath(imageRoot));

    StationTable table;
    SlotBufferSet slotSet;
    ASSERT_TRUE(slotSet.allocate(8192));
    test::FakeClock clock;
    NullSink sink;
    RunInfo run;
    run.startTime = clock.localNow();
    for (int s : { 1, 2, 3, 30, 96 })
        table.addToActiveList(s);
    // One station files its pictures, for the first frames only: every file costs a JPEG
    // encoding, and a few dozen are enough to check the names.
    ASSERT_TRUE(prepareStationFolders(imageRoot, 1, clock.localNow().date(), table[1]));
    constexpr int kFilingFrames = 20000;

    SensorMessages messages(table, slotSet, clock, sink, run, imageRoot);
    int draws = 0;
    QObject::connect(&messages, &SensorMessages::tileCompleted, [&](int s) {
        EXPECT_GT(table.slotOf(s), 0);
        ++draws;
    });
    QObject::connect(&messages, &SensorMessages::parametersReceived,
        [&](int s) { EXPECT_TRUE(isStationNumber(s)); });

    FrameGenerator gen(kSeed);
    // Indexed by station number, like the table.
    int firstParts[kStationEntries] = {};
    for (int i = 0; i < kFrames; ++i) {
        if (i == kFilingFrames)
            table[1].monthFolderReady = 0;
        // Vary the run state and time now and then.
        if (gen.chance(1)) {
            table.runActive = gen.pick(0, 1);
            table.runEndGraceArmed = gen.chance(50);
            table.runEndGrace = clock.now + Tick(gen.pick(0, 3000));
            table.screenMode = Page(gen.pick(1, 4));
        }
        // A step of 0 puts several frames in the same millisecond. Even at 3 ms each, 200000
        // frames take ten minutes, so the date expected in the file names does not change.
        clock.advance(gen.pick(0, 3));
        const int stations[] = { 1, 2, 3, 30, 96, 50, 0, 97, -1 };
        const int s = stations[gen.pick(0, 8)];
        // Mostly the station's own slot; otherwise any number, including negative ones and slots
        // of other stations.
        const int slot = gen.chance(95) ? table.slotOf(s) : gen.pick(-2, 30);
        if (isStationNumber(s) && gen.chance(2))
            table[s].modeBit1 = gen.chance(50) ? 2 : 0;

        const std::vector<uint8_t> bytes = gen.next();
        const auto kind = bytes.size() >= 4 && bytes[3] == 0x54 ? wire::FrameKind::Text
                                                                : wire::FrameKind::Image;
        wire::ImageHeader h;
        // An upper limit, not a prediction: the slot only has to exist, not belong to the station,
        // and the run state may still keep the picture from being counted.
        const bool isFirstPart = kind == wire::FrameKind::Image
            && wire::parseImageHeader(bytes.data(), int(bytes.size()), h) && h.part == 1
            && h.dataLength > 0 && slotSet.slot(slot) != nullptr;
        // Must be a copy, since HandleFrame changes the entry itself. Entry 0 only keeps the index
        // valid for a bad station number; the comparison is then skipped.
        const StationState before = table[isStationNumber(s) ? s : 0];
        // A copy sized exactly to the frame, so that a read past it is a read past the heap
        // block under the address sanitiser.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        messages.HandleFrame(s, slot, SensorFrame { kind, exact.get(), int(bytes.size()) });

        // Skipped only after the call, so that bad station numbers still go through HandleFrame.
        if (!isStationNumber(s))
            continue;
        const StationState& after = table[s];
        firstParts[s] += isFirstPart;
        // Counts grow by at most one, and only with a first part.
        ASSERT_LE(after.inspectedCount - before.inspectedCount, isFirstPart ? 1 : 0);
        // Checked apart from inspectedCount because an NG can count alone: result -1 with serial 0
        // adds to ngCount only.
        ASSERT_LE(after.ngCount - before.ngCount, isFirstPart ? 1 : 0);
        ASSERT_GE(after.inspectedCount, before.inspectedCount);
        ASSERT_GE(after.ngCount, before.ngCount);
        ASSERT_LE(after.minus2Pictures, 2);
        ASSERT_TRUE(after.modeBit0 == 0 || after.modeBit0 == 1);
        // A mode reply stores 2 when the bit is set and 1 when it is clear; 0 is also written by
        // the loop above.
        ASSERT_TRUE(after.modeBit1 == 0 || after.modeBit1 == 1 || after.modeBit1 == 2);
        ASSERT_TRUE(after.modeBit2 == 0 || after.modeBit2 == 4);
    }
    for (int s : { 1, 2, 3, 30, 96 }) {
        // The loop compares only the station each frame was for. A count wrongly added to another
        // station can still show up in these totals.
        EXPECT_LE(table[s].inspectedCount, firstParts[s]);
        EXPECT_LE(table[s].ngCount, firstParts[s]);
    }
    EXPECT_GT(draws, 0); // the generator does produce complete pictures
    EXPECT_GT(sink.count, 0);

    // Only station 01 has folders, hence the fixed number. NG names may carry either sign and end
    // in milliseconds, as in error_01_3_2016_0725_103015_042.jpg; registration names have a
    // negative code and stop at the second.
    static const QRegularExpression names(
        "^(error_01_-?\\d+_2016_0725_\\d{6}_\\d{3}|touroku_01_-\\d+_2016_0725_\\d{6})"
        "\\.jpg$");
    // There is no filter on *.jpg, so a file left under another name fails the match.
    QDirIterator it(imageRoot, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        it.next();
        EXPECT_TRUE(names.match(it.fileName()).hasMatch()) << it.fileName().toStdString();
        EXPECT_TRUE(it.filePath().contains("/2016/07/")) << it.filePath().toStdString();
        ++files;
    }
    // Without a file the loop above would pass having checked nothing.
    EXPECT_GT(files, 0);
}

} // namespace
} // namespace k6
