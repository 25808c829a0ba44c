// The four page buttons: when they switch, what they refuse, and what they do on the way.
#include "server/link/command_sink.h"
#include "server/screen/header_bar.h"
#include "server/screen/main_controls.h"
#include "server/screen/page_layout.h"
#include "server/screen/page_switcher.h"
#include "server/shell/control_ids.h"
#include "server/shell/station_table.h"
#include "server/work/station_selection.h"
#include "support/fake_clock.h"
#include "support/fake_message_host.h"

#include "support/md_event_sink.h"
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <set>

using namespace k6;

namespace {

using RecordingSink = k6::test::MdEventSink;

// Wires a real switcher, layout and header to fakes for the clock, the message host and the
// command link. The callbacks record what the switcher does: events keeps pump steps and MD
// commands in one common order, and layouts and repaints are plain counters. No station is
// connected until a test fills the set.
class PagesTest : public ::testing::Test {
protected:
    PagesTest()
        : L(layoutMetrics({ 1050, 1920, 23 }))
        , controls(&window, L)
    {
        // The controls must exist before the header bar and the page layout are built, because
        // both are given labels or widgets out of them.
        controls.create(QDate(2016, 7, 25));
        header = std::make_unique<HeaderBar>(controls.label(MainControl::Title),
            controls.label(MainControl::OrderDisplay), controls.label(MainControl::Clock));
        layout = std::make_unique<PageLayout>(controls, L, table, selection, tile, *header);
        // The sink writes into the same list as the pump callback, so a test can compare the order
        // of steps and commands and not just their number.
        sink.events = &events;
        pages = std::make_unique<PageSwitcher>(table, controls, L, host, sink, clock);
        pages->isConnected = [this](int s) { return connected.count(s) > 0; };
        // Each step moves the clock by 1 ms, so the number of steps taken can be read back from
        // any time stamp.
        pages->pump = [this] {
            events << QStringLiteral("pump");
            clock.advance(1);
        };
        // Counts just the layouts the switcher asks for. The constructor's own call further down
        // goes straight to the layout object, so a test starts with layouts at 0.
        pages->layoutPage = [this] {
            ++layouts;
            layout->LayoutPage();
        };
        pages->repaint = [this] { ++repaints; };
        window.resize(1920, 1080);
        window.show();
        pages->ShowLiveView(0);
        layout->LayoutPage();
    }

    // Visibility is taken relative to the window, so a control counts as shown when it would
    // appear together with the window.
    bool shown(MainControl m) const { return controls.widget(m)->isVisibleTo(&window); }
    QColor face(MainControl m) const { return controls.face(m); }

    // The window and the metrics stand before the controls because members are built in
    // declaration order and the controls take both. The three pointers come last, so they are
    // destroyed before the objects they were built from.
    QWidget window;
    LayoutMetrics L;
    MainControls controls;
    StationTable table;
    StationSelection selection;
    TileSelection tile;
    test::FakeMessageHost host;
    test::FakeClock clock;
    RecordingSink sink;
    QStringList events;
    std::set<int> connected;
    int layouts = 0;
    int repaints = 0;
    std::unique_ptr<HeaderBar> header;
    std::unique_ptr<PageLayout> layout;
    std::unique_ptr<PageSwitcher> pages;
};

TEST_F(PagesTest, SettingsTwiceDoesNothingTheSecondTime)
{
    connected = { 4 };
    pages->pressSettings();
    EXPECT_EQ(table.screenMode, Page::Settings);
    EXPECT_EQ(face(MainControl::SettingsPage), cyanColor());
    EXPECT_EQ(face(MainControl::OperationPage), buttonFaceColor());
    // The count is taken after the first switch, so the presses that follow must add nothing to
    // it.
    const int before = layouts;
    pages->pressSettings();
    EXPECT_EQ(layouts, before);
    // Already on the page: no notice even when every unit has gone.
    connected.clear();
    pages->pressSettings();
    EXPECT_TRUE(host.shown.isEmpty());
    EXPECT_EQ(table.screenMode, Page::Settings);
    EXPECT_EQ(layouts, before);
}

TEST_F(PagesTest, SettingsWithoutAConnectedStationTellsAndStays)
{
    // The connected set is still empty here, which is the condition for the refusal. The page, the
    // lit button and the layout count must all stay as the fixture left them.
    pages->pressSettings();
    EXPECT_EQ(host.shown, QStringList { QStringLiteral("接続中の駒番号はありません。") });
    EXPECT_EQ(host.lastButtons, kNotice);
    EXPECT_EQ(table.screenMode, Page::Operation);
    EXPECT_EQ(face(MainControl::OperationPage), cyanColor());
    EXPECT_EQ(layouts, 0);
}

TEST_F(PagesTest, WorkPageFromHistoryHidesTheHistoryControlsAndKeepsTheViewHidden)
{
    // Works with no connected station, unlike the settings button.
    pages->pressHistory();
    ASSERT_EQ(table.screenMode, Page::History);
    EXPECT_FALSE(shown(MainControl::LiveView));
    EXPECT_FALSE(shown(MainControl::Zoom));
    // What the history list shows on its page.
    for (MainControl m : { MainControl::PeriodFrom2, MainControl::PeriodLabel1,
             MainControl::HistoryTable, MainControl::HistoryPicture })
        controls.widget(m)->show();
    // Details is not in the loop above, so the switch to the history page itself must have shown
    // it.
    EXPECT_TRUE(shown(MainControl::Details));

    pages->pressWorkRegistration();
    EXPECT_EQ(table.screenMode, Page::WorkRegistration);
    for (MainControl m :
        { MainControl::PeriodFrom2, MainControl::PeriodLabel1, MainControl::HistoryTable,
            MainControl::HistoryPicture, MainControl::HistoryKind, MainControl::Details,
            MainControl::LiveView, MainControl::Zoom, MainControl::OrderDisplay })
        EXPECT_FALSE(shown(m)) << id(m);
    EXPECT_TRUE(shown(MainControl::CustomerEdit));
    EXPECT_EQ(face(MainControl::WorkPage), cyanColor());
    EXPECT_EQ(face(MainControl::History), buttonFaceColor());
}

TEST_F(PagesTest, OperationPageResendsModesWithAStepBeforeEachAndRaisesPastDeadlines)
{
    // The three stations differ on purpose. Station 2 sends 1, station 9 sends 2 + 4 = 6, and
    // station 40 does not respond and is sent no mode.
    connected = { 2, 9, 40 };
    table[2].modeBit0 = 1;
    table[9].modeBit1 = 2;
    table[9].modeBit2 = 4;
    table[40].noResponse = 1;
    table[2].responseDeadline = clock.now - 500; // in the past
    table[9].responseDeadline = clock.now + 5000; // ahead: kept
    pages->pressWorkRegistration();
    events.clear();
    pages->pressOperation();
    // Three steps but two commands: station 40 still gets its step although nothing is sent to it.
    EXPECT_EQ(events, (QStringList { "pump", "MD 2=1", "pump", "MD 9=6", "pump" }));
    // With T as the time before the press, station 2 is handled after the first step, at T + 1.
    // The clock ends at T + 3, hence now - 2.
    EXPECT_EQ(table[2].responseDeadline, clock.now - 2); // raised to the time of its step
    EXPECT_EQ(table[9].responseDeadline, clock.now - 3 + 5000); // set before the three steps
    EXPECT_EQ(table.screenMode, Page::Operation);
    EXPECT_TRUE(shown(MainControl::LiveView));
    // The line sits 5 pixels under the view: 58 + 917 + 17 + 5 = 997 from the top, and 322 + 480 =
    // 802 from the left.
    EXPECT_EQ(controls.widget(MainControl::DiskLine)->geometry(),
        QRect(322 + 480, 58 + 934 + 5, 600, 48)); // view 917 + its 17-pixel bar strip
}

// The resend belongs to leaving the work page. Coming from the settings page there must be neither
// a pump step nor an MD command.
TEST_F(PagesTest, OperationPageFromSettingsSendsNothing)
{
    connected = { 2 };
    pages->pressSettings();
    events.clear();
    pages->pressOperation();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(table.screenMode, Page::Operation);
}

TEST_F(PagesTest, LeavingTheWorkPageAsksTheCommitAndStaysOnSix)
{
    connected = { 2 };
    std::vector<int> asked;
    int answer = kAnswerYes;
    // The callback decides whether the page may be left: a yes keeps the work page, a no lets the
    // switch go on.
    pages->CommitWorkRegistration = [&](int leaving) {
        asked.push_back(leaving);
        return answer;
    };
    pages->pressWorkRegistration();
    // The same rule is checked for each way out of the work page, through pointers to the press
    // methods.
    for (auto press : { &PageSwitcher::pressOperation, &PageSwitcher::pressSettings,
             &PageSwitcher::pressHistory }) {
        ((*pages).*press)();
        EXPECT_EQ(table.screenMode, Page::WorkRegistration);
    }
    EXPECT_EQ(asked, (std::vector<int> { 1, 1, 1 }));
    answer = kAnswerNo;
    // This button also needs a connected station, which is why station 2 was put in the set.
    pages->pressSettings();
    EXPECT_EQ(table.screenMode, Page::Settings);
}

TEST_F(PagesTest, HistoryClosesAPendingBoxAndIgnoresASecondPressWhileTheFirstRuns)
{
    // Leaves a yes/no question open. The press must close it by the right button, which gives the
    // answer no.
    host.showMessage(QStringLiteral("question"), kYesNo);
    int entered = 0;
    QObject::connect(pages.get(), &PageSwitcher::historyPageEntered, [&] {
        ++entered;
        EXPECT_TRUE(pages->historyPressRunning());
        pages->pressHistory(); // arrives during a nested step of the first press
    });
    pages->pressHistory();
    // The slot pressed the button again while the first press was running. Had that press been
    // handled, the signal would have come twice.
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(host.rightPresses, 1);
    EXPECT_EQ(host.result, kAnswerNo);
    EXPECT_EQ(table.screenMode, Page::History);
    EXPECT_EQ(face(MainControl::History), cyanColor());
    EXPECT_FALSE(pages->historyPressRunning());
    // The history page is already shown, yet the press is handled in full. The settings button
    // differs: there a repeat does nothing.
    pages->pressHistory(); // a later press is handled again
    EXPECT_EQ(entered, 2);
}

TEST_F(PagesTest, ReducingTheScaleStartsTheViewAtTheTopLeftAndRepaints)
{
    int resets = 0;
    std::vector<int> scales;
    pages->resetViewOffsets = [&] { ++resets; };
    pages->applyViewScale = [&](int scale) { scales.push_back(scale); };
    // Scale 2 is the reduced view and the starting state; scale 1 is full size.
    ASSERT_EQ(pages->viewScale(), 2);
    pages->toggleZoom(); // to full scale: nothing to clear
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(repaints, 0);
    EXPECT_EQ(pages->previousViewScale(), 1);
    pages->toggleZoom(); // back to reduced
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(repaints, 1);
    EXPECT_EQ(pages->previousViewScale(), 2);
    pages->ShowLiveView(1); // a plain redraw afterwards changes nothing
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(repaints, 1);
    // The scale is applied on each redraw, also on the third, where it was 2 already. Resetting
    // the offsets and repainting happen just on the change from 1 to 2.
    EXPECT_EQ(scales, (std::vector<int> { 1, 2, 2 }));
}

TEST_F(PagesTest, DiskLineIsRedUpToFourGibibytes)
{
    // The limit itself, 4 x 1024^3 = 4294967296 bytes, still counts as red; one byte more does
    // not.
    EXPECT_TRUE(diskLineOnRed(4294967296ULL));
    EXPECT_FALSE(diskLineOnRed(4294967297ULL));
    EXPECT_TRUE(diskLineOnRed(0));
    QLabel* line = controls.label(MainControl::DiskLine);
    pages->setFreeDisk(4294967296ULL);
    EXPECT_EQ(line->palette().color(QPalette::Window), redColor());
    pages->setFreeDisk(4294967296ULL + 1);
    EXPECT_EQ(line->palette().color(QPalette::Window), buttonFaceColor());
}

} // namespace
