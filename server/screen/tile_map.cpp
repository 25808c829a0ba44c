#include "server/screen/tile_map.h"

#include "common/wire/frame_format.h"

namespace k6 {

TileGeometry TileGeometry::forScale(int viewScale)
{
    const int div = viewScale == kReducedScale ? 2 : 1;
    TileGeometry g;
    g.tileWidth = wire::kPictureWidth / div;
    g.tileHeight = wire::kPictureHeight / div;
    g.canvasWidth = kTileColumns * g.pitchX();
    g.canvasHeight = kTileRows * g.pitchY();
    return g;
}

QRect TileGeometry::tileRect(int t, QPoint offsets) const
{
    const int col = t % kTileColumns;
    const int row = t / kTileColumns;
    // The offsets are subtracted here and added in hitTile; both must keep the same sense, or
    // presses miss the tile drawn.
    return QRect(col * pitchX() + kTileMargin - offsets.x(),
        row * pitchY() + kTileMargin - offsets.y(), tileWidth, tileHeight);
}

int hitTile(QPoint p, int viewScale, QPoint offsets, QSize area)
{
    const TileGeometry g = TileGeometry::forScale(viewScale);
    if (p.x() < 0 || p.x() >= area.width() || p.y() < 0 || p.y() >= area.height())
        return kNoTile;
    // The canvas ends at its last margin: a point at or past it has no tile, also on the
    // right where a plain division would fall onto the next row.
    if (p.x() >= g.canvasWidth || p.y() >= g.canvasHeight)
        return kNoTile;
    const int cx = p.x() + offsets.x();
    const int cy = p.y() + offsets.y();
    // Needed before dividing, because integer division rounds towards zero and would put a point
    // just left of the canvas in column 0.
    if (cx < 0 || cy < 0)
        return kNoTile;
    const int col = cx / g.pitchX();
    const int row = cy / g.pitchY();
    if (col >= kTileColumns || row >= kTileRows)
        return kNoTile;
    return row * kTileColumns + col;
}

TileMap TileMap::compute(const StationSelection& selection, const StationTable& table)
{
    // A selection that fits one block of 24 starts at that block: stations 30 to 40 start at 25.
    // One that crosses a border starts at its lowest station: 20 to 30 starts at 20.
    int start = 1;
    if (selection.AllSelectedMarker) {
        const int lo = selection.lowest();
        const int hi = selection.highest();
        if (hi <= 24)
            start = 1;
        else if (lo >= 25 && hi <= 48)
            start = 25;
        else if (lo >= 49 && hi <= 72)
            start = 49;
        else if (lo >= 73 && hi <= 96)
            start = 73;
        else
            start = lo;
    }
    TileMap map;
    for (int t = 0; t < kTileCount; ++t) {
        const int s = start + t;
        map.m_station[t] = s;
        // A late start can run past the last station; such tiles keep their number but get no
        // slot.
        const int slot = isStationNumber(s) ? table.slotOf(s) : 0;
        map.m_slot[t] = slot > 0 ? slot - 1 : kNoSlot;
    }
    return map;
}

int TileMap::tileOf(int s) const
{
    for (int t = 0; t < kTileCount; ++t) {
        if (m_station[t] == s)
            return t;
    }
    return kNoTile;
}

} // namespace k6
