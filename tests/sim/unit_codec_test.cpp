/*
 * Checks the simulator's codec without a socket. The encoder tests compare whole frames with bytes
 * written out by hand, so a change in field order, byte order or width shows up. The decoder tests
 * feed command frames whole, split and mixed with noise, and expect the same commands each time
 * with next to nothing left in the buffer.
 */
#include "sim/unit_codec.h"
#include "wire_reader.h"

#include <gtest/gtest.h>

using namespace k6::sim;

TEST(UnitCodec, TextFramesAreByteExact)
{
    EXPECT_EQ(encodeTextFrame("PG"),
        QByteArray::fromHex("0140535402002117"
                            "5047"));
    EXPECT_EQ(encodeTextFrame("MD,5"),
        QByteArray::fromHex("0140535404002117"
                            "4d442c35"));
    EXPECT_EQ(encodeTextFrame("PM,80,1,2,5,0,1,0"),
        QByteArray::fromHex("0140535411002117") + "PM,80,1,2,5,0,1,0");
}

TEST(UnitCodec, ImageFrameHeaderIsByteExact)
{
    // The field values have unequal bytes where order matters: 0x0102 must come out as 0201, the
    // three-byte serial 0xABCDEF as efcdab, and -1 as ffff.
    const uint8_t data[3] = { 10, 20, 250 };
    ImagePartFields f;
    f.pictureId = 0x0102;
    f.parts = 4;
    f.part = 3;
    f.sheetSerial = 0xABCDEF;
    f.resultCode = -1;
    const struct {
        // Bytes asked for in the data length field; 9 comes out as 4, the widest form.
        int width;
        const char* hex;
    } cases[] = {
        { 1,
            "01405644"
            "0000"
            "0201"
            "0400"
            "0300"
            "efcdab"
            "0000000000"
            "ffff"
            "03"
            "2117"
            "0a14fa" },
        { 3,
            "01405644"
            "0000"
            "0201"
            "0400"
            "0300"
            "efcdab"
            "0000000000"
            "ffff"
            "030000"
            "2117"
            "0a14fa" },
        { 9,
            "01405644"
            "0000"
            "0201"
            "0400"
            "0300"
            "efcdab"
            "0000000000"
            "ffff"
            "03000000"
            "2117"
            "0a14fa" },
    };
    for (const auto& c : cases) {
        // The leading x shows that the frame is appended and the buffer's earlier content kept.
        QByteArray out = "x";
        appendImageFrame(out, f, data, 3, c.width);
        EXPECT_EQ(out, "x" + QByteArray::fromHex(c.hex)) << "width " << c.width;
    }
    // D of 300 needs two bytes even when one is asked for.
    QByteArray wide;
    const QByteArray pixels(300, char(7));
    appendImageFrame(wide, f, reinterpret_cast<const uint8_t*>(pixels.constData()), 300, 1);
    // The length field starts at byte 22. 300 is 0x012C, so it reads 2c 01, followed by 21 17; the
    // header is then 22 + 2 + 2 = 26 bytes.
    EXPECT_EQ(wide.mid(22, 4), QByteArray::fromHex("2c012117"));
    EXPECT_EQ(wide.size(), 26 + 300);
}

TEST(UnitCodec, DecoderCutsCommandsByteByByte)
{
    const QByteArray stream = encodeTextFrame("PG") + encodeTextFrame("MD,4") + encodeTextFrame("")
        + encodeTextFrame("PM,999,9,2,99,3,9,99");
    TextFrameDecoder decoder;
    QList<QByteArray> got;
    for (char c : stream)
        got += decoder.feed(QByteArrayView(&c, 1));
    // A frame with length 0 counts as an empty command and is not swallowed.
    EXPECT_EQ(got, (QList<QByteArray> { "PG", "MD,4", "", "PM,999,9,2,99,3,9,99" }));
    EXPECT_EQ(decoder.pendingBytes(), 0);
}

TEST(UnitCodec, DecoderSkipsGarbageAndOversizeHeaders)
{
    const struct {
        const char* name;
        QByteArray noise;
    } cases[] = {
        { "plain noise", QByteArray("\x00\xff\x21\x17zz", 6) },
        { "partial signature", QByteArray("\x01\x40\x53", 3) },
        { "image signature", QByteArray::fromHex("0140564400000000") },
        // A text header announcing 60000 bytes cannot be a command; the next frame must
        // not wait behind it.
        { "oversize header", QByteArray::fromHex("0140535460ea2117") + "abc" },
    };
    for (const auto& c : cases) {
        TextFrameDecoder decoder;
        const QList<QByteArray> got
            = decoder.feed(encodeTextFrame("MG") + c.noise + encodeTextFrame("TG") + c.noise);
        // Up to three bytes may stay behind, because they could be the start of a signature; the
        // feed below shows that they do not spoil the next frame.
        EXPECT_EQ(got, (QList<QByteArray> { "MG", "TG" })) << c.name;
        EXPECT_LT(decoder.pendingBytes(), 4) << c.name;
        EXPECT_EQ(decoder.feed(encodeTextFrame("PB,1")), QList<QByteArray> { "PB,1" }) << c.name;
    }
}

TEST(UnitCodec, DecoderKeepsASignatureSplitAcrossReads)
{
    const QByteArray frame = encodeTextFrame("MD,7");
    // The frame has 12 bytes, so the cuts 1 to 11 fall in the signature, the length, the closing
    // header bytes and the payload. The stray 0x55 in front makes the decoder resynchronise before
    // it has a whole signature.
    for (int cut = 1; cut < frame.size(); ++cut) {
        TextFrameDecoder decoder;
        EXPECT_TRUE(decoder.feed(QByteArray("\x55") + frame.left(cut)).isEmpty());
        EXPECT_EQ(decoder.feed(frame.mid(cut)), QList<QByteArray> { "MD,7" }) << "cut " << cut;
    }
}
