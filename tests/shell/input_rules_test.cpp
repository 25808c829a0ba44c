/*
 * Checks the rules that turn typed or pasted characters into the new content of the order and
 * copies edits. The functions under test take the current text, the selection and the input, and
 * return the new text and caret with flags telling whether something was taken. They keep nothing
 * between calls, so a test that types several characters passes each result into the next call.
 * Order text is sorted character by character into kept, dropped, converted or reported; copies
 * are reduced to at most nine digits and grouped in threes.
 */
#include "server/shell/input_rules.h"

#include <gtest/gtest.h>

namespace k6 {
namespace {

QString s(const char16_t* text)
{
    return QString::fromUtf16(text);
}

TEST(OrderCharRules, EachCharacterClassGetsItsEffect)
{
    struct Case {
        // Wide enough for a whole code point, so that a character beyond U+FFFF can be tested as
        // one value.
        char32_t c;
        OrderCharAction action;
        char16_t replacement;
    };
    // The rows sit on the edges of the classes: 0xFF still passes and 0x100 is the first to raise
    // the notice. Comma, period and slash are ignored in half width, yet their full-width forms
    // are appended as the half-width characters.
    const Case cases[] = {
        { 8, OrderCharAction::Pass, 0 }, // Backspace
        { u' ', OrderCharAction::Pass, 0 },
        { u'-', OrderCharAction::Pass, 0 },
        { u'0', OrderCharAction::Pass, 0 },
        { u'9', OrderCharAction::Pass, 0 },
        { u'A', OrderCharAction::Pass, 0 },
        { u'z', OrderCharAction::Pass, 0 },
        { 127, OrderCharAction::Pass, 0 },
        { 0xE9, OrderCharAction::Pass, 0 },
        { 0xFF, OrderCharAction::Pass, 0 },
        { u'!', OrderCharAction::Ignore, 0 },
        { u'#', OrderCharAction::Ignore, 0 },
        { u',', OrderCharAction::Ignore, 0 },
        { u'.', OrderCharAction::Ignore, 0 },
        { u'/', OrderCharAction::Ignore, 0 },
        { u':', OrderCharAction::Ignore, 0 },
        { u'@', OrderCharAction::Ignore, 0 },
        { u'[', OrderCharAction::Ignore, 0 },
        { u'`', OrderCharAction::Ignore, 0 },
        { u'{', OrderCharAction::Ignore, 0 },
        { u'~', OrderCharAction::Ignore, 0 },
        { 0xFF10, OrderCharAction::Append, u'0' },
        { 0xFF15, OrderCharAction::Append, u'5' },
        { 0xFF19, OrderCharAction::Append, u'9' },
        { 0x30FC, OrderCharAction::Append, u'-' },
        { 0xFF0D, OrderCharAction::Append, u'-' },
        { 0xFF0C, OrderCharAction::Append, u',' },
        { 0xFF0E, OrderCharAction::Append, u'.' },
        { 0xFF0F, OrderCharAction::Append, u'/' },
        { 0x100, OrderCharAction::Notice, 0 },
        { 0x3042, OrderCharAction::Notice, 0 }, // あ
        { 0x30A2, OrderCharAction::Notice, 0 }, // ア
        { 0xFF21, OrderCharAction::Notice, 0 }, // full-width A
        { 0xFF71, OrderCharAction::Notice, 0 }, // half-width katakana
        { 0x1F600, OrderCharAction::Notice, 0 },
    };
    for (const Case& c : cases) {
        const OrderCharRule rule = classifyOrderChar(c.c);
        EXPECT_EQ(rule.action, c.action) << std::hex << uint32_t(c.c);
        // A replacement has a meaning only for Append; the 0 in the other rows is a filler and is
        // not compared.
        if (c.action == OrderCharAction::Append)
            EXPECT_EQ(rule.replacement, QChar(c.replacement)) << std::hex << uint32_t(c.c);
    }
}

TEST(OrderText, FullWidthDigitsBecomeHalfWidthAtTheEnd)
{
    OrderInput in;
    QString text;
    // The caret is passed as 0 each time although the text grows. Insertion at the caret would
    // give 321, so 123 shows that the digits go to the end.
    for (const char16_t* c : { u"１", u"２", u"３" }) {
        in = applyOrderText(text, 0, 0, s(c));
        text = in.edit.text;
    }
    EXPECT_EQ(in.edit.text, QStringLiteral("123"));
    EXPECT_EQ(in.edit.caret, 3);
    EXPECT_FALSE(in.notice);

    // Appending ignores where the caret was and drops the selection.
    in = applyOrderText(QStringLiteral("AB"), 0, 1, s(u"－"));
    // The A was selected and is still there: an appended character does not replace the selection.
    EXPECT_EQ(in.edit.text, QStringLiteral("AB-"));
    EXPECT_EQ(in.edit.caret, 3);
}

TEST(OrderText, KanaShowsTheNoticeAndChangesNothingAndSymbolsAreDropped)
{
    // The notice is raised although the text does not change, so the two flags have to be looked
    // at separately.
    OrderInput in = applyOrderText(QStringLiteral("A1"), 2, 2, s(u"か"));
    EXPECT_TRUE(in.notice);
    EXPECT_FALSE(in.changed);
    EXPECT_EQ(in.edit.text, QStringLiteral("A1"));

    in = applyOrderText(QStringLiteral("A1"), 1, 1, QStringLiteral("#"));
    EXPECT_FALSE(in.notice);
    EXPECT_FALSE(in.changed);
    EXPECT_EQ(in.edit.text, QStringLiteral("A1"));
}

TEST(OrderText, PastedTextFollowsTheRulesCharacterByCharacter)
{
    // Plain characters replace the selection at the caret, full-width ones go to the end,
    // symbols and kana are dropped, control characters never become content.
    const OrderInput in = applyOrderText(QStringLiteral("XY"), 1, 2, s(u"ab#\n２-あc"));
    // Y is selected. a replaces it and b follows, giving Xab; # and the line break are dropped.
    // The full-width 2 goes to the end and takes the caret along, so the hyphen and c land behind
    // it: Xab2-c, caret 6.
    EXPECT_EQ(in.edit.text, QStringLiteral("Xab2-c"));
    EXPECT_EQ(in.edit.caret, 6);
    EXPECT_TRUE(in.changed);
    EXPECT_TRUE(in.notice);

    // A selection given backwards or past the end is taken in order and clamped.
    const OrderInput clamped = applyOrderText(QStringLiteral("AB"), 9, 1, QStringLiteral("c"));
    // Position 9 is cut to the length 2, and the pair 2, 1 is put in order as 1 to 2, so B is
    // replaced.
    EXPECT_EQ(clamped.edit.text, QStringLiteral("Ac"));
}

TEST(CopiesGrouping, GroupsNineDigitsAtMostAndLeavesLongerTextsAlone)
{
    // The last row has ten digits, one more than is grouped, and comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        { "", "" },
        { "1", "1" },
        { "123", "123" },
        { "1234", "1,234" },
        { "123456", "123,456" },
        { "1234567", "1,234,567" },
        { "123456789", "123,456,789" },
        { "1234567890", "1234567890" },
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(groupDigits(QString::fromLatin1(in)), QString::fromLatin1(out)) << in;
}

TEST(CopiesDigit, TypingOneToFourRegroupsAfterEachDigit)
{
    QString text;
    int caret = 0;
    const char* shown[] = { "1", "12", "123", "1,234" };
    for (int i = 0; i < 4; ++i) {
        const CopiesEdit e = applyCopiesDigit(text, caret, caret, QChar(char16_t(u'1' + i)));
        ASSERT_TRUE(e.accepted);
        EXPECT_EQ(e.edit.text, QString::fromLatin1(shown[i]));
        // The caret counts the commas as well: after the fourth digit it moves from 3 to 5, behind
        // 1,234.
        EXPECT_EQ(e.edit.caret, e.edit.text.size());
        text = e.edit.text;
        caret = e.edit.caret;
    }
}

TEST(CopiesDigit, TenthDigitIsRefused)
{
    // The limit counts digits and not characters: these 11 characters hold nine digits and two
    // commas.
    const CopiesEdit e = applyCopiesDigit(QStringLiteral("123,456,789"), 11, 11, u'1');
    EXPECT_FALSE(e.accepted);
    EXPECT_EQ(e.edit.text, QStringLiteral("123,456,789"));
    // Nine digits are refused even when the selection would replace some of them.
    EXPECT_FALSE(applyCopiesDigit(QStringLiteral("123,456,789"), 0, 3, u'1').accepted);
    // Eight digits leave room for one more, so the ninth is still taken.
    EXPECT_TRUE(applyCopiesDigit(QStringLiteral("12,345,678"), 10, 10, u'9').accepted);
}

TEST(CopiesDigit, ReplacesTheSelectionAndPutsTheCaretAfterTheDigit)
{
    struct Case {
        const char* text;
        int selStart, selEnd;
        char16_t digit;
        const char* result;
        int caret;
    };
    // The caret is placed by the digits before it and then moved past the new commas. In 123,456
    // with the comma selected, 0 becomes the fourth digit of 1230456; regrouped as 1,230,456, the
    // caret behind four digits is at 5.
    const Case cases[] = {
        { "1,234", 0, 0, u'9', "91,234", 1 },
        { "1,234", 2, 2, u'9', "19,234", 2 }, // after the comma
        { "1,234", 1, 1, u'9', "19,234", 2 }, // before the comma
        { "1,234", 2, 4, u'9', "194", 2 }, // "23" replaced
        { "1,234", 0, 5, u'7', "7", 1 },
        { "123,456", 3, 4, u'0', "1,230,456", 5 }, // the comma itself replaced
        { "999", 3, 3, u'9', "9,999", 5 }, { "12", 2, 0, u'3', "3", 1 }, // backwards selection
    };
    for (const Case& c : cases) {
        const CopiesEdit e
            = applyCopiesDigit(QString::fromLatin1(c.text), c.selStart, c.selEnd, c.digit);
        ASSERT_TRUE(e.accepted) << c.text;
        EXPECT_EQ(e.edit.text, QString::fromLatin1(c.result)) << c.text;
        EXPECT_EQ(e.edit.caret, c.caret) << c.text;
    }
    // A character that is no digit is refused even though there is room for more.
    EXPECT_FALSE(applyCopiesDigit(QStringLiteral("1"), 1, 1, u'x').accepted);
}

TEST(CopiesText, PasteTypesItsDigitsAndDropsTheRest)
{
    // The comma and the letters are skipped, while the full-width 3 and 4 count as digits, so 1234
    // remains.
    CopiesEdit e = applyCopiesText(QString(), 0, 0, s(u"1,2ab３４"));
    ASSERT_TRUE(e.accepted);
    EXPECT_EQ(e.edit.text, QStringLiteral("1,234"));
    EXPECT_EQ(e.edit.caret, 5);

    // Into the middle, stopping when nine digits are reached.
    e = applyCopiesText(QStringLiteral("1,234"), 1, 1, QStringLiteral("56789999"));
    ASSERT_TRUE(e.accepted);
    // Four digits are there already, so only 56789 of the paste fits. Put in behind the 1 they
    // give 156789234, and the caret behind six digits is at 7 because of one comma.
    EXPECT_EQ(e.edit.text, QStringLiteral("156,789,234"));
    EXPECT_EQ(e.edit.caret, 7);

    // Without a single digit in the paste nothing is accepted and the text stays as it was.
    e = applyCopiesText(QStringLiteral("12"), 2, 2, QStringLiteral("abc"));
    EXPECT_FALSE(e.accepted);
    EXPECT_EQ(e.edit.text, QStringLiteral("12"));
}

TEST(CopiesEnter, RegroupsKeepingTheCaretBehindTheSameDigits)
{
    // All seven digits are in front of the caret, and the two new commas move it from 7 to 9.
    FieldEdit e = regroupCopies(QStringLiteral("1234567"), 7);
    EXPECT_EQ(e.text, QStringLiteral("1,234,567"));
    EXPECT_EQ(e.caret, 9);

    e = regroupCopies(QStringLiteral("1,2345"), 3); // behind "12"
    EXPECT_EQ(e.text, QStringLiteral("12,345"));
    // Two digits were in front of the caret at 3 because of the misplaced comma. Regrouped, the
    // same two end at 2, before the new comma.
    EXPECT_EQ(e.caret, 2);

    // A caret at the start has no digits in front of it and stays at 0, however the commas move.
    e = regroupCopies(QStringLiteral("12,34"), 0);
    EXPECT_EQ(e.text, QStringLiteral("1,234"));
    EXPECT_EQ(e.caret, 0);
}

} // namespace
} // namespace k6
