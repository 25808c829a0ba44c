// Layout arithmetic and the visibility of every control per page.
#include "common/controls/ccolor_button.h"
#include "server/link/command_sink.h"
#include "server/screen/header_bar.h"
#include "server/screen/layout_metrics.h"
#include "server/screen/main_controls.h"
#include "server/screen/page_layout.h"
#include "server/screen/page_switcher.h"
#include "server/shell/control_ids.h"
#include "server/shell/station_table.h"
#include "server/work/station_selection.h"
#include "support/fake_clock.h"
#include "support/fake_message_host.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <gtest/gtest.h>

using namespace k6;

namespace {

// The metrics are height, width and a third value that is added to the height when the unit is
// worked out: 24 * 1920 * 9 / (16 * 1073) gives c = 24. The view starts at x 322 and is 1920 - 322
// - 48 = 1550 wide. The canvas behind it is 1968 x 992, the size a large screen shows whole.
TEST(LayoutMetrics, FullHdScreenWithTaskbar)
{
    const LayoutMetrics L = layoutMetrics({ 1050, 1920, 23 });
    EXPECT_EQ(L.c, 24);
    EXPECT_EQ(L.x0, 322);
    EXPECT_EQ(L.y0, 58);
    EXPECT_EQ(L.vw, 1550);
    // H - 4c - 20 = 934, less the 17-pixel strip of the horizontal bar.
    EXPECT_EQ(L.vh, 917);
    EXPECT_TRUE(L.hOverflow);
    // 1968 - 1550 = 418 pixels lie outside the view, and the step is a tenth of that, rounded
    // down. The height works the same way: 992 - 917 = 75, step 7.
    EXPECT_EQ(L.hRange, 418);
    EXPECT_EQ(L.hStep, 41);
    EXPECT_TRUE(L.vOverflow);
    EXPECT_EQ(L.vRange, 75);
    EXPECT_EQ(L.vStep, 7);
    EXPECT_TRUE(L.zoomAvailable);
    // 2 is the reduced view and 1 the full scale, so a screen that needs zoom starts reduced.
    EXPECT_EQ(L.initialViewScale, 2);
    // Both axes overflow: a strip for each bar.
    EXPECT_EQ(L.liveViewRect(), QRect(322, 58, 1550 + 17, 917 + 17));
    EXPECT_EQ(L.logoRect(), QRect(48, 4, 48 * 208 / 50, 48));
    // The row under the view ends 5 pixels above the client area's bottom.
    EXPECT_EQ(geometry::zoomButton(L), QRect(322, 58 + 934 + 5, 144, 48));
    // QRect::bottom() is the last row inside, one less than y plus height: 997 + 48 = 1045.
    EXPECT_EQ(geometry::zoomButton(L).bottom() + 1, 1050 - 5);
}

// The row under the live view (縮小/拡大, ヘルプ, 削除, the disk line and the information line)
// and the close button lie inside the client area on every screen, the clock too.
TEST(LayoutMetrics, RowUnderTheViewAndClockStayInsideTheClientArea)
{
    const ScreenMetrics screens[] = {
        { 1050, 1920, 23 }, // 1920 x 1080 with a taskbar
        { 1056, 1918, 22 }, // 1920 x 1080 under a window manager (title bar, borders)
        { 1080, 1920, 23 }, // 1920 x 1080 without a window manager
        { 997, 1278, 22 }, // 1280 x 1024 under a window manager
        { 743, 1366, 23 }, // 1366 x 768 under a window manager: c = 18
        { 1400, 2560, 30 }, // wide enough for the whole canvas
        { 2100, 3840, 30 },
    };
    for (const ScreenMetrics& m : screens) {
        const LayoutMetrics L = layoutMetrics(m);
        const QRect client(0, 0, m.W, m.H);
        // contains() wants the whole rectangle inside and is false for a null one, so a control
        // without any size fails as well.
        for (const QRect& r : { geometry::zoomButton(L), geometry::helpButton(L),
                 geometry::deleteButton(L), geometry::diskLine(L), geometry::infoLine(L),
                 geometry::closeButton(L), geometry::clock(L), L.liveViewRect() })
            EXPECT_TRUE(client.contains(r)) << m.H << "x" << m.W << " " << r.x() << "," << r.y()
                                            << " " << r.width() << "x" << r.height();
    }
}

// The base unit grows with the height, here 18 at 779, 22 at 909 and 24 at 1400, and is then
// scaled by the ratio of width to height plus the third metric, relative to 16:9. Integer division
// rounds down, so 779 gives 221292 / 12832 = 17. At 778 and 700 the fallback 18 is used unscaled;
// scaling it for 778 x 1920 would give 24.
TEST(LayoutMetrics, UnitByHeight)
{
    const struct {
        ScreenMetrics m;
        int c;
    } cases[] = {
        { { 778, 1920, 23 }, 18 }, // no base size: the fallback
        { { 700, 1366, 23 }, 18 },
        { { 779, 1366, 23 }, 18 * 1366 * 9 / (16 * 802) },
        { { 909, 1600, 23 }, 22 * 1600 * 9 / (16 * 932) },
        { { 1400, 2560, 30 }, 24 * 2560 * 9 / (16 * 1430) },
    };
    for (const auto& c : cases)
        EXPECT_EQ(layoutUnit(c.m), c.c) << c.m.H << "x" << c.m.W;
}

TEST(LayoutMetrics, LargeScreenNeedsNoZoomAndNoBars)
{
    const LayoutMetrics L = layoutMetrics({ 2100, 3840, 30 });
    EXPECT_FALSE(L.hOverflow);
    EXPECT_FALSE(L.vOverflow);
    // The full canvas fits, so the view takes the canvas size instead of all the room the screen
    // offers, and no strip for a bar is added to the control.
    EXPECT_EQ(L.vw, 1968);
    EXPECT_EQ(L.vh, 992);
    EXPECT_FALSE(L.zoomAvailable);
    EXPECT_EQ(L.initialViewScale, 1);
    EXPECT_EQ(L.viewControlSize(), QSize(1968, 992));
}

// With c = 24 the row unit d is 26: page buttons are 2d = 52 high and stack without a gap, tall
// buttons are 3d = 78 high and repeat every 84 pixels, 6 of them a gap.
TEST(PageGeometry, PageButtonsAndOperationColumnForUnit24)
{
    const LayoutMetrics L = layoutMetrics({ 1050, 1920, 23 });
    for (int page = 1; page <= 4; ++page) {
        const auto r = pageGeometry(L, Page(page));
        EXPECT_EQ(r.at(id(MainControl::OperationPage)), QRect(10, 65, 260, 52));
        EXPECT_EQ(r.at(id(MainControl::WorkPage)), QRect(10, 117, 260, 52));
        EXPECT_EQ(r.at(id(MainControl::SettingsPage)), QRect(10, 169, 260, 52));
        EXPECT_EQ(r.at(id(MainControl::History)), QRect(10, 221, 260, 52));
        EXPECT_EQ(r.at(id(MainControl::CloseButton)), QRect(10, 972, 260, 78));
        // A control that a page does not place has no entry at all, so at() on it would throw.
        EXPECT_EQ(r.count(id(MainControl::OrderDisplay)), page == 4 ? 0u : 1u);
    }
    const auto p1 = pageGeometry(L, Page::Operation);
    EXPECT_EQ(p1.at(id(MainControl::StartInspection)), QRect(10, 312, 260, 78));
    EXPECT_EQ(p1.at(id(MainControl::StationLabel)), QRect(10, 396, 260, 52));
    EXPECT_EQ(p1.at(id(MainControl::InspectOn)), QRect(10, 454, 130, 78));
    // 24 + 104 + 12 = 140 is also 10 + 130, so ON and OFF share one row edge to edge.
    EXPECT_EQ(p1.at(id(MainControl::InspectOff)), QRect(24 + 104 + 12, 454, 130, 78));
    EXPECT_EQ(p1.at(id(MainControl::Remote)).top(), 454 + 4 * 84);
    const auto p2 = pageGeometry(L, Page::Settings);
    // 1217 at y1 + 3d + 3d/2 + 6 = 221 + 78 + 39 + 6.
    EXPECT_EQ(p2.at(id(MainControl::StationLabel)), QRect(10, 344, 260, 52));
    EXPECT_EQ(p2.at(id(MainControl::SettingsGroup)), QRect(10, 415, 296, 363));
    EXPECT_EQ(p2.at(id(MainControl::JudgeLevelEdit)), QRect(156, 415 + 45 - 2, 110, 33));
    EXPECT_EQ(p2.at(id(MainControl::JudgeLevelSpin)), QRect(266, 415 + 45 - 2, 20, 33));
    const auto p4 = pageGeometry(L, Page::WorkRegistration);
    EXPECT_EQ(p4.at(id(MainControl::WorkDateLabel)), QRect(322, 108, 160, 50));
    EXPECT_EQ(p4.at(id(MainControl::CustomerEdit)), QRect(322 + 210, 108 + 110, 550, 60));
    // rx is 1172, which leaves 698 for the grid's width; its height is four sixths of that, 465.
    const int rx = 322 + 17 * 50;
    EXPECT_EQ(p4.at(id(MainControl::SelectionGrid)),
        QRect(rx, 108 + 75, 1920 - rx - 50, 4 * (1920 - rx - 50) / 6));
}

TEST(PageGeometry, NgStripStandsInThePlaceOfTheHistoryPictureAndOverflowsIntoItsBar)
{
    const LayoutMetrics L = layoutMetrics({ 1050, 1920, 23 });
    const auto place = historyPeriodGeometry(L);
    const QRect picture = place.at(id(MainControl::HistoryPicture));
    const QRect bar = place.at(kHistoryPictureBar);
    const int free = picture.height();
    // free / 240 is the number of pictures that fit completely. Up to that number the strip is
    // exactly as high as its pictures; with one more it takes the full height, even if that shows
    // only part of a picture, and overflow is set. The bar has the strip's height in each case.
    const struct {
        qint64 pictures;
        int height;
        bool overflow;
    } cases[] = {
        { 0, 240, false }, // a run without NG pictures keeps one picture's place
        { 1, 240, false },
        { 3, 720, false },
        { free / 240, free / 240 * 240, false },
        { free / 240 + 1, free, true },
        { 100000, free, true },
    };
    for (const auto& c : cases) {
        const NgStripGeometry g = ngStripGeometry(L, QSize(320, 240), c.pictures, free);
        EXPECT_EQ(g.strip, QRect(picture.topLeft(), QSize(320, c.height))) << c.pictures;
        EXPECT_EQ(g.bar, QRect(bar.topLeft(), QSize(16, c.height))) << c.pictures;
        EXPECT_EQ(g.overflow, c.overflow) << c.pictures;
    }
}

// 印刷 stands above 閉じる with room between them at every window height; the list keeps the
// formula's rows wherever they leave that room (1050), and gives up one where they do not.
TEST(PageGeometry, PrintStandsApartFromTheCloseButtonAtEveryHeight)
{
    // Every single height is tried, since integer division can make positions jump from one height
    // to the next.
    for (int H = 620; H <= 1600; ++H) {
        const LayoutMetrics L = layoutMetrics({ H, 1920, 19 });
        const auto r = pageGeometry(L, Page::History);
        const QRect print = r.at(id(MainControl::Print));
        const QRect close = r.at(id(MainControl::CloseButton));
        EXPECT_GE(close.top() - (print.bottom() + 1), 6) << "client height " << H;
        const QRect list = r.at(id(MainControl::HistoryListPicture));
        // The list may shrink to make room but must stay higher than one unit c, so it cannot
        // vanish or turn negative.
        EXPECT_GT(list.height(), L.c) << "client height " << H;
    }
    const LayoutMetrics tall = layoutMetrics({ 1050, 1920, 23 });
    // Seventeen rows of d = 26 and 7 pixels more, 449 in all.
    EXPECT_EQ(pageGeometry(tall, Page::History).at(id(MainControl::HistoryListPicture)).height(),
        17 * 26 + 7);
}

// One window with every control, laid out by the real page layout.
class PageFixture : public ::testing::Test {
protected:
    // Members are built in declaration order, so window and L must stay declared above controls,
    // whose constructor takes both.
    explicit PageFixture(const ScreenMetrics& screen = { 1050, 1920, 23 })
        : L(layoutMetrics(screen))
        , controls(&window, L)
    {
        window.resize(1920, 1080);
        // create() makes the labels that the header is given, and the layout needs the header, so
        // this order is fixed.
        controls.create(QDate(2016, 7, 25));
        header = std::make_unique<HeaderBar>(controls.label(MainControl::Title),
            controls.label(MainControl::OrderDisplay), controls.label(MainControl::Clock));
        layout = std::make_unique<PageLayout>(controls, L, table, selection, tile, *header);
        layout->now = [] { return QDateTime(QDate(2016, 7, 25), QTime(10, 0)); };
        window.show();
    }

    // isVisibleTo() asks whether the control would show if the window did, so the answer does not
    // depend on the window itself being on screen.
    bool shown(int cid) const { return controls.widget(cid)->isVisibleTo(&window); }
    bool enabled(int cid) const { return controls.widget(cid)->isEnabled(); }

    // First member and so destroyed last: the controls are its children and outlive the header and
    // the layout that work on them.
    QWidget window;
    LayoutMetrics L;
    MainControls controls;
    // Tests write to these three objects directly and then call LayoutPage(), which works from
    // their current values.
    StationTable table;
    StationSelection selection;
    TileSelection tile;
    std::unique_ptr<HeaderBar> header;
    std::unique_ptr<PageLayout> layout;
};

TEST_F(PageFixture, VisibilityGridMatchesTheWidgetsOfEachPage)
{
    // Per page 1..4: S shown and enabled, s shown but disabled, - hidden. No run, no station
    // picked, first history kind, zoom available (1920 x 1080).
    const struct {
        std::vector<int> ids;
        const char* pages;
    } grid[] = {
        { { 1187, 1188, 1189, 1131, 1132, 1183, 1186, 1233 }, "SSSS" },
        { { 1207, 1235, 1236 }, "SSS-" },
        { { 1133 }, "SS--" },
        { { 1217 }, "SS--" },
        { { 1210, 1136, 1135, 1137, 1134, 1225 }, "S---" },
        { { 1000, 1209 }, "s---" },
        { { 1138, 1140, 1141, 1142, 1143, 1144, 1145, 1148, 1149, 1150, 1152, 1153, 1155, 1156,
              1157, 1158, 1001 },
            "-S--" },
        { { 1146, 1151, 1139, 1147 }, "----" },
        { { 1211, 1231, 1214, 1237, 1213, 1215 }, "--S-" },
        { { 1190, 1191, 1192, 1193, 1194, 1195, 1196, 1197, 1198, 1199, 1200, 1201, 1202, 1203,
              1204, 1205, 1206, 1208, 1219, 1220, 1221, 1222, 1223, 1224 },
            "---S" },
    };
    // Page 1 comes again at the end, to catch controls of page 4 that stay visible after leaving
    // it.
    for (int page : { 1, 2, 3, 4, 1 }) {
        table.screenMode = Page(page);
        layout->LayoutPage();
        for (const auto& row : grid) {
            const char want = row.pages[page - 1];
            for (int cid : row.ids) {
                EXPECT_EQ(shown(cid), want != '-') << "page " << page << " control " << cid;
                if (want != '-')
                    EXPECT_EQ(enabled(cid), want == 'S') << "page " << page << " control " << cid;
            }
        }
    }
}

// A screen on which every picture fits at full scale.
class LargeScreenPageFixture : public PageFixture {
protected:
    LargeScreenPageFixture()
        : PageFixture({ 2100, 3840, 30 })
    {
    }
};

TEST_F(LargeScreenPageFixture, ZoomButtonIsOnTheViewPagesAlsoWhenTheViewNeedsNoZoom)
{
    ASSERT_FALSE(L.zoomAvailable);
    for (int page : { 1, 2, 3, 4, 2 }) {
        table.screenMode = Page(page);
        layout->LayoutPage();
        // This depends on the page alone: zoomAvailable is false here, yet pages 1 and 2 show the
        // button and leave it enabled.
        EXPECT_EQ(shown(id(MainControl::Zoom)), page <= 2) << "page " << page;
        EXPECT_EQ(enabled(id(MainControl::Zoom)), page <= 2) << "page " << page;
    }
}

TEST_F(PageFixture, RunStateAndHistoryKindChangeWhatIsEnabledAndShown)
{
    // Controls 1000 and 1209 are disabled in the grid above, which has no run; an active run
    // enables them.
    table.runActive = 1;
    table.screenMode = Page::Operation;
    layout->LayoutPage();
    EXPECT_TRUE(enabled(1000));
    EXPECT_TRUE(enabled(1209));
    table.screenMode = Page::History;
    // The second history kind hides 1213 and 1215 and disables 1237 but leaves it shown; with the
    // first kind all three are shown and enabled.
    controls.combo(MainControl::HistoryKind)->setCurrentIndex(1);
    layout->LayoutPage();
    EXPECT_FALSE(shown(1213));
    EXPECT_FALSE(shown(1215));
    EXPECT_TRUE(shown(1214));
    EXPECT_TRUE(shown(1237));
    EXPECT_FALSE(enabled(1237));
    table.screenMode = Page::WorkRegistration;
    layout->LayoutPage();
    // The run is still active. These eight are enabled in the grid above, without a run, while the
    // four below are enabled in both cases.
    for (int cid : { 1196, 1197, 1203, 1206, 1208, 1222, 1223, 1224 })
        EXPECT_FALSE(enabled(cid)) << cid;
    for (int cid : { 1190, 1195, 1200, 1221 })
        EXPECT_TRUE(enabled(cid)) << cid;
}

TEST_F(PageFixture, SettingsPanelShowsTheTriggerRowOnlyForAPickedStation)
{
    // A station counts as picked only if the job uses it and the tile selection names it, so both
    // are set before the layout runs.
    selection.used[7] = 1;
    table.params(7).triggerPosition = 42;
    table.params(7).judgeLevel = 91;
    tile.slot = 0;
    tile.station = 7;
    table.screenMode = Page::Settings;
    layout->LayoutPage();
    EXPECT_TRUE(shown(1146));
    EXPECT_TRUE(shown(1151));
    EXPECT_FALSE(enabled(1151));
    EXPECT_EQ(controls.edit(MainControl::TriggerEdit)->text(), QStringLiteral("42"));
    EXPECT_EQ(controls.edit(MainControl::JudgeLevelEdit)->text(), QStringLiteral("91"));
    // The station leaves the job: the selection goes, and with it the row.
    selection.used[7] = 0;
    // LayoutPage() does more than place widgets: it clears a tile selection whose station is no
    // longer used, and the label falls back to the text for all stations together.
    layout->LayoutPage();
    EXPECT_FALSE(tile.any());
    EXPECT_FALSE(shown(1146));
    EXPECT_EQ(controls.label(MainControl::StationLabel)->text(), QStringLiteral("　一括操作"));
}

TEST_F(PageFixture, OperationPageNamesThePickedStation)
{
    selection.used[5] = 1;
    tile.slot = 2;
    tile.station = 5;
    table.screenMode = Page::Operation;
    layout->LayoutPage();
    // The number is the station, padded to two digits, and not the slot, which is 2.
    EXPECT_EQ(controls.label(MainControl::StationLabel)->text(), QStringLiteral("     駒05"));
}

TEST_F(PageFixture, WorkPageIsPlacedOnlyOnItsFirstVisit)
{
    selection.used[30] = 1;
    table.screenMode = Page::WorkRegistration;
    layout->LayoutPage();
    QWidget* customer = controls.widget(MainControl::CustomerEdit);
    EXPECT_EQ(customer->geometry(), QRect(532, 218, 550, 60));
    EXPECT_EQ(controls.combo(MainControl::BankList)->currentIndex(), 1);
    // The lists count from index 0, so July is index 6 and the 25th is index 24.
    EXPECT_EQ(controls.combo(MainControl::MonthList)->currentIndex(), 6);
    EXPECT_EQ(controls.combo(MainControl::DayList)->currentIndex(), 24);
    // Moved by hand as a marker: if the second visit placed the page again, the edit would jump
    // back to 532, 218. The day list is treated differently and returns to today.
    customer->move(600, 300);
    controls.combo(MainControl::DayList)->setCurrentIndex(3);
    table.screenMode = Page::Operation;
    layout->LayoutPage();
    EXPECT_FALSE(customer->isVisibleTo(&window));
    table.screenMode = Page::WorkRegistration;
    layout->LayoutPage();
    EXPECT_EQ(customer->pos(), QPoint(600, 300));
    EXPECT_EQ(controls.combo(MainControl::DayList)->currentIndex(), 24); // today again
}

TEST_F(PageFixture, ButtonsCarryTheirCaptionsAndInitialFaces)
{
    EXPECT_EQ(buttonTable().size(), 24u);
    const struct {
        MainControl id;
        const char* caption;
        QColor face;
    } cases[] = {
        { MainControl::InspectOn, "検査ON", dimFaceColor() },
        { MainControl::InspectOff, "検査OFF", dimFaceColor() },
        { MainControl::OperationPage, "操作画面", cyanColor() },
        { MainControl::Local, "ローカル", yellowColor() },
        { MainControl::Zoom, "縮小", buttonFaceColor() },
        { MainControl::CopyRecords, "作業記録をコピー", buttonFaceColor() },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(controls.button(c.id)->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(controls.face(c.id), c.face) << c.caption;
        EXPECT_TRUE(controls.button(c.id)->font().bold());
    }
    EXPECT_EQ(controls.combos().size(), 17);
    EXPECT_EQ(controls.combo(MainControl::AuxFrameList)->count(), 10);
    EXPECT_EQ(controls.combo(MainControl::AuxFrameList)->itemText(9), QStringLiteral("右上"));
    EXPECT_EQ(controls.combo(MainControl::YearList)->itemText(9), QStringLiteral("2025"));
    EXPECT_EQ(controls.combo(MainControl::PeriodFrom2)->itemText(0), QStringLiteral("2014"));
    EXPECT_EQ(controls.combo(MainControl::PeriodFrom2)->count(), 3);
    EXPECT_EQ(controls.spin(MainControl::RotationSpin)->maximum(), 99);
    EXPECT_EQ(controls.spin(MainControl::StopCountSpin)->maximum(), 9);
    // Every control answers to its number.
    for (int cid : controls.ids())
        EXPECT_EQ(window.findChild<QWidget*>(QString::number(cid)), controls.widget(cid)) << cid;
}

TEST(MainControlsAttach, AButtonThatCannotBeAttachedIsNamedAndKeepsTheDefaultLook)
{
    QWidget window;
    MainControls controls(&window, layoutMetrics({ 1050, 1920, 23 }));
    QStringList messages;
    // The message callback and the factory must be set before create(), which calls both.
    controls.setSystemMessage([&](const QString& t) { messages << t; });
    // Index 3 belongs to the history button. A null result is reported with that index and a
    // default button takes its place, so callers of button() still get a widget with the right
    // caption, and only attached() tells the difference.
    controls.setButtonFactory([](int index, QWidget* parent) -> QPushButton* {
        return index == 3 ? nullptr : new CColorButton(parent);
    });
    controls.create(QDate(2016, 7, 25));
    EXPECT_EQ(messages, QStringList { QStringLiteral("AutoLoad false button3") });
    QPushButton* history = controls.button(MainControl::History);
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(history->text(), QStringLiteral("履歴"));
    EXPECT_FALSE(controls.attached(MainControl::History));
    EXPECT_TRUE(controls.attached(MainControl::CloseButton));
}

// The caption names what the next press does, not the present state: the reduced view at scale 2
// offers to enlarge, the full view at scale 1 to shrink.
TEST_F(PageFixture, ZoomButtonNamesTheNextAction)
{
    test::FakeMessageHost host;
    test::FakeClock clock;
    struct NullSink : CommandSink {
        void sendCommand(int, wire::Command, const CommandValues&) override { }
    } sink;
    // Building the switcher already changes the caption: create() leaves 縮小 on the button, and the
    // starting scale of 2 needs 拡大.
    PageSwitcher pages(table, controls, L, host, sink, clock);
    QPushButton* zoom = controls.button(MainControl::Zoom);
    EXPECT_EQ(pages.viewScale(), 2);
    EXPECT_EQ(zoom->text(), QStringLiteral("拡大"));
    pages.toggleZoom();
    EXPECT_EQ(pages.viewScale(), 1);
    EXPECT_EQ(zoom->text(), QStringLiteral("縮小"));
    pages.toggleZoom();
    EXPECT_EQ(pages.viewScale(), 2);
    EXPECT_EQ(zoom->text(), QStringLiteral("拡大"));
}

} // namespace
