// Spaceguard's window on the offscreen platform: its controls, list and layout, the three
// buttons with their failure texts, and the purge driven by its buttons and keys.
#include "common/controls/ccolor_button.h"
#include "common/controls/cdialog1.h"
#include "common/controls/message_box_owner.h"
#include "history_tree.h"
#include "support/fake_clock.h"
#include "support/private_home.h"
#include "tools/purge/cspaceguard_dlg.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QTimer>
#include <gtest/gtest.h>

using namespace k6::purge;
using k6::test::HistoryTree;

namespace {

// Drives a real CSpaceguardDlg inside a private home, with a fake clock and fixed screen metrics,
// and checks its look, its deletions and how it ends. A test puts month folders into the tree,
// builds the dialog from options(), calls initialize(), and usually show(), then presses buttons
// or keys. The purge runs inside the click on 実行, so whatever must happen during a run is queued
// with a timer before that click. Texts the dialog would show to the user land in the fixture's
// two lists, unless withSystemNotice() leaves the closing notice to the real message box.
class SpaceguardWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test builds its tree
        // under a home that could not be made.
        ASSERT_TRUE(home.isValid());
        // This date fixes every cutoff in the tests that keep it: six months back gives 2015-09,
        // one year 2015-03 and two years 2014-03. Months before the cutoff are deleted and the
        // cutoff month itself stays.
        clock.setLocal(QDateTime(QDate(2016, 3, 15), QTime(9, 0)));
        // The dialog is not told this folder through its options; it finds the data root itself.
        // The two must agree, or the tests would fill a tree that the purge never visits.
        tree.root = home.dataRoot();
    }
    SpaceguardOptions options()
    {
        SpaceguardOptions o;
        // The options hold a pointer to the fixture's clock, and the two callbacks below capture
        // the fixture, so a dialog must not outlive the test. The dialogs here are locals of the
        // test body.
        o.clock = &clock;
        o.metrics = SpaceguardMetrics { 1040, 1920, 22 };
        o.systemMessage = [this](const QString& t) { messages << t; };
        o.notice = [this](const QString& t) { notices << t; };
        return o;
    }
    // A month to delete, and options whose closing notice is the system's message box.
    void withSystemNotice(SpaceguardOptions& o)
    {
        // ASSERT_TRUE needs a function returning void, so the options come back through the
        // parameter. It also leaves only this helper, which is why callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE. February 2015 is just before the default cutoff of 2015-03, so
        // the run has one folder to delete and reaches its notice.
        ASSERT_TRUE(tree.addTask(2015, 2));
        o = options();
        o.notice = nullptr;
    }
    k6::test::PrivateHome home;
    k6::test::FakeClock clock;
    HistoryTree tree;
    QStringList messages;
    QStringList notices;
};

TEST_F(SpaceguardWindow, ControlsListAndLayoutOfTheDate)
{
    CSpaceguardDlg dlg(options());
    dlg.initialize();
    EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);
    // The width is 25u and e = u + 2, so here u = 24 and e = 26. The rectangles below follow from
    // that: 実行 starts at 25*24/2 - 19*26/2 = 53 and 21*26/2 = 273, and measures 6e x 2e = 156 x
    // 52.
    EXPECT_EQ(dlg.size(), QSize(600, 384));
    // Found as every program finds it: under the application-data folder.
    EXPECT_EQ(dlg.dataRoot(), home.dataRoot());

    // The text is null for the period list and the progress bar. That is harmless because it is
    // read only for widgets that cast to QPushButton or QLabel.
    struct Case {
        SpaceguardControl id;
        QRect rect;
        const char* text;
    } cases[] = {
        { SpaceguardControl::Explanation, { 53, 52, 494, 78 },
            "履歴を消去してハードディスクの空き容量を増やします。削除する期間を指定して下さい。" },
        { SpaceguardControl::Periods, { 53, 143, 494, 26 }, nullptr },
        { SpaceguardControl::Progress, { 66, 208, 468, 26 }, nullptr },
        { SpaceguardControl::Execute, { 53, 273, 156, 52 }, "実行" },
        { SpaceguardControl::Cancel, { 222, 273, 156, 52 }, "キャンセル" },
        { SpaceguardControl::Close, { 391, 273, 156, 52 }, "閉じる" },
    };
    for (const Case& c : cases) {
        QWidget* w = dlg.control(c.id);
        ASSERT_NE(w, nullptr) << id(c.id);
        EXPECT_EQ(w->objectName(), QString::number(id(c.id)));
        if (c.id == SpaceguardControl::Periods) {
            // The closed list is as high as its font needs, at least e, and as wide as its
            // longest entry needs, at least 19e, about the same centre.
            const QRect wide = periodListRect(dlg.layout(), dlg.periods()->widthForEntries());
            // The expected rectangle comes from the widget's own measured entry width, because
            // that depends on the installed font. The fixed numbers of the case then serve only as
            // lower bounds and for the centre.
            EXPECT_EQ(w->geometry().topLeft(), wide.topLeft());
            EXPECT_EQ(w->width(), wide.width());
            EXPECT_GE(w->width(), c.rect.width());
            EXPECT_EQ(w->geometry().center().x(), c.rect.center().x());
            EXPECT_GE(w->height(), c.rect.height());
        } else {
            EXPECT_EQ(w->geometry(), c.rect) << id(c.id);
        }
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            EXPECT_EQ(b->text(), QString::fromUtf8(c.text));
            auto* coloured = qobject_cast<k6::CColorButton*>(b);
            ASSERT_NE(coloured, nullptr);
            EXPECT_EQ(coloured->textColor, QColor(0, 0, 0));
            EXPECT_EQ(coloured->faceColor, k6::CColorButton::buttonFaceColor());
            EXPECT_EQ(coloured->disabledColor, QColor(128, 128, 128));
        }
        if (auto* l = qobject_cast<QLabel*>(w)) {
            // The second sentence begins a line of its own.
            EXPECT_EQ(QTextDocumentFragment::fromHtml(l->text()).toPlainText().remove(u'\n'),
                QString::fromUtf8(c.text));
            EXPECT_TRUE(l->wordWrap());
        }
        if (id(c.id) != id(SpaceguardControl::Progress)) {
            EXPECT_EQ(w->font().family(), QStringLiteral("MS UI Gothic"));
            EXPECT_EQ(w->font().pixelSize(), 24);
            EXPECT_TRUE(w->font().bold());
        }
    }
    ASSERT_EQ(dlg.periods()->count(), 3);
    EXPECT_EQ(
        dlg.periods()->itemText(0), QStringLiteral("2015年09月より過去の履歴を全て(６ヶ月前)"));
    EXPECT_EQ(dlg.periods()->itemText(2), QStringLiteral("2014年03月より過去の履歴を全て(２年前)"));
    // Index 1 is the one-year period, so a test that presses 実行 without picking an entry deletes
    // the months before 2015-03.
    EXPECT_EQ(dlg.periods()->currentIndex(), 1);
    EXPECT_EQ(dlg.progress()->minimum(), 0);
    EXPECT_EQ(dlg.progress()->maximum(), 100);
    EXPECT_EQ(dlg.progress()->value(), 0);
    EXPECT_FALSE(dlg.button(SpaceguardControl::Cancel)->isEnabled());
    EXPECT_TRUE(dlg.button(SpaceguardControl::Execute)->isEnabled());
    // Empty messages mean that all three buttons were made; each failure would have added a line.
    EXPECT_TRUE(messages.isEmpty());

    // Shown centred on the maximised area.
    dlg.show();
    // (1920 - 600) / 2 = 660 and (1040 - 384) / 2 = 328.
    EXPECT_EQ(dlg.pos(), QPoint(660, 328));
}

// Laid out in its own width and font, the explanation leaves no line with a lone 「い。」 and
// every line inside the label, on a large and a small screen.
TEST_F(SpaceguardWindow, TheExplanationWrapsWithoutALoneTail)
{
    for (const SpaceguardMetrics& m : { SpaceguardMetrics { 1040, 1920, 22 },
             SpaceguardMetrics { 738, 1366, 22 }, SpaceguardMetrics { 1050, 1680, 22 } }) {
        SpaceguardOptions o = options();
        o.metrics = m;
        CSpaceguardDlg dlg(o);
        dlg.initialize();
        auto* label = qobject_cast<QLabel*>(dlg.control(SpaceguardControl::Explanation));
        ASSERT_NE(label, nullptr);
        QTextDocument doc;
        // A QTextDocument has a margin of its own by default, which would narrow the text and move
        // the line breaks away from those of the label's width.
        doc.setDocumentMargin(0);
        doc.setDefaultFont(label->font());
        doc.setHtml(label->text());
        doc.setTextWidth(label->width());
        doc.size(); // lays the text out
        QStringList lines;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
            QTextLayout* layout = b.layout();
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                // Trimming drops spaces and line separators at the ends, so they do not count
                // towards the length checked below.
                lines << b.text().mid(line.textStart(), line.textLength()).trimmed();
            }
        }
        SCOPED_TRACE(lines.join(u'|').toStdString());
        // Without this, an empty layout would pass the loop below without a single check.
        ASSERT_FALSE(lines.isEmpty());
        for (const QString& line : lines)
            EXPECT_GE(line.size(), 3);
        // The tail 「い。」 has two characters, so the minimum of three above rejects it. Three lines
        // is the most the label is meant to hold, its height being 3e (78 when e is 26).
        EXPECT_LE(lines.size(), 3);
    }
}

TEST_F(SpaceguardWindow, AButtonThatCannotBeMadeIsNamedAndKeepsThePlainLook)
{
    for (int failing : { 1, 2, 3 }) {
        // The list belongs to the fixture and is shared by the three dialogs of this loop; the
        // exact comparison below needs only the current one's message.
        messages.clear();
        SpaceguardOptions o = options();
        // The factory counts buttons from 1 in the order 実行, キャンセル, 閉じる, and a null return stands
        // for a failed creation. The dialog must then put a plain QPushButton in that place, so
        // the window stays usable.
        o.buttonFactory = [failing](int index, QWidget* parent) -> QPushButton* {
            return index == failing ? nullptr : new k6::CColorButton(parent);
        };
        CSpaceguardDlg dlg(o);
        dlg.initialize();
        EXPECT_EQ(messages, QStringList { QStringLiteral("AutoLoad false button%1").arg(failing) });
        const SpaceguardControl ids[]
            = { SpaceguardControl::Execute, SpaceguardControl::Cancel, SpaceguardControl::Close };
        QPushButton* plain = dlg.button(ids[failing - 1]);
        ASSERT_NE(plain, nullptr);
        EXPECT_EQ(qobject_cast<k6::CColorButton*>(plain), nullptr);
        EXPECT_FALSE(plain->text().isEmpty());
    }
}

TEST_F(SpaceguardWindow, ExecuteDeletesAndEndsTheProgram)
{
    ASSERT_TRUE(tree.addImage(12, 2015, 2));
    ASSERT_TRUE(tree.addLog(12, 2015, 2));
    ASSERT_TRUE(tree.addTask(2015, 2));
    ASSERT_TRUE(tree.addTask(2015, 3));
    CSpaceguardDlg dlg(options());
    dlg.initialize();
    dlg.show();
    // click() returns only after the run is over, so the count can be read right after it without
    // waiting for events.
    QSignalSpy finished(&dlg, &QDialog::finished);
    // A press while the walk runs is ignored.
    QTimer::singleShot(0, &dlg, [&] {
        // The timer was queued before the click and the test runs no event loop of its own, so
        // this code is reached through the events the purge lets through while it works. A second
        // run started here would show up in the counts below.
        EXPECT_TRUE(dlg.purgeRunning());
        EXPECT_TRUE(dlg.button(SpaceguardControl::Cancel)->isEnabled());
        dlg.button(SpaceguardControl::Execute)->click();
    });
    dlg.button(SpaceguardControl::Execute)->click();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    // Image, log and task of February 2015 are counted one by one; the March task is the cutoff
    // month and stays.
    EXPECT_EQ(dlg.deletions(), 3);
    EXPECT_EQ(dlg.progress()->value(), 100);
    EXPECT_FALSE(HistoryTree::exists(tree.task(2015, 2)));
    EXPECT_TRUE(HistoryTree::exists(tree.task(2015, 3)));
    // Three folders of one 64-byte file each: the end says what it freed.
    EXPECT_EQ(
        notices, QStringList { QStringLiteral("履歴を削除して、1 KBの空き容量を増やしました。") });
}

TEST_F(SpaceguardWindow, CancelStopsTheRunAndTheWindowStays)
{
    ASSERT_TRUE(tree.addTask(2014, 6));
    CSpaceguardDlg dlg(options());
    dlg.initialize();
    dlg.show();
    QSignalSpy finished(&dlg, &QDialog::finished);
    // June 2014 is older than the default cutoff, so only the cancel, arriving before the folder
    // is handled, can explain that it still exists afterwards.
    QTimer::singleShot(0, &dlg, [&] { dlg.button(SpaceguardControl::Cancel)->click(); });
    dlg.button(SpaceguardControl::Execute)->click();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.progress()->value(), 0);
    // キャンセル is enabled only during a run; being disabled again shows that the window is back in
    // its idle state.
    EXPECT_FALSE(dlg.button(SpaceguardControl::Cancel)->isEnabled());
    EXPECT_TRUE(HistoryTree::exists(tree.task(2014, 6)));

    // The user can run again: the six-month period this time.
    dlg.periods()->setCurrentIndex(0);
    // June 2014 also lies before the six-month cutoff of 2015-09. Its deletion shows that the
    // earlier cancel does not carry over into the next run.
    dlg.button(SpaceguardControl::Execute)->click();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(HistoryTree::exists(tree.task(2014, 6)));
}

TEST_F(SpaceguardWindow, KeysEnterDoesNothingEscapeAndCloseEnd)
{
    ASSERT_TRUE(tree.addTask(2014, 6));
    {
        CSpaceguardDlg dlg(options());
        dlg.initialize();
        dlg.show();
        QSignalSpy finished(&dlg, &QDialog::finished);
        for (auto c :
            { SpaceguardControl::Execute, SpaceguardControl::Close, SpaceguardControl::Periods }) {
            // In a QDialog, Enter normally presses the focused or default button. Here that would
            // start a deletion or close the window, so both Enter keys are tried with the focus on
            // each of these controls.
            dlg.control(c)->setFocus();
            QTest::keyClick(dlg.control(c), Qt::Key_Return);
            QTest::keyClick(dlg.control(c), Qt::Key_Enter);
        }
        EXPECT_EQ(finished.count(), 0);
        EXPECT_TRUE(HistoryTree::exists(tree.task(2014, 6)));
        QTest::keyClick(&dlg, Qt::Key_Escape);
        EXPECT_EQ(finished.count(), 1);
        EXPECT_EQ(dlg.result(), QDialog::Rejected);
    }
    {
        CSpaceguardDlg dlg(options());
        dlg.initialize();
        dlg.show();
        QSignalSpy finished(&dlg, &QDialog::finished);
        dlg.button(SpaceguardControl::Close)->click();
        EXPECT_EQ(finished.count(), 1);
    }
    // Neither way of leaving the window may delete anything, though this month falls within the
    // preselected period.
    EXPECT_TRUE(HistoryTree::exists(tree.task(2014, 6)));
}

TEST_F(SpaceguardWindow, EscapeDuringARunStopsItAndEnds)
{
    for (int m = 1; m <= 12; ++m)
        ASSERT_TRUE(tree.addTask(2014, m));
    CSpaceguardDlg dlg(options());
    dlg.initialize();
    dlg.show();
    QSignalSpy finished(&dlg, &QDialog::finished);
    QTimer::singleShot(0, &dlg, [&] { QTest::keyClick(&dlg, Qt::Key_Escape); });
    dlg.button(SpaceguardControl::Execute)->click();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.purgeRunning());
    // All twelve months are before the cutoff of 2015-03, so a full run would have removed
    // December too. Its survival shows that Escape stopped the walk and did not merely close the
    // window after it.
    EXPECT_TRUE(HistoryTree::exists(tree.task(2014, 12)));
}

// Each entry, the six-month one too, is shown whole in the closed box beside its arrow, and
// the opened list hangs right under the box, on a large and a small screen.
TEST_F(SpaceguardWindow, TheListShowsEachEntryWholeAndOpensUnderItsBox)
{
    for (const SpaceguardMetrics& m :
        { SpaceguardMetrics { 1040, 1920, 22 }, SpaceguardMetrics { 738, 1366, 22 } }) {
        SCOPED_TRACE(m.Hm);
        SpaceguardOptions o = options();
        o.metrics = m;
        // The clock is set before the dialog is built so that its entries come from this date. It
        // yields four entries, where the fixture's usual date yields three.
        clock.setLocal(QDateTime(QDate(2026, 12, 28), QTime(9, 0)));
        CSpaceguardDlg dlg(o);
        dlg.initialize();
        dlg.show();
        CPeriodList* list = dlg.periods();
        ASSERT_EQ(list->count(), 4);
        EXPECT_GE(list->x(), 0);
        // QRect::right() is x + width - 1, so the last column inside the window is width() - 1.
        // The same rule makes bottom() + 1 the first row under the box further down.
        EXPECT_LE(list->geometry().right(), dlg.width() - 1);
        const QFontMetrics fm(list->font());
        for (int i = 0; i < list->count(); ++i) {
            list->setCurrentIndex(i);
            QStyleOptionComboBox opt;
            // initFrom() fills only the general widget state, so the combo box fields are set by
            // hand before the style is asked for the text area, which leaves out the arrow.
            opt.initFrom(list);
            opt.editable = false;
            opt.currentText = list->itemText(i);
            const QRect field = list->style()->subControlRect(
                QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, list);
            EXPECT_GE(field.width(), fm.horizontalAdvance(list->itemText(i)))
                << list->itemText(i).toStdString();
        }

        list->setCurrentIndex(0);
        list->showPopup();
        QWidget* popup = list->view()->window();
        // The opened list sits in a top-level window of its own; if the view still belonged to the
        // dialog, the geometry checks below would measure the wrong window.
        ASSERT_NE(popup, &dlg);
        ASSERT_TRUE(popup->isVisible());
        // Under the box, moved only as far as the screen (small on this platform) needs.
        const QRect box(list->mapToGlobal(QPoint(0, 0)), list->size());
        EXPECT_EQ(popup->geometry(),
            periodPopupRect(box, popup->size(), list->screen()->availableGeometry()));
        EXPECT_EQ(popup->y(), box.bottom() + 1);
        EXPECT_GE(popup->width(), list->width());
        list->hidePopup();
    }
}

// Without a notice given by the test, the closing notice is the system's message box: its
// own font, sized by its rule, centred on Spaceguard's window and not on the screen, and
// the window ends only once it is acknowledged.
TEST_F(SpaceguardWindow, TheClosingNoticeIsTheMessageBoxCentredOnTheWindow)
{
    SpaceguardOptions o;
    ASSERT_NO_FATAL_FAILURE(withSystemNotice(o));
    CSpaceguardDlg dlg(o);
    dlg.initialize();
    dlg.move(100, 50);
    dlg.show();
    // Shown at its place whatever the caller did before.
    ASSERT_EQ(dlg.pos(), QPoint(660, 328));
    QSignalSpy finished(&dlg, &QDialog::finished);
    const QString text = QStringLiteral("履歴を削除して、1 KBの空き容量を増やしました。");
    bool seen = false;
    std::function<void()> look = [&] {
        k6::CDialog1* box = dlg.messageBox() ? dlg.messageBox()->box() : nullptr;
        // The box may not exist or be shown yet while the purge is still working, so the check
        // queues itself again every 10 ms until it is visible.
        if (!box || !box->isVisible()) {
            QTimer::singleShot(10, &dlg, look);
            return;
        }
        seen = true;
        EXPECT_TRUE(box->pending());
        // The deletion is done at this point, but the dialog must not finish before the answer
        // given by pressLeft() below.
        EXPECT_EQ(finished.count(), 0);
        EXPECT_EQ(box->parentWidget(), &dlg);
        auto* label = box->control(k6::MessageBoxControl::MessageText);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->property("text").toString(), text);
        EXPECT_EQ(label->font().family(), QStringLiteral("MS UI Gothic"));
        EXPECT_EQ(label->font().pixelSize(), 24);
        EXPECT_TRUE(label->font().bold());
        const k6::MessageGeometry g
            = k6::computeMessageGeometry(text.size(), k6::kMessageSetNotice, 1040, 1920);
        EXPECT_EQ(box->size(), g.boxSize);
        // Centred on the window, kept on its screen (small on this platform).
        const QRect window = dlg.frameGeometry();
        QRect centred(QPoint(window.x() + window.width() / 2 - g.boxSize.width() / 2,
                          window.y() + window.height() / 2 - g.boxSize.height() / 2),
            g.boxSize);
        const QRect screen = dlg.screen()->availableGeometry();
        // Right and bottom are limited first, left and top last, so a box larger than the screen
        // keeps its top left corner visible.
        centred.moveRight(std::min(centred.right(), screen.right()));
        centred.moveBottom(std::min(centred.bottom(), screen.bottom()));
        centred.moveLeft(std::max(centred.left(), screen.left()));
        centred.moveTop(std::max(centred.top(), screen.top()));
        EXPECT_EQ(box->geometry().topLeft(), centred.topLeft());
        EXPECT_NE(box->geometry().topLeft(), g.boxPos);
        box->pressLeft();
    };
    QTimer::singleShot(0, &dlg, look);
    dlg.button(SpaceguardControl::Execute)->click();
    // The checks on the box live in the timer's callback; this proves that they were reached.
    ASSERT_TRUE(seen);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_FALSE(dlg.messageBox()->pending());
}

// 閉じる while the notice waits ends the window once, as closed, and the wait with it.
TEST_F(SpaceguardWindow, ClosingTheWindowDuringTheNoticeEndsItOnce)
{
    SpaceguardOptions o;
    ASSERT_NO_FATAL_FAILURE(withSystemNotice(o));
    CSpaceguardDlg dlg(o);
    dlg.initialize();
    dlg.show();
    QSignalSpy finished(&dlg, &QDialog::finished);
    std::function<void()> look = [&] {
        // pending() tells that the notice is waiting for its answer, which is the moment this test
        // needs; before that the callback tries again.
        if (!dlg.messageBox() || !dlg.messageBox()->pending()) {
            QTimer::singleShot(10, &dlg, look);
            return;
        }
        // A second 実行 meanwhile starts nothing.
        dlg.button(SpaceguardControl::Execute)->click();
        dlg.button(SpaceguardControl::Close)->click();
    };
    QTimer::singleShot(0, &dlg, look);
    dlg.button(SpaceguardControl::Execute)->click();
    EXPECT_EQ(finished.count(), 1);
    // The result is that of 閉じる, although the deletion itself was completed before the notice
    // appeared.
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_FALSE(dlg.isVisible());
    ASSERT_NE(dlg.messageBox(), nullptr);
    ASSERT_NE(dlg.messageBox()->box(), nullptr);
    EXPECT_FALSE(dlg.messageBox()->box()->isVisible());
    // Still the one folder of the first run: the second 実行 neither deleted nor counted anything.
    EXPECT_EQ(dlg.deletions(), 1);
}

} // namespace
