/*
 * Drives a DrawnScrollBar through press, move and release in widget coordinates, then checks its
 * offset, its state and the pixels it paints. No widget or event loop is involved: each test
 * builds a bar, feeds it points and reads it back. Placement and content are set before the
 * offset, which is clamped to them. Expected positions follow from an arrow of 17 pixels at each
 * end and a track between them, with integer division throughout. Painted results are compared
 * with the shared piece pictures, one line of pixels at a time.
 */
#include "server/screen/drawn_scroll_bar.h"
#include "server/screen/scroll_bar_pieces.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace k6;

namespace {

// A horizontal bar 500 long under a 500-pixel area over 1000 pixels of content:
// track 17..483 (466 long), thumb 233 long.
constexpr int kBarY = 101;
constexpr int kLength = 500;

// Arrows step by 50 and the track pages by 500, the last two numbers but for the order of total
// and visible size before them. The highest offset is 1000 - 500 = 500.
DrawnScrollBar makeBar(int offset = 0)
{
    DrawnScrollBar bar(Qt::Horizontal);
    bar.setPlacement(QPoint(0, kBarY), kLength);
    bar.setContent(1000, 500, 50, 500);
    bar.setOffset(offset);
    return bar;
}

// Turns a position along and across the bar into widget coordinates. The default of 8 is the
// middle of the 16-pixel band, and values below 0 or from 16 up lie outside it.
QPoint at(int along, int across = 8)
{
    return { along, kBarY + across };
}

QImage render(const DrawnScrollBar& bar)
{
    QImage img(bar.rect().right() + 20, bar.rect().bottom() + 20, QImage::Format_RGB32);
    // Whatever the bar leaves unpainted stays magenta, so a missing piece does not pass for a
    // painted one.
    img.fill(Qt::magenta);
    QPainter p(&img);
    bar.draw(p);
    return img;
}

// The bar shows the given piece's picture at `along` (a column through its middle).
bool showsPiece(const QImage& img, const DrawnScrollBar& bar, int along, BarPiece piece,
    PieceVariant variant, int pieceColumn)
{
    // Compares one line of pixels across the whole thickness. For a vertical bar x and y swap
    // roles, and pieceColumn then counts rows of the picture.
    const QImage& ref = ScrollBarPieces::shared().piece(bar.orientation(), piece, variant);
    for (int y = 0; y < kBarThickness; ++y) {
        const QPoint px = bar.orientation() == Qt::Horizontal
            ? QPoint(bar.rect().x() + along, bar.rect().y() + y)
            : QPoint(bar.rect().x() + y, bar.rect().y() + along);
        const QPoint rp
            = bar.orientation() == Qt::Horizontal ? QPoint(pieceColumn, y) : QPoint(y, pieceColumn);
        if (img.pixel(px) != ref.pixel(rp))
            return false;
    }
    return true;
}

} // namespace

TEST(ScrollBarPiecesTest, EveryPieceHasItsSizeAndVariantsDiffer)
{
    const auto& pieces = ScrollBarPieces::shared();
    for (auto o : { Qt::Horizontal, Qt::Vertical }) {
        for (int pc = 0; pc < kBarPieceCount; ++pc) {
            for (int v = 0; v < kPieceVariantCount; ++v)
                EXPECT_EQ(pieces.piece(o, BarPiece(pc), PieceVariant(v)).size(),
                    ScrollBarPieces::pieceSize(o, BarPiece(pc)));
            // Highlighted is compared with both its neighbours, so a press or a release over a lit
            // element is bound to change the picture.
            EXPECT_NE(pieces.piece(o, BarPiece(pc), PieceVariant::Normal),
                pieces.piece(o, BarPiece(pc), PieceVariant::Highlighted));
            EXPECT_NE(pieces.piece(o, BarPiece(pc), PieceVariant::Highlighted),
                pieces.piece(o, BarPiece(pc), PieceVariant::Pressed));
        }
    }
    EXPECT_EQ(ScrollBarPieces::pieceSize(Qt::Horizontal, BarPiece::FirstArrow), QSize(17, 16));
    EXPECT_EQ(ScrollBarPieces::pieceSize(Qt::Vertical, BarPiece::Body), QSize(16, 450));
    EXPECT_EQ(ScrollBarPieces::pieceSize(Qt::Vertical, BarPiece::Grip), QSize(16, 10));
}

// At offset 200 the thumb starts at 17 + 93 = 110. An offset of 9999 is cut to 500, which puts the
// thumb at 250 to 483, exactly up to the second arrow.
TEST(DrawnScrollBarTest, Geometry)
{
    DrawnScrollBar bar = makeBar(200);
    EXPECT_EQ(bar.maximum(), 500);
    EXPECT_EQ(bar.thumbLength(), 466 * 500 / 1000);
    EXPECT_EQ(bar.thumbStart(), 17 + 466 * 200 / 1000);
    bar.setOffset(9999);
    EXPECT_EQ(bar.offset(), 500);
    EXPECT_EQ(bar.thumbStart() + bar.thumbLength(), kLength - 17);
}

TEST(DrawnScrollBarTest, PressOnFirstArrowAtZeroShowsItPressedAndKeepsTheOffset)
{
    DrawnScrollBar bar = makeBar(0);
    const DrawnScrollBar::Change ch = bar.press(at(8));
    EXPECT_EQ(bar.offset(), 0);
    EXPECT_EQ(bar.state(), DrawnScrollBar::FirstArrowPressed);
    // The two flags are separate: the arrow has to be repainted as pressed although the content
    // cannot scroll any further.
    EXPECT_TRUE(ch.state);
    EXPECT_FALSE(ch.offset);
    const QImage img = render(bar);
    EXPECT_TRUE(showsPiece(img, bar, 8, BarPiece::FirstArrow, PieceVariant::Pressed, 8));
    // The second arrow starts at 500 - 17 = 483, so its column 8 lies at 491, which is kLength -
    // 9.
    EXPECT_TRUE(showsPiece(img, bar, kLength - 9, BarPiece::SecondArrow, PieceVariant::Normal, 8));
}

// The edges are inclusive and neighbours overlap by a pixel: 17 still counts as the first arrow,
// 343 as the thumb and 500 as the second arrow. An arrow moves the offset by 50, while a page of
// 500 from offset 200 is cut to 0 or 500. A press on the track leaves no element pressed.
TEST(DrawnScrollBarTest, PressByElement)
{
    // Offset 200: thumb from 110 to 343.
    struct Case {
        const char* what;
        QPoint point;
        int offset;
        int state;
    } cases[] = {
        { "first arrow", at(0), 150, DrawnScrollBar::FirstArrowPressed },
        { "first arrow's last pixel", at(17), 150, DrawnScrollBar::FirstArrowPressed },
        { "track before the thumb", at(60), 0, DrawnScrollBar::Idle },
        { "thumb start", at(110), 200, DrawnScrollBar::ThumbDragged },
        { "thumb end", at(343), 200, DrawnScrollBar::ThumbDragged },
        { "track after the thumb", at(400), 500, DrawnScrollBar::Idle },
        { "second arrow", at(kLength - 17), 250, DrawnScrollBar::SecondArrowPressed },
        { "second arrow's end", at(kLength), 250, DrawnScrollBar::SecondArrowPressed },
        { "above the band", at(100, -1), 200, DrawnScrollBar::Idle },
        { "below the band", at(100, 16), 200, DrawnScrollBar::Idle },
    };
    for (const Case& c : cases) {
        DrawnScrollBar bar = makeBar(200);
        bar.press(c.point);
        EXPECT_EQ(bar.offset(), c.offset) << c.what;
        EXPECT_EQ(bar.state(), c.state) << c.what;
    }
}

TEST(DrawnScrollBarTest, PressInTheBandPastTheBarEndsClearsTheState)
{
    struct Case {
        const char* what;
        QPoint point;
        int state;
    } cases[] = {
        { "past the second arrow", at(kLength + 1), DrawnScrollBar::Idle },
        { "before the first arrow", at(-1, 15), DrawnScrollBar::Idle },
        { "past the end, outside the band", at(kLength + 1, 16), DrawnScrollBar::SecondArrowLit },
    };
    for (const Case& c : cases) {
        DrawnScrollBar bar = makeBar(200);
        // Press and release on the second arrow bring the bar to a lit state at offset 250, so
        // that there is a state to clear.
        bar.press(at(kLength - 5));
        bar.release(at(kLength - 5));
        ASSERT_EQ(bar.state(), DrawnScrollBar::SecondArrowLit);
        const DrawnScrollBar::Change ch = bar.press(c.point);
        EXPECT_EQ(bar.state(), c.state) << c.what;
        // A change of state is reported only when the state really differs: the press outside the
        // band leaves the arrow lit and reports none.
        EXPECT_EQ(ch.state, c.state != DrawnScrollBar::SecondArrowLit) << c.what;
        EXPECT_EQ(bar.offset(), 250) << c.what;
    }
}

// The offset follows the distance from the point of the press: 93 * 1000 / 466 gives 199. Past
// either end it is cut to the range, and the thumb stays held so that the drag can go on.
TEST(DrawnScrollBarTest, DragPastTheTrackEndStopsAtTheMaximum)
{
    DrawnScrollBar bar = makeBar(0);
    bar.press(at(100)); // on the thumb (17..250)
    ASSERT_EQ(bar.state(), DrawnScrollBar::ThumbDragged);
    DrawnScrollBar::Change ch = bar.move(at(100 + 93)); // 93 px of track = 199 px of content
    EXPECT_TRUE(ch.offset);
    EXPECT_EQ(bar.offset(), 93 * 1000 / 466);
    bar.move(at(3000, 40)); // far past the end, still inside the tolerance band
    EXPECT_EQ(bar.offset(), bar.maximum());
    EXPECT_EQ(bar.state(), DrawnScrollBar::ThumbDragged);
    bar.move(at(-3000, -40));
    EXPECT_EQ(bar.offset(), 0);
}

// The drag of 50 pixels scrolls by 107, which puts the thumb at 17 + 49 = 66 and its middle at
// 182. The release at 30 across is below the 16-pixel band, yet near enough to count as over the
// thumb.
TEST(DrawnScrollBarTest, ReleaseOverTheThumbAfterADragLeavesItLit)
{
    DrawnScrollBar bar = makeBar(0);
    bar.press(at(100));
    bar.move(at(150));
    const int thumbMiddle = bar.thumbStart() + bar.thumbLength() / 2;
    const DrawnScrollBar::Change ch = bar.release(at(thumbMiddle, 30));
    EXPECT_TRUE(ch.state);
    EXPECT_EQ(bar.state(), DrawnScrollBar::ThumbLit);
    const QImage img = render(bar);
    // The grip sits in the thumb's middle; its variant shows the thumb's state.
    const int grip = bar.thumbStart() + 16 + (bar.thumbLength() - 42) / 2;
    // The 42 taken off above is two caps of 16 and a grip of 10. What remains, 233 - 42 = 191, is
    // shared by the two body parts, so the grip starts at 66 + 16 + 95 = 177.
    EXPECT_TRUE(showsPiece(img, bar, grip + 2, BarPiece::Grip, PieceVariant::Highlighted, 2));
}

TEST(DrawnScrollBarTest, MovingOverANeverPressedBarLightsNothing)
{
    DrawnScrollBar bar = makeBar(200);
    const QImage before = render(bar);
    for (const QPoint p : { at(8), at(200), at(kLength - 8) }) {
        // The change converts to false when neither state nor offset moved, which tells the caller
        // that no repaint is needed.
        EXPECT_FALSE(bar.move(p));
        EXPECT_EQ(bar.state(), DrawnScrollBar::Idle);
    }
    EXPECT_FALSE(bar.release(at(200)));
    EXPECT_EQ(render(bar), before);
}

// Once the bar has been used, the band reaches from 50 above its top edge to 65 beyond the 16
// pixels of its thickness, both included. Inside it the element is found by the position along the
// bar alone. Moving never repeats the arrow's step, so the offset stays at 150.
TEST(DrawnScrollBarTest, MovesAfterUseFollowTheToleranceBand)
{
    // Pressed first arrow at offset 200 (-> 150): thumb from 86 to 319.
    struct Case {
        const char* what;
        QPoint point;
        int state;
    } cases[] = {
        { "first arrow stays pressed", at(5), DrawnScrollBar::FirstArrowPressed },
        { "first arrow from 50 above", at(5, -50), DrawnScrollBar::FirstArrowPressed },
        { "51 above leaves the band", at(5, -51), DrawnScrollBar::Idle },
        { "thumb, 81 below", at(200, 16 + 65), DrawnScrollBar::ThumbLit },
        { "82 below leaves the band", at(200, 16 + 66), DrawnScrollBar::Idle },
        { "second arrow", at(kLength - 5), DrawnScrollBar::SecondArrowLit },
        { "track", at(60), DrawnScrollBar::Idle },
    };
    for (const Case& c : cases) {
        DrawnScrollBar bar = makeBar(200);
        bar.press(at(5));
        bar.move(c.point);
        EXPECT_EQ(bar.state(), c.state) << c.what;
        EXPECT_EQ(bar.offset(), 150) << c.what;
    }
}

// A release at 20 across still counts as over the arrow, thanks to the wider band used after a
// press. On the track or 200 pixels away nothing is left lit.
TEST(DrawnScrollBarTest, ReleaseFallsBackToTheLitStateOverThePressedElement)
{
    struct Case {
        const char* what;
        int pressAt;
        QPoint releaseAt;
        int state;
    } cases[] = {
        { "first arrow", 5, at(5), DrawnScrollBar::FirstArrowLit },
        { "second arrow", kLength - 5, at(kLength - 5, 20), DrawnScrollBar::SecondArrowLit },
        { "second arrow, released on the track", kLength - 5, at(60), DrawnScrollBar::Idle },
        { "first arrow, released far away", 5, at(5, 200), DrawnScrollBar::Idle },
    };
    for (const Case& c : cases) {
        DrawnScrollBar bar = makeBar(200);
        bar.press(at(c.pressAt));
        bar.release(c.releaseAt);
        EXPECT_EQ(bar.state(), c.state) << c.what;
    }
}

TEST(DrawnScrollBarTest, ShortThumbRuleOfTheLists)
{
    // A vertical list bar of 200 pixels: track 166.
    auto listBar = [](int total, int visible, DrawnScrollBar::ThumbRule rule) {
        DrawnScrollBar bar(Qt::Vertical, rule);
        // Placed at x = 300, so pixel column 308 read further down is the middle of the bar.
        bar.setPlacement(QPoint(300, 0), 200);
        bar.setContent(total, visible, 1, visible);
        return bar;
    };
    const QRgb white = qRgb(255, 255, 255);

    DrawnScrollBar tiny = listBar(1000, 10, DrawnScrollBar::ThumbRule::AtLeast18);
    // In proportion the thumb would be 166 * 10 / 1000 = 1 pixel long, so the minimum of 18
    // applies.
    EXPECT_EQ(tiny.thumbLength(), 18);
    tiny.setOffset(tiny.maximum());
    // A lengthened thumb has only 166 - 18 = 148 pixels to travel. Placed by the plain proportion
    // it would start at 17 + 164 = 181 and end at 199, over the second arrow.
    EXPECT_EQ(tiny.thumbStart() + 18, 200 - 17); // still ends before the second arrow
    QImage img = render(tiny);
    const int s = tiny.thumbStart();
    // 4-pixel caps around the grip, then the track.
    EXPECT_TRUE(showsPiece(img, tiny, s + 4 + 5, BarPiece::Grip, PieceVariant::Normal, 5));
    // The 18 pixels are 4 of cap, 10 of grip and 4 of cap. A shortened end cap keeps its outer
    // end, so it starts with row 12 of 16, and s + 16 shows row 14.
    EXPECT_TRUE(showsPiece(img, tiny, s + 16, BarPiece::EndCap, PieceVariant::Normal, 14));
    EXPECT_EQ(img.pixel(308, s - 1), white);

    DrawnScrollBar plain = listBar(1000, 10, DrawnScrollBar::ThumbRule::Proportional);
    EXPECT_EQ(plain.thumbLength(), 166 * 10 / 1000);

    // 33 long: caps of 11, no body.
    DrawnScrollBar middle = listBar(100, 20, DrawnScrollBar::ThumbRule::AtLeast18);
    EXPECT_EQ(middle.thumbLength(), 166 * 20 / 100);
    img = render(middle);
    EXPECT_TRUE(showsPiece(img, middle, 17 + 11 + 5, BarPiece::Grip, PieceVariant::Normal, 5));
    // The end cap starts at 17 + 11 + 10 = 38 and has lost its first 16 - 11 = 5 rows, so row 5 is
    // the first one seen.
    EXPECT_TRUE(showsPiece(img, middle, 17 + 21, BarPiece::EndCap, PieceVariant::Normal, 5));
    EXPECT_EQ(img.pixel(308, 17 + 33), white);

    // A long thumb has full caps and a body on each side of the grip.
    DrawnScrollBar longer = listBar(100, 50, DrawnScrollBar::ThumbRule::AtLeast18);
    EXPECT_EQ(longer.thumbLength(), 83);
    img = render(longer);
    EXPECT_TRUE(showsPiece(img, longer, 17 + 16 + 5, BarPiece::Body, PieceVariant::Normal, 5));
    // Of 83 pixels, 42 go to caps and grip. Half of the other 41, rounded down, is the 20 of body
    // before the grip.
    EXPECT_TRUE(showsPiece(img, longer, 17 + 16 + 20 + 3, BarPiece::Grip, PieceVariant::Normal, 3));
}
