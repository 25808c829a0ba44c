#pragma once
// The reduced tile's halftone: each pixel of the half-size picture is the rounded average of
// the 2 × 2 pixels it stands for, (sum + 2) / 4 per channel.
#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>

namespace k6 {

// From an RGB32 picture of exactly twice half's size; half must be RGB32 and allocated.
void halveRgb32(const QImage& picture, QImage& half);

// Whether any of the n one-byte pixels is a marking colour (above the last grey level).
bool hasMarkingColour(const uint8_t* bytes, int n);

// n grey levels (0 to 250) as opaque RGB32 pixels, v * 0x010101 with the top byte set.
void greyToRgb32(const uint8_t* grey, uint32_t* out, int n);

// The unit's one-byte pixels (width × height bytes, row by row) as an RGB32 picture of that size
// through palette (as halveUnitPicture): rows without a marking colour take the fast grey path.
void unitPictureToRgb32(const uint8_t* bytes, int width, int height,
    const std::array<uint32_t, 256>& palette, QImage& picture);

// The same result straight from the unit's one-byte pixels (width × height bytes, row by row)
// as they look through palette (opaque RGB32 entries, grey levels v * 0x010101 up to 250):
// equal, pixel for pixel, to halving the picture after the palette, for a quarter of the reading.
void halveUnitPicture(const uint8_t* bytes, int width, int height,
    const std::array<uint32_t, 256>& palette, QImage& half);

// Where pixels are written: the first pixel of the area's top row, and the bytes from one row to
// the next. The tiles are drawn this way straight into the screen's image.
struct PixelTarget {
    uchar* first = nullptr;
    qsizetype stride = 0;
};

// The pixels of area (in picture coordinates, inside the width-wide picture) of the picture
// through the palette, as unitPictureToRgb32 makes them.
void unitAreaToRgb32(const uint8_t* bytes, int width, const QRect& area,
    const std::array<uint32_t, 256>& palette, PixelTarget out);

// The pixels of area (in coordinates of the half-size picture) of the halved picture, as
// halveUnitPicture makes them.
void halveUnitArea(const uint8_t* bytes, int width, const QRect& area,
    const std::array<uint32_t, 256>& palette, PixelTarget out);

} // namespace k6
