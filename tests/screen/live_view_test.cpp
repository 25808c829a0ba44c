#include "server/screen/live_view.h"

#include "common/controls/ui_font.h"
#include "server/link/gray_palette.h"
#include "server/link/half_picture.h"
#include "server/link/slot_buffers.h"
#include "server/screen/layout_metrics.h"
#include "server/screen/scroll_bar_pieces.h"

#include "poll.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <map>
#include <vector>

using namespace k6;

namespace {

const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kYellow = qRgb(255, 255, 0);
const QRgb kGrey64 = qRgb(64, 64, 64);
const QRgb kGrey192 = qRgb(192, 192, 192);
const QRgb kBlue = qRgb(0, 32, 255);
const QRgb kBlack = qRgb(0, 0, 0);

// The 1920 × 1080 screen (maximised height 1050, c = 24), with the drawing area of 1550 × 934
// that these drawing tests were written for (the screen's own is 917 high).
LiveViewGeometry testGeometry()
{
    LiveViewGeometry g = LiveViewGeometry::compute(1920, 1050, 24);
    g.drawHeight = 934;
    return g;
}

QRgb pictureColour(int station)
{
    return qRgb(station * 2, 100, 200 - station);
}

struct PaintRecorder : QObject {
    std::vector<QRegion> regions;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(e)->region());
        return false;
    }
};

class LiveViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(buffers.allocate(65536));
        view.applyGeometry(testGeometry());
        view.setViewScale(kFullScale);
        for (int s = 25; s <= 35; ++s)
            selection.used[s] = 1;
        selection.AllSelectedMarker = 1;
    }

    // The unit of station s has connected and sent a picture of one colour.
    void connectStation(int s)
    {
        table.addToActiveList(s);
        table[s].connection.connected = true;
        table[s].modeBit2 = 4;
        buffers.slot(table.slotOf(s))->tile.fill(pictureColour(s));
    }

    QImage render()
    {
        QImage img;
        view.renderTo(img);
        return img;
    }

    // The colour of the number of tile t: the most frequent colour in its box other than the
    // black behind it and the picture's own.
    static QRgb numberColour(
        const QImage& img, QRect tile, QRgb picture = qRgb(0, 0, 0), int c = 24)
    {
        std::map<QRgb, int> counts;
        for (int y = tile.y() + 18; y < tile.y() + 18 + 2 * c; ++y) {
            for (int x = tile.x() + 3; x < tile.x() + 3 + 2 * c; ++x) {
                const QRgb px = img.pixel(x, y);
                if (px != kBlack && px != picture)
                    ++counts[px];
            }
        }
        QRgb best = kBlack;
        int most = 0;
        for (const auto& [colour, n] : counts) {
            if (n > most) {
                best = colour;
                most = n;
            }
        }
        return most >= 20 ? best : kBlack;
    }

    StationTable table;
    StationSelection selection;
    SlotBufferSet buffers;
    TileSelection chosen;
    LiveView view { table, selection, buffers, chosen };
};

} // namespace

TEST(LiveViewGeometryTest, FullHdScreen)
{
    // 1920 × 1080 screen, maximised height 1050, caption 23: c = 24; the height 934 less
    // the horizontal bar's strip, as the window's layout takes it.
    const LiveViewGeometry g = LiveViewGeometry::compute(1920, 1050, 24);
    EXPECT_EQ(g.x0, 322);
    EXPECT_EQ(g.y0, 58);
    EXPECT_EQ(g.drawWidth, 1550);
    EXPECT_EQ(g.drawHeight, 917);
    EXPECT_TRUE(g.overflowX);
    EXPECT_TRUE(g.overflowY);
    EXPECT_EQ(g.scrollRangeX(), 418);
    EXPECT_EQ(g.scrollRangeY(), 75);
    const LayoutMetrics L = layoutMetrics({ 1050, 1920, 23 });
    EXPECT_EQ(g.drawWidth, L.vw);
    EXPECT_EQ(g.drawHeight, L.vh);
    EXPECT_TRUE(g.zoomAvailable);
    EXPECT_EQ(g.initialViewScale(), kReducedScale);

    const LiveViewGeometry wide = LiveViewGeometry::compute(3000, 1400, 24);
    EXPECT_FALSE(wide.overflowX);
    EXPECT_FALSE(wide.overflowY);
    EXPECT_EQ(wide.drawWidth, 1968);
    EXPECT_EQ(wide.drawHeight, 992);
    EXPECT_FALSE(wide.zoomAvailable);
}

TEST_F(LiveViewTest, ControlIsTheDrawingAreaWithItsStrips)
{
    EXPECT_EQ(view.objectName(), "1180");
    EXPECT_EQ(view.size(), QSize(1550 + 17, 934 + 17));
}

TEST_F(LiveViewTest, TileColoursByStationState)
{
    // The job is stations 25 to 35: tile t shows station 25 + t.
    connectStation(26);
    const QImage img = render();
    const TileMap map = view.tileMap();
    ASSERT_EQ(map.tileOf(26), 1);

    // Station 26: its picture, a green frame from inset 1 to outset 4, a green number.
    const QRect t26 = view.tileRect(1);
    EXPECT_EQ(img.pixel(t26.center()), pictureColour(26));
    EXPECT_EQ(img.pixel(t26.left() + 2, t26.center().y()), pictureColour(26));
    for (int k : { 1, 0, -1, -4 })
        EXPECT_EQ(img.pixel(t26.left() + k, t26.center().y()), kGreen) << k;
    EXPECT_EQ(numberColour(img, t26, pictureColour(26)), kGreen);

    // Station 27 is in the job but never connected: empty tile, red number.
    const QRect t27 = view.tileRect(2);
    EXPECT_EQ(img.pixel(t27.center()), kBlack);
    EXPECT_EQ(img.pixel(t27.left() + 1, t27.center().y()), kGrey192);
    EXPECT_EQ(img.pixel(t27.left() - 4, t27.center().y()), kGrey192);
    EXPECT_EQ(numberColour(img, t27), kRed);

    // Station 40 is outside the job: empty tile, grey number.
    const QRect t40 = view.tileRect(15);
    EXPECT_EQ(img.pixel(t40.center()), kBlack);
    EXPECT_EQ(numberColour(img, t40), kGrey64);
}

TEST_F(LiveViewTest, ConnectedOutsideTheJobIsAnEmptyGreyTile)
{
    connectStation(40);
    const QImage img = render();
    const QRect t = view.tileRect(15);
    EXPECT_EQ(img.pixel(t.center()), kBlack);
    EXPECT_EQ(numberColour(img, t), kGrey64);
}

TEST_F(LiveViewTest, SilentStationKeepsItsPictureWithARedNumber)
{
    connectStation(26);
    table[26].noResponse = 1;
    const QImage img = render();
    const QRect t = view.tileRect(1);
    EXPECT_EQ(img.pixel(t.center()), pictureColour(26));
    EXPECT_EQ(numberColour(img, t, pictureColour(26)), kRed);
}

TEST_F(LiveViewTest, FrameColourByStateAtBothScales)
{
    struct Case {
        int stopAlarm;
        int modeBit2;
        QRgb frame;
    } cases[] = {
        { 1, 4, qRgb(255, 16, 8) },
        { 1, 0, qRgb(255, 16, 8) },
        { 0, 0, kYellow },
        { 0, 4, kGreen },
    };
    connectStation(26);
    for (int scale : { kFullScale, kReducedScale }) {
        view.setViewScale(scale);
        for (const Case& c : cases) {
            table[26].stopAlarm = uint8_t(c.stopAlarm);
            table[26].modeBit2 = c.modeBit2;
            const QImage img = render();
            const QRect t = view.tileRect(1);
            EXPECT_EQ(img.pixel(t.center().x(), t.top() + 1), c.frame) << scale;
            EXPECT_EQ(img.pixel(t.center().x(), t.bottom() + 4), c.frame) << scale;
        }
    }
}

TEST_F(LiveViewTest, SelectedTileFramesAtBothScales)
{
    connectStation(26);
    chosen.slot = table.slotOf(26) - 1;
    chosen.station = 26;
    // Rings counted inwards from the tile's edge: inset k = k, outset k = -k.
    struct Ring {
        int k;
        QRgb colour;
    };
    const QRgb picture = pictureColour(26);
    const std::vector<Ring> full = { { 6, picture }, { 5, kGreen }, { 1, kGreen }, { 0, kBlack },
        { -1, kBlue }, { -4, kBlue } };
    const std::vector<Ring> reduced = { { 3, picture }, { 2, kGreen }, { 0, kGreen },
        { -1, kBlack }, { -2, kBlue }, { -4, kBlue } };
    for (int scale : { kFullScale, kReducedScale }) {
        view.setViewScale(scale);
        const QImage img = render();
        const QRect t = view.tileRect(1);
        for (const Ring& r : scale == kFullScale ? full : reduced) {
            // Left edge, then bottom edge.
            EXPECT_EQ(img.pixel(t.left() + r.k, t.center().y()), r.colour)
                << "scale " << scale << " ring " << r.k;
            EXPECT_EQ(img.pixel(t.center().x(), t.bottom() - r.k), r.colour)
                << "scale " << scale << " ring " << r.k;
        }
    }
}

TEST_F(LiveViewTest, RightmostColumnEndsAtTheAreaEdgeAtMaximumOffset)
{
    connectStation(30); // tile 5, the last column
    view.setOffsets(QPoint(5000, 5000));
    EXPECT_EQ(view.offsets(), QPoint(418, 58));
    const QRect t = view.tileRect(5);
    EXPECT_EQ(t.right() + 1 + 4, 1550);
    EXPECT_EQ(view.tileRect(23).bottom() + 1 + 4, 934);
    const QImage img = render();
    EXPECT_EQ(img.pixel(1549, t.center().y()), kGreen); // its outer frame ring
    EXPECT_EQ(img.pixel(1550, t.center().y()), kGrey192); // the area's right edge line
    EXPECT_EQ(img.pixel(100, 934), kGrey192); // and its bottom edge line
}

TEST_F(LiveViewTest, ReducedScaleHalvesThePicturesAndFillsTheBands)
{
    connectStation(30);
    // A picture with a fine pattern: the halftone stretch averages it.
    QImage& pic = buffers.slot(table.slotOf(30))->tile;
    for (int y = 0; y < pic.height(); ++y) {
        for (int x = 0; x < pic.width(); ++x)
            pic.setPixel(x, y, (x + y) % 2 ? qRgb(200, 200, 200) : qRgb(0, 0, 0));
    }
    view.setOffsets(QPoint(300, 40));
    view.setViewScale(kReducedScale);
    EXPECT_EQ(view.offsets(), QPoint(0, 0)); // full to reduced starts at the top left
    const QImage img = render();
    const QRect t = view.tileRect(5);
    EXPECT_EQ(t, QRect(5 * 168 + 4, 4, 160, 120));
    const QColor mid(img.pixel(t.center()));
    EXPECT_NEAR(mid.red(), 100, 8);
    const QRgb face = view.palette().color(QPalette::Button).rgb();
    EXPECT_EQ(img.pixel(1200, 100), face); // right of the reduced canvas
    EXPECT_EQ(img.pixel(100, 700), face); // below it
    EXPECT_EQ(img.pixel(1550, 700), kGrey192); // edge lines are still drawn
}

// The pictures of the tiles, whichever way they were made: at full scale the picture itself;
// at reduced scale the rounded 2 × 2 average per channel, the same whether the view drew the
// bytes of a picture from the link or a tile picture set as an image.
TEST_F(LiveViewTest, TilePicturesAreExactAtBothScales)
{
    connectStation(26);
    SlotBuffers& b = *buffers.slot(table.slotOf(26));
    GrayPalette palette;
    std::array<uint32_t, 256> opaque {};
    for (int v = 0; v < 256; ++v)
        opaque[v] = palette[uint8_t(v)] | 0xFF000000u;
    std::vector<uint8_t> bytes(320 * 240);
    for (int i = 0; i < 320 * 240; ++i)
        bytes[size_t(i)] = uint8_t((i * 37 + (i / 320) * 11) % 256);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            b.tile.setPixel(x, y, opaque[bytes[size_t(y * 320 + x)]]);

    // The inside of tile t (clear of its frame and number) against the expected picture.
    auto insideMatches = [&](const QImage& img, int t, const QImage& expected) {
        const QRect r = view.tileRect(t);
        const int top = view.viewScale() == kFullScale ? 18 + 3 * 24 + 4 : 9 + 2 * 24 + 4;
        for (int y = top; y < r.height() - 8; ++y) {
            for (int x = 8; x < r.width() - 8; ++x) {
                if (img.pixel(r.x() + x, r.y() + y) != expected.pixel(x, y)) {
                    ADD_FAILURE() << "first difference at " << x << "," << y << ": " << std::hex
                                  << img.pixel(r.x() + x, r.y() + y) << " against "
                                  << expected.pixel(x, y);
                    return false;
                }
            }
        }
        return true;
    };
    const int t = 1; // station 26, whole in the area at both scales
    view.setViewScale(kFullScale);
    const QImage fullByTile = render();
    EXPECT_TRUE(insideMatches(fullByTile, t, b.tile));

    QImage reference(160, 120, QImage::Format_RGB32);
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 160; ++x) {
            int r = 0, g = 0, bl = 0;
            for (int k = 0; k < 4; ++k) {
                const QRgb v = b.tile.pixel(2 * x + k % 2, 2 * y + k / 2);
                r += qRed(v);
                g += qGreen(v);
                bl += qBlue(v);
            }
            reference.setPixel(x, y, qRgb((r + 2) / 4, (g + 2) / 4, (bl + 2) / 4));
        }
    }
    view.setViewScale(kReducedScale);
    const QImage byView = render(); // the view halves the tile itself
    EXPECT_TRUE(insideMatches(byView, t, reference));

    // The same picture as the link takes it: its bytes, drawn from them at either scale.
    b.writeImage(0, bytes.data(), int(bytes.size()));
    b.takePicture();
    ASSERT_NE(b.shownBytes(), nullptr);
    const QImage fromLink = render();
    EXPECT_EQ(fromLink, byView);
    EXPECT_TRUE(insideMatches(fromLink, t, reference));
    view.setViewScale(kFullScale);
    EXPECT_EQ(render(), fullByTile);
}

// The numbers are the pixels of a black box under drawText in the scale's font, whatever the
// view keeps to draw them faster: every number and colour at both scales, over a picture that
// differs from pixel to pixel, at odd places and through a shifted painter.
TEST_F(LiveViewTest, NumbersAreTheTextsPixelsAtBothScales)
{
    const int c = testGeometry().c;
    QImage background(200, 160, QImage::Format_RGB32);
    for (int y = 0; y < background.height(); ++y)
        for (int x = 0; x < background.width(); ++x)
            background.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, (x * y) % 256));
    const QColor colours[] = { QColor(64, 64, 64), QColor(255, 0, 0), QColor(0, 255, 0) };
    for (bool full : { true, false }) {
        const QFont font
            = makeUiFont(QString::fromUtf8(kFontUiGothic), full ? 2 * c : c, QFont::Bold);
        const QFontMetrics metrics(font);
        for (int n = 0; n < 100; ++n) {
            const QString text = QString::asprintf("%02d", n);
            for (const QColor& colour : colours) {
                for (QPoint origin : { QPoint(3, 18), QPoint(61, 47) }) {
                    QImage expected = background.copy();
                    {
                        QPainter p(&expected);
                        p.fillRect(
                            QRect(origin, QSize(metrics.horizontalAdvance(text), metrics.height())),
                            Qt::black);
                        p.setFont(font);
                        p.setPen(colour);
                        p.drawText(origin.x(), origin.y() + metrics.ascent(), text);
                    }
                    // Twice each, the second time from whatever the first one kept.
                    for (int round = 0; round < 2; ++round) {
                        QImage byView = background.copy();
                        {
                            QPainter p(&byView);
                            p.translate(11, 5);
                            view.paintNumberAt(p, origin - QPoint(11, 5), full, n, colour);
                        }
                        ASSERT_EQ(byView, expected)
                            << (full ? "full" : "reduced") << " " << n << " "
                            << colour.name().toStdString() << " round " << round;
                    }
                }
            }
        }
    }
}

// New pictures drawn on arrival reach the screen exactly as a whole repaint of the view draws
// them: at full scale each tile's inside is the picture through the palette, at reduced scale
// its halftone, with the frames and numbers untouched, also for the selected tile, for tiles cut
// by the area's edges and for pictures with marking colours. The screen is read back from the
// window system, and a grab of the widget (painted another way) shows the same.
TEST_F(LiveViewTest, NewPicturesReachTheScreenExactlyAtBothScales)
{
    for (int s = 25; s <= 35; ++s)
        connectStation(s);
    table[28].stopAlarm = 1;
    table[29].modeBit2 = 0;
    chosen.slot = table.slotOf(27) - 1;
    chosen.station = 27;
    const std::array<uint32_t, 256>& opaque = GrayPalette::units().opaque();
    const auto bytesOf = [](int s, int round) {
        std::vector<uint8_t> bytes(320 * 240);
        for (int i = 0; i < 320 * 240; ++i) {
            const int x = i % 320, y = i / 320;
            // Grey levels that differ from pixel to pixel, and now and then a marking colour.
            bytes[size_t(i)] = (x * 3 + y * 5 + s + round) % 61 == 0
                ? uint8_t(251 + (x + y + round) % 5)
                : uint8_t((x * 37 + y * 11 + s * 5 + round * 13) % 251);
        }
        return bytes;
    };
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto screen = [&] {
        QCoreApplication::processEvents();
        return view.screen()
            ->grabWindow(view.winId(), 0, 0, view.width(), view.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    };
    struct Case {
        const char* what;
        int scale;
        QPoint offsets;
    } cases[] = {
        { "full, at the top left", kFullScale, { 0, 0 } },
        { "full, tiles cut by every edge", kFullScale, { 61, 37 } },
        { "reduced", kReducedScale, { 0, 0 } },
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.setViewScale(c.scale);
        view.setOffsets(c.offsets);
        screen(); // the whole view painted as it is now
        for (int k = 0; k < 2; ++k, ++round) {
            std::map<int, std::vector<uint8_t>> sent;
            for (int s = 25; s <= 35; ++s) {
                sent[s] = bytesOf(s, round);
                SlotBuffers& b = *buffers.slot(table.slotOf(s));
                b.writeImage(0, sent[s].data(), int(sent[s].size()));
                b.takePicture();
                view.DrawOneTile(s);
            }
            const QImage shown = screen();
            const QImage whole = render();
            ASSERT_EQ(shown.size(), whole.size());
            ASSERT_EQ(shown, whole) << "round " << round;
            // grab() paints the widget on its own, into a picture of its own.
            EXPECT_EQ(view.grab().toImage().convertToFormat(QImage::Format_RGB32), whole);

            // Each tile wholly in the area, inside its frame and clear of its number, is the
            // picture sent: through the palette, or its rounded 2 x 2 average per channel.
            const bool full = c.scale == kFullScale;
            const QRect area(QPoint(0, 0), view.drawingSize());
            int checked = 0;
            for (int s = 25; s <= 35; ++s) {
                const QRect r = view.tileRect(s - 25);
                if (!area.contains(r))
                    continue;
                ++checked;
                const std::vector<uint8_t>& px = sent[s];
                const int top = full ? 18 + 3 * 24 : 9 + 2 * 24;
                for (int y = top; y < r.height() - 6; ++y) {
                    for (int x = 6; x < r.width() - 6; ++x) {
                        QRgb expected;
                        if (full) {
                            expected = opaque[px[size_t(y * 320 + x)]];
                        } else {
                            int sum[3] = {};
                            for (int q = 0; q < 4; ++q) {
                                const QRgb v
                                    = opaque[px[size_t((2 * y + q / 2) * 320 + 2 * x + q % 2)]];
                                sum[0] += qRed(v);
                                sum[1] += qGreen(v);
                                sum[2] += qBlue(v);
                            }
                            expected = qRgb((sum[0] + 2) / 4, (sum[1] + 2) / 4, (sum[2] + 2) / 4);
                        }
                        ASSERT_EQ(shown.pixel(r.x() + x, r.y() + y), expected)
                            << "station " << s << " at " << x << "," << y;
                    }
                }
            }
            EXPECT_GE(checked, 2);
        }
    }
}

TEST_F(LiveViewTest, DrawOneTileRepaintsOnlyThatTile)
{
    connectStation(26);
    connectStation(60); // holds a slot, but is not shown
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    PaintRecorder recorder;
    view.installEventFilter(&recorder);
    QCoreApplication::processEvents();
    recorder.regions.clear();

    view.DrawOneTile(27); // in the job, no slot
    view.DrawOneTile(40); // not in the job
    view.DrawOneTile(60); // not shown
    buffers.slot(table.slotOf(26))->tile.fill(qRgb(1, 2, 3));
    view.DrawOneTile(26);
    ASSERT_TRUE(k6::test::pollUntil([&] { return !recorder.regions.empty(); }, 5000));
    QCoreApplication::processEvents();
    QRegion all;
    for (const QRegion& r : recorder.regions)
        all += r;
    EXPECT_EQ(all, QRegion(view.tileRect(1).adjusted(-4, -4, 4, 4)));
    view.removeEventFilter(&recorder);
}

// The paced redraw repaints what changed since the last paint and nothing else: the tiles
// whose station state or picture changed, the whole view when its offsets changed.
TEST_F(LiveViewTest, RedrawRepaintsOnlyWhatChangedSinceThePaint)
{
    connectStation(26);
    connectStation(27);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    PaintRecorder recorder;
    view.installEventFilter(&recorder);
    const auto painted = [&] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QRegion all;
        for (const QRegion& r : recorder.regions)
            all += r;
        recorder.regions.clear();
        return all;
    };
    view.redraw();
    painted();

    view.redraw();
    EXPECT_TRUE(painted().isEmpty()) << "nothing changed";

    const QRegion tile1(view.tileRect(1).adjusted(-4, -4, 4, 4));
    const QRegion tile2(view.tileRect(2).adjusted(-4, -4, 4, 4));
    const QRegion tile3(view.tileRect(3).adjusted(-4, -4, 4, 4));
    struct Change {
        const char* what;
        std::function<void()> make;
        QRegion expected;
    };
    const Change changes[] = {
        { "number red", [&] { table[26].noResponse = 1; }, tile1 },
        { "stop alarm frame", [&] { table[27].stopAlarm = 1; }, tile2 },
        { "new picture", [&] { buffers.slot(table.slotOf(26))->tile.fill(qRgb(9, 8, 7)); }, tile1 },
        { "station connected", [&] { connectStation(28); }, tile3 },
        { "selected tile", [&] { chosen.slot = table.slotOf(27) - 1; }, tile2 },
        { "left the job", [&] { selection.used[28] = 0; }, tile3 },
    };
    for (const Change& change : changes) {
        change.make();
        view.redraw();
        EXPECT_EQ(painted(), change.expected) << change.what;
        view.redraw();
        const QRegion again = painted();
        EXPECT_TRUE(again.isEmpty())
            << change.what << ", once painted: " << again.boundingRect().x() << ","
            << again.boundingRect().y() << " " << again.boundingRect().width() << "x"
            << again.boundingRect().height();
    }

    view.setOffsets(QPoint(40, 0));
    painted();
    view.redraw();
    EXPECT_TRUE(painted().isEmpty()) << "after scrolling";
    // Painted into an image only, nothing reached the screen: the next redraw still paints.
    table[26].noResponse = 0;
    render();
    view.redraw();
    EXPECT_EQ(painted(),
        QRegion(view.tileRect(1).adjusted(-4, -4, 4, 4))
            .intersected(QRect(QPoint(0, 0), view.drawingSize())));
    view.removeEventFilter(&recorder);
}

TEST_F(LiveViewTest, BarsScrollAndTilePressesAreReported)
{
    connectStation(26);
    QSignalSpy spy(&view, &LiveView::tilePressed);
    // With a job on a screen too narrow for six pictures, both bars are drawn at full scale.
    QImage img = render(); // drawing turns them on
    ASSERT_TRUE(view.horizontalBarOn());
    ASSERT_TRUE(view.verticalBarOn());

    // First arrow at offset 0: offset stays, arrow pressed.
    view.pointerPress(QPoint(5, 934 + 8));
    EXPECT_EQ(view.offsets(), QPoint(0, 0));
    EXPECT_EQ(view.horizontalBar().state(), DrawnScrollBar::FirstArrowPressed);
    img = render();
    const QImage& pressed = ScrollBarPieces::shared().piece(
        Qt::Horizontal, BarPiece::FirstArrow, PieceVariant::Pressed);
    EXPECT_EQ(img.copy(0, 935, 17, 16), pressed);
    view.pointerRelease(QPoint(5, 934 + 8));

    // Second arrows step by a tenth of the range.
    view.pointerPress(QPoint(1545, 934 + 8));
    view.pointerPress(QPoint(1550 + 8, 930));
    EXPECT_EQ(view.offsets(), QPoint(41, 5));
    view.pointerRelease(QPoint(1550 + 8, 930));

    // The wheel does nothing here.
    QWheelEvent wheel(QPointF(100, 100), QPointF(100, 100), QPoint(), QPoint(0, -120), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    EXPECT_EQ(view.offsets(), QPoint(41, 5));

    // Tile 1 (station 26) is reported; the never-connected station 27 on tile 2 is not.
    view.pointerPress(view.tileRect(1).center());
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1);
    EXPECT_EQ(spy.at(0).at(1).toInt(), 26);
    view.pointerPress(view.tileRect(2).center());
    EXPECT_EQ(spy.count(), 1);
}

TEST_F(LiveViewTest, ReducedScaleBarsFollowTheAreaSize)
{
    view.setViewScale(kReducedScale);
    render();
    EXPECT_FALSE(view.horizontalBarOn()); // 1550 wide holds the reduced canvas
    EXPECT_FALSE(view.verticalBarOn());
    LiveViewGeometry narrow = LiveViewGeometry::compute(1024, 768, 18);
    view.applyGeometry(narrow);
    render();
    ASSERT_EQ(narrow.drawWidth, 738);
    ASSERT_EQ(narrow.drawHeight, 659);
    EXPECT_TRUE(view.horizontalBarOn());
    EXPECT_FALSE(view.verticalBarOn());
}

TEST_F(LiveViewTest, NumberIsDrawnOnlyWhereItFitsWhole)
{
    connectStation(26); // tile 1
    connectStation(30); // tile 5
    struct Case {
        const char* what;
        QPoint offsets;
        int tile;
        int station;
        bool shown;
    } cases[] = {
        { "cut by the right edge", { 120, 0 }, 5, 30, false },
        { "cut by the left edge", { 340, 0 }, 1, 26, false },
        { "cut by the top edge", { 0, 58 }, 1, 26, false },
        { "whole near the right edge", { 418, 0 }, 5, 30, true },
    };
    const QRect area(0, 0, 1550, 934);
    for (const Case& c : cases) {
        view.setOffsets(c.offsets);
        const QImage img = render();
        const QRect t = view.tileRect(c.tile);
        // The number's 2c box, as far as it lies in the area.
        const QRect box = QRect(t.topLeft() + QPoint(3, 18), QSize(48, 48)).intersected(area);
        ASSERT_FALSE(box.isEmpty()) << c.what;
        int notPicture = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            for (int x = box.left(); x <= box.right(); ++x)
                notPicture += img.pixel(x, y) != pictureColour(c.station) ? 1 : 0;
        }
        if (c.shown)
            EXPECT_EQ(numberColour(img, t, pictureColour(c.station)), kGreen) << c.what;
        else
            EXPECT_EQ(notPicture, 0) << c.what;
    }
}

TEST(LiveViewBarsTest, WhichBarsAreDrawn)
{
    struct Case {
        const char* what;
        int scale;
        bool marker;
        int connected;
        int fitColumns;
        int fitRows;
        int w;
        int h;
        bool hOn;
        bool vOn;
    } cases[] = {
        // Where the canvas fits the area, the fit counts decide.
        { "full, job, three rows fit", kFullScale, true, 0, 4, 3, 1968, 992, true, true },
        { "full, job, four rows fit", kFullScale, true, 0, 4, 4, 1968, 992, true, false },
        { "full, no job, a column for each", kFullScale, false, 4, 4, 0, 1968, 992, false, false },
        { "full, no job, 7 stations, 6 columns", kFullScale, false, 7, 6, 1, 1968, 992, true,
            false },
        { "full, no job, 13 stations, 1 row", kFullScale, false, 13, 6, 1, 1968, 992, true, true },
        { "full, rows only with columns", kFullScale, false, 13, 13, 0, 1968, 992, false, false },
        // Where the canvas is larger than the area, that axis has its bar whatever they say.
        { "full, job, four rows fit but 934 high", kFullScale, true, 0, 4, 4, 1550, 934, true,
            true },
        { "full, no job, a column for each, 1550 wide", kFullScale, false, 4, 4, 0, 1550, 992, true,
            false },
        { "full, rows only with columns, 991 high", kFullScale, false, 13, 13, 0, 1968, 991, false,
            true },
        { "reduced, job, area holds the canvas", kReducedScale, true, 0, 0, 0, 1008, 512, false,
            false },
        { "reduced, job, 959 wide", kReducedScale, true, 0, 0, 0, 959, 512, true, false },
        { "reduced, job, 1007 wide", kReducedScale, true, 0, 0, 0, 1007, 512, true, false },
        { "reduced, job, 479 high", kReducedScale, true, 0, 0, 0, 1008, 479, false, true },
        { "reduced, job, 511 high", kReducedScale, true, 0, 0, 0, 1008, 511, false, true },
        { "reduced, no job, 3 stations, area holds the canvas", kReducedScale, false, 3, 0, 0, 1008,
            512, false, false },
        { "reduced, no job, 3 stations, 479 wide", kReducedScale, false, 3, 0, 0, 479, 600, true,
            false },
        { "reduced, no job, 6 stations", kReducedScale, false, 6, 0, 0, 959, 119, true, true },
        { "reduced, no job, 12 stations, 240 high", kReducedScale, false, 12, 0, 0, 1008, 240,
            false, true },
    };
    for (const Case& c : cases) {
        StationTable table;
        StationSelection selection;
        selection.AllSelectedMarker = c.marker ? 1 : 0;
        for (int s = 1; s <= c.connected; ++s)
            table[s].connection.connected = true;
        SlotBufferSet buffers;
        TileSelection chosen;
        LiveView view(table, selection, buffers, chosen);
        LiveViewGeometry g;
        g.c = 18;
        g.drawWidth = c.w;
        g.drawHeight = c.h;
        g.fitColumns = c.fitColumns;
        g.fitRows = c.fitRows;
        view.applyGeometry(g);
        view.setViewScale(c.scale);
        EXPECT_EQ(view.horizontalBarOn(), c.hOn) << c.what;
        EXPECT_EQ(view.verticalBarOn(), c.vOn) << c.what;
    }
}

TEST(LiveViewBarsTest, FullScaleBarsStayOnceTurnedOn)
{
    StationTable table;
    StationSelection selection;
    for (int s = 1; s <= 13; ++s)
        table[s].connection.connected = true;
    SlotBufferSet buffers;
    TileSelection chosen;
    LiveView view(table, selection, buffers, chosen);
    LiveViewGeometry g;
    g.c = 18;
    g.drawWidth = 1550;
    g.drawHeight = 934;
    g.fitColumns = 4;
    g.fitRows = 1;
    view.applyGeometry(g);
    ASSERT_TRUE(view.horizontalBarOn());
    ASSERT_TRUE(view.verticalBarOn());
    for (int s = 1; s <= 13; ++s)
        table[s].connection.connected = false;
    view.setViewScale(kReducedScale);
    EXPECT_FALSE(view.horizontalBarOn());
    EXPECT_FALSE(view.verticalBarOn());
    view.setViewScale(kFullScale);
    EXPECT_TRUE(view.horizontalBarOn());
    EXPECT_TRUE(view.verticalBarOn());
}

TEST(LiveViewHalftone, EachReducedPixelIsTheRoundedAverageOfItsFour)
{
    QImage picture(320, 240, QImage::Format_RGB32);
    picture.fill(qRgb(90, 90, 90));
    picture.setPixel(0, 0, qRgb(0, 0, 0));
    picture.setPixel(1, 0, qRgb(200, 200, 200));
    picture.setPixel(0, 1, qRgb(10, 20, 30));
    picture.setPixel(1, 1, qRgb(11, 21, 31));
    const QImage half = k6::LiveView::halvePicture(picture, 160, 120);
    ASSERT_EQ(half.size(), QSize(160, 120));
    EXPECT_EQ(half.pixel(0, 0), qRgb(55, 60, 65));
    EXPECT_EQ(half.pixel(1, 0), qRgb(90, 90, 90));
    EXPECT_EQ(half.pixel(159, 119), qRgb(90, 90, 90));
    // Any other size goes through the general smooth scaling.
    EXPECT_EQ(k6::LiveView::halvePicture(picture, 100, 50).size(), QSize(100, 50));
}
