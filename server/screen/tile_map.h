#pragma once
// Which station each of the live view's 24 tiles shows, where the tiles lie at either scale,
// and which tile a point of the view falls on.
#include "server/shell/station_table.h"
#include "server/work/station_selection.h"

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>

namespace k6 {

constexpr int kTileColumns = 6;
constexpr int kTileRows = 4;
constexpr int kTileCount = kTileColumns * kTileRows;
constexpr int kTileMargin = 4;
constexpr int kNoSlot = -1;
constexpr int kNoTile = -1;

// 1 = pictures at their own size, 2 = halved.
constexpr int kFullScale = 1;
constexpr int kReducedScale = 2;

struct TileGeometry {
    int tileWidth = 0;
    int tileHeight = 0;
    int canvasWidth = 0;
    int canvasHeight = 0;

    int pitchX() const { return tileWidth + 2 * kTileMargin; }
    int pitchY() const { return tileHeight + 2 * kTileMargin; }
    QSize canvas() const { return { canvasWidth, canvasHeight }; }
    // Tile t (0..23, row by row) in view coordinates for the given scroll offsets.
    QRect tileRect(int t, QPoint offsets) const;

    static TileGeometry forScale(int viewScale);
};

// Tile under a point of the view, or kNoTile: outside the drawing area, beyond the canvas of
// the scale, or past the last tile. A point in a margin counts for the tile to its upper left.
int hitTile(QPoint viewPoint, int viewScale, QPoint offsets, QSize drawingArea);

// The selected tile: the slot (0-based) of the selected station, kNoSlot for none, and the
// station itself, -1 for none.
struct TileSelection {
    int slot = kNoSlot;
    int station = -1;
    bool any() const { return slot != kNoSlot; }
};

class TileMap {
public:
    // Stations from the job: one bank when the job lies in it, else 24 stations from the lowest;
    // without a job selection tile t shows station t + 1.
    static TileMap compute(const StationSelection& selection, const StationTable& table);

    int station(int t) const { return valid(t) ? m_station[t] : 0; }
    // The station's Slot - 1, or kNoSlot.
    int slot(int t) const { return valid(t) ? m_slot[t] : kNoSlot; }
    int firstStation() const { return m_station[0]; }
    // The tile that shows station s, or kNoTile.
    int tileOf(int s) const;

private:
    static bool valid(int t) { return t >= 0 && t < kTileCount; }
    std::array<int, kTileCount> m_station {};
    std::array<int, kTileCount> m_slot {};
};

} // namespace k6
