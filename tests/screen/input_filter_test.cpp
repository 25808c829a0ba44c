/*
 * Sends key, input method, paste and menu events to real widgets and checks which characters an
 * application-wide InputFilter lets through, converts or refuses. The fixture registers its
 * window, two drop-down lists and two line edits with special rules, then installs the filter on
 * the application; a plain line edit and a button serve for comparison. The filter asks for the
 * current page through a callback, so a test changes page by assigning a member, and its notices
 * collect in a string list.
 */
#include "server/screen/input_filter.h"

#include "server/shell/texts.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace k6 {
namespace {

const QString kNotice = QString::fromUtf8(texts::kTypeHalfWidth);

// Counts the key presses that get past the application filter to a widget.
class KeyProbe : public QObject {
public:
    int presses = 0;

protected:
    // Qt runs the application's filters before those of the object, so a press the InputFilter
    // consumes never arrives here. Returning false lets the event go on to the widget.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            ++presses;
        return false;
    }
};

class InputFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        combo.setParent(&window);
        combo.setEditable(true);
        list.setParent(&window);
        list.addItems({ QStringLiteral("a"), QStringLiteral("b") });
        order.setParent(&window);
        copies.setParent(&window);
        other.setParent(&window);
        button.setParent(&window);
        filter.screenMode = [this] { return Page(page); };
        filter.showNotice = [this](const QString& text) { notices.append(text); };
        filter.setWindow(&window);
        filter.setComboBoxes({ &combo, &list });
        filter.setOrderField(&order);
        filter.setCopiesField(&copies);
        qApp->installEventFilter(&filter);
    }

    // Taken off before the members are destroyed, so events from their destruction do not run
    // through the filter.
    void TearDown() override { qApp->removeEventFilter(&filter); }

    // One typed character per key event, as a keyboard layout or compose sequence gives it
    // (QTest::keyClicks only handles Latin-1).
    static void type(QWidget* w, const QString& text)
    {
        // The key code is 0, so the text is all there is to judge the character by.
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w, &release);
        }
    }

    // Sends the whole string as one commit event without key events, which is how composed
    // Japanese text arrives.
    static void commit(QWidget* w, const QString& text)
    {
        QInputMethodEvent im;
        im.setCommitString(text);
        QApplication::sendEvent(w, &im);
    }

    int page = 4;
    QStringList notices;
    // Must stand before the widgets below: members are destroyed in reverse order, so each child
    // leaves the window first. Otherwise the window's destructor would delete children that are
    // members of this object.
    QWidget window;
    QComboBox combo;
    QComboBox list;
    QLineEdit order;
    QLineEdit copies;
    QLineEdit other;
    QPushButton button { QStringLiteral("OK") };
    InputFilter filter;
};

TEST_F(InputFilterTest, OrderFieldTakesFullWidthDigitsAsHalfWidth)
{
    type(&order, QStringLiteral("１２３"));
    EXPECT_EQ(order.text(), QStringLiteral("123"));
    EXPECT_EQ(order.cursorPosition(), 3);
    EXPECT_TRUE(notices.isEmpty());

    // Plain letters go in where the caret is; full-width signs are appended.
    order.setCursorPosition(0);
    QTest::keyClicks(&order, QStringLiteral("AB"));
    // The caret stands after AB, at position 2, but the converted signs land behind the 3. The
    // long vowel mark counts as a hyphen here and not as kana to refuse.
    type(&order, QStringLiteral("ー／"));
    EXPECT_EQ(order.text(), QStringLiteral("AB123-/"));
}

TEST_F(InputFilterTest, OrderFieldRefusesKanaWithTheNoticeAndDropsSymbols)
{
    order.setText(QStringLiteral("A1"));
    type(&order, QStringLiteral("か"));
    EXPECT_EQ(order.text(), QStringLiteral("A1"));
    EXPECT_EQ(notices, QStringList { kNotice });

    // A half-width symbol is dropped silently: the notice count stays at 1.
    QTest::keyClicks(&order, QStringLiteral("#"));
    EXPECT_EQ(order.text(), QStringLiteral("A1"));
    EXPECT_EQ(notices.size(), 1);

    // The same through the input method.
    commit(&order, QStringLiteral("かな"));
    EXPECT_EQ(order.text(), QStringLiteral("A1"));
    // One commit of two kana brings one notice, not one for each character.
    EXPECT_EQ(notices.size(), 2);
    commit(&order, QStringLiteral("２３"));
    EXPECT_EQ(order.text(), QStringLiteral("A123"));
}

TEST_F(InputFilterTest, CopiesFieldGroupsAsDigitsAreTypedAndRefusesTheTenth)
{
    const char* shown[] = { "1", "12", "123", "1,234", "12,345", "123,456", "1,234,567",
        "12,345,678", "123,456,789", "123,456,789" };
    // (i + 1) % 10 types 1 to 9 and then 0. The last key would make ten digits, so the text stays
    // at nine.
    for (int i = 0; i < 10; ++i) {
        QTest::keyClicks(&copies, QString::number((i + 1) % 10));
        EXPECT_EQ(copies.text(), QString::fromLatin1(shown[i])) << i;
        EXPECT_EQ(copies.cursorPosition(), copies.text().size()) << i;
    }
    // Letters never get in, full-width digits count as digits.
    copies.clear();
    QTest::keyClicks(&copies, QStringLiteral("a-"));
    type(&copies, QStringLiteral("１２３４"));
    EXPECT_EQ(copies.text(), QStringLiteral("1,234"));
}

TEST_F(InputFilterTest, CopiesFieldReplacesTheSelection)
{
    copies.setText(QStringLiteral("1,234"));
    // Replacing 23 by 9 leaves the digits 1, 9 and 4, which need no comma, and the caret ends up
    // behind the 9, at position 2.
    copies.setSelection(2, 2); // "23"
    QTest::keyClicks(&copies, QStringLiteral("9"));
    EXPECT_EQ(copies.text(), QStringLiteral("194"));
    EXPECT_EQ(copies.cursorPosition(), 2);
}

TEST_F(InputFilterTest, EnterInCopiesRegroupsAndGoesNoFurther)
{
    QSignalSpy returns(&copies, &QLineEdit::returnPressed);
    // setText() sends no key events, so the text gets in ungrouped and the Enter key has to bring
    // the commas.
    copies.setText(QStringLiteral("1234567"));
    QTest::keyClick(&copies, Qt::Key_Return);
    EXPECT_EQ(copies.text(), QStringLiteral("1,234,567"));
    EXPECT_EQ(returns.count(), 0);
}

TEST_F(InputFilterTest, PasteFollowsTheRulesFromKeysMenuAndInputMethod)
{
    // One paste shows all outcomes: a and b pass, # is dropped silently, the full-width 2 is
    // converted and the kana is left out with one notice.
    QGuiApplication::clipboard()->setText(QStringLiteral("ab#２か"));
    QTest::keyClick(&order, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(order.text(), QStringLiteral("ab2"));
    EXPECT_EQ(notices, QStringList { kNotice });

    QGuiApplication::clipboard()->setText(QStringLiteral("1,2x３４"));
    QTest::keyClick(&copies, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(copies.text(), QStringLiteral("1,234"));

    // The context menu's Paste, and no way to insert control characters from it.
    copies.clear();
    QGuiApplication::clipboard()->setText(QStringLiteral("12345"));
    std::unique_ptr<QMenu> menu(filter.createContextMenu(&copies));
    QAction* paste = nullptr;
    // QLineEdit's standard menu can carry a submenu for Unicode control characters, so no action
    // here may own a menu.
    for (QAction* a : menu->actions()) {
        EXPECT_EQ(a->menu(), nullptr) << a->text().toStdString();
        if (a->text().startsWith(QLatin1String("&Paste")))
            paste = a;
    }
    ASSERT_NE(paste, nullptr);
    paste->trigger();
    EXPECT_EQ(copies.text(), QStringLiteral("12,345"));

    // The menu the field shows is that one.
    QContextMenuEvent request(
        QContextMenuEvent::Mouse, QPoint(2, 2), order.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&order, &request);
    auto* shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->testAttribute(Qt::WA_DeleteOnClose));
    shown->close();

    commit(&copies, QStringLiteral("６"));
    EXPECT_EQ(copies.text(), QStringLiteral("123,456"));
    // A dropped text would reach the field without a key or input method event.
    EXPECT_FALSE(copies.acceptDrops());
    EXPECT_FALSE(order.acceptDrops());
}

TEST_F(InputFilterTest, CharactersOnlyReachControlsOnTheSettingsAndWorkPages)
{
    for (int p : { 1, 3 }) {
        page = p;
        QTest::keyClicks(&other, QStringLiteral("abc"));
        commit(&other, QStringLiteral("かな"));
        type(&order, QStringLiteral("１"));
        EXPECT_EQ(other.text(), QString()) << p;
        EXPECT_EQ(order.text(), QString()) << p;
        // Keys still work: Space presses a button, Backspace edits.
        QSignalSpy clicked(&button, &QPushButton::clicked);
        QTest::keyClick(&button, Qt::Key_Space);
        EXPECT_EQ(clicked.count(), 1) << p;
    }
    for (int p : { 2, 4 }) {
        page = p;
        other.clear();
        QTest::keyClicks(&other, QStringLiteral("abc"));
        commit(&other, QStringLiteral("かな"));
        EXPECT_EQ(other.text(), QStringLiteral("abcかな")) << p;
    }
    QTest::keyClick(&other, Qt::Key_Backspace);
    EXPECT_EQ(other.text(), QStringLiteral("abcか"));

    // Widgets of other windows are none of the filter's business.
    page = 1;
    // Without a parent it is a window of its own, so page 1 does not stop its letters.
    QLineEdit elsewhere;
    QTest::keyClicks(&elsewhere, QStringLiteral("abc"));
    EXPECT_EQ(elsewhere.text(), QStringLiteral("abc"));
}

TEST_F(InputFilterTest, DropDownListsTakeNoTypingAndNoDelete)
{
    // Page 2 lets characters through to other widgets, so the refusals below come from the lists
    // themselves.
    page = 2;
    QLineEdit* edit = combo.lineEdit();
    edit->setText(QStringLiteral("abc"));
    // With the caret at the front, a Delete that got through would remove the a.
    edit->setCursorPosition(0);
    QTest::keyClicks(edit, QStringLiteral("x"));
    commit(edit, QStringLiteral("か"));
    QTest::keyClick(edit, Qt::Key_Delete);
    EXPECT_EQ(edit->text(), QStringLiteral("abc"));

    // No keyboard search in a list without an edit part either.
    list.setCurrentIndex(0);
    QTest::keyClicks(&list, QStringLiteral("b"));
    EXPECT_EQ(list.currentIndex(), 0);
}

TEST_F(InputFilterTest, SystemKeysAreConsumed)
{
    KeyProbe probe;
    other.installEventFilter(&probe);
    const auto press = [&](int key, Qt::KeyboardModifiers mods) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(&other, &e);
    };
    press(Qt::Key_F10, Qt::NoModifier);
    press(Qt::Key_F10, Qt::AltModifier);
    press(Qt::Key_Alt, Qt::AltModifier);
    press(Qt::Key_Muhenkan, Qt::NoModifier);
    EXPECT_EQ(probe.presses, 0);
    // F9 is the counter-check: it arrives, so the zero above does not come from a probe that
    // misses everything.
    press(Qt::Key_F9, Qt::NoModifier);
    EXPECT_EQ(probe.presses, 1);
}

} // namespace
} // namespace k6
