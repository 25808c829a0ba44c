#include "server/screen/live_view.h"

#include "common/controls/ui_font.h"
#include "common/wire/frame_format.h"
#include "server/link/gray_palette.h"
#include "server/link/half_picture.h"
#include "server/link/slot_buffers.h"
#include "server/screen/scroll_bar_pieces.h"
#include "server/shell/control_ids.h"

#include <QBackingStore>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace k6 {

namespace {

const QColor kNotInJob(64, 64, 64);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kStopAlarm(255, 16, 8);
const QColor kEmptyFrame(192, 192, 192);
const QColor kSelectionMargin(0, 32, 255);
const QColor kEdgeLine(192, 192, 192);

// Thresholds of the reduced scale below which a bar is drawn.
constexpr int kReducedBarWidth = 960;
constexpr int kReducedBarHeight = 480;

// Nested one-pixel rectangles from `inner` to `outer`, counted inwards from the tile's edge
// (inset k = k, outset k = -k), as one filled ring.
void fillRing(QPainter& p, const QRect& tile, int inner, int outer, const QColor& colour)
{
    const QRect out = tile.adjusted(outer, outer, -outer, -outer);
    const QRect hole = tile.adjusted(inner + 1, inner + 1, -inner - 1, -inner - 1);
    if (out.isEmpty())
        return;
    if (hole.isEmpty()) {
        p.fillRect(out, colour);
        return;
    }
    p.fillRect(QRect(out.left(), out.top(), out.width(), hole.top() - out.top()), colour);
    p.fillRect(
        QRect(out.left(), hole.bottom() + 1, out.width(), out.bottom() - hole.bottom()), colour);
    p.fillRect(QRect(out.left(), hole.top(), hole.left() - out.left(), hole.height()), colour);
    p.fillRect(
        QRect(hole.right() + 1, hole.top(), out.right() - hole.right(), hole.height()), colour);
}

} // namespace

LiveViewGeometry LiveViewGeometry::compute(int W, int H, int c)
{
    LiveViewGeometry g;
    g.c = c;
    g.x0 = 12 * c + 34;
    g.y0 = 2 * c + 10;
    const int width = W - 14 * c - 34;
    g.overflowX = width <= kFullCanvasWidth;
    // As the window's layout: the horizontal bar's strip comes out of the drawing height.
    const int height = H - 4 * c - 20 - (g.overflowX ? kBarStrip : 0);
    g.overflowY = height <= kFullCanvasHeight;
    g.drawWidth = std::max(0, std::min(width, kFullCanvasWidth));
    g.drawHeight = std::max(0, std::min(height, kFullCanvasHeight));
    g.fitColumns = (W - 13 * c - 34) / 320;
    g.fitRows = (H - 3 * c - 20) / 240;
    g.zoomAvailable = g.drawWidth < 1920 || g.drawHeight < 960;
    return g;
}

LiveView::LiveView(const StationTable& table, const StationSelection& selection,
    SlotBufferSet& slotBuffers, const TileSelection& chosen, QWidget* parent)
    : QWidget(parent)
    , m_table(table)
    , m_selection(selection)
    , m_slots(slotBuffers)
    , m_chosen(chosen)
{
    setObjectName(QString::number(id(MainControl::LiveView)));
    // Every pixel of the control is painted, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The bars light up under the pointer without a button held.
    setMouseTracking(true);
    ScrollBarPieces::shared();
    m_reducedKey.fill(-1);
    applyGeometry(m_geometry);
}

void LiveView::applyGeometry(const LiveViewGeometry& geometry)
{
    m_geometry = geometry;
    const int c = std::max(1, geometry.c);
    m_fontFull = makeUiFont(QString::fromUtf8(kFontUiGothic), 2 * c, QFont::Bold);
    m_fontReduced = makeUiFont(QString::fromUtf8(kFontUiGothic), c, QFont::Bold);
    const QFontMetrics full(m_fontFull);
    const QFontMetrics reduced(m_fontReduced);
    m_ascentFull = full.ascent();
    m_ascentReduced = reduced.ascent();
    m_textHeightFull = full.height();
    m_textHeightReduced = reduced.height();
    for (int n = 0; n < 100; ++n) {
        const QString text = QString::asprintf("%02d", n);
        m_numberWidthFull[n] = full.horizontalAdvance(text);
        m_numberWidthReduced[n] = reduced.horizontalAdvance(text);
    }
    for (NumberStamp& stamp : m_numberStamps)
        stamp = {};
    resize(controlSize());
    // Whether the full-scale bars were needed was judged on the old area and fit counts.
    m_hBarOnFull = false;
    m_vBarOnFull = false;
    sync();
    update();
}

QSize LiveView::controlSize() const
{
    // Both strips always: with a job, the full-scale view turns its bars on even where the
    // canvas fits, and the edge lines sit in the strips as well.
    return { m_geometry.drawWidth + kBarStrip, m_geometry.drawHeight + kBarStrip };
}

void LiveView::setViewScale(int viewScale)
{
    viewScale = viewScale == kReducedScale ? kReducedScale : kFullScale;
    const ViewKey before = viewKey();
    m_viewScale = viewScale;
    if (m_previousViewScale == kFullScale && viewScale == kReducedScale)
        m_offsets = {};
    m_previousViewScale = viewScale;
    sync();
    // The same scale again (every paced redraw sets it) changes nothing that is shown.
    if (!m_paintedViewKnown || !(viewKey() == before))
        update();
}

void LiveView::setOffsets(QPoint offsets)
{
    m_offsets = offsets;
    sync();
    update();
}

int LiveView::connectedStations() const
{
    int n = 0;
    for (int s = kFirstStation; s <= kLastStation; ++s)
        n += m_table[s].connection.connected ? 1 : 0;
    return n;
}

// Clamps the offsets to the canvas of the scale, decides which bars are drawn and hands them
// their geometry; runs before every drawing and every pointer event.
void LiveView::sync()
{
    const TileGeometry g = TileGeometry::forScale(m_viewScale);
    const int w = m_geometry.drawWidth;
    const int h = m_geometry.drawHeight;
    const int maxX = std::max(0, g.canvasWidth - w);
    const int maxY = std::max(0, g.canvasHeight - h);
    m_offsets.setX(std::clamp(m_offsets.x(), 0, maxX));
    m_offsets.setY(std::clamp(m_offsets.y(), 0, maxY));

    const bool marker = m_selection.AllSelectedMarker != 0;
    const int connected = connectedStations();
    if (m_viewScale == kFullScale) {
        if (marker ? m_geometry.fitColumns < kBankSize : m_geometry.fitColumns < connected) {
            m_hBarOnFull = true;
            if (marker ? m_geometry.fitRows < kTileRows : m_geometry.fitRows < connected / 6)
                m_vBarOnFull = true;
        }
        m_hBarOn = m_hBarOnFull;
        m_vBarOn = m_vBarOnFull;
    } else {
        const int widthLimit = (!marker && connected <= 5) ? 160 * connected : kReducedBarWidth;
        const int heightLimit = marker ? kReducedBarHeight : 120 * (connected / 6);
        m_hBarOn = w < widthLimit;
        m_vBarOn = h < heightLimit;
    }
    // Every tile can be scrolled into view: an axis on which the canvas of this scale is
    // larger than the drawing area always has its bar, whatever the fit counts say.
    m_hBarOn = m_hBarOn || maxX > 0;
    m_vBarOn = m_vBarOn || maxY > 0;

    m_hBar.setPlacement(QPoint(0, h + 1), w);
    m_hBar.setContent(g.canvasWidth, w, std::max(1, maxX / 10), w);
    m_hBar.setOffset(m_offsets.x());
    m_vBar.setPlacement(QPoint(w + 1, 0), h);
    m_vBar.setContent(g.canvasHeight, h, std::max(1, maxY / 10), h);
    m_vBar.setOffset(m_offsets.y());
    if (!m_hBarOn)
        m_hBar.setState(DrawnScrollBar::Idle);
    if (!m_vBarOn)
        m_vBar.setState(DrawnScrollBar::Idle);
}

TileMap LiveView::tileMap() const
{
    return TileMap::compute(m_selection, m_table);
}

QRect LiveView::tileRect(int t) const
{
    return TileGeometry::forScale(m_viewScale).tileRect(t, m_offsets);
}

QRect LiveView::tileUpdateRect(int t) const
{
    return tileRect(t)
        .adjusted(-kTileMargin, -kTileMargin, kTileMargin, kTileMargin)
        .intersected(QRect(QPoint(0, 0), drawingSize()));
}

LiveView::TileKey LiveView::tileKey(const TileMap& map, int t)
{
    TileKey k;
    k.station = map.station(t);
    k.slot = map.slot(t);
    k.inJob = m_selection.isUsed(k.station);
    SlotBuffers* buffers = k.slot != kNoSlot ? m_slots.slot(k.slot + 1) : nullptr;
    const StationState& st = m_table[k.station];
    k.picture = k.inJob && k.slot != kNoSlot && buffers != nullptr;
    k.number = numberColour(st, k.inJob).rgb();
    if (k.picture) {
        k.pictureKey = buffers->pictureKey();
        k.frame = frameColour(st).rgb();
        k.selected = m_chosen.any() && m_chosen.slot == k.slot;
    }
    return k;
}

LiveView::ViewKey LiveView::viewKey() const
{
    ViewKey k;
    k.viewScale = m_viewScale;
    k.offsets = m_offsets;
    k.size = size();
    k.drawWidth = m_geometry.drawWidth;
    k.drawHeight = m_geometry.drawHeight;
    k.c = m_geometry.c;
    k.hBarOn = m_hBarOn;
    k.vBarOn = m_vBarOn;
    k.hBarState = m_hBar.state();
    k.vBarState = m_vBar.state();
    k.hBarOffset = m_hBar.offset();
    k.vBarOffset = m_vBar.offset();
    k.face = palette().color(QPalette::Button).rgb();
    return k;
}

void LiveView::redraw()
{
    // Twice a second the whole view used to be painted again although almost always nothing
    // but the pictures, each already painted on arrival, had changed; at the real picture rate
    // that repaint cost as much as the pictures themselves.
    sync();
    if (!m_paintedViewKnown || !(viewKey() == m_paintedView)) {
        update();
        return;
    }
    const TileMap map = tileMap();
    for (int t = 0; t < kTileCount; ++t) {
        const QRect r = tileUpdateRect(t);
        if (r.isEmpty())
            continue;
        if (!m_paintedTileKnown[size_t(t)] || !(tileKey(map, t) == m_paintedTiles[size_t(t)]))
            update(r);
    }
}

void LiveView::DrawOneTile(int station)
{
    const TileMap map = tileMap();
    const int t = map.tileOf(station);
    if (t == kNoTile || !m_selection.isUsed(station) || map.slot(t) == kNoSlot)
        return;
    // Painted now, within the handling of the unit's data: an update would post a request
    // whose handling takes the event loop round once more, with a poll of every socket, for
    // every picture.
    const QRect r = tileUpdateRect(t);
    if (!r.isEmpty())
        repaint(r);
}

QColor LiveView::numberColour(const StationState& st, bool inJob)
{
    if (!inJob)
        return kNotInJob;
    if (st.noResponse)
        return kRed;
    return st.slot > 0 ? kGreen : kRed;
}

QColor LiveView::frameColour(const StationState& st)
{
    if (st.stopAlarm)
        return kStopAlarm;
    return st.modeBit2 == 0 ? kYellow : kGreen;
}

// The halftone stretch to half size (see halveRgb32) for the pictures of the units, which are
// exactly twice the tile; anything else goes through Qt's smooth scaling.
QImage LiveView::halvePicture(const QImage& picture, int width, int height)
{
    if (picture.format() != QImage::Format_RGB32 || picture.width() != 2 * width
        || picture.height() != 2 * height)
        return picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage half(width, height, QImage::Format_RGB32);
    halveRgb32(picture, half);
    return half;
}

const QImage* LiveView::reducedPicture(int slot, SlotBuffers& buffers)
{
    // Once per picture: the halftone stretch of 24 pictures on every paint would cost more than
    // the rest of the view.
    const qint64 key = buffers.pictureKey();
    if (m_reducedKey[slot] != key || m_reduced[slot].isNull()) {
        const TileGeometry g = TileGeometry::forScale(kReducedScale);
        if (const uint8_t* bytes = buffers.shownBytes()) {
            m_reduced[slot] = QImage(g.tileWidth, g.tileHeight, QImage::Format_RGB32);
            halveUnitPicture(bytes, wire::kPictureWidth, wire::kPictureHeight,
                GrayPalette::units().opaque(), m_reduced[slot]);
        } else {
            m_reduced[slot] = halvePicture(buffers.picture(), g.tileWidth, g.tileHeight);
        }
        m_reducedKey[slot] = buffers.pictureKey();
    }
    return &m_reduced[slot];
}

bool LiveView::writePicture(
    QPainter& p, const QRect& tile, const uint8_t* bytes, bool full, const QRegion& allowed)
{
    // Only a raster painter on an image of opaque 32-bit pixels, mapping whole pixels one to
    // one, leaves exactly the pixels that drawing the tile's picture would leave.
    QPaintEngine* engine = p.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster)
        return false;
    QPaintDevice* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image)
        return false;
    const QImage& target = *static_cast<const QImage*>(device);
    if ((target.format() != QImage::Format_RGB32
            && target.format() != QImage::Format_ARGB32_Premultiplied)
        || target.devicePixelRatio() != 1.0)
        return false;
    const QTransform& d = p.deviceTransform();
    if (d.type() > QTransform::TxTranslate || d.dx() != std::floor(d.dx())
        || d.dy() != std::floor(d.dy()))
        return false;
    if (p.opacity() != 1.0 || p.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QPoint shift(int(d.dx()), int(d.dy()));
    // Where the painter would draw: what the view allows, within what the window repaints.
    QRegion region = allowed.intersected(tile);
    const QRegion system = engine->systemClip();
    if (!system.isEmpty())
        region &= system.translated(-shift);
    region &= QRect(-shift, target.size());
    // The painter has made the image its own (detached) when it began; these are its pixels.
    uchar* const bits = const_cast<uchar*>(target.constBits());
    const qsizetype stride = target.bytesPerLine();
    const std::array<uint32_t, 256>& palette = GrayPalette::units().opaque();
    for (const QRect& piece : region) {
        const QPoint at = piece.topLeft() + shift;
        const PixelTarget out { bits + at.y() * stride + qsizetype(at.x()) * 4, stride };
        const QRect area = piece.translated(-tile.topLeft());
        if (full)
            unitAreaToRgb32(bytes, wire::kPictureWidth, area, palette, out);
        else
            halveUnitArea(bytes, wire::kPictureWidth, area, palette, out);
    }
    return true;
}

bool LiveView::numberOrigin(QRect tile, QPoint& origin) const
{
    const bool full = m_viewScale == kFullScale;
    origin = full ? tile.topLeft() + QPoint(3, 18) : tile.topLeft() + QPoint(2, 9);
    // At the area's edges a number is drawn whole or not at all; its box is taken as 2c
    // square at either scale.
    const int box = 2 * std::max(1, m_geometry.c);
    return origin.x() >= 0 && origin.y() >= 0 && origin.x() + box <= m_geometry.drawWidth
        && origin.y() + box <= m_geometry.drawHeight;
}

void LiveView::paintNumber(QPainter& p, QRect tile, int station, QColor colour)
{
    QPoint origin;
    if (numberOrigin(tile, origin))
        paintNumberAt(p, origin, m_viewScale == kFullScale, std::clamp(station, 0, 99), colour);
}

bool LiveView::numberBox(QRect tile, int station, QColor colour, QRect& box)
{
    box = {};
    QPoint origin;
    if (!numberOrigin(tile, origin))
        return true;
    const QImage* stamp
        = numberStamp(m_viewScale == kFullScale, std::clamp(station, 0, 99), colour);
    if (stamp == nullptr)
        return false;
    box = QRect(origin, stamp->size());
    return true;
}

void LiveView::paintNumberAt(QPainter& p, QPoint origin, bool full, int n, QColor colour)
{
    n = std::clamp(n, 0, 99);
    // Laying the text out again for every picture cost more than the rest of the tile; a
    // stamp is the same pixels wherever the painter maps whole pixels one to one.
    const QTransform& d = p.deviceTransform();
    const bool wholePixels = d.type() <= QTransform::TxTranslate && d.dx() == std::floor(d.dx())
        && d.dy() == std::floor(d.dy()) && p.device()->devicePixelRatio() == 1.0;
    if (wholePixels) {
        if (const QImage* stamp = numberStamp(full, n, colour)) {
            p.drawImage(origin, *stamp);
            return;
        }
    }
    const int width = full ? m_numberWidthFull[n] : m_numberWidthReduced[n];
    const int height = full ? m_textHeightFull : m_textHeightReduced;
    p.fillRect(QRect(origin, QSize(width, height)), Qt::black);
    p.setFont(full ? m_fontFull : m_fontReduced);
    p.setPen(colour);
    p.drawText(origin.x(), origin.y() + (full ? m_ascentFull : m_ascentReduced),
        QString::asprintf("%02d", n));
}

const QImage* LiveView::numberStamp(bool full, int n, QColor colour)
{
    int shade;
    if (colour == kNotInJob)
        shade = 0;
    else if (colour == kRed)
        shade = 1;
    else if (colour == kGreen)
        shade = 2;
    else
        return nullptr;
    NumberStamp& stamp = m_numberStamps[size_t((full ? 300 : 0) + shade * 100 + n)];
    if (stamp.made)
        return stamp.image.isNull() ? nullptr : &stamp.image;
    stamp.made = true;
    const QFont& font = full ? m_fontFull : m_fontReduced;
    const int ascent = full ? m_ascentFull : m_ascentReduced;
    const int width = full ? m_numberWidthFull[n] : m_numberWidthReduced[n];
    const int height = full ? m_textHeightFull : m_textHeightReduced;
    if (width <= 0 || height <= 0)
        return nullptr;
    const QString text = QString::asprintf("%02d", n);
    // Where the glyphs reach beyond the black box they blend with what lies under them; such a
    // number cannot be a stamp.
    const int pad = height;
    QImage ink(width + 2 * pad, height + 2 * pad, QImage::Format_ARGB32_Premultiplied);
    ink.fill(Qt::transparent);
    {
        QPainter q(&ink);
        q.setFont(font);
        q.setPen(Qt::white);
        q.drawText(pad, pad + ascent, text);
    }
    const QRect inside(pad, pad, width, height);
    for (int y = 0; y < ink.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(ink.constScanLine(y));
        for (int x = 0; x < ink.width(); ++x) {
            if (qAlpha(line[x]) != 0 && !inside.contains(x, y))
                return nullptr;
        }
    }
    stamp.image = QImage(width, height, QImage::Format_RGB32);
    stamp.image.fill(Qt::black);
    QPainter q(&stamp.image);
    q.setFont(font);
    q.setPen(colour);
    q.drawText(0, ascent, text);
    return &stamp.image;
}

void LiveView::paintTile(QPainter& p, const TileMap& map, int t, const TileGeometry& g,
    const QRegion& allowed, bool pictureOnly)
{
    const QRect r = g.tileRect(t, m_offsets);
    const int s = map.station(t);
    const int slot = map.slot(t);
    const StationState& st = m_table[s];
    const bool inJob = m_selection.isUsed(s);
    SlotBuffers* buffers = slot != kNoSlot ? m_slots.slot(slot + 1) : nullptr;
    if (!inJob || slot == kNoSlot || !buffers) {
        p.fillRect(r, Qt::black);
        fillRing(p, r, 1, -kTileMargin, kEmptyFrame);
        paintNumber(p, r, s, numberColour(st, inJob));
        return;
    }
    const bool full = m_viewScale == kFullScale;
    const bool selected = m_chosen.any() && m_chosen.slot == slot;
    // A new picture is converted (and at the reduced scale halved) once, straight onto the
    // screen's image, instead of into a picture of its own that is then copied there.
    const uint8_t* bytes = buffers->shownBytes();
    if (pictureOnly && bytes != nullptr) {
        // Only the picture changed since the tile was painted whole: its frame and its number,
        // an opaque box, are still on the screen, and only the pixels between them are new.
        const int border = selected ? (full ? 6 : 3) : 2;
        QRect number;
        if (numberBox(r, s, numberColour(st, true), number)) {
            const QRegion inside = allowed.intersected(r.adjusted(border, border, -border, -border))
                                       .subtracted(QRegion(number));
            if (writePicture(p, r, bytes, full, inside))
                return;
        }
    }
    if (bytes == nullptr || !writePicture(p, r, bytes, full, allowed)) {
        if (full)
            p.drawImage(r.topLeft(), buffers->picture());
        else
            p.drawImage(r.topLeft(), *reducedPicture(slot, *buffers));
    }
    const QColor frame = frameColour(st);
    if (selected) {
        if (full) {
            fillRing(p, r, 5, 1, frame);
            fillRing(p, r, 0, 0, Qt::black);
            fillRing(p, r, -1, -kTileMargin, kSelectionMargin);
        } else {
            fillRing(p, r, 2, 0, frame);
            fillRing(p, r, -1, -1, Qt::black);
            fillRing(p, r, -2, -kTileMargin, kSelectionMargin);
        }
    } else {
        fillRing(p, r, 1, -kTileMargin, frame);
    }
    paintNumber(p, r, s, numberColour(st, true));
}

void LiveView::paint(QPainter& p, const QRegion& dirty, bool onScreen)
{
    sync();
    const TileGeometry g = TileGeometry::forScale(m_viewScale);
    const int w = m_geometry.drawWidth;
    const int h = m_geometry.drawHeight;
    const QRect area(0, 0, w, h);
    const QRect canvas(0, 0, std::min(w, g.canvasWidth), std::min(h, g.canvasHeight));

    // Outside the canvas (the strips, and the bands a reduced canvas leaves) lies the window's
    // button face, as when the view had never been drawn there.
    const QRegion outside = QRegion(rect()).subtracted(QRegion(canvas)).intersected(dirty);
    const QColor face = palette().color(QPalette::Button);
    for (const QRect& r : outside)
        p.fillRect(r, face);

    // Whether a part of the view was painted whole, so that what it shows is known.
    const auto wholly = [&dirty](const QRect& r) {
        if (dirty.rectCount() == 1)
            return dirty.boundingRect().contains(r);
        return QRegion(r).subtracted(dirty).isEmpty();
    };
    // Whether the tiles lie where they were painted last, so that a tile painted whole since
    // keeps its frame and number on the screen.
    const bool viewAsPainted = onScreen && m_paintedViewKnown && viewKey() == m_paintedView;
    // Only what reaches the screen counts as shown (renderTo paints into an image).
    if (onScreen) {
        const ViewKey now = viewKey();
        if (wholly(rect())) {
            m_paintedView = now;
            m_paintedViewKnown = true;
        } else if (!(now == m_paintedView)) {
            // Part of the view drawn as it is now, the rest as it was.
            m_paintedViewKnown = false;
        }
    }

    p.save();
    p.setClipRect(canvas);
    const TileMap map = tileMap();
    // Empty tiles first, then the pictures, as each pass may touch the other's margin.
    for (int pass = 0; pass < 2; ++pass) {
        for (int t = 0; t < kTileCount; ++t) {
            const int s = map.station(t);
            const bool picture = m_selection.isUsed(s) && map.slot(t) != kNoSlot
                && m_slots.slot(map.slot(t) + 1) != nullptr;
            if (picture != (pass == 1))
                continue;
            const QRect outer = g.tileRect(t, m_offsets)
                                    .adjusted(-kTileMargin, -kTileMargin, kTileMargin, kTileMargin);
            if (!outer.intersects(area) || !dirty.intersects(outer))
                continue;
            // A tile draws nothing outside its margin. Clipped to it, a tile inside one
            // rectangle of the repainted region is drawn on Qt's direct path; under a clip of
            // several rectangles Qt hands every picture to worker threads.
            const QRect clip = outer & canvas;
            p.setClipRect(clip);
            bool pictureOnly = false;
            if (picture && viewAsPainted && m_paintedTileKnown[size_t(t)]) {
                TileKey was = m_paintedTiles[size_t(t)];
                const TileKey now = tileKey(map, t);
                was.pictureKey = now.pictureKey;
                pictureOnly = was == now;
            }
            paintTile(p, map, t, g, dirty.intersected(clip), pictureOnly);
            // After the paint, with the key of what it drew.
            if (onScreen) {
                m_paintedTileKnown[size_t(t)] = wholly(tileUpdateRect(t));
                if (m_paintedTileKnown[size_t(t)])
                    m_paintedTiles[size_t(t)] = tileKey(map, t);
            }
        }
    }
    p.restore();

    p.fillRect(QRect(0, h, w + 1, 1), kEdgeLine);
    p.fillRect(QRect(w, 0, 1, h + 1), kEdgeLine);
    if (m_hBarOn && dirty.intersects(m_hBar.rect()))
        m_hBar.draw(p);
    if (m_vBarOn && dirty.intersects(m_vBar.rect()))
        m_vBar.draw(p);
}

void LiveView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // Only a paint into the window's own image reaches the screen; grab() and render() paint
    // the widget into pictures of their own, which keep nothing of what was painted before.
    QBackingStore* store = backingStore();
    const bool onScreen = store != nullptr && p.paintEngine() != nullptr
        && p.paintEngine()->paintDevice() == store->paintDevice();
    paint(p, event->region(), onScreen);
}

void LiveView::renderTo(QImage& image)
{
    if (image.size() != size() || image.format() != QImage::Format_RGB32)
        image = QImage(size(), QImage::Format_RGB32);
    QPainter p(&image);
    paint(p, QRegion(rect()), false);
}

void LiveView::afterBars(DrawnScrollBar::Change h, DrawnScrollBar::Change v, QPoint oldOffsets)
{
    if (m_hBarOn)
        m_offsets.setX(m_hBar.offset());
    if (m_vBarOn)
        m_offsets.setY(m_vBar.offset());
    if (m_offsets != oldOffsets) {
        update();
        return;
    }
    // Only a state: the bar alone is drawn again.
    if (h.state)
        update(m_hBar.rect());
    if (v.state)
        update(m_vBar.rect());
}

void LiveView::pointerPress(QPoint p)
{
    sync();
    const QPoint old = m_offsets;
    const DrawnScrollBar::Change h = m_hBarOn ? m_hBar.press(p) : DrawnScrollBar::Change {};
    const DrawnScrollBar::Change v = m_vBarOn ? m_vBar.press(p) : DrawnScrollBar::Change {};
    afterBars(h, v, old);

    const int t = hitTile(p, m_viewScale, m_offsets, drawingSize());
    if (t == kNoTile)
        return;
    const TileMap map = tileMap();
    const int s = map.station(t);
    if (map.slot(t) == kNoSlot || m_table.slotOf(s) <= 0)
        return;
    emit tilePressed(t, s);
}

void LiveView::pointerMove(QPoint p)
{
    sync();
    const QPoint old = m_offsets;
    const DrawnScrollBar::Change h = m_hBarOn ? m_hBar.move(p) : DrawnScrollBar::Change {};
    const DrawnScrollBar::Change v = m_vBarOn ? m_vBar.move(p) : DrawnScrollBar::Change {};
    afterBars(h, v, old);
}

void LiveView::pointerRelease(QPoint p)
{
    sync();
    const QPoint old = m_offsets;
    const DrawnScrollBar::Change h = m_hBarOn ? m_hBar.release(p) : DrawnScrollBar::Change {};
    const DrawnScrollBar::Change v = m_vBarOn ? m_vBar.release(p) : DrawnScrollBar::Change {};
    afterBars(h, v, old);
}

void LiveView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pointerPress(event->position().toPoint());
}

void LiveView::mouseMoveEvent(QMouseEvent* event)
{
    pointerMove(event->position().toPoint());
}

void LiveView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        pointerRelease(event->position().toPoint());
}

void LiveView::wheelEvent(QWheelEvent* event)
{
    // The wheel scrolls only the history lists.
    event->accept();
}

void LiveView::leaveEvent(QEvent* event)
{
    // Moves beyond the control no longer reach it; without a drag under way, leaving it
    // counts as leaving the bars' tolerance band.
    if (QGuiApplication::mouseButtons() == Qt::NoButton)
        pointerMove(QPoint(-0x4000, -0x4000));
    QWidget::leaveEvent(event);
}

} // namespace k6
