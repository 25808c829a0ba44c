#include "common/core/name_sanitiser.h"
#include "common/core/safe_file.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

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
        { u"com\u00B9", u"ｃom\u00B9" },
        { u"LPT\u00B3.log", u"ＬPT\u00B3.log" },
        { u"COM\u00B4", u"COM\u00B4" },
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
    QString longName(kMaxNamePartBytes - 3, u'a');
    longName += QString::fromUtf16(u"\U0001F600tail");
    EXPECT_EQ(sanitiseNamePart(longName), QString(kMaxNamePartBytes - 3, u'a'));

    // A cut that leaves a trailing dot maps it, and the longer full stop is cut again.
    const QString dots = QString(kMaxNamePartBytes - 1, u'b') + QStringLiteral(".c");
    EXPECT_EQ(sanitiseNamePart(dots), QString(kMaxNamePartBytes - 1, u'b'));
    const QString dotsEarlier = QString(kMaxNamePartBytes - 4, u'b') + QStringLiteral(".cdef");
    EXPECT_EQ(sanitiseNamePart(dotsEarlier),
        QString(kMaxNamePartBytes - 4, u'b') + QStringLiteral(".cde"));
}

// The bound is counted in UTF-8 bytes after the mapping, and the cut lies between characters.
TEST(NameSanitiser, BoundsEveryPartToItsShareOfAFileName)
{
    const QString kana = QString::fromUtf16(u"\u30A2"); // ア, 3 bytes
    const QString han = QString::fromUtf16(u"\u5C71"); // 山, 3 bytes
    struct Bound {
        QString in;
        QString out;
    };
    const Bound cases[] = {
        { han.repeated(200), han.repeated(39) },
        { han.repeated(89), han.repeated(39) },
        { han.repeated(39), han.repeated(39) },
        { QStringLiteral("A") + kana.repeated(58), QStringLiteral("A") + kana.repeated(38) },
        { QString(200, u'z'), QString(117, u'z') },
        { QString(117, u'/'), QString::fromUtf16(u"\uFF0F").repeated(39) },
        { QString::fromUtf16(u"\u00E9").repeated(70), QString::fromUtf16(u"\u00E9").repeated(58) },
        { QString::fromUtf16(u"\U0001F600").repeated(40),
            QString::fromUtf16(u"\U0001F600").repeated(29) },
        { QString(116, u'x') + QStringLiteral(" y"), QString(116, u'x') },
    };
    for (const Bound& c : cases) {
        const QString out = sanitiseNamePart(c.in);
        EXPECT_EQ(out, c.out) << c.in.size();
        EXPECT_LE(utf8Length(out), kMaxNamePartBytes);
        EXPECT_EQ(utf8Length(out), out.toUtf8().size());
        EXPECT_EQ(sanitiseNamePart(out), out);
    }
}

// Two parts at their longest still make a task file name the file systems take.
TEST(NameSanitiser, TaskFileNameWithBothPartsAtTheirLongestFits)
{
    QRandomGenerator rng(20261215);
    const char16_t alphabet[] = { u'a', u'.', u' ', u'/', 0x00E9, 0x5C71, 0xFF76, 0xD83D, 0xDE00,
        0x0001, u'C', u'O', u'N' };
    for (int round = 0; round < 2000; ++round) {
        QString parts[2];
        for (QString& part : parts) {
            const int len = rng.bounded(100, 400);
            for (int i = 0; i < len; ++i)
                part.append(QChar(alphabet[rng.bounded(int(std::size(alphabet)))]));
            part = sanitiseNamePart(part);
        }
        const QString name = QStringLiteral("20261215_101500_") + parts[0] + u'_' + parts[1]
            + QStringLiteral(".txt");
        ASSERT_LE(name.toUtf8().size(), kMaxFileNameBytes) << round;
        ASSERT_LE(name.size(), kMaxFileNameBytes) << round;
        ASSERT_EQ(sanitiseNamePart(parts[0]), parts[0]) << round;
    }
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

// Names that Windows would take for a device or shorten make ordinary files under their own
// names on the system the tests run on: the file is there, listed under the sanitised name,
// with the bytes written, and no two names meet in one file.
TEST(NameSanitiser, ReservedAndTrailingNamesMakeOrdinaryFiles)
{
    const char16_t* const names[] = { u"CON", u"nul", u"COM1", u"Lpt9", u"AUX.txt", u"PRN ",
        u"CON .x", u"COM\u00B2", u"name.", u"name ", u"name. .", u"...", u"a:b" };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList expected;
    for (const char16_t* n : names) {
        const QString part = sanitiseNamePart(QString::fromUtf16(n));
        const QString file = QStringLiteral("20261215_101500_") + part + QStringLiteral("_A-1.txt");
        const QByteArray bytes = part.toUtf8();
        ASSERT_TRUE(writeFileAtomically(QDir(dir.path()).filePath(file), bytes))
            << file.toStdString();
        expected << file;
        QFile back(QDir(dir.path()).filePath(file));
        ASSERT_TRUE(back.open(QIODevice::ReadOnly)) << file.toStdString();
        EXPECT_EQ(back.readAll(), bytes) << file.toStdString();
    }
    QStringList listed = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed, expected);
}

} // namespace
} // namespace k6
