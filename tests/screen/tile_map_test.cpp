/*
 * Checks how a job's station selection becomes a grid of 24 tiles, six across and four down, and
 * how pixels map back to tiles. The map tests build a selection with jobOf, pass it to
 * TileMap::compute with a station table, and read stations and slots back. The geometry and hit
 * tests need no map: they work from scale, scroll offset and visible area alone.
 */
#include "server/screen/tile_map.h"

#include <gtest/gtest.h>

using namespace k6;

namespace {

// Both ends are inclusive, so lo above hi, as in jobOf(1, 0), marks no station while the marker
// can still be set.
StationSelection jobOf(int lo, int hi, bool marker = true)
{
    StationSelection sel;
    for (int s = lo; s <= hi; ++s)
        sel.used[s] = 1;
    sel.AllSelectedMarker = marker ? 1 : 0;
    return sel;
}

} // namespace

// A job inside one bank of 24 shows that whole bank, so 30 to 40 starts at 25. A job crossing a
// bank edge starts at its own first station, so 20 to 30 starts at 20.
TEST(TileMapTest, FirstStationByJob)
{
    struct Case {
        const char* what;
        StationSelection sel;
        int first;
    } cases[] = {
        { "30 to 40 lie in the second bank", jobOf(30, 40), 25 },
        { "20 to 30 cross banks", jobOf(20, 30), 20 },
        { "first bank", jobOf(3, 24), 1 },
        { "third bank", jobOf(50, 60), 49 },
        { "last bank", jobOf(73, 96), 73 },
        { "72 and 73 cross banks", jobOf(72, 73), 72 },
        { "marker set, nothing used", jobOf(1, 0), 1 },
        { "marker clear", jobOf(30, 40, false), 1 },
    };
    for (const Case& c : cases) {
        const TileMap map = TileMap::compute(c.sel, StationTable());
        for (int t = 0; t < kTileCount; ++t)
            EXPECT_EQ(map.station(t), c.first + t) << c.what << " tile " << t;
    }
    const TileMap map = TileMap::compute(jobOf(30, 40), StationTable());
    // The bank starts at 25, so station 30 is tile 30 - 25 = 5; 24 and 49 are the nearest stations
    // outside it.
    EXPECT_EQ(map.tileOf(30), 5);
    EXPECT_EQ(map.tileOf(24), kNoTile);
    EXPECT_EQ(map.tileOf(49), kNoTile);
}

TEST(TileMapTest, SlotsOfTheShownStations)
{
    StationTable table;
    // Slots follow the order of adding, not station number, so 30 is added before 26 to tell the
    // two apart.
    table.addToActiveList(30);
    table.addToActiveList(26);
    table.addToActiveList(60); // has a slot but lies outside the shown bank
    const TileMap map = TileMap::compute(jobOf(30, 40), table);
    EXPECT_EQ(map.slot(5), 0); // station 30, Slot 1
    EXPECT_EQ(map.slot(1), 1); // station 26, Slot 2
    for (int t = 0; t < kTileCount; ++t) {
        if (t != 1 && t != 5)
            EXPECT_EQ(map.slot(t), kNoSlot) << t;
    }
}

TEST(TileMapTest, TileGeometryAtBothScales)
{
    const TileGeometry full = TileGeometry::forScale(kFullScale);
    // Each tile has a 4 pixel margin on every side, giving a pitch of 328 by 248: 6 * 328 = 1968
    // and 4 * 248 = 992.
    EXPECT_EQ(full.canvas(), QSize(1968, 992));
    EXPECT_EQ(full.tileRect(0, {}), QRect(4, 4, 320, 240));
    EXPECT_EQ(
        full.tileRect(23, QPoint(418, 58)), QRect(5 * 328 + 4 - 418, 3 * 248 + 4 - 58, 320, 240));
    const TileGeometry reduced = TileGeometry::forScale(kReducedScale);
    EXPECT_EQ(reduced.canvas(), QSize(1008, 512));
    EXPECT_EQ(reduced.tileRect(7, {}), QRect(168 + 4, 128 + 4, 160, 120));
}

TEST(TileMapTest, HitTest)
{
    // The full canvas exceeds this area by 418 by 58, the offset used in the scrolled cases. Pixel
    // (1549, 933) then lands on canvas pixel (1967, 991), the last one of tile 23.
    const QSize area(1550, 934);
    struct Case {
        const char* what;
        QPoint p;
        int scale;
        QPoint offsets;
        int tile;
    } cases[] = {
        { "top-left margin", { 0, 0 }, kFullScale, {}, 0 },
        { "inside tile 0", { 100, 100 }, kFullScale, {}, 0 },
        { "margin right of tile 0", { 327, 10 }, kFullScale, {}, 0 },
        { "tile 1 begins at its margin", { 328, 10 }, kFullScale, {}, 1 },
        { "margin below tile 0", { 10, 247 }, kFullScale, {}, 0 },
        { "second row", { 10, 248 }, kFullScale, {}, 6 },
        { "scrolled", { 0, 0 }, kFullScale, { 418, 58 }, 1 },
        { "scrolled to the last tile", { 1549, 933 }, kFullScale, { 418, 58 }, 23 },
        { "reduced", { 168, 128 }, kReducedScale, {}, 7 },
        { "reduced, last column", { 1007, 10 }, kReducedScale, {}, 5 },
        { "reduced, right of the canvas", { 1008, 10 }, kReducedScale, {}, kNoTile },
        { "reduced, below the canvas", { 10, 512 }, kReducedScale, {}, kNoTile },
        { "left of the area", { -1, 10 }, kFullScale, {}, kNoTile },
        { "right of the area", { 1550, 10 }, kFullScale, {}, kNoTile },
        { "below the area", { 10, 934 }, kFullScale, {}, kNoTile },
    };
    for (const Case& c : cases)
        EXPECT_EQ(hitTile(c.p, c.scale, c.offsets, area), c.tile) << c.what;
}
