/*
 * Shows messages through a MessageBoxOwner and checks the box it puts up and the answer it
 * reports. showMessage() makes the box on first need, lays it out in units derived from the screen
 * height and leaves the question pending; a button, a key or a close request ends that, and
 * result() then tells which answer was given, if any. The box does not block, so the tests read
 * pending() and result() straight after each step. One box serves message after message, and the
 * last tests replace its creation to see what happens when it fails or the box is deleted.
 */
#include "common/controls/cdialog1.h"
#include "common/controls/message_box_owner.h"
#include "common/controls/message_text.h"
#include "common/controls/texts.h"
#include "tests/support/poll.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace k6 {
namespace {

// 1920 x 1080 screen.
constexpr int kH = 1050;
constexpr int kW = 1920;

// Seven characters, so 7 x 26 = 182 pixels wide at the 26-pixel unit; the expected text rectangles
// below follow from this length.
const QString kQuit = QStringLiteral("終了しますか？");
const QString kHalfWidth = QStringLiteral("半角英数字で記入して下さい。");

// The cast is unchecked, so pass only the left or right button, never the message text control.
QString caption(QWidget* w)
{
    return static_cast<QPushButton*>(w)->text();
}

// The window is declared before the owner because the owner is built with its address; members are
// destroyed in reverse, so the owner also goes first. control() goes through the box pointer,
// which is null until a box has been made, so tests assert exists() before using it.
class MessageBoxTest : public ::testing::Test {
protected:
    QWidget window;
    MessageBoxOwner owner { &window };

    CDialog1* box() { return owner.box(); }
    QWidget* control(MessageBoxControl id) { return owner.box()->control(id); }
};

TEST_F(MessageBoxTest, QuestionGetsItsGeometryCaptionsAndFont)
{
    owner.showMessage(kQuit, kMessageSetYesNo, kH, kW);
    ASSERT_TRUE(owner.exists());
    CDialog1* b = box();
    EXPECT_TRUE(b->isVisible());
    // Not modal: showMessage() returns at once and the caller learns of the answer through
    // pending() and result().
    EXPECT_FALSE(b->isModal());
    EXPECT_TRUE(b->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(b->parentWidget(), &window);
    // At unit 26 the box is 18 units wide (468) and 6.5 high (169). It is centred on the screen:
    // 960 - 234 = 726 across and 525 - 84 = 441 down.
    EXPECT_EQ(b->geometry(), QRect(726, 441, 468, 169));

    auto* text = qobject_cast<QLabel*>(control(MessageBoxControl::MessageText));
    ASSERT_NE(text, nullptr);
    // The line cell of the text lies at (26, 26), 182 x 26; the control reaches above and
    // below it by the part of the 24-pixel font's height that does not fit a 26-pixel cell.
    const int e = CMessageText::overhang(text->font(), 26);
    EXPECT_GT(e, 0);
    // If the overhang were 3, the control would be at (26, 23) and 182 x 32, with its cells
    // starting 3 down inside it. The line itself thus stays at y = 26 in the box whatever the
    // overhang is.
    EXPECT_EQ(text->geometry(), QRect(26, 26 - e, 182, 26 + 2 * e));
    EXPECT_EQ(static_cast<CMessageText*>(text)->cells(), QRect(0, e, 182, 26));
    EXPECT_EQ(text->text(), kQuit);
    EXPECT_TRUE(text->wordWrap());
    EXPECT_EQ(text->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);

    QWidget* left = control(MessageBoxControl::LeftButton);
    QWidget* right = control(MessageBoxControl::RightButton);
    // Both buttons are 7 units wide. The right one ends at 260 + 182 = 442, which leaves the same
    // 26-pixel margin to the box's 468 as the left one has.
    EXPECT_EQ(left->geometry(), QRect(26, 91, 182, 39));
    EXPECT_EQ(right->geometry(), QRect(260, 91, 182, 39));
    EXPECT_TRUE(left->isVisible());
    EXPECT_TRUE(right->isVisible());
    EXPECT_EQ(caption(left), QString::fromUtf8(text::kMessageBoxYes));
    EXPECT_EQ(caption(right), QString::fromUtf8(text::kMessageBoxNo));

    // The list needs one element type, so the label pointer is cast to match the two QWidget
    // pointers.
    for (QWidget* w : { left, right, static_cast<QWidget*>(text) }) {
        EXPECT_EQ(w->font().pixelSize(), 24);
        EXPECT_EQ(w->font().weight(), QFont::Bold);
        // family() returns the name that was asked for, not the font found for it, so this holds
        // on machines without that font.
        EXPECT_EQ(w->font().family(), QStringLiteral("MS UI Gothic"));
    }

    // Controls are also found by their identifiers as object names.
    EXPECT_EQ(b->findChild<QWidget*>(QStringLiteral("1171")), text);
    EXPECT_EQ(b->findChild<QWidget*>(QStringLiteral("1")), left);
    EXPECT_EQ(b->findChild<QWidget*>(QStringLiteral("2")), right);
    EXPECT_EQ(b->control(999), nullptr);

    EXPECT_TRUE(owner.pending());
    EXPECT_EQ(owner.result(), kMessageResultNone);
    EXPECT_EQ(owner.buttonSet(), kMessageSetYesNo);
}

TEST_F(MessageBoxTest, SmallScreenUsesSmallUnitAndFont)
{
    owner.showMessage(kQuit, kMessageSetOkCancel, 738, 1024);
    ASSERT_TRUE(owner.exists());
    // The unit is 22 here: 7 x 22 = 154 wide, 1.5 x 22 = 33 high, 3.5 x 22 = 77 down, and the
    // right button starts at 10 x 22 = 220.
    EXPECT_EQ(control(MessageBoxControl::LeftButton)->geometry(), QRect(22, 77, 154, 33));
    EXPECT_EQ(control(MessageBoxControl::RightButton)->geometry(), QRect(220, 77, 154, 33));
    EXPECT_EQ(
        caption(control(MessageBoxControl::LeftButton)), QString::fromUtf8(text::kMessageBoxOk));
    EXPECT_EQ(caption(control(MessageBoxControl::RightButton)),
        QString::fromUtf8(text::kMessageBoxCancel));
    EXPECT_EQ(control(MessageBoxControl::MessageText)->font().pixelSize(), 20);
    EXPECT_EQ(control(MessageBoxControl::LeftButton)->font().pixelSize(), 20);
}

TEST_F(MessageBoxTest, NoticeCentresOkAndHidesRightButton)
{
    owner.showMessage(kHalfWidth, kMessageSetNotice, kH, kW);
    ASSERT_TRUE(owner.exists());
    // 14 characters: 364 wide, wider than the notice minimum of 260.
    EXPECT_EQ(box()->geometry(), QRect(778, 441, 364, 169));
    // Centred in the box: (364 - 182) / 2 = 91. That it equals the y position of 91 (3.5 units) is
    // chance.
    EXPECT_EQ(control(MessageBoxControl::LeftButton)->geometry(), QRect(91, 91, 182, 39));
    EXPECT_EQ(
        caption(control(MessageBoxControl::LeftButton)), QString::fromUtf8(text::kMessageBoxOk));
    EXPECT_TRUE(control(MessageBoxControl::LeftButton)->isVisible());
    EXPECT_FALSE(control(MessageBoxControl::RightButton)->isVisible());
}

TEST_F(MessageBoxTest, LongTextWrapsAndGrows)
{
    const QString text(150, QChar(0x99d2)); // 150 times 駒
    owner.showMessage(text, kMessageSetNotice, kH, kW);
    ASSERT_TRUE(owner.exists());
    // 150 characters need 3900 pixels, and a line of 1794 holds 69 of them, so the text takes
    // three lines (69 + 69 + 12). Two lines more than a short message add 52 to the height: 169 +
    // 52 = 221.
    EXPECT_EQ(box()->geometry(), QRect(63, 415, 1794, 221));
    QWidget* label = control(MessageBoxControl::MessageText);
    const int e = CMessageText::overhang(label->font(), 26);
    EXPECT_EQ(label->geometry(), QRect(26, 26 - e, 1794, 78 + 2 * e));
    EXPECT_EQ(control(MessageBoxControl::LeftButton)->geometry(), QRect(806, 91, 182, 39));
}

// Top and bottom rows of dark pixels within area, or an empty range.
std::pair<int, int> inkRows(const QImage& image, const QRect& area)
{
    // Both stay -1 when no pixel is darker than mid grey, so callers check top before they use the
    // range.
    int top = -1, bottom = -1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(image.pixel(x, y)) < 128) {
                if (top < 0)
                    top = y;
                bottom = y;
                // One dark pixel settles the row, so the rest of it is skipped.
                break;
            }
        }
    }
    return { top, bottom };
}

// Every row of every glyph is on the screen (a 24-pixel font in 26-pixel lines once lost its
// top and bottom rows: "し" read as "l"), and each line sits on the cell the box gives it.
TEST_F(MessageBoxTest, TextShowsItsGlyphsWholeCentredOnTheirLines)
{
    // Glyphs that reach high and low: an accent above a capital, a descender.
    const QString text = kQuit + QStringLiteral("Åg");
    // Both unit sizes are tried, 26 and 22, since each goes with its own font size. The same box
    // is laid out anew for the second height.
    for (int height : { kH, 738 }) {
        SCOPED_TRACE(height);
        owner.showMessage(text, kMessageSetYesNo, height, kW);
        ASSERT_TRUE(owner.exists());
        QWidget* label = control(MessageBoxControl::MessageText);
        const int u = messageUnit(height);

        // The same text drawn with room all around.
        QImage free(2000, 300, QImage::Format_RGB32);
        free.fill(Qt::white);
        {
            // The inner block ends the painter before the image is read.
            QPainter p(&free);
            p.setFont(label->font());
            p.setPen(Qt::black);
            p.drawText(QPointF(20, 150), text);
        }
        const auto [freeTop, freeBottom] = inkRows(free, free.rect());
        ASSERT_GE(freeTop, 0);

        // The box is grabbed rather than the label, so the image shows what really appears there;
        // the label's geometry is in box coordinates and selects its part of the image.
        const QImage shot = box()->grab().toImage();
        const QRect area = label->geometry();
        const auto [top, bottom] = inkRows(shot, area);
        ASSERT_GE(top, 0) << "no text drawn";
        // No row lost, none at the control's edge.
        EXPECT_GE(bottom - top, freeBottom - freeTop - 1);
        EXPECT_GT(top, area.top());
        EXPECT_LT(bottom, area.bottom());
        // Centred on the line cell (u, u) of height u.
        EXPECT_NEAR((top + bottom) / 2.0, u + u / 2.0, u / 6.0);
    }
}

// One way to answer: the button set shown, which side is pressed, and the code that result() must
// then give.
struct AnswerCase {
    int set;
    bool left;
    int result;
};

class MessageBoxAnswer : public MessageBoxTest,
                         public ::testing::WithParamInterface<AnswerCase> { };

// Presses through the owner's own calls, without mouse or key events. The answer must end the wait
// and hide the box together, and stay fixed until the next showMessage().
TEST_P(MessageBoxAnswer, ButtonPressGivesCodeAndHides)
{
    const AnswerCase c = GetParam();
    owner.showMessage(kQuit, c.set, kH, kW);
    ASSERT_TRUE(owner.pending());
    c.left ? owner.pressLeft() : owner.pressRight();
    EXPECT_FALSE(owner.pending());
    EXPECT_EQ(owner.result(), c.result);
    EXPECT_FALSE(box()->isVisible());

    // A key routed a second time (main loop and box both) must not change the answer.
    owner.pressLeft();
    owner.pressRight();
    EXPECT_EQ(owner.result(), c.result);
}

TEST_F(MessageBoxTest, ClickOnRealButtonsGivesSameCodes)
{
    // The notice has no entry for its right button, which is hidden and cannot be clicked. The one
    // owner goes through all five cases, so each also shows that the answer before it was cleared.
    const AnswerCase clickable[] = { { kMessageSetNotice, true, kMessageResultOk },
        { kMessageSetOkCancel, true, kMessageResultOk },
        { kMessageSetOkCancel, false, kMessageResultCancel },
        { kMessageSetYesNo, true, kMessageResultYes },
        { kMessageSetYesNo, false, kMessageResultNo } };
    for (const AnswerCase& c : clickable) {
        owner.showMessage(kQuit, c.set, kH, kW);
        QTest::mouseClick(
            control(c.left ? MessageBoxControl::LeftButton : MessageBoxControl::RightButton),
            Qt::LeftButton);
        EXPECT_FALSE(owner.pending()) << c.set << c.left;
        EXPECT_EQ(owner.result(), c.result) << c.set << c.left;
    }
}

// All three sets with both sides. A right press on a notice gives Cancel although that button is
// hidden.
INSTANTIATE_TEST_SUITE_P(Sets, MessageBoxAnswer,
    ::testing::Values(AnswerCase { kMessageSetNotice, true, kMessageResultOk },
        AnswerCase { kMessageSetNotice, false, kMessageResultCancel },
        AnswerCase { kMessageSetOkCancel, true, kMessageResultOk },
        AnswerCase { kMessageSetOkCancel, false, kMessageResultCancel },
        AnswerCase { kMessageSetYesNo, true, kMessageResultYes },
        AnswerCase { kMessageSetYesNo, false, kMessageResultNo }));

TEST_F(MessageBoxTest, SecondMessageReplacesPendingQuestion)
{
    owner.showMessage(kQuit, kMessageSetYesNo, kH, kW);
    ASSERT_TRUE(owner.exists());
    CDialog1* first = box();

    owner.showMessage(kHalfWidth, kMessageSetNotice, kH, kW);
    EXPECT_EQ(box(), first); // one box, reused
    EXPECT_TRUE(owner.pending());
    EXPECT_EQ(owner.result(), kMessageResultNone);
    EXPECT_EQ(owner.buttonSet(), kMessageSetNotice);
    EXPECT_EQ(box()->geometry(), QRect(778, 441, 364, 169));
    EXPECT_EQ(static_cast<QLabel*>(control(MessageBoxControl::MessageText))->text(), kHalfWidth);
    EXPECT_EQ(
        caption(control(MessageBoxControl::LeftButton)), QString::fromUtf8(text::kMessageBoxOk));
    EXPECT_FALSE(control(MessageBoxControl::RightButton)->isVisible());

    // The caller waiting for the question now gets the notice's answer.
    owner.pressLeft();
    EXPECT_EQ(owner.result(), kMessageResultOk);

    // Showing again after an answer starts over with no result.
    owner.showMessage(kQuit, kMessageSetYesNo, kH, kW);
    EXPECT_TRUE(owner.pending());
    EXPECT_EQ(owner.result(), kMessageResultNone);
    EXPECT_TRUE(control(MessageBoxControl::RightButton)->isVisible());
    EXPECT_EQ(
        caption(control(MessageBoxControl::LeftButton)), QString::fromUtf8(text::kMessageBoxYes));
}

TEST_F(MessageBoxTest, EmptyTextShowsNothingAndKeepsPendingQuestion)
{
    // The box is made even for an empty text but stays hidden, and nothing is pending, so a caller
    // that waits on pending() would not hang.
    owner.showMessage(QString(), kMessageSetYesNo, kH, kW);
    ASSERT_TRUE(owner.exists());
    EXPECT_FALSE(box()->isVisible());
    EXPECT_FALSE(owner.pending());

    owner.showMessage(kQuit, kMessageSetYesNo, kH, kW);
    // An empty message must not disturb a question still open: its button set and text stay,
    // although a notice was asked for.
    owner.showMessage(QString(), kMessageSetNotice, kH, kW);
    EXPECT_TRUE(owner.pending());
    EXPECT_EQ(owner.buttonSet(), kMessageSetYesNo);
    EXPECT_EQ(static_cast<QLabel*>(control(MessageBoxControl::MessageText))->text(), kQuit);
}

TEST_F(MessageBoxTest, CloseRequestEndsPendingWithoutAnswer)
{
    owner.showMessage(kQuit, kMessageSetYesNo, kH, kW);
    ASSERT_TRUE(owner.pending());
    // Closing is accepted but is not taken as Cancel or No: pending() turns false while the result
    // stays None, so callers must allow for an end without an answer.
    EXPECT_TRUE(box()->close());
    EXPECT_FALSE(owner.pending());
    EXPECT_EQ(owner.result(), kMessageResultNone);
    EXPECT_FALSE(box()->isVisible());
}

// One key press: the button set, the control that has the focus when the key arrives, the key, and
// the code expected.
struct KeyCase {
    int set;
    MessageBoxControl focus;
    Qt::Key key;
    int result;
};

class MessageBoxKeys : public MessageBoxTest, public ::testing::WithParamInterface<KeyCase> { };

// Keys reach the box through its focus widget, as typed by the operator.
TEST_P(MessageBoxKeys, EnterIsLeftEscapeIsRight)
{
    const KeyCase c = GetParam();
    owner.showMessage(kQuit, c.set, kH, kW);
    // The window system activates a new window in its own time, and keyboard focus exists only in
    // the active one, so the test waits before looking at the focus.
    ASSERT_TRUE(test::pollUntil([&] { return box()->isActiveWindow(); }));
    // A new message starts with the focus on the left button; cases for the right button move it
    // from there.
    ASSERT_EQ(QApplication::focusWidget(), control(MessageBoxControl::LeftButton));
    QWidget* target = control(c.focus);
    target->setFocus();
    ASSERT_TRUE(test::pollUntil([&] { return QApplication::focusWidget() == target; }));

    QTest::keyClick(QApplication::focusWidget(), c.key);
    EXPECT_FALSE(owner.pending());
    EXPECT_EQ(owner.result(), c.result);
    EXPECT_FALSE(box()->isVisible());
}

// Return and Enter are separate keys in Qt, the second being on the number pad, so each has its
// own case. Escape answers a notice with Cancel, as a right press does.
INSTANTIATE_TEST_SUITE_P(Keys, MessageBoxKeys,
    ::testing::Values(KeyCase { kMessageSetYesNo, MessageBoxControl::LeftButton, Qt::Key_Return,
                          kMessageResultYes },
        KeyCase {
            kMessageSetYesNo, MessageBoxControl::LeftButton, Qt::Key_Enter, kMessageResultYes },
        KeyCase {
            kMessageSetYesNo, MessageBoxControl::LeftButton, Qt::Key_Escape, kMessageResultNo },
        // Enter means the left button even when the right one has the focus.
        KeyCase {
            kMessageSetYesNo, MessageBoxControl::RightButton, Qt::Key_Return, kMessageResultYes },
        KeyCase {
            kMessageSetYesNo, MessageBoxControl::RightButton, Qt::Key_Escape, kMessageResultNo },
        KeyCase { kMessageSetOkCancel, MessageBoxControl::LeftButton, Qt::Key_Escape,
            kMessageResultCancel },
        KeyCase { kMessageSetNotice, MessageBoxControl::LeftButton, Qt::Key_Escape,
            kMessageResultCancel }));

// An owner whose box creation can be made to fail, and which counts the tries. With fail set to
// false it creates the real box through the base class, so the same object can go from failure to
// success.
class FailingOwner : public MessageBoxOwner {
public:
    using MessageBoxOwner::MessageBoxOwner;
    bool fail = true;
    int attempts = 0;

protected:
    // The parameter is the widget handed on as the box's owner, not this object.
    CDialog1* createBox(QWidget* owner) override
    {
        ++attempts;
        return fail ? nullptr : MessageBoxOwner::createBox(owner);
    }
};

TEST(MessageBoxOwnerTest, FailedCreationShowsNothingAndIsNotPending)
{
    QWidget window;
    FailingOwner owner(&window);
    owner.showMessage(kQuit, kMessageSetYesNo, kH, kW);
    EXPECT_FALSE(owner.exists());
    EXPECT_FALSE(owner.pending()); // a waiting caller stops at once
    EXPECT_EQ(owner.result(), kMessageResultNone);
    EXPECT_EQ(owner.box(), nullptr);
    // Nothing half made may stay behind as a child of the window.
    EXPECT_TRUE(window.findChildren<CDialog1*>().isEmpty());
    owner.pressLeft(); // harmless without a box
    owner.pressRight();

    // The next message tries again.
    owner.fail = false;
    owner.showMessage(kQuit, kMessageSetYesNo, kH, kW);
    // One failed try and one that worked; a failure is not remembered as final.
    EXPECT_EQ(owner.attempts, 2);
    ASSERT_TRUE(owner.exists());
    EXPECT_TRUE(owner.pending());

    // Once made, the box is kept.
    owner.pressLeft();
    owner.showMessage(kQuit, kMessageSetYesNo, kH, kW);
    EXPECT_EQ(owner.attempts, 2);
    // The box is a child of the window, and exactly one exists after three messages.
    EXPECT_EQ(window.findChildren<CDialog1*>().size(), 1);
}

TEST(MessageBoxOwnerTest, BoxDeletedElsewhereIsMadeAgain)
{
    QWidget window;
    FailingOwner owner(&window);
    owner.fail = false;
    owner.showMessage(kQuit, kMessageSetYesNo, kH, kW);
    ASSERT_TRUE(owner.exists());
    // Deleted while its question is still open, as could happen through its parent. The owner must
    // notice that the box is gone, end the wait and not use the old pointer.
    delete owner.box();
    EXPECT_FALSE(owner.exists());
    EXPECT_FALSE(owner.pending());
    owner.showMessage(kQuit, kMessageSetYesNo, kH, kW);
    // The first box and its replacement make two creations, and the new question is pending as
    // usual.
    EXPECT_EQ(owner.attempts, 2);
    EXPECT_TRUE(owner.pending());
}

} // namespace
} // namespace k6
