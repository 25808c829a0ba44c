// The reduced tile's halftone made from the unit's bytes must be exactly the halftone of the
// palette picture, whatever the bytes: grey levels, the five marking colours, mixed blocks.
#include "server/link/gray_palette.h"
#include "server/link/half_picture.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace k6;

namespace {

// Both are even, so the picture divides into whole blocks of 2 × 2 with no row or column left
// over.
constexpr int kW = 320, kH = 240;

// The top byte is set to 0xFF because qRgb() sets it too, and the results are later compared with
// memcmp.
std::array<uint32_t, 256> opaquePalette()
{
    GrayPalette palette;
    std::array<uint32_t, 256> out {};
    for (int v = 0; v < 256; ++v)
        out[v] = palette[uint8_t(v)] | 0xFF000000u;
    return out;
}

// The halftone as first written: each channel on its own, rounded average of four.
QImage referenceHalf(const QImage& picture)
{
    // Adding 2 before dividing by 4 rounds halves up: 10, 10, 11, 11 add up to 42 and give 11,
    // while 10, 10, 10, 11 give 10.
    QImage half(picture.width() / 2, picture.height() / 2, QImage::Format_RGB32);
    for (int y = 0; y < half.height(); ++y) {
        for (int x = 0; x < half.width(); ++x) {
            const QRgb p[4] = { picture.pixel(2 * x, 2 * y), picture.pixel(2 * x + 1, 2 * y),
                picture.pixel(2 * x, 2 * y + 1), picture.pixel(2 * x + 1, 2 * y + 1) };
            int r = 0, g = 0, b = 0;
            for (QRgb v : p) {
                r += qRed(v);
                g += qGreen(v);
                b += qBlue(v);
            }
            half.setPixel(x, y, qRgb((r + 2) / 4, (g + 2) / 4, (b + 2) / 4));
        }
    }
    return half;
}

// The bytes are read row by row without padding, so there must be at least kW * kH of them.
QImage throughPalette(const std::vector<uint8_t>& bytes, const std::array<uint32_t, 256>& pal)
{
    QImage picture(kW, kH, QImage::Format_RGB32);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            picture.setPixel(x, y, pal[bytes[size_t(y * kW + x)]]);
    return picture;
}

TEST(HalfPicture, SameAsTheHalftoneOfThePalettePicture)
{
    const auto pal = opaquePalette();
    QRandomGenerator rng(14);
    // Bytes 251 to 255 are the marking colours. In the last case the columns run from 248 to 255,
    // so neighbouring blocks are pure grey (248, 249), mixed (250, 251) and pure marking (252 to
    // 255).
    struct Case {
        const char* name;
        std::function<uint8_t(int x, int y)> pixel;
    } cases[] = {
        { "all grey levels", [&](int, int) { return uint8_t(rng.bounded(251)); } },
        { "any byte", [&](int, int) { return uint8_t(rng.bounded(256)); } },
        { "grey with a few marks",
            [&](int x, int y) {
                return (x * 7 + y * 3) % 97 == 0 ? uint8_t(251 + rng.bounded(5))
                                                 : uint8_t(rng.bounded(251));
            } },
        { "extremes", [&](int x, int y) { return uint8_t((x + y) % 2 ? 250 : 0); } },
        { "the edge of the greys", [&](int x, int) { return uint8_t(248 + x % 8); } },
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes(size_t(kW * kH));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                bytes[size_t(y * kW + x)] = c.pixel(x, y);
        const QImage picture = throughPalette(bytes, pal);
        const QImage expected = referenceHalf(picture);

        // The two routes are checked separately against the reference, so a failure shows which
        // one is wrong.
        QImage fromBytes(kW / 2, kH / 2, QImage::Format_RGB32);
        halveUnitPicture(bytes.data(), kW, kH, pal, fromBytes);
        QImage fromPicture(kW / 2, kH / 2, QImage::Format_RGB32);
        halveRgb32(picture, fromPicture);
        EXPECT_EQ(fromBytes, expected) << c.name;
        EXPECT_EQ(fromPicture, expected) << c.name;
        // Byte for byte, the unused top byte included.
        EXPECT_EQ(0,
            std::memcmp(
                fromBytes.constBits(), expected.constBits(), size_t(expected.sizeInBytes())))
            << c.name;
    }
}

TEST(HalfPicture, GreyLevelsBecomeTheirPaletteColours)
{
    const auto pal = opaquePalette();
    // The remainder keeps each byte at 250 or below, as only greys are converted here. The 13
    // extra entries start again at 0 and make the row 264 long.
    std::vector<uint8_t> grey(251 + 13);
    for (size_t i = 0; i < grey.size(); ++i)
        grey[i] = uint8_t(i % 251);
    std::vector<uint32_t> out(grey.size());
    greyToRgb32(grey.data(), out.data(), int(grey.size()));
    // greyToRgb32 is given no palette, so it has to arrive at the same colours by itself.
    for (size_t i = 0; i < grey.size(); ++i)
        ASSERT_EQ(out[i], pal[grey[i]]) << i;
}

// The conversions look for marking colours while they convert: one marking byte at any place of
// any row, at row widths on and off the wide steps, still takes the palette for its rows.
TEST(HalfPicture, OneMarkingByteAnywhereTakesThePalette)
{
    const auto pal = opaquePalette();
    for (const int width : { 16, 38, 39, 320 }) {
        const int height = 4;
        for (const int v : { 250, 251, 255 }) {
            for (int at = 0; at < width * height; ++at) {
                std::vector<uint8_t> bytes(size_t(width * height), 100);
                bytes[size_t(at)] = uint8_t(v);
                QImage expected(width, height, QImage::Format_RGB32);
                for (int y = 0; y < height; ++y)
                    for (int x = 0; x < width; ++x)
                        expected.setPixel(x, y, pal[bytes[size_t(y * width + x)]]);
                QImage picture(width, height, QImage::Format_RGB32);
                unitPictureToRgb32(bytes.data(), width, height, pal, picture);
                ASSERT_EQ(picture, expected) << width << " wide, " << v << " at " << at;

                QImage half(width / 2, height / 2, QImage::Format_RGB32);
                halveUnitPicture(bytes.data(), width, height, pal, half);
                ASSERT_EQ(half, referenceHalf(expected.copy(0, 0, width / 2 * 2, height)))
                    << width << " wide, " << v << " at " << at;
            }
        }
    }
}

// Every byte value at every place of a row that is not a multiple of eight long.
TEST(HalfPicture, MarkingColoursAreFoundAnywhereInARow)
{
    for (int v = 0; v < 256; ++v) {
        for (int at = 0; at < 19; ++at) {
            // A row of 19 is two groups of eight and three more, so places 16 to 18 test the
            // remainder. The filler 250 is the highest grey, right at the limit, and must not be
            // reported.
            std::vector<uint8_t> row(19, 250);
            row[size_t(at)] = uint8_t(v);
            ASSERT_EQ(hasMarkingColour(row.data(), 19), v > 250) << v << " at " << at;
        }
    }
}

} // namespace
