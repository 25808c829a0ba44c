#pragma once
// The live view: the 24 station tiles of the operation and settings pages with their state
// colours, the selected tile's frame and the two drawn scroll bars below and right of it.
#include "server/screen/drawn_scroll_bar.h"
#include "server/screen/tile_map.h"

#include <QFont>
#include <QImage>
#include <QWidget>

#include <array>

namespace k6 {

class SlotBufferSet;
struct SlotBuffers;
class StationTable;
struct StationSelection;

constexpr int kFullCanvasWidth = 1968;
constexpr int kFullCanvasHeight = 992;
constexpr int kBarStrip = 17; // grey edge line plus the 16-pixel bar

// Where the live view lies and how large its drawing area is, from the screen and the layout
// unit c; fixed at start-up.
struct LiveViewGeometry {
    int c = 18;
    int x0 = 0; // 12c + 34
    int y0 = 0; // 2c + 10
    int drawWidth = 0; // W - 14c - 34, at most the canvas width
    int drawHeight = 0; // H - 4c - 20 (less the bar strip when overflowX), at most the canvas
    bool overflowX = false; // the full canvas is wider than the area
    bool overflowY = false;
    int fitColumns = 0; // whole pictures side by side: (W - 13c - 34) / 320
    int fitRows = 0; // (H - 3c - 20) / 240
    bool zoomAvailable = false; // the area cannot hold the full-scale pictures

    int scrollRangeX() const { return kFullCanvasWidth - drawWidth; }
    int scrollRangeY() const { return kFullCanvasHeight - drawHeight; }
    // The initial scale: reduced when zoom is available.
    int initialViewScale() const { return zoomAvailable ? kReducedScale : kFullScale; }

    static LiveViewGeometry compute(int W, int H, int c);
};

class LiveView : public QWidget {
    Q_OBJECT
public:
    LiveView(const StationTable& table, const StationSelection& selection,
        SlotBufferSet& slotBuffers, const TileSelection& chosen, QWidget* parent = nullptr);

    // Takes the drawing area, the unit for the numbers and the fit counts, and sizes the
    // control: the drawing area plus a strip for each bar.
    void applyGeometry(const LiveViewGeometry& geometry);
    const LiveViewGeometry& geometry() const { return m_geometry; }
    QSize drawingSize() const { return { m_geometry.drawWidth, m_geometry.drawHeight }; }
    QSize controlSize() const;

    // 1 full scale, 2 reduced. Going from full to reduced starts again at the top left.
    void setViewScale(int viewScale);
    int viewScale() const { return m_viewScale; }
    int previousViewScale() const { return m_previousViewScale; }

    QPoint offsets() const { return m_offsets; }
    void setOffsets(QPoint offsets);
    // Laid out again: both offsets back to 0.
    void resetOffsets() { setOffsets({}); }

    // Everything drawn from state that changed since it was last painted, on the next paint:
    // the whole view when its scale, offsets, bars or size changed, else only the tiles whose
    // station, colours, selection or picture changed. The backing store keeps the rest as it
    // was painted, so the view shows exactly what a whole repaint would.
    void redraw();
    // A new picture of the station arrived: repaints only its tile, when the tile is shown,
    // the station is in the job and holds a slot.
    void DrawOneTile(int station);

    // Tile t at the current scale and offsets, in view coordinates (without its margin).
    QRect tileRect(int t) const;
    // What a repaint of tile t touches: the tile and its frame, cut at the drawing area.
    QRect tileUpdateRect(int t) const;
    TileMap tileMap() const;

    // Paints the whole control into image (resized to the control when needed).
    void renderTo(QImage& image);

    bool horizontalBarOn() const { return m_hBarOn; }
    bool verticalBarOn() const { return m_vBarOn; }
    const DrawnScrollBar& horizontalBar() const { return m_hBar; }
    const DrawnScrollBar& verticalBar() const { return m_vBar; }

    // Pointer handling in view coordinates; the mouse events call these.
    void pointerPress(QPoint p);
    void pointerMove(QPoint p);
    void pointerRelease(QPoint p);

    // The station number n as fillRect black under drawText leaves it, at origin (top left of
    // its box) at the scale's font, whether or not it fits the area.
    void paintNumberAt(QPainter& p, QPoint origin, bool full, int n, QColor colour);

    // Colours the view is drawn with.
    static QColor numberColour(const StationState& st, bool inJob);
    static QColor frameColour(const StationState& st);
    // The halftone reduction of a picture to width × height.
    static QImage halvePicture(const QImage& picture, int width, int height);

signals:
    // A press on a tile whose station holds a slot; the selection logic decides the rest.
    void tilePressed(int tile, int station);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void sync();
    void paint(QPainter& p, const QRegion& dirty, bool onScreen);
    // Tile t, drawn only where allowed; pictureOnly when the tile was painted whole before and
    // only its picture changed since.
    void paintTile(QPainter& p, const TileMap& map, int t, const TileGeometry& g,
        const QRegion& allowed, bool pictureOnly);
    // The picture of the bytes on tile (view coordinates) at the scale, written where allowed
    // straight into the image the painter draws on; false when it draws on anything else.
    static bool writePicture(
        QPainter& p, const QRect& tile, const uint8_t* bytes, bool full, const QRegion& allowed);
    void paintNumber(QPainter& p, QRect tile, int station, QColor colour);
    // Where a tile's number begins; false when it is not drawn (it would not fit the area).
    bool numberOrigin(QRect tile, QPoint& origin) const;
    // The opaque box a tile's number covers (empty when it is not drawn); false when the number
    // is drawn as text, whose glyphs blend with the picture.
    bool numberBox(QRect tile, int station, QColor colour, QRect& box);
    // The number as fillRect and drawText would leave it, made once per scale, number and
    // colour; null when the glyphs reach outside the black box (then it is drawn as text).
    const QImage* numberStamp(bool full, int n, QColor colour);
    const QImage* reducedPicture(int slot, SlotBuffers& buffers);
    // What a tile and the view as a whole are drawn from; equal keys give equal pixels.
    struct TileKey {
        int station = -1;
        int slot = kNoSlot;
        bool inJob = false;
        bool picture = false;
        bool selected = false;
        qint64 pictureKey = 0;
        QRgb frame = 0;
        QRgb number = 0;
        bool operator==(const TileKey&) const = default;
    };
    struct ViewKey {
        int viewScale = 0;
        QPoint offsets;
        QSize size;
        int drawWidth = 0, drawHeight = 0, c = 0;
        bool hBarOn = false, vBarOn = false;
        int hBarState = 0, vBarState = 0, hBarOffset = 0, vBarOffset = 0;
        QRgb face = 0;
        bool operator==(const ViewKey&) const = default;
    };
    TileKey tileKey(const TileMap& map, int t);
    ViewKey viewKey() const;
    void afterBars(DrawnScrollBar::Change h, DrawnScrollBar::Change v, QPoint oldOffsets);
    int connectedStations() const;

    const StationTable& m_table;
    const StationSelection& m_selection;
    SlotBufferSet& m_slots;
    const TileSelection& m_chosen;

    LiveViewGeometry m_geometry;
    int m_viewScale = kFullScale;
    int m_previousViewScale = kFullScale;
    QPoint m_offsets;

    DrawnScrollBar m_hBar { Qt::Horizontal };
    DrawnScrollBar m_vBar { Qt::Vertical };
    bool m_hBarOn = false;
    bool m_vBarOn = false;
    // At full scale a bar once turned on stays on.
    bool m_hBarOnFull = false;
    bool m_vBarOnFull = false;

    QFont m_fontFull;
    QFont m_fontReduced;
    int m_ascentFull = 0, m_ascentReduced = 0;
    int m_textHeightFull = 0, m_textHeightReduced = 0;
    std::array<int, 100> m_numberWidthFull {};
    std::array<int, 100> m_numberWidthReduced {};
    // Index: (full ? 300 : 0) + colour * 100 + number, colour 0 grey, 1 red, 2 green.
    struct NumberStamp {
        QImage image;
        bool made = false;
    };
    std::array<NumberStamp, 600> m_numberStamps;

    // What each tile and the view showed when last painted whole; unknown until then, and
    // again after a paint that covered only part of it.
    std::array<TileKey, kTileCount> m_paintedTiles {};
    std::array<bool, kTileCount> m_paintedTileKnown {};
    ViewKey m_paintedView;
    bool m_paintedViewKnown = false;

    // Halved pictures for painters that cannot be written to directly, remade when the slot's
    // picture changed.
    std::array<QImage, kMaxSlots> m_reduced;
    std::array<qint64, kMaxSlots> m_reducedKey {};
};

} // namespace k6
