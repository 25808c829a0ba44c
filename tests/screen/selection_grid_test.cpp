// The station grid of the work page: which cell a press hits, what it draws, and the bank
// list, 全選択 and クリア around it.
#include "server/screen/layout_metrics.h"
#include "server/screen/main_controls.h"
#include "server/screen/selection_grid.h"
#include "server/shell/control_ids.h"
#include "server/shell/station_table.h"
#include "server/work/station_selection.h"
#include "support/fake_message_host.h"

#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

using namespace k6;

namespace {

// Puts a real SelectionGrid among the real controls of a window, at the place the work page gives
// it. Presses go in as mouse events and results come back through the selection, the dropped list
// and the drawn pixels. Shared helpers turn bank and window points into what the grid expects.
class SelectionGridTest : public ::testing::Test {
protected:
    SelectionGridTest()
        : L(layoutMetrics({ 1050, 1920, 23 }))
        , controls(&window, L)
    {
        // The factory must be set before create(), which calls it and so fills in the grid pointer
        // used from there on. For other ids it returns null and makes no widget of its own.
        controls.setSurfaceFactory([this](int cid, QWidget* parent) -> QWidget* {
            if (cid != id(MainControl::SelectionGrid))
                return nullptr;
            grid = new SelectionGrid(selection, table, host, parent);
            return grid;
        });
        controls.create(QDate(2016, 7, 25));
        grid->bindControls(controls);
        QObject::connect(
            grid, &SelectionGrid::stationsDropped, [this](int s) { dropped.push_back(s); });
        // Kept for the whole test, since the helpers convert between window and grid coordinates
        // with its top left corner.
        gridRect = pageGeometry(L, Page::WorkRegistration).at(id(MainControl::SelectionGrid));
        grid->setGeometry(gridRect);
        grid->show();
        grid->setEnabled(true);
        // A disabled button ignores click(), so the controls around the grid have to be enabled
        // for the tests that press them.
        for (MainControl m :
            { MainControl::BankList, MainControl::SelectAll, MainControl::ClearSelection }) {
            controls.widget(m)->setEnabled(true);
            controls.widget(m)->show();
        }
        window.resize(1920, 1080);
        window.show();
        // The grid ignores presses on other pages, so the work page is set as the current one.
        table.screenMode = Page::WorkRegistration;
    }

    // The grid follows the list through its change signal, so showing the bank that is already
    // chosen changes nothing.
    void showBank(int b) { controls.combo(MainControl::BankList)->setCurrentIndex(b); }
    // A left-button press at a point of the main window, delivered to the grid.
    void press(QPoint windowPoint)
    {
        // The mouse event needs coordinates inside the grid, hence the subtraction of its corner.
        QTest::mouseClick(grid, Qt::LeftButton, {}, windowPoint - gridRect.topLeft());
    }
    std::vector<int> used() const
    {
        std::vector<int> out;
        for (int s = kFirstStation; s <= kLastStation; ++s)
            if (selection.isUsed(s))
                out.push_back(s);
        return out;
    }
    // The colour a cell is filled with, read off the drawn grid away from its number.
    QColor cellFill(int k)
    {
        // Grabbing renders the grid afresh, so the colour is that of the current state and not of
        // an earlier paint.
        const QImage image = grid->grab().toImage();
        const QRect cell = grid->cellRect(k);
        return image.pixelColor(cell.left() + 4, cell.top() + 4);
    }

    QWidget window;
    LayoutMetrics L;
    StationTable table;
    StationSelection selection;
    test::FakeMessageHost host;
    MainControls controls;
    SelectionGrid* grid = nullptr;
    QRect gridRect;
    std::vector<int> dropped;
};

TEST_F(SelectionGridTest, GridTakesItsPlaceOnTheWorkPage)
{
    // c = 24, b = 50: rx = 322 + 17b = 1172, Gw = 1920 - 1172 - 50, Gh = 4 Gw / 6, the top
    // at y0 + b + b / 2 + b.
    EXPECT_EQ(gridRect, QRect(1172, 183, 698, 465));
    // The object name is the control id as text, and looking it up from the window shows that the
    // grid hangs in its widget tree.
    EXPECT_EQ(grid->objectName(), QStringLiteral("1220"));
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("1220")), grid);
    // Six cells make a row, so cell 8 is row 1, column 2: 2 x 116 = 232 across and 116 down.
    EXPECT_EQ(grid->cellRect(8), QRect(232, 116, 116, 116));
}

TEST_F(SelectionGridTest, PressAtTheCentreOfRowOneColumnTwoOfBankOneTogglesStation33)
{
    // A bank holds 24 stations and cells count from 0, so cell 8 of bank 1 is 24 + 8 + 1 = 33.
    showBank(1);
    // Cells are 698 / 6 = 116 wide and 465 / 4 = 116 high.
    const QPoint centre(1172 + 2 * 116 + 58, 183 + 116 + 58);
    press(centre);
    EXPECT_EQ(used(), std::vector<int> { 33 });
    EXPECT_EQ(selection.AllSelectedMarker, 1);
    EXPECT_EQ(cellFill(8), QColor(0, 255, 0));
    // A second press on the same cell takes the station out again, and this time the grid reports
    // it as dropped.
    press(centre);
    EXPECT_TRUE(used().empty());
    EXPECT_EQ(dropped, std::vector<int> { 33 });
    EXPECT_EQ(cellFill(8), QColor(Qt::black));
}

TEST_F(SelectionGridTest, PressesMapToStationsOfTheShownBank)
{
    // Checks both edges of a cell: 115 is the last pixel of the first one and 116 the first pixel
    // of the next. The last cell of bank 2 gives 2 x 24 + 3 x 6 + 5 + 1 = 72.
    const struct {
        int bank;
        QPoint local; // in the grid
        int station; // 0: nothing picked
    } cases[] = {
        { 0, { 1, 1 }, 1 },
        { 0, { 115, 115 }, 1 },
        { 0, { 116, 1 }, 2 },
        { 0, { 1, 116 }, 7 },
        { 2, { 5 * 116 + 1, 3 * 116 + 1 }, 72 },
        { 3, { 5 * 116 + 115, 3 * 116 + 115 }, 96 },
        // The strip that the integer cell size leaves at the right (698 = 6 x 116 + 2) and
        // at the bottom (465 = 4 x 116 + 1) is no cell.
        { 0, { 696, 10 }, 0 },
        { 1, { 10, 464 }, 0 },
    };
    for (const auto& c : cases) {
        // Without a fresh selection, stations picked in earlier cases would stay in use. They
        // could toggle off or lie too far from the next pick.
        selection = StationSelection {};
        showBank(c.bank);
        press(gridRect.topLeft() + c.local);
        EXPECT_EQ(used(), c.station ? std::vector<int> { c.station } : std::vector<int> {})
            << c.bank << " " << c.local.x() << "," << c.local.y();
    }
    EXPECT_TRUE(host.shown.isEmpty());
}

TEST_F(SelectionGridTest, PickStationTakesWindowCoordinatesAndIgnoresPointsOutside)
{
    grid->PickStation(gridRect.left() + 10, gridRect.top() + 10);
    EXPECT_EQ(used(), std::vector<int> { 1 });
    grid->PickStation(gridRect.left() - 1, gridRect.top() + 10);
    // QRect::right() is the last column inside, so one more is the first column outside; the same
    // goes for bottom().
    grid->PickStation(gridRect.right() + 1, gridRect.top() + 10);
    grid->PickStation(gridRect.left() + 10, gridRect.bottom() + 1);
    EXPECT_EQ(used(), std::vector<int> { 1 });
}

TEST_F(SelectionGridTest, PressDuringARunOrOffTheWorkPageDoesNothing)
{
    const QPoint first = gridRect.topLeft() + QPoint(10, 10);
    // One condition is changed at a time and put back, so each refusal has a single cause. The
    // press at the end picks station 1 and proves that the point itself was good.
    table.runActive = 1;
    press(first);
    EXPECT_TRUE(used().empty());
    table.runActive = 0;
    table.screenMode = Page::Operation;
    press(first);
    EXPECT_TRUE(used().empty());
    table.screenMode = Page::WorkRegistration;
    // The right button picks nothing either.
    QTest::mouseClick(grid, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_TRUE(used().empty());
    press(first);
    EXPECT_EQ(used(), std::vector<int> { 1 });
}

TEST_F(SelectionGridTest, ChangingTheBankRedrawsWithoutChangingTheSelection)
{
    selection.used[6] = 1;
    selection.used[30] = 1;
    selection.AllSelectedMarker = 1;
    // A full copy, so the comparison at the end covers the marker and the flags of all stations,
    // not just the two set here.
    const StationSelection before = selection;
    // The flags were written directly, past the grid, so it has to be told to draw them.
    grid->DrawSelectionGrid();
    // Bank 0: place 5 is station 6 (used), place 0 station 1 (not).
    EXPECT_EQ(cellFill(5), QColor(0, 255, 0));
    EXPECT_EQ(cellFill(0), QColor(Qt::black));
    showBank(1);
    EXPECT_EQ(grid->bank(), 1);
    // Place 5 of bank 1 is station 24 + 5 + 1 = 30.
    EXPECT_EQ(grid->stationOfCell(5), 30);
    EXPECT_EQ(cellFill(5), QColor(0, 255, 0));
    EXPECT_EQ(cellFill(4), QColor(Qt::black));
    // Here place 5 is station 54, which is not in use, so the same cell turns black.
    showBank(2);
    EXPECT_EQ(cellFill(5), QColor(Qt::black));
    EXPECT_EQ(selection, before);
    EXPECT_TRUE(host.shown.isEmpty());
}

TEST_F(SelectionGridTest, SelectAllSelectsTheShownBankOrNamesTheConflict)
{
    showBank(3);
    controls.button(MainControl::SelectAll)->click();
    std::vector<int> bank3;
    for (int s = 73; s <= 96; ++s)
        bank3.push_back(s);
    EXPECT_EQ(used(), bank3);
    EXPECT_EQ(cellFill(23), QColor(0, 255, 0));

    selection = StationSelection {};
    // Station 3 is outside bank 1, which runs from 25 to 48. Together they would span 3 to 48,
    // that is 46 numbers against the limit of 24. The notice names both ends, and the selection
    // must stay as it was.
    selection.used[3] = 1;
    showBank(1);
    controls.button(MainControl::SelectAll)->click();
    EXPECT_EQ(host.shown,
        QStringList {
            QStringLiteral("駒番号は連番で最大24駒です。駒3と駒48は同時に使用できません。") });
    EXPECT_EQ(host.lastButtons, kNotice);
    EXPECT_EQ(used(), std::vector<int> { 3 });
    EXPECT_EQ(selection.AllSelectedMarker, 1);
}

TEST_F(SelectionGridTest, ClearAsksAndClearsOnYesOnly)
{
    const struct {
        int answer;
        bool cleared;
    } cases[] = { { kAnswerNo, false }, { kAnswerYes, true } };
    for (const auto& c : cases) {
        selection = StationSelection {};
        selection.used[10] = selection.used[33] = 1;
        selection.AllSelectedMarker = 1;
        host.shown.clear();
        dropped.clear();
        // Queues the reply the fake host will give to the next question.
        host.answers = { c.answer };
        controls.button(MainControl::ClearSelection)->click();
        EXPECT_EQ(host.shown, QStringList { QStringLiteral("クリアしますか？") });
        EXPECT_EQ(host.lastButtons, kYesNo);
        const std::vector<int> left = c.cleared ? std::vector<int> {} : std::vector<int> { 10, 33 };
        // Clearing sends one signal with the special value for all stations, not one for each
        // station. After a no there is no signal.
        const std::vector<int> told
            = c.cleared ? std::vector<int> { kAllStationsDropped } : std::vector<int> {};
        EXPECT_EQ(used(), left);
        EXPECT_EQ(dropped, told);
        EXPECT_EQ(selection.AllSelectedMarker, 1);
    }
}

TEST_F(SelectionGridTest, PicksDuringTheClearQuestionAreClearedWithTheRest)
{
    selection.used[2] = 1;
    host.answers = { kAnswerYes };
    // Runs while the question is waiting for its answer, so the press reaches the grid in the
    // middle of the clear handler.
    host.onWait = [this] { press(gridRect.topLeft() + QPoint(10, 10)); };
    controls.button(MainControl::ClearSelection)->click();
    EXPECT_TRUE(used().empty());
    // The press was a real pick (station 1 joined) before the answer cleared everything.
    EXPECT_EQ(selection.AllSelectedMarker, 1);
}

} // namespace
