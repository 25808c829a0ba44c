// The work registration page: 作成する, 消去, leaving the page, the work date lists, the job
// restored at start-up and the input method of the edits.
#include "server/link/command_sink.h"
#include "server/screen/header_bar.h"
#include "server/screen/main_controls.h"
#include "server/screen/page_layout.h"
#include "server/screen/page_switcher.h"
#include "server/screen/work_page.h"
#include "server/shell/control_ids.h"
#include "server/shell/data_root.h"
#include "server/shell/station_table.h"
#include "server/work/station_selection.h"
#include "server/work/work_info.h"
#include "support/fake_clock.h"
#include "support/fake_message_host.h"

#include "support/md_event_sink.h"
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace k6;

namespace {

using RecordingSink = k6::test::MdEventSink;

// UTF-16LE with a byte-order mark, each field followed by U+0003.
QByteArray fieldsFile(const QStringList& fields)
{
    // The fields are joined as text first and turned into bytes afterwards, so the terminators are
    // encoded like any other character. An empty field still leaves its U+0003.
    QString text;
    for (const QString& f : fields)
        text += f + QChar(0x0003);
    // The length is given explicitly and the mark is FF FE, so each unit below must go low byte
    // first: the one-field list "A" becomes FF FE 41 00 03 00.
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar ch : text) {
        bytes.append(char(ch.unicode() & 0xFF));
        bytes.append(char(ch.unicode() >> 8));
    }
    return bytes;
}

// A file that cannot be opened reads as an empty array. Since fieldsFile() yields at least the two
// mark bytes, a missing file fails the comparison rather than matching it.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Wires the real page, switcher and layout to a fake clock, a fake message host and a recording
// sink. The constructor ends on the work registration page, so a test can type and click at once.
class WorkPageTest : public ::testing::Test {
protected:
    WorkPageTest()
        : L(layoutMetrics({ 1050, 1920, 23 }))
        , controls(&window, L)
    {
        // The base is the temporary directory, set before prepare() so that the files of each test
        // stay in its own tree.
        root.setBase(dir.path());
        root.prepare(QDate(2016, 7, 25), [](const QString&) {});
        // The controls have to exist before HeaderBar, which is handed three of their labels.
        controls.create(QDate(2016, 7, 25));
        header = std::make_unique<HeaderBar>(controls.label(MainControl::Title),
            controls.label(MainControl::OrderDisplay), controls.label(MainControl::Clock));
        layout = std::make_unique<PageLayout>(controls, L, table, selection, tile, *header);
        layout->now = [this] { return clock.localNow(); };
        layout->jobTexts = [this] { return std::make_pair(work.customer, work.order); };
        // The sink and the pump below append to the same list, so a test can check how the mode
        // commands and the pump steps interleave.
        sink.events = &events;
        pages = std::make_unique<PageSwitcher>(table, controls, L, host, sink, clock);
        // This asks the set, not the station table. A test that wants a unit to be sent its mode
        // fills in both.
        pages->isConnected = [this](int s) { return connected.count(s) > 0; };
        // Each pump step moves the fake clock by one millisecond, the unit in which advance(5000)
        // is five seconds.
        pages->pump = [this] {
            events << QStringLiteral("pump");
            clock.advance(1);
        };
        pages->layoutPage = [this] { layout->LayoutPage(); };
        // The page and the switcher work in both directions: leaving through the switcher makes
        // the page commit its form, and a successful 作成する makes the page switch back.
        page = std::make_unique<WorkPage>(controls, work, selection, table, root, clock, host);
        page->attachPageSwitcher(*pages);
        page->attachModeSender(sink, pages->pump);
        window.resize(1920, 1080);
        window.show();
        // No unit is connected yet, so these switches leave the event list empty and the tests can
        // compare it from its start.
        pages->ShowLiveView(0);
        layout->LayoutPage();
        pages->pressWorkRegistration();
    }

    QLineEdit* edit(MainControl m) const { return controls.edit(m); }
    QStringList editTexts() const
    {
        // Same order as in type(): customer, order, product, operator, copies. Index 1 is
        // therefore the order.
        QStringList out;
        for (MainControl m : { MainControl::CustomerEdit, MainControl::OrderEdit,
                 MainControl::ProductEdit, MainControl::OperatorEdit, MainControl::CopiesEdit })
            out << edit(m)->text();
        return out;
    }
    void type(const QStringList& texts)
    {
        const MainControl edits[] = { MainControl::CustomerEdit, MainControl::OrderEdit,
            MainControl::ProductEdit, MainControl::OperatorEdit, MainControl::CopiesEdit };
        // value() gives an empty string past the end, so a list that is too short empties the
        // remaining edits.
        for (int i = 0; i < 5; ++i)
            edit(edits[i])->setText(texts.value(i));
    }
    // Fills only the stored job. The edits do not change until showStoredJob() is called, and the
    // copies are stored without the grouping comma that the edit shows.
    void storeJob()
    {
        work.customer = QStringLiteral("丸山印刷");
        work.order = QStringLiteral("A-100");
        work.product = QStringLiteral("カタログ");
        work.operatorName = QStringLiteral("佐藤");
        work.copies = QStringLiteral("5000");
    }
    QComboBox* combo(MainControl m) const { return controls.combo(m); }

    // Members are destroyed in reverse order, so the page, switcher and layout go before the
    // controls, window and data they refer to. Keep the objects that hold references below what
    // they use.
    QTemporaryDir dir;
    DataRoot root;
    QWidget window;
    LayoutMetrics L;
    MainControls controls;
    StationTable table;
    StationSelection selection;
    TileSelection tile;
    WorkInfo work;
    // Answers are scripted in host.answers before the action that asks. The texts put to the user
    // collect in host.shown, and host.lastButtons keeps the button set of the latest one.
    test::FakeMessageHost host;
    test::FakeClock clock;
    RecordingSink sink;
    QStringList events;
    std::set<int> connected;
    std::unique_ptr<HeaderBar> header;
    std::unique_ptr<PageLayout> layout;
    std::unique_ptr<PageSwitcher> pages;
    std::unique_ptr<WorkPage> page;
};

TEST_F(WorkPageTest, LeavingAHalfFilledFormAsksAndStaysOnYes)
{
    // Yes has to come first: it stays on the page, which is where the second pass must start. No
    // leaves it.
    const struct {
        int answer;
        Page page; // where the operation page button leads
    } cases[] = { { kAnswerYes, Page::WorkRegistration }, { kAnswerNo, Page::Operation } };
    for (const auto& c : cases) {
        ASSERT_EQ(table.screenMode, Page::WorkRegistration);
        storeJob();
        page->showStoredJob();
        // One emptied edit makes the form half filled, and the changed operator shows whether
        // typed text survives the question.
        edit(MainControl::CustomerEdit)->clear();
        edit(MainControl::OperatorEdit)->setText(QStringLiteral("田中"));
        host.shown.clear();
        host.answers = { c.answer };
        pages->pressOperation();
        EXPECT_EQ(
            host.shown, QStringList { QStringLiteral("未記入項目があります。訂正しますか？") });
        EXPECT_EQ(host.lastButtons, kYesNo);
        EXPECT_EQ(table.screenMode, c.page);
        // Either way the edits show the stored job again, copies grouped.
        EXPECT_EQ(editTexts(),
            (QStringList { QStringLiteral("丸山印刷"), QStringLiteral("A-100"),
                QStringLiteral("カタログ"), QStringLiteral("佐藤"), QStringLiteral("5,000") }));
        // The typed 田中 never reached the stored job.
        EXPECT_EQ(work.operatorName, QStringLiteral("佐藤"));
    }
}

// Five empty edits do not count as half filled, so no question comes up.
TEST_F(WorkPageTest, LeavingWithNothingTypedGoesWithoutAQuestion)
{
    connected = { 5 };
    pages->pressSettings();
    EXPECT_TRUE(host.shown.isEmpty());
    EXPECT_EQ(table.screenMode, Page::Settings);
    // The commit still kept the (empty) selection.
    EXPECT_TRUE(QFile::exists(root.selectionFile()));
}

TEST_F(WorkPageTest, CreateRegistersWritesTheFilesAndGoesBackSendingModes)
{
    // Stations are counted from 1 here, while the flags in the selection file start at character
    // 0.
    selection.used[10] = selection.used[33] = 1;
    selection.AllSelectedMarker = 1;
    connected = { 2, 40 };
    table[2].connection.connected = true;
    // The two mode values add up to the 5 in "MD 2=5".
    table[2].modeBit0 = 1;
    table[2].modeBit2 = 4;
    table[40].connection.connected = true;
    // Unit 40 is connected but does not respond, which accounts for the pump step without a
    // command after it.
    table[40].noResponse = 1;
    clock.advance(5000); // registered five seconds after 10:30:15
    type({ QStringLiteral("ORVEL商事"), QStringLiteral("J-77"), QStringLiteral("チラシ"),
        QStringLiteral("鈴木"), QStringLiteral("1234567") });
    QString copiesDuringQuestion;
    // Reads the edit while the question is still open, to show that the copies are grouped before
    // the answer is given.
    host.onWait = [&] { copiesDuringQuestion = edit(MainControl::CopiesEdit)->text(); };
    host.answers = { kAnswerYes };

    controls.button(MainControl::Create)->click();

    // One question: the way back to the operation page does not commit a second time.
    EXPECT_EQ(host.shown, QStringList { QStringLiteral("登録しますか？") });
    EXPECT_EQ(copiesDuringQuestion, QStringLiteral("1,234,567"));
    EXPECT_EQ(edit(MainControl::CopiesEdit)->text(), QStringLiteral("1,234,567"));
    EXPECT_EQ(table.screenMode, Page::Operation);
    EXPECT_EQ(controls.face(MainControl::OperationPage), cyanColor());
    // The page switch re-sends each connected unit its mode after a pump step (a silent one
    // gets only the step); then 作成する sends the responding ones their modes once more.
    EXPECT_EQ(events,
        (QStringList { QStringLiteral("pump"), QStringLiteral("MD 2=5"), QStringLiteral("pump"),
            QStringLiteral("pump"), QStringLiteral("MD 2=5") }));

    EXPECT_EQ(work.customer, QStringLiteral("ORVEL商事"));
    // The grouping is for display only; the stored value has no commas.
    EXPECT_EQ(work.copies, QStringLiteral("1234567"));
    EXPECT_EQ(work.workYear, 2016);
    EXPECT_EQ(work.workMonth, 7);
    EXPECT_EQ(work.workDay, 25);
    // The five texts are followed by two dates and the time. Numbers are not padded, so July is
    // "7", and 10:30:15 plus five seconds gives the final 20.
    EXPECT_EQ(readAll(QDir(root.task).filePath(QStringLiteral("sagyo_info_latest.log"))),
        fieldsFile({ QStringLiteral("ORVEL商事"), QStringLiteral("J-77"), QStringLiteral("チラシ"),
            QStringLiteral("鈴木"), QStringLiteral("1234567"), QStringLiteral("2016"),
            QStringLiteral("7"), QStringLiteral("25"), QStringLiteral("2016"), QStringLiteral("7"),
            QStringLiteral("25"), QStringLiteral("10"), QStringLiteral("30"),
            QStringLiteral("20") }));
    EXPECT_EQ(readAll(QDir(root.customer).filePath(QStringLiteral("ORVEL商事.txt"))),
        fieldsFile({ QStringLiteral("ORVEL商事") }));
    // One flag for each of 96 stations: station 10 is character 9 and station 33 is character 32.
    // With the leading A that makes 97 characters, or 196 bytes including the mark.
    QString flags(96, QLatin1Char('0'));
    flags[9] = flags[32] = QLatin1Char('1');
    QByteArray selectionBytes = fieldsFile({ QStringLiteral("A") + flags });
    selectionBytes.chop(2); // this file has no field terminator
    EXPECT_EQ(readAll(root.selectionFile()), selectionBytes);
}

TEST_F(WorkPageTest, CreateAnsweredNoStoresNothingAndStays)
{
    selection.used[1] = 1;
    type({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
        QStringLiteral("12345") });
    edit(MainControl::CopiesEdit)->setSelection(1, 2); // "23" selected, caret after it
    host.answers = { kAnswerNo };
    controls.button(MainControl::Create)->click();
    EXPECT_EQ(table.screenMode, Page::WorkRegistration);
    // Answering No neither pumps nor sends a mode.
    EXPECT_TRUE(events.isEmpty());
    EXPECT_TRUE(work.customer.isEmpty());
    EXPECT_FALSE(QFile::exists(QDir(root.task).filePath(QStringLiteral("sagyo_info_latest.log"))));
    // The copies are shown grouped; the selection stays where it was in the text.
    QLineEdit* copies = edit(MainControl::CopiesEdit);
    EXPECT_EQ(copies->text(), QStringLiteral("12,345"));
    // The positions are kept, not the characters: 1 to 3 covered "23" in "12345" and now covers
    // "2," in "12,345".
    EXPECT_EQ(copies->selectionStart(), 1);
    EXPECT_EQ(copies->selectedText().size(), 2);
    EXPECT_EQ(copies->cursorPosition(), 3);
}

TEST_F(WorkPageTest, CreateWithAnEmptyFieldOnlyTellsAndStays)
{
    selection.used[1] = 1;
    type({ QString(), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
        QStringLiteral("9") });
    controls.button(MainControl::Create)->click();
    EXPECT_EQ(host.shown, QStringList { QStringLiteral("未記入項目があります。訂正して下さい。") });
    EXPECT_EQ(host.lastButtons, kNotice);
    EXPECT_EQ(table.screenMode, Page::WorkRegistration);
    // Unlike leaving the page, a refused 作成する keeps what was typed.
    EXPECT_EQ(editTexts()[1], QStringLiteral("b"));
}

TEST_F(WorkPageTest, EraseAsksAndEmptiesTheFiveEditsOnYesOnly)
{
    storeJob();
    selection.used[7] = 1;
    const StationSelection keptSelection = selection;
    // The copies are already grouped, so the No case can compare the edits with this list
    // unchanged.
    const QStringList typed { QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"),
        QStringLiteral("w"), QStringLiteral("1,000") };
    // March differs from the July the page starts with, so a reset of the date lists would show.
    combo(MainControl::MonthList)->setCurrentIndex(2);
    const struct {
        int answer;
        QStringList after;
    } cases[] = { { kAnswerNo, typed }, { kAnswerYes, QStringList(5, QString()) } };
    for (const auto& c : cases) {
        // Typed afresh on each pass, so the Yes case has something to erase.
        type(typed);
        host.shown.clear();
        host.answers = { c.answer };
        controls.button(MainControl::Erase)->click();
        EXPECT_EQ(host.shown, QStringList { QStringLiteral("入力した情報を消去しますか？") });
        EXPECT_EQ(host.lastButtons, kYesNo);
        EXPECT_EQ(editTexts(), c.after);
        EXPECT_EQ(work.customer, QStringLiteral("丸山印刷"));
        EXPECT_EQ(combo(MainControl::MonthList)->currentIndex(), 2);
        EXPECT_EQ(selection, keptSelection);
        EXPECT_EQ(table.screenMode, Page::WorkRegistration);
    }
}

TEST_F(WorkPageTest, DayIsHeldToTheMonth)
{
    // List indexes start at 0, so index 3 is April and index 30 is day 31.
    QComboBox* years = combo(MainControl::YearList); // 2016 at index 0
    QComboBox* months = combo(MainControl::MonthList);
    QComboBox* days = combo(MainControl::DayList);
    days->setCurrentIndex(30); // 31
    months->setCurrentIndex(3); // April
    EXPECT_EQ(days->currentText(), QStringLiteral("30"));
    // Day 31 stays in the list in short months; it is the choice that is moved back, also when 31
    // is picked directly as below.
    EXPECT_EQ(days->count(), 31);
    days->setCurrentIndex(30);
    EXPECT_EQ(days->currentText(), QStringLiteral("30"));
    months->setCurrentIndex(1); // February 2016
    EXPECT_EQ(days->currentText(), QStringLiteral("29"));
    // Changing only the year checks the day again: 29 February 2016 becomes 28 in 2017.
    years->setCurrentIndex(1); // 2017
    EXPECT_EQ(days->currentText(), QStringLiteral("28"));
    // The day is only ever lowered. The 31 chosen at first does not come back with a longer month.
    months->setCurrentIndex(0); // January keeps 28
    EXPECT_EQ(days->currentText(), QStringLiteral("28"));
    days->setCurrentIndex(30);
    EXPECT_EQ(page->form().day, 31);
    EXPECT_EQ(page->form().year, 2017);
}

TEST_F(WorkPageTest, StartUpRestoresTheLatestJobWithAnEmptyOperator)
{
    QFile f(QDir(root.task).filePath(QStringLiteral("sagyo_info_latest.log")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(fieldsFile(
        { QStringLiteral("丸山印刷"), QStringLiteral("A-100"), QStringLiteral("カタログ"),
            QStringLiteral("佐藤"), QStringLiteral("12345"), QStringLiteral("2015"),
            QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("2015"), QStringLiteral("1"),
            QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5") }));
    f.close();
    // Set to July 25, unlike the January 2 in the file, so a restored date would be noticed.
    combo(MainControl::MonthList)->setCurrentIndex(6);
    combo(MainControl::DayList)->setCurrentIndex(24);

    page->restoreLatestWork();

    EXPECT_EQ(editTexts(),
        (QStringList { QStringLiteral("丸山印刷"), QStringLiteral("A-100"),
            QStringLiteral("カタログ"), QString(), QStringLiteral("12,345") }));
    // The operator is emptied in the stored job as well as in the edit, although the file names
    // one.
    EXPECT_TRUE(work.operatorName.isEmpty());
    EXPECT_EQ(work.copies, QStringLiteral("12345"));
    // The work date of the file is not restored.
    EXPECT_EQ(page->form().month, 7);
    EXPECT_EQ(page->form().day, 25);
}

TEST_F(WorkPageTest, StartUpWithoutAFileLeavesTheEditsEmpty)
{
    // Text is put in first, so the empty edits prove that restoring without a file clears them.
    type({ QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z"), QStringLiteral("w"),
        QStringLiteral("1") });
    page->restoreLatestWork();
    EXPECT_EQ(editTexts(), QStringList(5, QString()));
}

TEST_F(WorkPageTest, JapaneseFieldsTakeNativeInputAndTheOthersAlphanumerics)
{
    const struct {
        MainControl edit;
        Qt::InputMethodHints hints;
    } cases[] = {
        { MainControl::CustomerEdit, Qt::ImhNone },
        { MainControl::OrderEdit, Qt::ImhPreferLatin | Qt::ImhNoPredictiveText },
        { MainControl::ProductEdit, Qt::ImhNone },
        { MainControl::OperatorEdit, Qt::ImhNone },
        { MainControl::CopiesEdit, Qt::ImhPreferLatin | Qt::ImhNoPredictiveText },
    };
    for (const auto& c : cases) {
        QLineEdit* e = edit(c.edit);
        // Neither expected value, so the check passes only if gaining focus sets the hints.
        e->setInputMethodHints(Qt::ImhDigitsOnly); // anything else
        // Sent straight to the edit and handled before sendEvent() returns, so the test does not
        // depend on the window really having focus.
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QApplication::sendEvent(e, &in);
        EXPECT_EQ(e->inputMethodHints(), c.hints) << id(c.edit);
    }
}

TEST_F(WorkPageTest, RunEndShowsTheEmptiedOperator)
{
    storeJob();
    page->showStoredJob();
    // Emptied after the job is on screen. Only the operator edit may follow; the other four keep
    // their texts.
    work.operatorName.clear();
    page->showStoredOperator();
    EXPECT_EQ(editTexts(),
        (QStringList { QStringLiteral("丸山印刷"), QStringLiteral("A-100"),
            QStringLiteral("カタログ"), QString(), QStringLiteral("5,000") }));
}

} // namespace
