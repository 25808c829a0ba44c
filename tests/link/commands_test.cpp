// Byte-exact command frames and every refusal of the value checks.
#include "server/link/commands.h"

#include <gtest/gtest.h>

using namespace k6;

namespace {

CommandValues value(int v)
{
    return { v, {} };
}
CommandValues pm(std::array<int, 7> values)
{
    return { 0, values };
}
// In PM order: judgeLevel, stopCount, searchFrameSize, rotationTolerance, dirtSize, auxFrame,
// triggerPosition.
const std::array<int, 7> kBulkDefaults = { 80, 1, 2, 5, 0, 1, 0 };

} // namespace

TEST(Commands, FramesByteForByte)
{
    const struct {
        const char* name;
        wire::Command code;
        CommandValues values;
        // The whole frame: four fixed bytes, the payload length in two bytes with the low one
        // first, the marker 21 17, then the payload as ASCII. "MD,5" has four characters, so its
        // length reads 0400; the 20 characters of the PM maxima give 1400.
        const char* hex;
    } cases[] = {
        { "MD 5", wire::Command::MD, value(5),
            "0140535404002117"
            "4d442c35" },
        { "PG", wire::Command::PG, {}, "01405354020021175047" },
        { "MG", wire::Command::MG, {},
            "0140535402002117"
            "4d47" },
        { "TG", wire::Command::TG, {},
            "0140535402002117"
            "5447" },
        { "PB 0", wire::Command::PB, value(0),
            "0140535404002117"
            "50422c30" },
        { "PB 2", wire::Command::PB, value(2),
            "0140535404002117"
            "50422c32" },
        { "MD 0", wire::Command::MD, value(0),
            "0140535404002117"
            "4d442c30" },
        { "MD 7", wire::Command::MD, value(7),
            "0140535404002117"
            "4d442c37" },
        // "PM,80,1,2,5,0,1,0": 17 characters
        { "PM bulk defaults", wire::Command::PM, pm(kBulkDefaults),
            "0140535411002117"
            "504d2c38302c312c322c352c302c312c30" },
        // "PM,999,9,2,99,3,9,99": the longest payload, 20 characters
        { "PM maxima", wire::Command::PM, pm(wire::kPmMax),
            "0140535414002117"
            "504d2c3939392c392c322c39392c332c392c3939" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray f = buildCommandFrame(c.code, c.values);
        EXPECT_EQ(f.toHex(), QByteArray(c.hex));
        // The PM maxima come to 8 + 20 = 28 bytes, so the constant must be at least that.
        EXPECT_LE(f.size(), wire::kLongestCommandFrame);
    }
}

TEST(Commands, PayloadsAsText)
{
    // mid(8) skips the header and leaves the payload text.
    EXPECT_EQ(buildCommandFrame(wire::Command::PM, pm({ 999, 0, 0, 0, 0, 0, 0 })).mid(8),
        QByteArray("PM,999,0,0,0,0,0,0"));
    EXPECT_EQ(buildCommandFrame(wire::Command::PM, pm({ 10, 9, 0, 10, 3, 0, 50 })).mid(8),
        QByteArray("PM,10,9,0,10,3,0,50"));
}

TEST(Commands, ValueChecksRefuse)
{
    const struct {
        const char* name;
        wire::Command code;
        // Each PM row puts a single field one above its limit and keeps the others at their
        // defaults, so a refusal can only come from that field. MD accepts 0 to 7 and PB 0 to 2.
        // The last rows cast numbers that are not sendable commands.
        CommandValues values;
    } refused[] = {
        { "MD 8", wire::Command::MD, value(8) },
        { "MD -1", wire::Command::MD, value(-1) },
        { "PB 3", wire::Command::PB, value(3) },
        { "PB -1", wire::Command::PB, value(-1) },
        { "judgeLevel 1000", wire::Command::PM, pm({ 1000, 1, 2, 5, 0, 1, 0 }) },
        { "stopCount 10", wire::Command::PM, pm({ 80, 10, 2, 5, 0, 1, 0 }) },
        { "searchFrameSize 3", wire::Command::PM, pm({ 80, 1, 3, 5, 0, 1, 0 }) },
        { "rotationTolerance 100", wire::Command::PM, pm({ 80, 1, 2, 100, 0, 1, 0 }) },
        { "dirtSize 4", wire::Command::PM, pm({ 80, 1, 2, 5, 4, 1, 0 }) },
        { "auxFrame 10", wire::Command::PM, pm({ 80, 1, 2, 5, 0, 10, 0 }) },
        { "triggerPosition 100", wire::Command::PM, pm({ 80, 1, 2, 5, 0, 1, 100 }) },
        { "code 0", wire::Command(0), {} },
        { "code 6", wire::Command(6), {} },
        { "code 7", wire::Command(7), {} },
        { "code 9", wire::Command(9), {} },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // A refusal is an empty frame, so a caller must check for it before sending.
        EXPECT_TRUE(buildCommandFrame(c.code, c.values).isEmpty());
    }
    // Each PM field refused when negative, sent at its limit.
    for (size_t i = 0; i < wire::kPmMax.size(); ++i) {
        SCOPED_TRACE(i);
        // A fresh copy each turn keeps the other six fields valid.
        std::array<int, 7> v = kBulkDefaults;
        v[i] = -1;
        EXPECT_TRUE(buildCommandFrame(wire::Command::PM, pm(v)).isEmpty());
        v[i] = wire::kPmMax[i];
        EXPECT_FALSE(buildCommandFrame(wire::Command::PM, pm(v)).isEmpty());
    }
}

TEST(Commands, TextFrameCarriesAnyPayload)
{
    EXPECT_EQ(buildTextFrame("TS").toHex(), QByteArray("01405354020021175453"));
    // An empty payload is no refusal: the bare 8-byte header is sent with length 0.
    EXPECT_EQ(buildTextFrame("").toHex(), QByteArray("0140535400002117"));
    // 0xFFFF is the largest length two bytes can hold. One byte more is refused rather than cut to
    // a length of 0.
    const QByteArray longest(0xFFFF, 'a');
    const QByteArray f = buildTextFrame(longest);
    ASSERT_EQ(f.size(), 8 + 0xFFFF);
    EXPECT_EQ(f.mid(4, 2).toHex(), QByteArray("ffff"));
    EXPECT_TRUE(buildTextFrame(QByteArray(0x10000, 'a')).isEmpty());
}

TEST(Commands, ImageFrameRefusesLengthsItCannotWrite)
{
    const uint8_t data[4] = { 9, 9, 9, 9 };
    wire::ImageHeader h;
    h.dataLength = 4;
    // The last argument is the number of bytes the length is written in; 0 and 5 are outside what
    // is accepted.
    EXPECT_TRUE(buildImageFrame(h, data, 0).isEmpty());
    EXPECT_TRUE(buildImageFrame(h, data, 5).isEmpty());
    EXPECT_TRUE(buildImageFrame(h, nullptr, 1).isEmpty());
    h.dataLength = 256;
    // The array holds 4 bytes while 256 are announced, so the refusal has to come before any data
    // is read.
    EXPECT_TRUE(buildImageFrame(h, data, 1).isEmpty()); // does not fit one byte
    // D = 0x172100 written three bytes wide puts a marker at the one-byte place.
    h.dataLength = 0x172100;
    std::vector<uint8_t> big(h.dataLength, 0);
    EXPECT_TRUE(buildImageFrame(h, big.data(), 3).isEmpty());
    EXPECT_TRUE(buildImageFrame(h, big.data(), 4).isEmpty());
    // The same marker bytes one place further on are harmless.
    h.dataLength = 0x1721;
    // Here the length bytes are 21 17 00, and behind the first one stands 17 00, not the marker.
    // The size is 22 bytes, the 3 length bytes, the 2 marker bytes and the data. The larger buffer
    // is reused, of which only the first 0x1721 bytes count.
    EXPECT_EQ(buildImageFrame(h, big.data(), 3).size(), 27 + 0x1721);
    h.dataLength = 0;
    // Null data is accepted when the length is 0, unlike above: 22 + 1 + 2 = 25 bytes.
    EXPECT_EQ(buildImageFrame(h, nullptr, 1).size(), 25);
}
