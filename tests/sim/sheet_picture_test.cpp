/*
 * Checks the pictures the simulator sends, from drawing to wire format. The first tests compare
 * pictures pixel by pixel, to show that a station number, a serial mark or a defect changes the
 * picture where it should. The last one cuts a picture into parts, stamps them, reads the bytes
 * back through a WireReader and joins them again.
 */
#include "sim/picture_frames.h"
#include "sim/sheet_picture.h"
#include "wire_reader.h"

#include <QRandomGenerator>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace k6::sim;

namespace {

// Plain char may be signed, which would turn a bright pixel such as 200 into -56 and spoil the
// comparisons.
const uint8_t* px(const QByteArray& a)
{
    return reinterpret_cast<const uint8_t*>(a.constData());
}

// Returns the smallest rectangle around all pixels that differ by more than threshold, and their
// number in count. Rows lie one after another, so index 650 at width 320 is x 10, y 2. Both arrays
// must hold kPixels bytes. Without a difference the rectangle is null and count is 0.
QRect differingArea(const QByteArray& a, const QByteArray& b, int threshold, int* count)
{
    QRect area;
    *count = 0;
    for (int i = 0; i < SheetPicture::kPixels; ++i) {
        if (std::abs(int(px(a)[i]) - int(px(b)[i])) > threshold) {
            area |= QRect(i % SheetPicture::kWidth, i / SheetPicture::kWidth, 1, 1);
            ++*count;
        }
    }
    return area;
}

} // namespace

TEST(SheetPicture, LooksLikeAPrintedGreySheet)
{
    const SheetPicture picture(5);
    const QByteArray& p = picture.base();
    ASSERT_EQ(p.size(), 320 * 240);
    int ink = 0, paper = 0;
    for (int i = 0; i < p.size(); ++i) {
        ASSERT_LE(px(p)[i], 250) << "pixel " << i;
        ink += px(p)[i] < 100;
        paper += px(p)[i] > 200;
    }
    // Of 76800 pixels more than 3840 must be dark and more than 38400 bright.
    EXPECT_GT(ink, p.size() / 20);
    EXPECT_GT(paper, p.size() / 2);
}

TEST(SheetPicture, StationNumberAndSerialMarkChangeOnlyTheirPlaces)
{
    // 5 and 8 differ by two segments of the large digit at the top right.
    const QByteArray five = SheetPicture(5).base(), eight = SheetPicture(8).base();
    int inNumberArea = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 200; x < 320; ++x) {
            const int i = y * 320 + x;
            inNumberArea += std::abs(int(px(five)[i]) - int(px(eight)[i])) > 100;
        }
    }
    EXPECT_GT(inNumberArea, 300);

    int count = 0;

    const SheetPicture picture(12);
    const QRect serial = differingArea(picture.sheet(1), picture.sheet(2), 20, &count);
    EXPECT_GT(count, 0);
    EXPECT_TRUE(SheetPicture::serialMarkRect().contains(serial));
    // Serials 3 and 13 both end in 3, so the sheets are identical.
    EXPECT_EQ(picture.sheet(3), picture.sheet(13)); // the mark shows the last digit
}

TEST(SheetPicture, NgSheetHasAVisibleDefectWhereReported)
{
    const SheetPicture picture(3);
    QRandomGenerator rng(42);
    int kinds[2] = { 0, 0 };
    // Forty rounds from a fixed seed are enough to meet both kinds of defect, which the counts at
    // the end confirm. The reported rectangle may be larger than the changed area, but must
    // enclose it.
    for (int round = 0; round < 40; ++round) {
        const QByteArray good = picture.sheet(7);
        QByteArray ng = good;
        const Defect d = picture.randomDefect(rng);
        ++kinds[int(d.kind)];
        const QRect reported = picture.applyDefect(ng, d);
        int count = 0;
        const QRect changed = differingArea(good, ng, 100, &count);
        EXPECT_GE(count, 40) << "round " << round;
        EXPECT_TRUE(reported.contains(changed)) << "round " << round;
    }
    EXPECT_GT(kinds[int(DefectKind::Blot)], 0);
    EXPECT_GT(kinds[int(DefectKind::MissingBar)], 0);
}

TEST(PreparedPicture, PartsTileThePictureWithEveryLengthWidth)
{
    const QByteArray pixels = SheetPicture(4).sheet(1);
    for (int parts : { 1, 3, 4, 7, 1000 }) {
        PreparedPicture prepared = preparePicture(pixels, parts, 0);
        // One call sets picture id, serial and result in every part; the loop below reads them
        // back from each.
        prepared.stamp(513, 0x123456, -8);
        k6::simtest::WireReader reader;
        reader.add(prepared.bytes);
        QByteArray joined;
        bool widths[5] = {};
        for (int k = 1; k <= parts; ++k) {
            const auto f = reader.next();
            ASSERT_TRUE(f && f->image) << parts << " parts, part " << k;
            EXPECT_EQ(f->part, k);
            EXPECT_EQ(f->parts, parts);
            EXPECT_EQ(f->pictureId, 513);
            EXPECT_EQ(f->serial, 0x123456u);
            EXPECT_EQ(f->result, -8);
            // Part k starts at (k - 1) * 76800 / parts, rounded down. With 7 parts the starts are
            // 0, 10971, 21942 and 32914, so lengths differ by at most one byte and no pixel is
            // lost or sent twice.
            EXPECT_EQ(joined.size(), qsizetype(k - 1) * 76800 / parts);
            joined += f->data;
            widths[f->lengthWidth] = true;
        }
        EXPECT_FALSE(reader.next());
        EXPECT_EQ(reader.skipped(), 0);
        EXPECT_EQ(joined, pixels) << parts << " parts";
        if (parts == 1000) // D = 76 or 77 fits one byte, so every width is possible
            EXPECT_TRUE(widths[1] && widths[2] && widths[3] && widths[4]);
    }
}
