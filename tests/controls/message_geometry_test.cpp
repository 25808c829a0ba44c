/*
 * Checks the pixel layout of a message box against fixed numbers. Each table row gives a text
 * length, a button set and a screen size, which one parameterised test passes to
 * computeMessageGeometry before comparing the result with the rest of the row. Two further tests
 * go beyond the table: one sweeps the text length on two screen heights and checks how the box
 * grows, the other takes a text whose line count would not fit an int.
 */
#include "common/controls/message_geometry.h"

#include <gtest/gtest.h>

namespace k6 {
namespace {

// The four values after the name are the input, the remaining ones what must come out for it.
struct GeometryCase {
    const char* name;
    qsizetype n;
    int set;
    int h; // maximised height
    int w; // full-screen client width
    int unit;
    int font;
    // The rows fit w / unit - 4 with a floor of 1: 1920 / 26 is 73, less 4 gives 69.
    int charsPerLine;
    int lines;
    QRect text;
    // The width is that of the longest text line, but at least 18 units with two buttons and 10
    // with one. One line makes a box 6.5 units high, 169 at unit 26.
    QSize box;
    QRect left;
    QRect right;
    bool rightVisible;
    // Screen and box are halved separately, each rounded down: 1050 / 2 - 169 / 2 = 525 - 84 =
    // 441, while (1050 - 169) / 2 would give 440. A box wider than the screen gets a negative x.
    QPoint pos;
};

// 1920 x 1080 screen: maximised height 1050, u 26, 69 characters per line.
// 1024 x 768 screen: maximised height 738, u 22, 42 characters per line.
const GeometryCase kCases[] = {
    { "question_full_hd", 7, kMessageSetYesNo, 1050, 1920, 26, 24, 69, 1, QRect(26, 26, 182, 26),
        QSize(468, 169), QRect(26, 91, 182, 39), QRect(260, 91, 182, 39), true, QPoint(726, 441) },
    { "ok_cancel_same_as_yes_no", 7, kMessageSetOkCancel, 1050, 1920, 26, 24, 69, 1,
        QRect(26, 26, 182, 26), QSize(468, 169), QRect(26, 91, 182, 39), QRect(260, 91, 182, 39),
        true, QPoint(726, 441) },
    { "question_small_screen", 7, kMessageSetYesNo, 738, 1024, 22, 20, 42, 1,
        QRect(22, 22, 154, 22), QSize(396, 143), QRect(22, 77, 154, 33), QRect(220, 77, 154, 33),
        true, QPoint(314, 298) },
    { "height_767_is_small", 7, kMessageSetYesNo, 767, 1024, 22, 20, 42, 1, QRect(22, 22, 154, 22),
        QSize(396, 143), QRect(22, 77, 154, 33), QRect(220, 77, 154, 33), true, QPoint(314, 312) },
    { "height_768_is_large", 7, kMessageSetYesNo, 768, 1024, 26, 24, 35, 1, QRect(26, 26, 182, 26),
        QSize(468, 169), QRect(26, 91, 182, 39), QRect(260, 91, 182, 39), true, QPoint(278, 300) },
    // A short notice keeps the minimum width of ten units, its one button centred.
    { "notice_minimum_width", 3, kMessageSetNotice, 1050, 1920, 26, 24, 69, 1,
        QRect(26, 26, 78, 26), QSize(260, 169), QRect(39, 91, 182, 39), QRect(156, 91, 182, 39),
        false, QPoint(830, 441) },
    { "notice_wider_than_minimum", 14, kMessageSetNotice, 1050, 1920, 26, 24, 69, 1,
        QRect(26, 26, 364, 26), QSize(364, 169), QRect(91, 91, 182, 39), QRect(208, 91, 182, 39),
        false, QPoint(778, 441) },
    // Exactly one full line, then the first character that wraps.
    { "exactly_one_line", 69, kMessageSetNotice, 1050, 1920, 26, 24, 69, 1, QRect(26, 26, 1794, 26),
        QSize(1794, 169), QRect(806, 91, 182, 39), QRect(923, 91, 182, 39), false,
        QPoint(63, 441) },
    { "one_over_wraps", 70, kMessageSetNotice, 1050, 1920, 26, 24, 69, 2, QRect(26, 26, 1794, 52),
        QSize(1794, 195), QRect(806, 91, 182, 39), QRect(923, 91, 182, 39), false,
        QPoint(63, 428) },
    // n / d + 1 lines, also when n is a multiple of d; buttons stay where they are.
    { "long_text_three_lines", 150, kMessageSetYesNo, 1050, 1920, 26, 24, 69, 3,
        QRect(26, 26, 1794, 78), QSize(1794, 221), QRect(689, 91, 182, 39), QRect(923, 91, 182, 39),
        true, QPoint(63, 415) },
    { "multiple_of_d", 138, kMessageSetYesNo, 1050, 1920, 26, 24, 69, 3, QRect(26, 26, 1794, 78),
        QSize(1794, 221), QRect(689, 91, 182, 39), QRect(923, 91, 182, 39), true, QPoint(63, 415) },
    { "long_text_small_screen", 100, kMessageSetNotice, 738, 1024, 22, 20, 42, 3,
        QRect(22, 22, 924, 66), QSize(924, 187), QRect(385, 77, 154, 33), QRect(484, 77, 154, 33),
        false, QPoint(50, 276) },
    // A screen too narrow for one character still gets one per line instead of a division
    // by zero.
    { "narrow_screen", 5, kMessageSetNotice, 1050, 100, 26, 24, 1, 6, QRect(26, 26, 26, 156),
        QSize(260, 299), QRect(39, 91, 182, 39), QRect(156, 91, 182, 39), false, QPoint(-80, 376) },
};

class MessageGeometryTable : public ::testing::TestWithParam<GeometryCase> { };

TEST_P(MessageGeometryTable, MatchesIntegerLayout)
{
    const GeometryCase& c = GetParam();
    const MessageGeometry g = computeMessageGeometry(c.n, c.set, c.h, c.w);
    EXPECT_EQ(g.unit, c.unit);
    EXPECT_EQ(g.fontPixelHeight, c.font);
    EXPECT_EQ(g.charsPerLine, c.charsPerLine);
    EXPECT_EQ(g.lines, c.lines);
    EXPECT_EQ(g.textRect, c.text);
    EXPECT_EQ(g.boxSize, c.box);
    EXPECT_EQ(g.leftButton, c.left);
    EXPECT_EQ(g.rightVisible, c.rightVisible);
    // A notice shows one button only, so the right rectangle in its row is not compared.
    if (c.rightVisible)
        EXPECT_EQ(g.rightButton, c.right);
    EXPECT_EQ(g.boxPos, c.pos);
}

INSTANTIATE_TEST_SUITE_P(Cases, MessageGeometryTable, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<GeometryCase>& info) {
        // GoogleTest builds the test name from this, so row names must be unique and free of
        // spaces and hyphens.
        return std::string(info.param.name);
    });

TEST(MessageGeometry, EachExtraLineAddsOneUnitOfHeight)
{
    for (int h : { 738, 1050 }) {
        const MessageGeometry one = computeMessageGeometry(1, kMessageSetYesNo, h, 1920);
        // Starts at the first length that wraps, because the formula below does not hold for one
        // exactly full line: 69 / 69 + 1 is 2, but the table expects 1. With 70 characters it
        // gives 2 lines and a box 26 pixels higher.
        for (qsizetype n = one.charsPerLine + 1; n < 20 * one.charsPerLine; n += 37) {
            const MessageGeometry g = computeMessageGeometry(n, kMessageSetYesNo, h, 1920);
            EXPECT_EQ(g.lines, n / g.charsPerLine + 1) << n;
            EXPECT_EQ(g.boxSize.height() - one.boxSize.height(), (g.lines - 1) * g.unit) << n;
            EXPECT_EQ(g.boxSize.width(), g.charsPerLine * g.unit) << n;
            EXPECT_EQ(g.leftButton.top(), one.leftButton.top()) << n;
        }
    }
}

TEST(MessageGeometry, HugeTextKeepsSizesPositive)
{
    // 2^40 characters at 69 per line are about 15.9 billion lines, more than an int holds, so a
    // plain conversion or product could turn negative.
    const MessageGeometry g
        = computeMessageGeometry(qsizetype(1) << 40, kMessageSetNotice, 1050, 1920);
    EXPECT_GT(g.lines, 1);
    EXPECT_GT(g.boxSize.height(), 0);
    EXPECT_GT(g.textRect.height(), 0);
}

} // namespace
} // namespace k6
