/*
 * Draws a button into an image without needing a visible window and judges it by single pixels:
 * face, caption, two-pixel edge and focus dots. The fixture gives each test a fresh 200 x 60
 * button in three colours that can be told apart exactly, and the tests change one state (text,
 * focus, enabled, down), render again and count or compare pixels. Real focus needs an active
 * window, so tests that depend on it go through focusButton() first, while the others never show
 * the window.
 */
#include "common/controls/ccolor_button.h"

#include <QApplication>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace k6 {
namespace {

// Colours that none of the palette's edge colours can be, so every pixel of one of them in
// the button's middle belongs to the caption or the face.
const QColor kFace(40, 200, 40);
const QColor kText(200, 20, 20);
const QColor kDisabled(20, 20, 210);

class ColorButtonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(300, 120);
        // The window owns the button as its Qt parent, so the plain pointer needs no delete and
        // stays valid as long as the fixture's window does.
        button = new CColorButton(QStringLiteral("ABC"), &window);
        button->setGeometry(10, 10, 200, 60);
        QFont f = button->font();
        f.setPixelSize(28);
        f.setBold(true);
        button->setFont(f);
        button->faceColor = kFace;
        button->textColor = kText;
        button->disabledColor = kDisabled;
    }

    // Gives the button real keyboard focus, which Qt grants only in an active window, hence the
    // wait. A failed ASSERT here returns from this helper alone and the calling test runs on,
    // already marked as failed.
    void focusButton()
    {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        button->setFocus();
        ASSERT_TRUE(button->hasFocus());
    }

    // grab() paints the widget even while its window is hidden. RGB32 makes every pixel opaque, so
    // pixel() can be compared directly with QColor::rgb().
    QImage render() const { return button->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Pixels of colour c strictly inside the focus rectangle (edges and focus dots excluded).
    static int count(const QImage& img, const QColor& c, QRect area = {})
    {
        // The default QRect is null and stands for the inner area: for 200 x 60 that is x 5 to 194
        // and y 5 to 54, or 9500 pixels. An area passed in is used as it is, edges included.
        if (area.isNull())
            area = img.rect().adjusted(5, 5, -5, -5);
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += QColor(img.pixel(x, y)) == c;
        return n;
    }

    QWidget window;
    CColorButton* button = nullptr;
};

TEST(ColorButtonDefaults, ColoursAndPlatformColours)
{
    CColorButton b;
    EXPECT_EQ(b.textColor, QColor(0, 0, 0));
    EXPECT_EQ(b.faceColor, QColor(192, 192, 192));
    EXPECT_EQ(b.disabledColor, QColor(128, 128, 128));
    EXPECT_EQ(b.face(), QColor(192, 192, 192));

    const QPalette pal = QApplication::palette();
    const QColor face = pal.color(QPalette::Active, QPalette::Button);
    const QColor shadow = pal.color(QPalette::Active, QPalette::Dark);
    EXPECT_EQ(CColorButton::buttonFaceColor(), face);
    // The dim colour is the mean of face and shadow per channel, with integer division dropping
    // any half.
    EXPECT_EQ(CColorButton::dimColor(),
        QColor((face.red() + shadow.red()) / 2, (face.green() + shadow.green()) / 2,
            (face.blue() + shadow.blue()) / 2));
}

TEST_F(ColorButtonTest, FaceFillsTheButtonAndTheEdgeIsRaised)
{
    const QImage img = render();
    ASSERT_EQ(img.size(), QSize(200, 60));
    // The corners inside the edge are face; the caption sits in the middle only.
    EXPECT_EQ(QColor(img.pixel(3, 3)), kFace);
    EXPECT_EQ(QColor(img.pixel(196, 56)), kFace);
    EXPECT_EQ(QColor(img.pixel(100, 4)), kFace);
    const QPalette pal = button->palette();
    // The edge is two rows thick, light at the top and dark at the bottom; row 59 is the last of
    // the 60.
    EXPECT_EQ(img.pixel(50, 0), pal.color(QPalette::Midlight).rgb());
    EXPECT_EQ(img.pixel(50, 1), pal.color(QPalette::Light).rgb());
    EXPECT_EQ(img.pixel(50, 59), pal.color(QPalette::Shadow).rgb());
    EXPECT_EQ(img.pixel(50, 58), pal.color(QPalette::Dark).rgb());

    button->setFace(QColor(0, 255, 255));
    EXPECT_EQ(button->face(), QColor(0, 255, 255));
    EXPECT_EQ(QColor(render().pixel(3, 3)), QColor(0, 255, 255));
}

TEST_F(ColorButtonTest, CaptionColourFollowsEnabledAndFocusState)
{
    struct Case {
        const char* what;
        bool focused;
        bool enabled;
        QColor shown;
        QColor absent;
    };
    const Case cases[] = {
        { "enabled", false, true, kText, kDisabled },
        { "disabled", false, false, kDisabled, kText },
        { "enabled with focus", true, true, kText, kDisabled },
        // The focus step comes first, so the disabled colour is never drawn.
        { "disabled with focus", true, false, kText, kDisabled },
    };
    for (const Case& c : cases) {
        // A disabled widget cannot take focus, so the button is enabled before focusButton() and
        // only then put into the state of the case.
        button->setEnabled(true);
        if (c.focused)
            focusButton();
        // Qt takes the real focus away from a widget being disabled. drawsFocused() must still
        // report it, which is what the last case relies on.
        button->setEnabled(c.enabled);
        EXPECT_EQ(button->drawsFocused(), c.focused) << c.what;
        const QImage img = render();
        // Only exact matches count, so the blended pixels at smoothed glyph borders are left out
        // and the limit of 20 is low.
        EXPECT_GT(count(img, c.shown), 20) << c.what;
        EXPECT_EQ(count(img, c.absent), 0) << c.what;
        EXPECT_GT(count(img, kFace), 200 * 60 / 2) << c.what;
        button->clearFocus();
    }
    // Enabled again, the remembered focus is given up.
    button->setEnabled(true);
    EXPECT_FALSE(button->drawsFocused());
}

TEST_F(ColorButtonTest, FocusDrawsADottedRectangleFourPixelsIn)
{
    const QImage plain = render();
    focusButton();
    const QImage focused = render();
    // Every other pixel of the top side of the inner rectangle is inverted.
    const QColor inverted(255 - kFace.red(), 255 - kFace.green(), 255 - kFace.blue());
    EXPECT_EQ(QColor(focused.pixel(4, 4)), inverted);
    EXPECT_EQ(QColor(focused.pixel(5, 4)), kFace);
    EXPECT_EQ(QColor(focused.pixel(6, 4)), inverted);
    EXPECT_EQ(QColor(plain.pixel(4, 4)), kFace);
    EXPECT_EQ(QColor(plain.pixel(6, 4)), kFace);
}

TEST_F(ColorButtonTest, PressedWithFocusShowsTheSunkenEdgeWithoutFocusNot)
{
    const QPalette pal = button->palette();
    button->setDown(true);
    EXPECT_EQ(render().pixel(50, 0), pal.color(QPalette::Midlight).rgb());
    focusButton();
    // Set again after the window was shown and the focus moved, so that the check does not depend
    // on the first press having lasted.
    button->setDown(true);
    const QImage img = render();
    EXPECT_EQ(img.pixel(50, 0), pal.color(QPalette::Dark).rgb());
    EXPECT_EQ(img.pixel(50, 1), pal.color(QPalette::Shadow).rgb());
    EXPECT_EQ(img.pixel(50, 59), pal.color(QPalette::Light).rgb());
}

TEST_F(ColorButtonTest, ChangingTheCaptionKeepsTheColours)
{
    button->setText(QStringLiteral("XYZW"));
    const QImage img = render();
    EXPECT_EQ(button->faceColor, kFace);
    EXPECT_EQ(button->textColor, kText);
    EXPECT_GT(count(img, kText), 20);
    EXPECT_EQ(QColor(img.pixel(3, 3)), kFace);
}

TEST_F(ColorButtonTest, LongCaptionIsClippedOnBothSidesOnOneLine)
{
    button->setText(QStringLiteral("WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW"));
    const QImage img = render();
    const auto hasText = [&](const QRect& area) { return count(img, kText, area) > 0; };
    // Caption pixels run out at both sides of the button.
    EXPECT_TRUE(hasText(QRect(2, 2, 4, 56)));
    EXPECT_TRUE(hasText(QRect(194, 2, 4, 56)));
    // One line: the rows holding caption pixels form a single band no taller than a line.
    int first = -1, last = -1, rows = 0;
    // Rows are counted as well as bounded: two lines at rows 10 to 20 and 30 to 40 would give 22
    // rows against a span of 31, and the comparison below would fail.
    for (int y = 0; y < img.height(); ++y) {
        if (hasText(QRect(0, y, img.width(), 1))) {
            if (first < 0)
                first = y;
            last = y;
            ++rows;
        }
    }
    ASSERT_GE(first, 0);
    EXPECT_EQ(rows, last - first + 1);
    EXPECT_LE(rows, QFontMetrics(button->font()).height());
    EXPECT_GT(first, 5);
    EXPECT_LT(last, 55);
}

} // namespace
} // namespace k6
