// Cutting of the sensor byte stream: every cut point, several reads, garbage, stalls, D = 0,
// oversize frames, and random streams against the rules written out in a small model.
#include "common/wire/frame_assembler.h"
#include "server/link/commands.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

using namespace k6;

namespace {

// One frame as the sink saw it, with its own copy of the bytes, so comparisons after later reads
// do not depend on what the assembler's buffer then holds.
struct Received {
    wire::FrameKind kind;
    QByteArray bytes;
};

// Gathers handed-over frames in order of arrival. The sink captures this object's address, so the
// collector must stay alive and in place while the sink is in use; several feeds into one
// collector simply append.
class Collector {
public:
    FrameAssembler::Sink sink()
    {
        return [this](const SensorFrame& f) {
            frames.push_back({ f.kind, QByteArray(reinterpret_cast<const char*>(f.data), f.size) });
        };
    }
    std::vector<QByteArray> bytes() const
    {
        std::vector<QByteArray> out;
        for (const Received& r : frames)
            out.push_back(r.bytes);
        return out;
    }
    std::vector<Received> frames;
};

// The pointer is borrowed from b and lasts only while b lives unchanged. Passing a temporary
// directly into a call is fine, since it lives until the call has returned.
const uint8_t* u8(const QByteArray& b)
{
    return reinterpret_cast<const uint8_t*>(b.constData());
}

// One call stands for one read of the stream. Nothing is reset, so whatever the assembler holds
// from earlier calls takes part in this one.
void feed(FrameAssembler& a, const QByteArray& bytes, Collector& c)
{
    a.feed(u8(bytes), int(bytes.size()), c.sink());
}

// Feeds stream in reads ending at the given cut positions (ascending) and at its end.
void feedCut(
    FrameAssembler& a, const QByteArray& stream, const std::vector<int>& cuts, Collector& c)
{
    // Each cut is the index of the first byte of the next read: cuts 3 and 7 on a 10-byte stream
    // give the reads 0-2, 3-6 and 7-9. Cuts must lie inside the stream; strictly ascending ones
    // keep every read non-empty.
    int from = 0;
    for (int cut : cuts) {
        feed(a, stream.mid(from, cut - from), c);
        from = cut;
    }
    feed(a, stream.mid(from), c);
}

// The reads of a case, one after the other, and the frames they must give.
struct ReadsCase {
    const char* name;
    std::vector<QByteArray> reads;
    std::vector<QByteArray> expected;
};

// What a fresh assembler gives for reads fed in order, and what it holds after them.
struct Assembled {
    std::vector<QByteArray> frames;
    int held = 0;
};

// All reads go through one assembler with a capacity of 4 × 256 = 1024 bytes, large enough for the
// small frames of the tables that use it, so that only the cutting rules decide the outcome and
// not a full buffer.
Assembled assembleReads(const std::vector<QByteArray>& reads)
{
    FrameAssembler a(256);
    Collector c;
    for (const QByteArray& r : reads)
        feed(a, r, c);
    return { c.bytes(), a.held() };
}

// Picture data free of the signature's first byte, so that no signature hides in it.
QByteArray pictureData(int n, int seed)
{
    QByteArray d(n, '\0');
    // The values run from 2 to 251, so neither 0x00 nor 0x01 occurs. As 7 and 250 share no factor,
    // a pattern repeats only after 250 bytes, which makes shifted or missing data visible. With
    // seed 3 the first bytes are 5, 12 and 19.
    for (int i = 0; i < n; ++i)
        d[i] = char(2 + (i * 7 + seed) % 250);
    return d;
}

// Here width is the number of bytes used for the length field, not a picture dimension. The frame
// takes 24 + width + dataLength bytes, so imageFrame(2, 9600) is 9626 long. A different seed gives
// different data under the same header.
QByteArray imageFrame(int width, int dataLength, int seed = 0, int part = 1)
{
    wire::ImageHeader h;
    h.pictureId = 0x0302;
    h.parts = 8;
    h.part = uint16_t(part);
    h.sheetSerial = 0x030405;
    h.resultCode = -2;
    h.dataLength = uint32_t(dataLength);
    const QByteArray data = pictureData(dataLength, seed);
    return buildImageFrame(h, u8(data), width);
}

QByteArray textFrame(const QByteArray& payload)
{
    return buildTextFrame(payload);
}

struct FrameCase {
    const char* name;
    QByteArray frame;
};

// Covers both kinds and all four length widths. The sizes range from 8 bytes for the empty text to
// 9626 for "image w2", which sets the buffer size the tests over this list need. Widths 3 and 4
// carry lengths that would fit in two bytes, so zero upper bytes are covered too.
std::vector<FrameCase> frameCases()
{
    return {
        { "text", textFrame("PM,80,1,2,5,0,1,0") },
        { "empty text", textFrame("") },
        { "image w1", imageFrame(1, 200, 1) },
        { "image w2", imageFrame(2, 9600, 2) },
        { "image w3", imageFrame(3, 300, 3) },
        { "image w4", imageFrame(4, 2000, 4) },
    };
}

// Ten bytes beginning with a signature. Placed behind a frame, it satisfies the check on what
// follows a pending frame, and it would be lost or garbled if the frame before it were cut at the
// wrong length.
const QByteArray kFollower = textFrame("TS");

} // namespace

// Pins the byte layout in both directions, building and parsing. Nearly every field has a value
// whose bytes differ, so a swapped byte order or a shifted offset changes the hex.
TEST(FrameFormat, ImageHeaderFieldsAtTheirOffsets)
{
    wire::ImageHeader h;
    h.pictureId = 0xA1B2;
    h.parts = 0x0008;
    h.part = 0x0003;
    h.sheetSerial = 0x123456;
    h.resultCode = -7;
    h.dataLength = 3;
    const uint8_t data[3] = { 0xAA, 0xBB, 0xCC };
    const QByteArray f = buildImageFrame(h, data, 2);
    // Multi-byte fields are little-endian: 0xA1B2 becomes b2a1, the three-byte serial 0x123456
    // becomes 563412 and -7 becomes f9ff. With width 2 the length sits at offset 22, the marker
    // 2117 at 24 and the data at 26, which is the header size checked below.
    const QByteArray expected = QByteArray::fromHex("01405644"
                                                    "0000"
                                                    "b2a1"
                                                    "0800"
                                                    "0300"
                                                    "563412"
                                                    "0000000000"
                                                    "f9ff"
                                                    "0300"
                                                    "2117"
                                                    "aabbcc");
    EXPECT_EQ(f.toHex(), expected.toHex());

    wire::ImageHeader back;
    ASSERT_TRUE(wire::parseImageHeader(u8(f), int(f.size()), back));
    EXPECT_EQ(back.pictureId, 0xA1B2);
    EXPECT_EQ(back.parts, 8);
    EXPECT_EQ(back.part, 3);
    EXPECT_EQ(back.sheetSerial, 0x123456u);
    EXPECT_EQ(back.resultCode, -7);
    EXPECT_EQ(back.dataLength, 3u);
    EXPECT_EQ(back.headerSize, 26);
}

// The header does not state how wide its length field is; the parser infers it from where the
// marker stands, at offset 22 + width. The last two cases have the same length value but put the
// marker one byte apart, so the position alone tells them apart.
TEST(FrameFormat, LengthWidthFoundByMarkerPosition)
{
    const struct {
        int width;
        uint32_t d;
    } cases[] = { { 1, 0xFE }, { 2, 0xFEDC }, { 3, 0xFEDCBA }, { 4, 0x00FEDCBA } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        wire::ImageHeader h;
        h.dataLength = c.d;
        // Only the header matters here; the data pointer may not be read past the header.
        std::vector<uint8_t> data(c.d, 0);
        const QByteArray f = buildImageFrame(h, data.data(), c.width);
        ASSERT_EQ(f.size(), qsizetype(24 + c.width + c.d));
        wire::ImageHeader back;
        // The marker's two bytes end the header: for width 1 they are at 23 and 24, so 25 bytes
        // are enough and 24 are not.
        const int header = 24 + c.width;
        // Until the marker's second byte is held the header is not known.
        EXPECT_FALSE(wire::parseImageHeader(u8(f), header - 1, back));
        ASSERT_TRUE(wire::parseImageHeader(u8(f), header, back));
        EXPECT_EQ(back.headerSize, header);
        EXPECT_EQ(back.dataLength, c.d);
    }
}

TEST(FrameFormat, HeaderWithoutMarkerIsNeverValid)
{
    QByteArray f = imageFrame(4, 10);
    // With width 4 the marker occupies offsets 26 and 27, so clearing the first of them is enough.
    // The zero bytes of the length and the data of this frame form no marker at the other places.
    f[26] = 0; // destroy the only marker
    wire::ImageHeader back;
    EXPECT_FALSE(wire::parseImageHeader(u8(f), int(f.size()), back));
}

TEST(FrameFormat, Signatures)
{
    const uint8_t text[4] = { 0x01, 0x40, 0x53, 0x54 };
    const uint8_t image[4] = { 0x01, 0x40, 0x56, 0x44 };
    // Third byte from the text signature and fourth from the image one. It must be refused, so the
    // last two bytes have to be matched as a pair and not each on its own.
    const uint8_t mixed[4] = { 0x01, 0x40, 0x53, 0x44 };
    EXPECT_TRUE(wire::isTextSignature(text) && wire::isSignature(text));
    EXPECT_FALSE(wire::isImageSignature(text));
    EXPECT_TRUE(wire::isImageSignature(image) && wire::isSignature(image));
    EXPECT_FALSE(wire::isTextSignature(image));
    EXPECT_FALSE(wire::isSignature(mixed));
}

// The constructor takes the receive size R, not the capacity. Sizes that are zero, negative or too
// large for 4 × R leave an object whose ok() is false, so callers have to ask before feeding.
TEST(FrameAssembler, AllocatesFourTimesTheReceiveSize)
{
    FrameAssembler a(8192);
    ASSERT_TRUE(a.ok());
    EXPECT_EQ(a.capacity(), 4 * 8192);
    EXPECT_EQ(a.held(), 0);
    EXPECT_FALSE(FrameAssembler(0).ok());
    EXPECT_FALSE(FrameAssembler(-5).ok());
    EXPECT_FALSE(FrameAssembler(1 << 30).ok()); // 4 × R would not fit
}

TEST(FrameAssembler, WholeFramesInOneRead)
{
    for (const FrameCase& fc : frameCases()) {
        SCOPED_TRACE(fc.name);
        ASSERT_FALSE(fc.frame.isEmpty());
        FrameAssembler a(8192);
        Collector c;
        // A read may be longer than R as long as it fits the capacity: for "image w2" this is 2 ×
        // 9626 + 10 = 19262 bytes against R = 8192 and a capacity of 32768.
        feed(a, fc.frame + kFollower + fc.frame, c);
        ASSERT_EQ(c.frames.size(), 3u);
        EXPECT_EQ(c.frames[0].bytes, fc.frame);
        EXPECT_EQ(c.frames[1].bytes, kFollower);
        EXPECT_EQ(c.frames[1].kind, wire::FrameKind::Text);
        EXPECT_EQ(c.frames[2].bytes, fc.frame);
        EXPECT_EQ(a.held(), 0);
    }
}

TEST(FrameAssembler, EveryCutPointOfTwoReads)
{
    for (const FrameCase& fc : frameCases()) {
        SCOPED_TRACE(fc.name);
        const QByteArray stream = fc.frame + kFollower;
        // The third byte of the signature separates the kinds: 0x53 for text, 0x56 for image.
        const wire::FrameKind kind
            = fc.frame[2] == 0x53 ? wire::FrameKind::Text : wire::FrameKind::Image;
        FrameAssembler a(32768); // holds the largest case
        for (int cut = 1; cut < stream.size(); ++cut) {
            Collector c;
            feedCut(a, stream, { cut }, c);
            ASSERT_EQ(c.frames.size(), 2u) << "cut " << cut;
            EXPECT_EQ(c.frames[0].kind, kind);
            EXPECT_EQ(c.frames[0].bytes, fc.frame) << "cut " << cut;
            EXPECT_EQ(c.frames[1].bytes, kFollower) << "cut " << cut;
            // The same assembler serves all cuts, so it must be empty again before the next one.
            // Bytes left over would join the next stream and blame the wrong cut, hence the
            // ASSERT.
            ASSERT_EQ(a.held(), 0);
        }
    }
}

// Two cuts can fall inside the same signature, header or data block, which a single cut cannot
// show. The number of pairs grows with the square of the stream length, so the frames are short:
// the longest stream is 55 + 10 + 55 = 120 bytes, already 7021 pairs, and fits the capacity of
// 256.
TEST(FrameAssembler, EveryPairOfCutPointsOfThreeReads)
{
    const std::vector<QByteArray> frames = { textFrame("MG,5"), imageFrame(1, 30, 5),
        imageFrame(2, 20), imageFrame(3, 12), imageFrame(4, 9) };
    for (const QByteArray& frame : frames) {
        SCOPED_TRACE(frame.left(4).toHex().toStdString());
        const QByteArray stream = frame + kFollower + frame;
        FrameAssembler a(64);
        for (int x = 1; x < stream.size(); ++x) {
            for (int y = x + 1; y < stream.size(); ++y) {
                Collector c;
                feedCut(a, stream, { x, y }, c);
                ASSERT_EQ(c.bytes(), (std::vector<QByteArray> { frame, kFollower, frame }))
                    << "cuts " << x << " " << y;
            }
        }
    }
}

// The hardest delivery: signature, length field and marker are all incomplete for several reads,
// and no read ever brings bytes from beyond the frame it finishes.
TEST(FrameAssembler, ByteByByteDelivery)
{
    for (const FrameCase& fc : frameCases()) {
        SCOPED_TRACE(fc.name);
        const QByteArray stream = fc.frame + kFollower + fc.frame;
        FrameAssembler a(32768);
        Collector c;
        for (char b : stream)
            feed(a, QByteArray(1, b), c);
        EXPECT_EQ(c.bytes(), (std::vector<QByteArray> { fc.frame, kFollower, fc.frame }));
        EXPECT_EQ(a.held(), 0);
    }
}

TEST(FrameAssembler, FrameCompletedOverManyReads)
{
    // 9626 bytes in reads of at most R = 4096: the frame's rest needs two further reads.
    const QByteArray big = imageFrame(2, 9600, 7);
    const QByteArray stream = kFollower + big + kFollower;
    FrameAssembler a(4096);
    Collector c;
    // The stream has 10 + 9626 + 10 = 9646 bytes, so the cuts are 4096 and 8192. The first read
    // brings the follower and 4086 bytes of the big frame, the second only its middle, and the
    // third its end and the last follower.
    std::vector<int> cuts;
    for (int at = 4096; at < stream.size(); at += 4096)
        cuts.push_back(at);
    ASSERT_GE(cuts.size(), 2u);
    feedCut(a, stream, cuts, c);
    EXPECT_EQ(c.bytes(), (std::vector<QByteArray> { kFollower, big, kFollower }));
}

// A read may end in one to three bytes that could begin a signature. They have to be kept until
// the next read decides: either they are continued to a frame, or they are dropped and the search
// goes on without losing a real signature behind them.
TEST(FrameAssembler, SplitSignature)
{
    const QByteArray f = textFrame("PG");
    const ReadsCase cases[] = {
        { "kept across reads", { kFollower + f.left(1), f.mid(1) }, { kFollower, f } },
        { "three bytes kept", { kFollower + f.left(3), f.mid(3) }, { kFollower, f } },
        { "one byte per read", { f.left(1), f.mid(1, 1), f.mid(2, 1), f.mid(3) }, { f } },
        { "held piece not continued", { QByteArray("\x01\x40", 2), f }, { f } },
        { "held piece that only looked like one", { QByteArray("\x01\x40\x53", 3), "\x55xx" + f },
            { f } },
        { "garbage then a piece", { "abc" + f.left(2), f.mid(2) }, { f } },
    };
    for (const ReadsCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        const Assembled got = assembleReads(tc.reads);
        EXPECT_EQ(got.frames, tc.expected);
        // Besides the right frames, no remainder of a disproved piece may stay behind.
        EXPECT_EQ(got.held, 0);
    }
}

TEST(FrameAssembler, GarbageIsSkippedToTheNextSignature)
{
    const QByteArray t = textFrame("MG,3");
    const QByteArray i = imageFrame(3, 50);
    // The length is given explicitly because the first byte is zero and would end a C string. The
    // last byte is a lone 0x01, so a frame behind the junk starts with 01 01 40, and the search
    // must not step over the second 0x01 after the first has failed.
    const QByteArray junk("\x00\x01\x40\x53\x99\x01\x40\x56zz\x01", 11); // pieces of signatures
    // The image i is 27 + 50 = 77 bytes long. Its marker ends at byte 27, so 30 held bytes tell
    // the length and 24 do not. For the text, 6 held bytes reach the end of the length field and 5
    // do not. The pending and the header cases differ only in this.
    const ReadsCase cases[] = {
        { "before the first frame", { junk + t + i }, { t, i } },
        { "between frames in one read", { t + junk + i + junk + t }, { t, i, t } },
        { "read of garbage only", { t, junk, i }, { t, i } },
        { "garbage ending a read, frame next", { t + junk, i }, { t, i } },
        // A frame whose length was known before the read that finishes it must be followed by
        // a signature when that read holds four more bytes; otherwise its length is not trusted
        // and it is dropped.
        { "pending frame followed by garbage", { i.left(30), i.mid(30) + "garbage" + t }, { t } },
        { "pending text followed by garbage", { t.left(6), t.mid(6) + "garbage" + i }, { i } },
        { "pending frame followed by a short tail", { i.left(30), i.mid(30) + "ga" }, { i } },
        { "pending frame, garbage in the next read", { i.left(30), i.mid(30), "garbage" + t },
            { i, t } },
        // A length first learnt from the finishing read is taken as it stands.
        { "text header completed with garbage after", { t.left(5), t.mid(5) + "garbage" + i },
            { t, i } },
        { "image header completed with garbage after", { i.left(24), i.mid(24) + "garbage" + t },
            { i, t } },
    };
    for (const ReadsCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_EQ(assembleReads(tc.reads).frames, tc.expected);
    }
}

// An image without data is consumed but not handed to the sink. The frame still has its 26 header
// bytes, and these must be removed exactly, or the follower behind them would be lost. This holds
// wherever the read boundary falls, including inside the empty frame.
TEST(FrameAssembler, ZeroLengthImageIsSkipped)
{
    const QByteArray empty = imageFrame(2, 0);
    ASSERT_EQ(empty.size(), 26);
    const QByteArray stream = kFollower + empty + kFollower + empty;
    // A fresh assembler for each cut keeps the cuts independent, and the stream ending in an empty
    // image shows that such a frame does not wait for further bytes.
    for (int cut = 1; cut < stream.size(); ++cut) {
        FrameAssembler a(256);
        Collector c;
        feedCut(a, stream, { cut }, c);
        EXPECT_EQ(c.bytes(), (std::vector<QByteArray> { kFollower, kFollower })) << "cut " << cut;
        EXPECT_EQ(a.held(), 0) << "cut " << cut;
    }
}

// A held image signature whose marker cannot be found blocks everything behind it: the text frames
// fed meanwhile are stored, not searched, and are lost with the bad header when the buffer is
// emptied. Changing this recovery changes both the count of reads and the empty frame list
// expected below.
TEST(FrameAssembler, HeaderWithoutMarkerStallsUntilCapacity)
{
    QByteArray bad = imageFrame(4, 10);
    bad[26] = 'x'; // no marker at any of the four places
    const QByteArray t = textFrame("TS"); // 10 bytes
    FrameAssembler a(64); // capacity 256
    Collector c;
    feed(a, bad, c); // 38 bytes held
    EXPECT_EQ(a.held(), 38);
    int reads = 0;
    // Each read adds 60 bytes: 98, 158, 218 held; the fourth would reach 256 and empties.
    const QByteArray sixFrames = t + t + t + t + t + t;
    while (a.held() > 0) {
        feed(a, sixFrames, c);
        ++reads;
        // Ends the loop if the buffer is never emptied, so that a fault gives a failure instead of
        // a hang.
        ASSERT_LE(reads, 10);
    }
    EXPECT_EQ(reads, 4);
    EXPECT_TRUE(c.frames.empty());
    // After emptying, the next read is searched afresh.
    feed(a, "zz" + t, c);
    EXPECT_EQ(c.bytes(), (std::vector<QByteArray> { t }));
}

// A frame longer than the capacity can never be held whole, so it has to be given up without
// blocking the stream. The lengths are 308 and 70027 bytes against a capacity of 256, and the data
// holds no 0x01 that could start a false signature.
TEST(FrameAssembler, OversizeFramesAreDropped)
{
    const QByteArray t = textFrame("TS");
    const QByteArray big = textFrame(pictureData(300, 3)); // 308 bytes, capacity 256
    const QByteArray huge = imageFrame(3, 70000, 9); // far beyond the capacity
    const struct {
        const char* name;
        QByteArray stream;
    } cases[] = { { "text", t + big + t + t }, { "image", t + huge + t + t } };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        FrameAssembler a(64);
        Collector c;
        // Reads of R bytes, the last one shorter. The held count must stay below the capacity
        // after each read, not just at the end.
        for (int at = 0; at < tc.stream.size(); at += 64) {
            feed(a, tc.stream.mid(at, 64), c);
            ASSERT_LT(a.held(), a.capacity());
        }
        // The oversize frame is lost; the frames before it and the last one after it arrive.
        ASSERT_GE(c.frames.size(), 2u);
        EXPECT_EQ(c.frames.front().bytes, t);
        EXPECT_EQ(c.frames.back().bytes, t);
        for (const Received& r : c.frames)
            EXPECT_EQ(r.bytes, t);
    }
}

// Here the length is known and the second read holds the rest of the frame. The total of 258 bytes
// exceeds the capacity, so the frame is dropped, but its end is known, and the 10 bytes behind it
// must still be found in the same read.
TEST(FrameAssembler, OversizeFrameCompletedInOneReadKeepsWhatFollows)
{
    const QByteArray t = textFrame("TS");
    const QByteArray big = textFrame(pictureData(250, 1)); // 258 bytes, capacity 256
    FrameAssembler a(64);
    Collector c;
    feed(a, big.left(200), c);
    EXPECT_EQ(a.held(), 200);
    feed(a, big.mid(200) + t, c); // 58 + 10 bytes
    EXPECT_EQ(c.bytes(), (std::vector<QByteArray> { t }));
    EXPECT_EQ(a.held(), 0);
}

// Random streams of clean frames and garbage cut at random places. The frames hold no 0x01
// byte after their signature, and the garbage none at all, so the expected output follows
// from two rules: every frame of data arrives, except one whose length was known before the
// read that finishes it and that is followed by garbage with at least four bytes of that read
// after its end.
TEST(FrameAssembler, RandomStreamsOfFramesAndGarbage)
{
    // The longest frame is 28 + 700 = 728 bytes. At most 727 bytes can be pending when a read of
    // up to 256 arrives, 983 together, which is below the capacity of 1024. Raising the data
    // length or lowering R can bring in oversize drops, which the model does not cover.
    constexpr int R = 256;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto below = [&](int n) { return int(rng() % uint32_t(n)); };
        // Yields 2 to 255, leaving out 0x00 and 0x01. Without 0x01, garbage and payloads cannot
        // contain the start of a signature.
        auto byte = [&]() { return char(2 + below(254)); };

        // An empty image has frame set but carriesData clear: it is not expected at the sink, yet
        // it starts with a signature and so does not count as garbage behind another frame.
        struct Segment {
            QByteArray bytes;
            bool frame;
            bool carriesData;
        };
        std::vector<Segment> segments;
        while (segments.size() < 300) {
            if (below(10) < 3) {
                QByteArray g(1 + below(20), '\0');
                for (char& ch : g)
                    ch = byte();
                segments.push_back({ g, false, false });
                continue;
            }
            QByteArray f;
            bool data = true;
            if (below(2)) {
                QByteArray p(below(60), '\0');
                for (char& ch : p)
                    ch = byte();
                f = textFrame(p);
            } else {
                const int d = below(8) == 0 ? 0 : 1 + below(700);
                data = d > 0;
                wire::ImageHeader h;
                // The base values keep most header bytes away from 0x01, so few frames have to be
                // thrown away by the check below.
                h.pictureId = uint16_t(0x0202 + below(200));
                h.parts = 8;
                h.part = uint16_t(2 + below(6));
                h.sheetSerial = uint32_t(0x020202 + below(5000));
                h.resultCode = int16_t(-2 - below(10));
                h.dataLength = uint32_t(d);
                QByteArray p(d, '\0');
                for (char& ch : p)
                    ch = byte();
                f = buildImageFrame(h, u8(p), 1 + below(4));
            }
            // An empty result is not usable as a frame; the draw can ask for a length above 255 in
            // a width of one byte, which cannot hold it. Other frames are dropped for a stray
            // 0x01, such as in a length of 256, stored as 00 01. The loop then draws again until
            // there are 300 segments.
            if (f.isEmpty() || f.indexOf('\x01', 1) >= 0)
                continue; // keep 0x01 to the signature
            segments.push_back({ f, true, data });
        }

        QByteArray stream;
        std::vector<int> starts;
        for (const Segment& s : segments) {
            starts.push_back(int(stream.size()));
            stream += s.bytes;
        }
        std::vector<int> cuts; // read boundaries
        for (int at = 1 + below(R); at < stream.size(); at += 1 + below(R))
            cuts.push_back(at);

        auto readEnd = [&](int pos) { // end of the read holding byte pos
            // A cut belongs to the read that starts there, hence upper_bound and not lower_bound.
            // With cuts 10 and 20, byte 9 gives 10, byte 10 gives 20, and byte 20 gives the end of
            // the stream.
            auto it = std::upper_bound(cuts.begin(), cuts.end(), pos);
            return it == cuts.end() ? int(stream.size()) : *it;
        };
        std::vector<QByteArray> expected;
        for (size_t i = 0; i < segments.size(); ++i) {
            const Segment& s = segments[i];
            if (!s.frame || !s.carriesData)
                continue;
            const int start = starts[i];
            const int last = start + int(s.bytes.size()) - 1;
            // First and last byte lie in different reads, so part of the frame was held when its
            // finishing read came. Only then does a cut exist between them, which std::prev relies
            // on below.
            const bool pending = readEnd(start) != readEnd(last);
            // Bytes of the frame held before its finishing read, and whether they told its length.
            const QByteArray heldBefore = pending
                ? s.bytes.left(*std::prev(std::upper_bound(cuts.begin(), cuts.end(), last)) - start)
                : QByteArray();
            wire::ImageHeader h;
            // The size test must come first, since the signature check reads four bytes. With
            // fewer the kind is unknown, and so is the length.
            const bool lengthKnown = heldBefore.size() >= 4
                && (wire::isTextSignature(u8(heldBefore))
                        ? heldBefore.size() >= wire::kTextLengthKnownAt
                        : wire::parseImageHeader(u8(heldBefore), int(heldBefore.size()), h));
            const bool garbageNext = i + 1 < segments.size() && !segments[i + 1].frame;
            // The four bytes are counted in the read, not in the garbage. One garbage byte
            // followed by a new frame is enough to drop the pending frame, because the four bytes
            // right behind it then do not form a signature.
            if (pending && lengthKnown && garbageNext && readEnd(last) - (last + 1) >= 4)
                continue;
            expected.push_back(s.bytes);
        }

        FrameAssembler a(R);
        Collector c;
        feedCut(a, stream, cuts, c);
        EXPECT_EQ(c.bytes(), expected);
    }
}

// Anything at all: no crash, nothing held beyond the capacity, and whatever is handed over is
// a well-formed frame.
TEST(FrameAssembler, RandomBytesAreHandledSafely)
{
    const QByteArray pieces[]
        = { QByteArray("\x01\x40\x53\x54", 4), QByteArray("\x01\x40\x56\x44", 4),
              QByteArray("\x21\x17", 2), QByteArray("\x01", 1), QByteArray("\x00\x00", 2) };
    for (uint32_t seed = 1; seed <= 30; ++seed) {
        std::mt19937 rng(seed);
        QByteArray stream;
        // Five of eight picks add a piece of a real frame and the rest a random byte, so
        // signatures and markers turn up far more often than in plain noise, with lengths that are
        // mostly nonsense.
        while (stream.size() < 200000) {
            const int pick = int(rng() % 8);
            if (pick < 5)
                stream += pieces[pick];
            else
                stream += char(rng() % 256);
        }
        FrameAssembler a(128);
        int handed = 0;
        // An ASSERT in this lambda leaves only the lambda, so feeding goes on after a failed check
        // and later frames are still examined.
        const FrameAssembler::Sink check = [&](const SensorFrame& f) {
            ++handed;
            ASSERT_GE(f.size, wire::kTextHeaderSize);
            if (f.kind == wire::FrameKind::Text) {
                ASSERT_TRUE(wire::isTextSignature(f.data));
                ASSERT_EQ(f.size, 8 + wire::readU16(f.data + 4));
            } else {
                ASSERT_TRUE(wire::isImageSignature(f.data));
                wire::ImageHeader h;
                ASSERT_TRUE(wire::parseImageHeader(f.data, f.size, h));
                ASSERT_GT(h.dataLength, 0u);
                // The sum is done in 64 bits because a length from random bytes may be near the
                // 32-bit limit: 28 + 0xFFFFFFF0 would wrap to 12 and could match a short frame.
                ASSERT_EQ(int64_t(f.size), int64_t(h.headerSize) + h.dataLength);
            }
        };
        for (int at = 0; at < stream.size();) {
            // Reads have 1 to 128 bytes, at most R. Near the end n may exceed what is left; mid
            // then returns the shorter rest, and at passes the end and stops the loop.
            const int n = 1 + int(rng() % 128);
            const QByteArray r = stream.mid(at, n);
            a.feed(u8(r), int(r.size()), check);
            ASSERT_LT(a.held(), a.capacity());
            at += n;
        }
        EXPECT_GT(handed, 0) << "seed " << seed; // the pieces make short text frames now and then
    }
}

TEST(FrameAssembler, ClearDropsHeldBytes)
{
    const QByteArray t = textFrame("PG");
    FrameAssembler a(256);
    Collector c;
    feed(a, t.left(5), c);
    EXPECT_EQ(a.held(), 5);
    a.clear();
    // The second half of t now comes without its signature and must be skipped as garbage. Had
    // clear() kept the first five bytes, they would join it and t would arrive twice.
    feed(a, t.mid(5) + t, c);
    EXPECT_EQ(c.bytes(), (std::vector<QByteArray> { t }));
}
