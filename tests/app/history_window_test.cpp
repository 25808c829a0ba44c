// The history page on the real main window: runs written by real runs are listed, a click
// selects a run and fills the picture strip, a double-click opens its details, and deletion
// is refused while a request for the export program waits.
#include "common/platform/process_lock.h"
#include "history/history_fixture.h"
#include "server/history/customer_list_view.h"
#include "server/history/history_export_state.h"
#include "server/history/history_page.h"
#include "server/history/history_table_view.h"
#include "server/history/ng_strip_view.h"
#include "server/work/inspection_run.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QWheelEvent>

#include "support/file_helpers.h"

using namespace k6;
using namespace k6::test;

namespace {

class HistoryWindowTest : public WindowFixture {
protected:
    // One run with one NG sheet of the unit.
    void run(LoopbackUnit& unit, int serial)
    {
        click(MainControl::StartInspection);
        ASSERT_EQ(dlg->table().runActive, 1);
        ASSERT_NO_FATAL_FAILURE(sendNgSheet(unit, serial));
        click(MainControl::StartInspection);
        ASSERT_EQ(dlg->table().runActive, 0);
    }

    QPoint rowPoint(int row) const
    {
        const int c = dlg->layout().c;
        return QPoint(5 * c, (row + 1) * (c + 2) + c / 4 + c / 2);
    }
};

TEST_F(HistoryWindowTest, RealRunsAreListedAClickSelectsADoubleClickOpensTheDetails)
{
    writeJob({ 5 });
    start(true);
    LoopbackUnit& five = connectUnit(5);
    registerJob("顧客A");
    run(five, 1);
    // Another customer, so that a run within the same second has a file of its own.
    registerJob("顧客B");
    run(five, 2);

    click(MainControl::History);
    ASSERT_EQ(dlg->table().screenMode, Page::History);
    HistoryPage& page = dlg->history();
    ASSERT_EQ(page.runList().rowCount(), 2);
    EXPECT_EQ(page.runList().customers(),
        QStringList({ QStringLiteral("顧客A"), QStringLiteral("顧客B") }));
    EXPECT_EQ(page.customerView()->lines(),
        QStringList({ QStringLiteral("全ての顧客履歴"), QStringLiteral("顧客A"),
            QStringLiteral("顧客B") }));
    EXPECT_EQ(page.runList().rows()[0].inspected, QStringLiteral("1"));
    EXPECT_EQ(page.runList().rows()[0].ng, QStringLiteral("1"));
    EXPECT_EQ(dlg->controls().list(kExportList)->count(), 2);

    HistoryTableView* table = page.tableView();
    ASSERT_TRUE(table->isVisible());
    QTest::mouseClick(table, Qt::LeftButton, {}, rowPoint(1));
    EXPECT_EQ(page.runList().selectedRow(), 1);
    EXPECT_EQ(page.runList().selectedPath(), page.runList().rows()[1].path);
    ASSERT_EQ(page.stripView()->pictures().size(), 1u);
    EXPECT_EQ(page.stripView()->pictures()[0].station, 5);

    QTest::mouseDClick(table, Qt::LeftButton, {}, rowPoint(1));
    ASSERT_TRUE(page.detailsOpen());
    EXPECT_EQ(dlg->controls().button(MainControl::Details)->text(), QStringLiteral("戻る"));
    EXPECT_FALSE(dlg->controls().widget(MainControl::Delete)->isEnabled());
    ASSERT_FALSE(page.details().empty());
    EXPECT_EQ(page.details()[1].text, QStringLiteral("顧客名　 顧客B"));
    EXPECT_EQ(page.details()[5].text, QStringLiteral("部数　　 1,200"));
    EXPECT_EQ(page.details().back().listText, QStringLiteral("駒05　　 検査数 1 NG 1"));

    click(MainControl::Details);
    EXPECT_FALSE(page.detailsOpen());
    EXPECT_EQ(dlg->controls().button(MainControl::Details)->text(), QStringLiteral("詳細を見る"));

    // A running export program still has its request (it holds its lock): 削除 deletes
    // nothing, asks nothing, and says why.
    const QString cmd = setting(QStringLiteral("cmd.txt"));
    ASSERT_TRUE(writeRaw(cmd, "x"));
    {
        platform::ProcessLock cmdProc;
        ASSERT_TRUE(cmdProc.tryLock(platform::cmdProcLockPath(base)));
        asked.clear();
        answers.assign(1, true);
        click(MainControl::Delete);
        EXPECT_TRUE(pollUntil([&] { return !asked.isEmpty(); }));
        EXPECT_EQ(asked, QStringList({ QStringLiteral("前の処理が終わっていません。") }));
        EXPECT_EQ(page.runList().rowCount(), 2);
        EXPECT_TRUE(QFile::exists(cmd));
    }
    // The export program has died (its lock went with it) and left its request: that no
    // longer stops 削除.
    asked.clear();

    // Deleting the last row: its file and picture go, the selection moves to the new last row.
    const QString lastPath = page.runList().rows()[1].path;
    QTest::mouseClick(table, Qt::LeftButton, {}, rowPoint(1));
    const QString pictureOfLast = page.stripView()->pictures()[0].path;
    answers.assign(1, true);
    click(MainControl::Delete);
    // The question names what goes.
    EXPECT_EQ(asked, QStringList({ QStringLiteral("1件の検査記録と NG画像 1枚を削除しますか？") }));
    EXPECT_FALSE(QFile::exists(cmd));
    EXPECT_FALSE(QFile::exists(lastPath));
    EXPECT_FALSE(QFile::exists(pictureOfLast));
    ASSERT_EQ(page.runList().rowCount(), 1);
    EXPECT_EQ(page.runList().selectedRow(), 0);
    EXPECT_TRUE(page.runList().isMarked(0));
}

// Runs written into the window's own data root, today, one minute apart; run 0 has `pictures`
// NG pictures of station 3 inside its range.
void writeRuns(const DataRoot& root, int runs, int pictures)
{
    const QDate today = QDate::currentDate();
    for (int i = 0; i < runs; ++i) {
        RunSpec r;
        r.order = QStringLiteral("O%1").arg(i, 3, 10, QLatin1Char('0'));
        r.start = QDateTime(today, QTime(0, 0)).addSecs(60 * i);
        r.end = r.start.addSecs(50);
        r.stations = { { 3, 100, i == 0 ? pictures : 0 } };
        writeRaw(QDir(root.customer).filePath(QStringLiteral("A.txt")),
            Utf16FieldWriter().field(r.customer).bytes());
        const QString path = taskFilePath(root.task, r.start, r.customer, r.order, true);
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(writeRaw(path, HistoryData::taskBytes(r)));
    }
    const QString folder
        = root.image + QString::asprintf("/03/%04d/%02d", today.year(), today.month());
    QDir().mkpath(folder);
    for (int k = 0; k < pictures; ++k) {
        const QString name = QString::asprintf("error_03_1_%04d_%02d%02d_0000%02d_%03d.jpg",
            today.year(), today.month(), today.day(), k, k);
        ASSERT_TRUE(writeRaw(folder + u'/' + name, HistoryData::smallJpeg()));
    }
}

void wheel(QWidget* w, QPoint at, int notches)
{
    QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
        Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

TEST_F(HistoryWindowTest, ShiftClickMarksARangeTheWheelAndTheBarScrollTableAndStrip)
{
    start(true);
    writeRuns(dlg->dataRoot(), 60, 12);
    click(MainControl::History);
    HistoryPage& page = dlg->history();
    ASSERT_EQ(page.runList().rowCount(), 60);
    HistoryTableView* table = page.tableView();
    ASSERT_LT(table->pageRows(), 60);
    // A page never holds more rows than the table shows under its heading.
    const int c = dlg->layout().c;
    EXPECT_LE((table->pageRows() + 1) * (c + 2) + c / 4, table->height());

    // A click sets the anchor, Shift-click marks from it to the row clicked.
    QTest::mouseClick(table, Qt::LeftButton, {}, rowPoint(5));
    QTest::mouseClick(table, Qt::LeftButton, Qt::ShiftModifier, rowPoint(2));
    EXPECT_EQ(page.runList().markedRows(), (std::vector<int> { 2, 3, 4, 5 }));
    EXPECT_EQ(page.runList().selectedRow(), 2);
    QTest::mouseClick(table, Qt::LeftButton, Qt::ShiftModifier, rowPoint(7));
    EXPECT_EQ(page.runList().markedRows(), (std::vector<int> { 5, 6, 7 }));
    QTest::mouseClick(table, Qt::LeftButton, {}, rowPoint(1));
    EXPECT_EQ(page.runList().markedRows(), std::vector<int> { 1 });

    // The wheel moves the table by whole rows; a click then lands on the row drawn there.
    wheel(table, rowPoint(3), -2);
    const int offset = table->offset();
    EXPECT_EQ(offset, 2 * table->bar().step());
    QTest::mouseClick(table, Qt::LeftButton, {}, rowPoint(0));
    EXPECT_EQ(page.runList().selectedRow(), offset);
    wheel(table, rowPoint(3), 1);
    EXPECT_EQ(table->offset(), offset - table->bar().step());

    // Down to the end: the last run is drawn on the last row of the page and can be picked.
    wheel(table, rowPoint(3), -100);
    EXPECT_EQ(table->offset(), 60 - table->pageRows());
    QTest::mouseClick(table, Qt::LeftButton, {}, rowPoint(table->pageRows() - 1));
    EXPECT_EQ(page.runList().selectedRow(), 59);

    // Run 0 has twelve pictures, more than the strip shows.
    wheel(table, rowPoint(3), 100);
    ASSERT_EQ(table->offset(), 0);
    QTest::mouseClick(table, Qt::LeftButton, {}, rowPoint(0));
    NgStripView* strip = page.stripView();
    ASSERT_EQ(strip->pictures().size(), 12u);
    QWidget* bar = dlg->controls().widget(MainControl::HistoryPictureBar);
    ASSERT_TRUE(bar->isVisible());
    const int step = strip->bar().step();
    wheel(strip, QPoint(10, 10), -1);
    EXPECT_EQ(strip->offset(), step);
    wheel(strip, QPoint(10, 10), 1);
    EXPECT_EQ(strip->offset(), 0);

    // Dragging the thumb down by a quarter of the bar moves the strip by about a quarter of it.
    const DrawnScrollBar& b = strip->bar();
    const QPoint grip(b.rect().center().x(), b.thumbStart() + b.thumbLength() / 2);
    const int decoded = strip->decodedCount();
    QTest::mousePress(bar, Qt::LeftButton, {}, grip);
    QMouseEvent drag(QEvent::MouseMove, grip + QPoint(0, bar->height() / 4),
        bar->mapToGlobal(grip + QPoint(0, bar->height() / 4)), Qt::NoButton, Qt::LeftButton,
        Qt::NoModifier);
    QApplication::sendEvent(bar, &drag);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + QPoint(0, bar->height() / 4));
    EXPECT_GT(strip->offset(), 0);
    EXPECT_LE(strip->offset(), b.maximum());
    EXPECT_GT(strip->decodedCount(), decoded); // the strip was drawn again where it now stands
}

} // namespace

namespace {

// A run picked on 検査履歴 stays marked while the operation history is shown; 削除 there must
// not reach it: it is disabled, and even pressed it deletes nothing and asks nothing.
TEST_F(HistoryWindowTest, DeleteDoesNothingWhileTheOperationHistoryIsShown)
{
    start(true);
    writeRuns(dlg->dataRoot(), 2, 3);
    click(MainControl::History);
    HistoryPage& page = dlg->history();
    ASSERT_EQ(page.runList().rowCount(), 2);
    QTest::mouseClick(page.tableView(), Qt::LeftButton, {}, rowPoint(0));
    ASSERT_EQ(page.runList().selectedRow(), 0);
    const QString path = page.runList().rows()[0].path;
    ASSERT_EQ(page.stripView()->pictures().size(), 3u);
    const QString picture = page.stripView()->pictures()[0].path;
    QPushButton* erase = dlg->controls().button(MainControl::Delete);
    EXPECT_TRUE(erase->isEnabled());

    QComboBox* kind = dlg->controls().combo(MainControl::HistoryKind);
    kind->setCurrentIndex(1);
    EXPECT_FALSE(erase->isEnabled());
    answers.assign(2, true);
    asked.clear();
    QTest::mouseClick(erase, Qt::LeftButton);
    page.DeleteMarkedRuns(); // as a press that came through anyway
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(picture));
    EXPECT_EQ(kind->currentIndex(), 1);

    // Back on 検査履歴 the button acts again.
    kind->setCurrentIndex(0);
    EXPECT_TRUE(erase->isEnabled());
}

} // namespace

namespace {

// Each value of a run's row is drawn at the x of its heading: ink starts right at every
// heading's x on the row, and the stretch just before it is blank.
TEST_F(HistoryWindowTest, EachValueOfARowStandsUnderItsHeading)
{
    start(true);
    writeRuns(dlg->dataRoot(), 1, 0);
    click(MainControl::History);
    HistoryPage& page = dlg->history();
    ASSERT_EQ(page.runList().rowCount(), 1);
    HistoryTableView* table = page.tableView();
    const QImage image = table->grab().toImage();
    const qreal dpr = image.devicePixelRatio();
    const int u = dlg->layout().c;
    const int top = (u + 2) + u / 4 + 1;
    auto inkIn = [&](int x0, int x1) {
        for (int x = x0; x < x1; ++x)
            for (int y = top; y < top + u + 2; ++y)
                if (qGray(image.pixel(int(x * dpr), int(y * dpr))) < 128)
                    return true;
        return false;
    };
    const auto x = HistoryTableView::headingX(u);
    const char* names[] = { "No.", "検査日", "開始時刻", "顧客名", "受注番号", "検査数", "NG数" };
    for (int k = 0; k < 7; ++k) {
        SCOPED_TRACE(names[k]);
        EXPECT_TRUE(inkIn(x[k], x[k] + u / 2));
        if (k > 0)
            EXPECT_FALSE(inkIn(x[k] - u / 4, x[k]));
    }
}

} // namespace

namespace {

// A click on the table's heading, or below its last row, leaves no run selected or marked, so
// that 作業記録をコピー and 印刷 take the whole list again.
TEST_F(HistoryWindowTest, AClickOnTheHeadingOrBelowTheRowsClearsTheSelection)
{
    start(true);
    writeRuns(dlg->dataRoot(), 3, 1);
    click(MainControl::History);
    HistoryPage& page = dlg->history();
    ASSERT_EQ(page.runList().rowCount(), 3);
    HistoryTableView* table = page.tableView();
    const int c = dlg->layout().c;
    const QPoint heading(5 * c, c / 4 + c / 2);
    const QPoint below = rowPoint(5);
    ASSERT_LT(below.y(), table->height());
    for (const QPoint& at : { heading, below }) {
        QTest::mouseClick(table, Qt::LeftButton, {}, rowPoint(0));
        QTest::mouseClick(table, Qt::LeftButton, Qt::ShiftModifier, rowPoint(1));
        ASSERT_TRUE(historyExportState(page, true).rowSelected);
        ASSERT_EQ(page.runList().markedRows(), (std::vector<int> { 0, 1 }));

        QTest::mouseClick(table, Qt::LeftButton, {}, at);
        const HistoryExportState s = historyExportState(page, true);
        EXPECT_FALSE(s.rowSelected) << at.y();
        EXPECT_EQ(s.exportLines.size(), 3);
        EXPECT_TRUE(page.runList().markedRows().empty());
        EXPECT_EQ(page.runList().selectedRow(), -1);
    }
}

} // namespace

namespace {

// A sheet counted late in the end sequence, a second after 検査終了 while the grace still
// counts it, belongs to the run: its picture is in the strip and goes with the run's deletion.
TEST_F(HistoryWindowTest, ASheetCountedLateInTheEndSequenceBelongsToTheRun)
{
    writeJob({ 5 });
    start(true);
    LoopbackUnit& five = connectUnit(5);
    registerJob("顧客A");
    click(MainControl::StartInspection);
    ASSERT_EQ(dlg->table().runActive, 1);
    click(MainControl::Remote); // the stations stay remote after the end, so the grace counts
    ASSERT_NO_FATAL_FAILURE(sendNgSheet(five, 1));

    // The end's second command to the unit comes after its second of waiting: the unit then
    // sends one more NG sheet.
    bool partedWithPb = false, sent = false;
    five.onCommand = [&](const LoopbackUnit::Frame& f) {
        if (f.bytes == pb(2)) {
            partedWithPb = true;
        } else if (partedWithPb && !sent && f.payload().startsWith("MD")) {
            sent = true;
            five.send(sheetFrame(2, 1));
        }
    };
    click(MainControl::StartInspection);
    ASSERT_EQ(dlg->table().runActive, 0);
    ASSERT_TRUE(pollUntil([&] { return sent && dlg->table()[5].ngCount == 2; }))
        << "the late sheet was not counted";
    five.onCommand = nullptr;

    click(MainControl::History);
    HistoryPage& page = dlg->history();
    ASSERT_EQ(page.runList().rowCount(), 1);
    EXPECT_EQ(page.runList().rows()[0].ng, QStringLiteral("2"));
    QTest::mouseClick(page.tableView(), Qt::LeftButton, {}, rowPoint(0));
    ASSERT_EQ(page.stripView()->pictures().size(), 2u);
    QStringList pictures;
    for (const auto& p : page.stripView()->pictures())
        pictures << p.path;

    answers.assign(1, true);
    click(MainControl::Delete);
    EXPECT_EQ(page.runList().rowCount(), 0);
    for (const QString& p : pictures)
        EXPECT_FALSE(QFile::exists(p)) << p.toStdString();
}

} // namespace

namespace {

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// The wheel over the strip moves its bar as well: the bar beside it is drawn again with the
// thumb where the strip now stands.
TEST_F(HistoryWindowTest, TheWheelOverTheStripRedrawsItsBar)
{
    start(true);
    writeRuns(dlg->dataRoot(), 1, 12);
    click(MainControl::History);
    HistoryPage& page = dlg->history();
    QTest::mouseClick(page.tableView(), Qt::LeftButton, {}, rowPoint(0));
    NgStripView* strip = page.stripView();
    ASSERT_EQ(strip->pictures().size(), 12u);
    QWidget* bar = dlg->controls().widget(MainControl::HistoryPictureBar);
    ASSERT_TRUE(bar->isVisible());
    QCoreApplication::processEvents();
    PaintCounter counter;
    bar->installEventFilter(&counter);
    wheel(strip, QPoint(10, 10), -100);
    EXPECT_EQ(strip->offset(), strip->bar().maximum());
    EXPECT_TRUE(pollUntil([&] { return counter.paints > 0; }, 2000));
    bar->removeEventFilter(&counter);
}

} // namespace

namespace {

// 削除's question counts the marked runs and the NG pictures that go with them; "いいえ" keeps
// everything.
TEST_F(HistoryWindowTest, TheDeletionQuestionNamesWhatGoes)
{
    start(true);
    writeRuns(dlg->dataRoot(), 3, 4);
    click(MainControl::History);
    HistoryPage& page = dlg->history();
    ASSERT_EQ(page.runList().rowCount(), 3);
    QTest::mouseClick(page.tableView(), Qt::LeftButton, {}, rowPoint(0));
    QTest::mouseClick(page.tableView(), Qt::LeftButton, Qt::ShiftModifier, rowPoint(2));
    ASSERT_EQ(page.runList().markedRows().size(), 3u);
    answers.assign(1, false);
    asked.clear();
    click(MainControl::Delete);
    EXPECT_EQ(asked, QStringList({ QStringLiteral("3件の検査記録と NG画像 4枚を削除しますか？") }));
    EXPECT_EQ(page.runList().rowCount(), 3);
}

} // namespace

namespace {

// Two runs of today: run 0 with NG pictures of stations 3 (two) and 5 (one), run 1 with one
// of station 5.
void writeTwoStationRuns(const DataRoot& root)
{
    const QDate today = QDate::currentDate();
    writeRaw(QDir(root.customer).filePath(QStringLiteral("A.txt")),
        Utf16FieldWriter().field(QStringLiteral("A")).bytes());
    for (int i = 0; i < 2; ++i) {
        RunSpec r;
        r.order = QStringLiteral("O%1").arg(i);
        r.start = QDateTime(today, QTime(0, i));
        r.end = r.start.addSecs(50);
        r.stations = i == 0 ? std::vector<StationCounts> { { 3, 100, 2 }, { 5, 100, 1 } }
                            : std::vector<StationCounts> { { 5, 100, 1 } };
        const QString path = taskFilePath(root.task, r.start, r.customer, r.order, true);
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(writeRaw(path, HistoryData::taskBytes(r)));
    }
    const struct {
        int station, minute, second;
    } pictures[] = { { 3, 0, 10 }, { 3, 0, 11 }, { 5, 0, 20 }, { 5, 1, 20 } };
    for (const auto& p : pictures) {
        const QString folder = root.image
            + QString::asprintf("/%02d/%04d/%02d", p.station, today.year(), today.month());
        QDir().mkpath(folder);
        const QString name = QString::asprintf("error_%02d_1_%04d_%02d%02d_00%02d%02d_000.jpg",
            p.station, today.year(), today.month(), today.day(), p.minute, p.second);
        ASSERT_TRUE(writeRaw(folder + u'/' + name, HistoryData::smallJpeg()));
    }
}

QList<int> stationsOf(const NgStripView& strip)
{
    QList<int> stations;
    for (const NgPicture& p : strip.pictures())
        stations << p.station;
    return stations;
}

// The strip shows the pictures of what the list shows selected: after 戻る from a station of
// the details, the whole run again; after 削除, the run that is selected in its place.
TEST_F(HistoryWindowTest, TheStripFollowsTheSelectionAfterBackAndAfterDelete)
{
    start(true);
    ASSERT_NO_FATAL_FAILURE(writeTwoStationRuns(dlg->dataRoot()));
    click(MainControl::History);
    HistoryPage& page = dlg->history();
    ASSERT_EQ(page.runList().rowCount(), 2);
    HistoryTableView* table = page.tableView();
    NgStripView* strip = page.stripView();
    QTest::mouseClick(table, Qt::LeftButton, {}, rowPoint(0));
    ASSERT_EQ(stationsOf(*strip), QList<int>({ 3, 3, 5 }));

    click(MainControl::Details);
    ASSERT_TRUE(page.detailsOpen());
    int line3 = -1;
    for (const DetailsLine& l : page.details())
        if (l.station == 3)
            line3 = l.line;
    ASSERT_GE(line3, 0);
    const int c = dlg->layout().c;
    QTest::mouseClick(table, Qt::LeftButton, {}, QPoint(5 * c, line3 * (c + 2) + 1 + c / 2));
    ASSERT_EQ(stationsOf(*strip), QList<int>({ 3, 3 }));

    click(MainControl::Details); // 戻る
    ASSERT_FALSE(page.detailsOpen());
    ASSERT_EQ(page.runList().selectedRow(), 0);
    EXPECT_EQ(stationsOf(*strip), QList<int>({ 3, 3, 5 }));

    // 削除 of run 0: run 1 moves up into its place and is selected, with its picture.
    answers.assign(1, true);
    click(MainControl::Delete);
    ASSERT_EQ(page.runList().rowCount(), 1);
    ASSERT_EQ(page.runList().selectedRow(), 0);
    ASSERT_TRUE(page.runList().isMarked(0));
    EXPECT_EQ(stationsOf(*strip), QList<int>({ 5 }));
    EXPECT_TRUE(strip->isVisible());
}

// A customer whose name holds a character that a file name cannot is listed by the name the
// operator typed, as the table and the header show it, not by its file's name.
TEST_F(HistoryWindowTest, TheCustomerListShowsTheStoredName)
{
    writeJob({ 5 });
    start(true);
    LoopbackUnit& five = connectUnit(5);
    registerJob("A/B商事");
    run(five, 1);
    click(MainControl::History);
    HistoryPage& page = dlg->history();
    ASSERT_EQ(page.runList().rowCount(), 1);
    EXPECT_EQ(page.runList().rows()[0].customer, QStringLiteral("A/B商事"));
    EXPECT_EQ(page.customerView()->lines(),
        QStringList({ QStringLiteral("全ての顧客履歴"), QStringLiteral("A/B商事") }));
    // Choosing it lists its run.
    QTest::mouseClick(page.customerView(), Qt::LeftButton, {},
        QPoint(10, (dlg->layout().c + 2) + dlg->layout().c / 4 + 4));
    EXPECT_EQ(page.runList().selectedCustomer(), 0);
    EXPECT_EQ(page.runList().rowCount(), 1);
    EXPECT_EQ(page.customerView()->lines()[1], QStringLiteral("A/B商事"));
}

} // namespace
