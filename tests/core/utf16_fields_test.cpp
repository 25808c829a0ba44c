/*
 * Checks the text form of files whose fields each end in U+0003: what the writer puts out, byte
 * for byte, and what the readers make of good, cut and random input. Reading runs in steps: bytes
 * are decoded to text, the text is split into fields, and a field's leading number is taken.
 */
#include "common/core/utf16_fields.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include "support/file_helpers.h"
#include <climits>

namespace k6 {
namespace {

using namespace k6::test;

TEST(Utf16FieldWriter, WritesMarkFieldsAndNumbersLittleEndian)
{
    Utf16FieldWriter w;
    w.field(QString::fromUtf16(u"顧客"))
        .field(-42)
        .mark(kStartSection)
        .mark(kFieldEnd)
        .field(QString());
    // The two marks come out bare, as U+0004 and U+0003, and the empty field then leaves nothing
    // but its own U+0003.
    EXPECT_EQ(w.bytes(), QByteArray("\xFF\xFE", 2) + le(u"顧客\u0003-42\u0003\u0004\u0003\u0003"));

    Utf16FieldWriter tail(false);
    tail.field(7);
    EXPECT_EQ(tail.bytes(), le(u"7\u0003"));
}

TEST(Utf16FieldWriter, DropsControlCharactersInsideFields)
{
    Utf16FieldWriter w(false);
    w.field(QString::fromUtf16(u"A\u0003B\u0002C\nD\u0004"));
    EXPECT_EQ(w.bytes(), le(u"ABCD\u0003"));
}

TEST(DecodeUnicodeText, AcceptsEveryMarkAndOddLengths)
{
    struct Case {
        QByteArray bytes;
        std::u16string_view text;
    };
    const Case cases[] = {
        { QByteArray("\xFF\xFE", 2) + le(u"ab\u0003"), u"ab\u0003" },
        { le(u"ab"), u"ab" },
        { QByteArray("\xEF\xBB\xBF") + QByteArray("x\xE5\xB1\xB1"), u"x山" },
        { QByteArray("\xFF\xFE", 2) + le(u"ab") + QByteArray("c"), u"ab" },
        { QByteArray("\xFF"), u"" },
        { QByteArray(), u"" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(decodeUnicodeText(c.bytes), QString::fromUtf16(c.text.data(), c.text.size()));
    // The limit counts characters, not bytes: 12 bytes hold six letters and four are kept.
    EXPECT_EQ(decodeUnicodeText(le(u"abcdef"), 4), QStringLiteral("abcd"));
}

TEST(SplitFields, IgnoresAnUnendedRestAndStopsAtTheLimit)
{
    const QString text = QString::fromUtf16(u"a\u0003\u0003b\u0003c\u0003rest");
    EXPECT_EQ(splitFields(text, 10), QStringList({ "a", "", "b", "c" }));
    // The empty second field counts towards the limit, so "b" is no longer reached.
    EXPECT_EQ(splitFields(text, 2), QStringList({ "a", "" }));
    EXPECT_TRUE(splitFields(QStringLiteral("no end"), 5).isEmpty());
}

TEST(LeadingInt, ReadsAsTheCLibraryDoes)
{
    // Numbers outside the range of int stop at its ends instead of wrapping.
    const std::pair<const char*, int> cases[]
        = { { "123abc", 123 }, { "  -45", -45 }, { "+7", 7 }, { "", 0 }, { "x1", 0 },
              { "99999999999", INT_MAX }, { "-99999999999", INT_MIN }, { "2147483647", INT_MAX } };
    for (const auto& [in, value] : cases)
        EXPECT_EQ(leadingInt(QString::fromLatin1(in)), value) << in;
}

TEST(DecodeUnicodeText, RandomBytesNeverBreakTheReader)
{
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator rng(3);
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes(rng.bounded(0, 300), Qt::Uninitialized);
        for (char& b : bytes)
            b = char(rng.bounded(256));
        if (round % 3 == 0 && bytes.size() >= 2)
            bytes[0] = '\xFF', bytes[1] = '\xFE';
        // In rounds divisible by 15 this overwrites the UTF-16 mark set just above.
        if (round % 5 == 0 && bytes.size() >= 3)
            bytes[0] = '\xEF', bytes[1] = '\xBB', bytes[2] = '\xBF';
        const QString text = decodeUnicodeText(bytes, 64);
        ASSERT_LE(text.size(), 64);
        const QStringList fields = splitFields(text, 7);
        ASSERT_LE(fields.size(), 7);
        for (const QString& f : fields)
            leadingInt(f);
    }
}

} // namespace
} // namespace k6
