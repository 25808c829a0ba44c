/*
 * Draws the sheet pictures and their defects straight into byte buffers. The constructor paints
 * the base picture of a station and records each word bar; sheet copies that base and adds the
 * serial digit. randomDefect picks a defect from the recorded bars or the picture area, and
 * applyDefect paints it into a copy, so a defect must go to a picture of the station that chose
 * it. Drawing of rectangles and digits goes through fill, which clips to the picture.
 */
#include "sim/sheet_picture.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>

namespace k6::sim {

namespace {

constexpr int W = SheetPicture::kWidth;
constexpr int H = SheetPicture::kHeight;
constexpr uint8_t kInk = 35;
constexpr uint8_t kBlotInk = 12;

// Segments a..g of the digits 0..9, bit 0 = a (top), clockwise, g = middle.
constexpr std::array<uint8_t, 10> kSegments
    = { 0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F };

void fill(uint8_t* px, QRect r, uint8_t v)
{
    r = r.intersected(QRect(0, 0, W, H));
    // QRect edges are inclusive, hence <=. An empty intersection has its bottom above its top, so
    // nothing is written.
    for (int y = r.top(); y <= r.bottom(); ++y)
        std::fill_n(px + y * W + r.left(), r.width(), v);
}

// A segment digit in the box r with stroke width t.
void drawDigit(uint8_t* px, QRect r, int t, int digit, uint8_t v)
{
    const uint8_t s = kSegments[size_t(digit % 10)];
    // right() and bottom() name the last pixel inside, so 1 is added to get half-open edges and
    // plain differences as sizes.
    const int x0 = r.left(), x1 = r.right() + 1, y0 = r.top(), y1 = r.bottom() + 1;
    const int ym = (y0 + y1) / 2;
    if (s & 0x01)
        fill(px, QRect(x0, y0, x1 - x0, t), v);
    // The extra t / 2 runs the upright strokes into the middle bar's height, so that the segments
    // join without a notch.
    if (s & 0x02)
        fill(px, QRect(x1 - t, y0, t, ym - y0 + t / 2), v);
    if (s & 0x04)
        fill(px, QRect(x1 - t, ym - t / 2, t, y1 - ym + t / 2), v);
    if (s & 0x08)
        fill(px, QRect(x0, y1 - t, x1 - x0, t), v);
    if (s & 0x10)
        fill(px, QRect(x0, ym - t / 2, t, y1 - ym + t / 2), v);
    if (s & 0x20)
        fill(px, QRect(x0, y0, t, ym - y0 + t / 2), v);
    if (s & 0x40)
        fill(px, QRect(x0, ym - t / 2, x1 - x0, t), v);
}

// Where the station number goes; the text rows beside it are shorter.
const QRect kNumberBox(214, 12, 94, 84);
const QRect kSerialMark(296, 224, 8, 12);

} // namespace

uint8_t SheetPicture::paperAt(int x, int y)
{
    // Slight shading plus fixed fine grain, so the paper is not one flat value.
    const uint32_t h = uint32_t(x) * 2654435761u ^ uint32_t(y) * 40503u;
    // Ranges from 220 at the top left to at most 220 + 558 / 56 + 3 = 232 at the bottom right,
    // below kMaxGrey. It depends on x and y alone, which lets applyDefect restore the exact paper
    // under a bar.
    return uint8_t(220 + (x + y) / 56 + ((h >> 13) & 3));
}

QRect SheetPicture::serialMarkRect()
{
    return kSerialMark;
}

SheetPicture::SheetPicture(int station)
    : m_station(station)
    , m_base(kPixels, Qt::Uninitialized)
{
    auto* px = reinterpret_cast<uint8_t*>(m_base.data());
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            px[y * W + x] = paperAt(x, y);

    // Heading band and a rule under the header area.
    fill(px, QRect(12, 12, 150, 14), 70);
    fill(px, QRect(12, 100, 296, 2), 110);

    // Station number.
    const QString digits = QString::number(station);
    const int n = int(digits.size());
    const int gap = 8;
    // One or two digits get the full width of 42. Three get (94 - 16) / 3 = 26 and start at x =
    // 308 - 94 = 214, the left edge of the box.
    const int dw = std::min(42, (kNumberBox.width() - (n - 1) * gap) / n);
    const int stroke = std::max(4, dw / 5);
    const int left = kNumberBox.right() + 1 - (n * dw + (n - 1) * gap);
    for (int i = 0; i < n; ++i) {
        const QRect box(left + i * (dw + gap), kNumberBox.top(), dw, kNumberBox.height());
        drawDigit(px, box, stroke, digits[i].digitValue(), 25);
    }

    // Text rows: words of varying length, the same layout for a station every time.
    QRandomGenerator rng(0x5EED0000u + uint32_t(station));
    // Rows run from y = 34 to 202, which keeps the bars above the serial mark at y = 224. Rows 94
    // and 106 are the ones skipped for the rule.
    for (int y = 34; y + 7 < 220; y += 12) {
        if (y > 88 && y < 108)
            continue; // leave the rule free
        const int right = y < 100 ? 200 : 308;
        const bool paragraphEnd = rng.bounded(5) == 0;
        const int lineEnd = paragraphEnd ? 40 + rng.bounded(right - 60) : right;
        int x = (y > 100 && rng.bounded(4) == 0) ? 24 : 12;
        // Stopping 6 pixels short of the end means that a bar cut off by the line end is still at
        // least 7 wide.
        while (x < lineEnd - 6) {
            const int w = std::min(8 + int(rng.bounded(34)), lineEnd - x);
            const QRect bar(x, y, w, 7);
            fill(px, bar, uint8_t(kInk + rng.bounded(40)));
            m_bars.append(bar);
            x += w + 5;
        }
    }
}

QByteArray SheetPicture::sheet(uint32_t serial) const
{
    // The copy shares its data with m_base until data() below detaches it, so the base stays
    // without a serial digit and digits never pile up.
    QByteArray pixels = m_base;
    auto* px = reinterpret_cast<uint8_t*>(pixels.data());
    drawDigit(px, kSerialMark, 2, int(serial % 10), 60);
    return pixels;
}

Defect SheetPicture::randomDefect(QRandomGenerator& rng) const
{
    Defect d;
    QList<int> wide;
    for (int i = 0; i < m_bars.size(); ++i) {
        // Narrow bars are left out, so a missing bar is at least 20 pixels wide.
        if (m_bars[i].width() >= 20)
            wide.append(i);
    }
    if (!wide.isEmpty() && rng.bounded(2) == 0) {
        d.kind = DefectKind::MissingBar;
        d.bar = wide[rng.bounded(int(wide.size()))];
        return d;
    }
    d.kind = DefectKind::Blot;
    d.radius = 6 + rng.bounded(8);
    // The centre lies in x 20..299 and y 36..219; with a radius of at most 13 the whole blot stays
    // inside the picture.
    d.centre = QPoint(20 + rng.bounded(W - 40), 36 + rng.bounded(H - 56));
    return d;
}

QRect SheetPicture::applyDefect(QByteArray& pixels, const Defect& defect) const
{
    // A buffer of another size is left untouched and reported as an empty region, since the loops
    // below index by the fixed width and height.
    if (pixels.size() != kPixels)
        return {};
    auto* px = reinterpret_cast<uint8_t*>(pixels.data());
    const QRect picture(0, 0, W, H);
    if (defect.kind == DefectKind::MissingBar) {
        if (defect.bar < 0 || defect.bar >= m_bars.size())
            return {};
        const QRect r = m_bars[defect.bar].intersected(picture);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                px[y * W + x] = paperAt(x, y);
        return r;
    }
    // At least 1, because the shading divides by rad * rad.
    const int rad = std::max(1, defect.radius);
    const QRect r
        = QRect(defect.centre.x() - rad, defect.centre.y() - rad, 2 * rad + 1, 2 * rad + 1)
              .intersected(picture);
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const int dx = x - defect.centre.x(), dy = y - defect.centre.y();
            const int d2 = dx * dx + dy * dy;
            // Darkest in the centre and lighter towards the rim: with radius 8, a pixel at d2 = 16
            // gets 12 + 40 * 16 / 64 = 22, and the rim gets 52.
            if (d2 <= rad * rad)
                px[y * W + x] = kBlotInk + uint8_t(std::min(40, 40 * d2 / (rad * rad)));
        }
    }
    return r;
}

} // namespace k6::sim
