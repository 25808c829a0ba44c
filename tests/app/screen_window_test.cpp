// The main window at the sizes a window manager leaves it (a windowed 1920 × 1080 desktop and
// a 1366 × 768 one): every tile of the live view can be scrolled into view, the history
// page's buttons keep apart from 閉じる, and the information line says when the job has no
// station.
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
