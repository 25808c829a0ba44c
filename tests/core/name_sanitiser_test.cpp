#include "common/core/name_sanitiser.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace k6 {
namespace {

struct Case {
    const char16_t* in;
    const char16_t* out;
};

TEST(NameSanitiser, MapsRefusedCharactersToReadableOnes)
{
    const Case cases[] = {
        { u"山田印刷", u"山田印刷" },
        { u"A_B-1 (2)", u"A_B-1 (2)" },
        { u"a/b\\c", u"a／b＼c" },
        { u"<>:\"|?*", u"＜＞：＂｜？＊" },
        { u"A[1]", u"A［1］" },
        { u"..", u"．．" },
        { u"../../etc", u"．．／．．／etc" },
        { u".", u"．" },
        { u"a.b", u"a.b" },
        { u".hidden", u".hidden" },
        { u"a...b", u"a．．．b" },
        { u"name. .", u"name．　．" },
        { u"name  ", u"name　　" },
        { u"tab\there\r\n", u"tab＿here＿＿" },
        { u"del\u007F\u0085", u"del＿＿" },
        { u"con", u"ｃon" },
        { u"LPT1.txt", u"ＬPT1.txt" },
        { u"COM0", u"COM0" },
        { u"console", u"console" },
        { u"\U0001F600ok", u"\U0001F600ok" },
        { u"", u"" },
    };
    for (const Case& c : cases) {
        const QString in = QString::fromUtf16(c.in);
        EXPECT_EQ(sanitiseNamePart(in), QString::fromUtf16(c.out)) << in.toStdString();
    }
}

TEST(NameSanitiser, ReplacesUnpairedSurrogatesAndCutsLongNamesBetweenCharacters)
{
    const QChar lone[] = { QChar(0xD800), QChar(u'x'), QChar(0xDC00) };
    EXPECT_EQ(sanitiseNamePart(QStringView(lone, 3)), QString::fromUtf16(u"\uFFFDx\uFFFD"));

    // A pair straddling the limit is dropped whole.
    QString longName(kMaxNamePartUnits - 1, u'a');
    longName += QString::fromUtf16(u"\U0001F600tail");
    const QString cut = sanitiseNamePart(longName);
    EXPECT_EQ(cut, QString(kMaxNamePartUnits - 1, u'a'));

    // A cut that leaves a trailing dot maps it.
    const QString dots = QString(kMaxNamePartUnits - 1, u'b') + QStringLiteral(".c");
    EXPECT_EQ(sanitiseNamePart(dots), QString(kMaxNamePartUnits - 1, u'b') + QChar(0xFF0E));
}

// Random names never yield a separator, a parent or a refused character, and a sanitised name
// maps to itself (a name read back from a file name is the same name).
TEST(NameSanitiser, RandomNamesAreSafeAndStable)
{
    QRandomGenerator rng(20160725);
    const char16_t alphabet[] = { u'.', u'/', u'\\', u':', u' ', u'a', u'C', u'O', u'N', 0x0000,
        0x0003, u'*', u'"', 0x5C71, 0xD83D, 0xDE00, u'_', u'?', u'[', u']' };
    for (int round = 0; round < 5000; ++round) {
        QString name;
        const int len = rng.bounded(0, 12);
        for (int i = 0; i < len; ++i)
            name.append(QChar(alphabet[rng.bounded(int(std::size(alphabet)))]));
        const QString safe = sanitiseNamePart(name);
        ASSERT_EQ(sanitiseNamePart(safe), safe) << round;
        ASSERT_FALSE(
            safe.contains(u'/') || safe.contains(u'\\') || safe.contains(QLatin1String("..")))
            << round;
        ASSERT_NE(safe, QStringLiteral("."));
        for (QChar c : safe) {
            ASSERT_GE(c.unicode(), 0x20) << round;
            ASSERT_FALSE(QStringLiteral("<>:\"|?*[]").contains(c)) << round;
        }
        if (!safe.isEmpty()) {
            ASSERT_NE(safe.back(), u'.');
            ASSERT_NE(safe.back(), u' ');
        }
    }
}

} // namespace
} // namespace k6
