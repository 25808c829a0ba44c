// The main window at the sizes a window manager leaves it (a windowed 1920 × 1080 desktop and
// a 1366 × 768 one): every tile of the live view can be scrolled into view, the history
// page's buttons keep apart from 閉じる, and the information line says when the job has no
// station.
#include "common/wire/frame_builder.h"
#include "server/link/gray_palette.h"
#include "server/screen/live_view.h"
#include "server/screen/tile_map.h"
#include "window_fixture.h"

#include <QFile>
#include <QTcpSocket>

#include <set>

using namespace k6;
using namespace k6::test;

namespace {

class ScreenWindowTest : public WindowFixture {
protected:
    // The offsets that presses on a bar's second arrow reach, from 0 to where they stop.
    static std::set<int> offsetsReached(LiveView& view, bool vertical)
    {
        std::set<int> reached;
        auto offset = [&] { return vertical ? view.offsets().y() : view.offsets().x(); };
        reached.insert(offset());
        const bool on = vertical ? view.verticalBarOn() : view.horizontalBarOn();
        if (!on)
            return reached;
        const QRect bar = vertical ? view.verticalBar().rect() : view.horizontalBar().rect();
        const QPoint secondArrow = vertical ? QPoint(bar.center().x(), bar.bottom() - 8)
                                            : QPoint(bar.right() - 8, bar.center().y());
        for (int i = 0; i < 2000; ++i) {
            const int before = offset();
            view.pointerPress(secondArrow);
            view.pointerRelease(secondArrow);
            if (offset() == before)
                break;
            reached.insert(offset());
        }
        return reached;
    }
};

TEST_F(ScreenWindowTest, EveryTileCanBeScrolledIntoViewAtBothScales)
{
    // Client areas of a maximised window under openbox.
    const std::pair<ScreenMetrics, const char*> screens[] = {
        { { 1061, 1920, 19 }, "1920 x 1080" },
        { { 768, 1366, 19 }, "1366 x 768" },
    };
    for (const auto& [metrics, name] : screens) {
        units.clear();
        dlg.reset();
        writeJob({ 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
            23, 24 });
        start(false, metrics);
        LiveView* view = dlg->liveView();
        ASSERT_NE(view, nullptr) << name;
        for (int press = 0; press < 2; ++press) {
            const int scale = view->viewScale();
            view->resetOffsets();
            const std::set<int> ys = offsetsReached(*view, true);
            view->resetOffsets();
            const std::set<int> xs = offsetsReached(*view, false);
            const QRect area(QPoint(0, 0), view->drawingSize());
            const TileGeometry g = TileGeometry::forScale(scale);
            for (int t = 0; t < 24; ++t) {
                bool seen = false;
                for (int x : xs)
                    for (int y : ys)
                        seen = seen || area.contains(g.tileRect(t, QPoint(x, y)));
                EXPECT_TRUE(seen) << name << ", scale " << scale << ": tile " << t << " never in "
                                  << area.width() << " x " << area.height() << " (offsets up to "
                                  << *xs.rbegin() << ", " << *ys.rbegin() << ")";
            }
            click(MainControl::Zoom);
            ASSERT_NE(view->viewScale(), scale) << name;
        }
    }
}

// A unit's picture, sent in parts as a unit sends it, reaches the screen of the shown window
// as the picture through the palette at full scale and as its halftone at reduced scale, pixel
// for pixel, marking colours included; read back from the window system.
TEST_F(ScreenWindowTest, AUnitsPictureReachesTheScreenExactlyAtBothScales)
{
    writeJob({ 1, 2 });
    start(true);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    LoopbackUnit& unit = connectUnit(2); // tile 1
    LiveView* view = dlg->liveView();
    ASSERT_NE(view, nullptr);
    const std::array<uint32_t, 256>& palette = GrayPalette::units().opaque();
    for (int round = 0; round < 2; ++round) {
        const bool full = view->viewScale() == kFullScale;
        SCOPED_TRACE(full ? "full" : "reduced");
        std::vector<uint8_t> px(wire::kPicturePixels);
        for (int i = 0; i < wire::kPicturePixels; ++i) {
            const int x = i % 320, y = i / 320;
            px[size_t(i)] = (x + 2 * y + round) % 47 == 0
                ? uint8_t(251 + (x + y) % 5)
                : uint8_t((x * 29 + y * 17 + round * 7) % 251);
        }
        const int parts = 4;
        for (int k = 1; k <= parts; ++k) {
            wire::ImageHeader h;
            h.pictureId = uint16_t(round + 1);
            h.parts = parts;
            h.part = uint16_t(k);
            h.sheetSerial = uint32_t(round + 1);
            h.dataLength = wire::kPicturePixels / parts;
            unit.send(buildImageFrame(h, px.data() + (k - 1) * h.dataLength, 2));
        }
        const QRect tile = view->tileRect(1);
        ASSERT_TRUE(QRect(QPoint(0, 0), view->drawingSize()).contains(tile));
        // The inside of the tile, clear of its frame and number, in the window's coordinates.
        const int top = full ? 18 + 3 * 23 + 4 : 9 + 2 * 23 + 4;
        const QRect inside(
            tile.x() + 6, tile.y() + top, tile.width() - 12, tile.height() - top - 6);
        const QPoint at = view->mapTo(dlg.get(), QPoint(0, 0));
        const auto expected = [&](int x, int y) {
            if (full)
                return palette[px[size_t(y * 320 + x)]];
            int sum[3] = {};
            for (int q = 0; q < 4; ++q) {
                const QRgb v = palette[px[size_t((2 * y + q / 2) * 320 + 2 * x + q % 2)]];
                sum[0] += qRed(v);
                sum[1] += qGreen(v);
                sum[2] += qBlue(v);
            }
            return qRgb((sum[0] + 2) / 4, (sum[1] + 2) / 4, (sum[2] + 2) / 4);
        };
        QImage shown;
        const auto grabbed = [&] {
            shown = dlg->screen()
                        ->grabWindow(dlg->winId(), 0, 0, dlg->width(), dlg->height())
                        .toImage()
                        .convertToFormat(QImage::Format_RGB32);
            const QPoint p = at + inside.bottomRight();
            return shown.valid(p)
                && shown.pixel(p)
                == expected(inside.right() - tile.x(), inside.bottom() - tile.y());
        };
        ASSERT_TRUE(pollUntil(grabbed)) << "the picture did not reach the screen";
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            for (int x = inside.left(); x <= inside.right(); ++x) {
                ASSERT_EQ(shown.pixel(at + QPoint(x, y)), expected(x - tile.x(), y - tile.y()))
                    << "at " << x - tile.x() << "," << y - tile.y();
            }
        }
        click(MainControl::Zoom);
    }
}

} // namespace

namespace {

TEST_F(ScreenWindowTest, ThePrintButtonKeepsApartFromTheCloseButton)
{
    for (const ScreenMetrics& metrics :
        { ScreenMetrics { 1061, 1920, 19 }, ScreenMetrics { 768, 1366, 19 } }) {
        dlg.reset();
        start(true, metrics);
        click(MainControl::History);
        ASSERT_EQ(dlg->table().screenMode, Page::History);
        QWidget* print = dlg->controls().widget(MainControl::Print);
        QWidget* close = dlg->controls().widget(MainControl::CloseButton);
        ASSERT_TRUE(print->isVisible());
        ASSERT_TRUE(close->isVisible());
        EXPECT_GE(close->geometry().top() - (print->geometry().bottom() + 1), 6)
            << "client height " << metrics.H << ": 印刷 " << print->geometry().bottom()
            << ", 閉じる " << close->geometry().top();
    }
}

} // namespace

namespace {

// At the first start no station is chosen for the job, so every unit is refused: the
// operation page says why instead of only "接続中 0 駒"; once the job has its stations the
// line counts the connected units again.
TEST_F(ScreenWindowTest, TheOperationPageSaysWhenTheJobHasNoStation)
{
    for (const ScreenMetrics& metrics :
        { ScreenMetrics { 1061, 1920, 19 }, ScreenMetrics { 768, 1366, 19 } }) {
        units.clear();
        dlg.reset();
        QFile::remove(setting(QStringLiteral("koma_wari_setting.txt")));
        start(true, metrics);
        QTcpSocket refused;
        refused.bind(QHostAddress(QStringLiteral("127.0.0.5")), 0);
        refused.connectToHost(QHostAddress::LocalHost, dlg->link().listeningPort());
        ASSERT_TRUE(
            pollUntil([&] { return refused.state() == QAbstractSocket::UnconnectedState; }));
        EXPECT_FALSE(dlg->link().isConnected(5));
        dlg->redraw();
        QLabel* info = dlg->controls().label(MainControl::InfoLine);
        ASSERT_TRUE(info->isVisible());
        EXPECT_EQ(info->text(), QStringLiteral("駒が未選択です。作業登録で選んで下さい。"));
        // The whole hint is readable in its place.
        EXPECT_LE(info->fontMetrics().horizontalAdvance(info->text()), info->width())
            << "client height " << metrics.H;
    }

    units.clear();
    dlg.reset();
    writeJob({ 5 });
    start(true);
    connectUnit(5);
    dlg->redraw();
    EXPECT_EQ(dlg->controls().label(MainControl::InfoLine)->text(), QStringLiteral("接続中 1 駒"));
}

} // namespace
