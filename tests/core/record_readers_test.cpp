/*
 * Checks the code that finds, reads and shows task records, from the raw text of a file to the
 * strings on screen. Task text is built from short patterns, parsed, and compared field by field,
 * with care for block edges, overlong fields, missing sections and random bytes. Further tests
 * cover grouped counts, column widths, date arithmetic and the splitting of picture names. The
 * last ones search real files in a temporary folder, where the name pattern only preselects and
 * the customer field in the record decides.
 */
#include "common/core/calendar.h"
#include "common/core/count_text.h"
#include "common/core/display_width.h"
#include "common/core/picture_name.h"
#include "common/core/task_paths.h"
#include "common/core/task_record.h"
#include "common/core/task_search.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "support/file_helpers.h"
#include <gtest/gtest.h>

namespace k6 {
namespace {

using namespace k6::test;

// Builds task text: '|' stands for U+0003, 'S' U+0004, 'E' U+0005, 'R' U+0002.
QString taskText(const QString& pattern)
{
    // The letters S, E and R and the bar cannot stand for themselves in a pattern, so names in it
    // are lower case, and longer or free text is joined on outside this call. The replacements are
    // control characters, so no later replace touches an earlier result.
    QString out = pattern;
    out.replace(u'|', QChar(0x0003)).replace(u'S', QChar(0x0004));
    out.replace(u'E', QChar(0x0005)).replace(u'R', QChar(0x0002));
    return out;
}

// Head fields first, then the start section, the end section and three station sections of number,
// inspected and NG count.
const char* kFinished = "cust|ord|prod|op|1500|2016|7|25|2016|7|25|9|0|0|S|2016|7|25|9|30|5|"
                        "E|2016|7|26|0|10|0|R|3|100|1|R|5|98|0|R|9|100|2|";

TEST(TaskRecord, ReadsHeadSectionsAndStations)
{
    const TaskRecord r = parseTaskText(taskText(QString::fromLatin1(kFinished)));
    EXPECT_EQ(r.customer(), QStringLiteral("cust"));
    EXPECT_EQ(r.order(), QStringLiteral("ord"));
    EXPECT_EQ(r.head[TaskRecord::Product], QStringLiteral("prod"));
    EXPECT_EQ(r.head[TaskRecord::Operator], QStringLiteral("op"));
    EXPECT_EQ(r.head[TaskRecord::Copies], QStringLiteral("1500"));
    EXPECT_EQ(r.workDate, (std::array<int, 3> { 2016, 7, 25 }));
    EXPECT_EQ(r.start.date(), 20160725);
    // Hour, minute and second are joined as decimal digits: 9, 30 and 5 give 93005, and 0, 10 and
    // 0 give 1000 for the end below.
    EXPECT_EQ(r.start.time(), 93005);
    EXPECT_EQ(r.end.date(), 20160726);
    EXPECT_EQ(r.end.time(), 1000);
    EXPECT_TRUE(r.hasEndSection);
    ASSERT_EQ(r.stations.size(), 3u);
    EXPECT_EQ(r.stations[1].station, 5);
    EXPECT_EQ(r.stations[1].inspected, 98);
    // The stations report 100, 98 and 100 inspected, and the total is 100, not their sum of 298.
    // The NG counts do add up: 1 + 0 + 2 = 3.
    EXPECT_EQ(r.inspectedTotal(), 100);
    EXPECT_EQ(r.ngTotal(), 3);
}

// The reading goes in blocks of 62 characters; a section mark or field end on either side of
// a block's edge must not change what is read.
TEST(TaskRecord, MarksOnBlockEdgesReadTheSame)
{
    const QString body = taskText(QStringLiteral("S|2016|7|25|9|30|5|E|2016|7|25|10|0|0|R|4|7|1|"));
    // With a customer of one letter the whole text is 48 characters long and fits into one block,
    // so this reading crosses no edge and can serve as the reference.
    const TaskRecord expected = parseTaskText(taskText(QStringLiteral("c|")) + body);
    // With blocks of 62 characters pad runs from 54 to 70. At 62 the field end is the first
    // character of the second block, at 61 the last of the first, and at 60 the start mark takes
    // that last place.
    for (int pad = kTaskBlockChars - 8; pad <= kTaskBlockChars + 8; ++pad) {
        // The customer field is pad characters long (its first 63 count), then the marks.
        const QString text = QString(pad, u'x') + QChar(0x0003) + body;
        const TaskRecord r = parseTaskText(text);
        EXPECT_EQ(r.start.date(), expected.start.date()) << pad;
        EXPECT_EQ(r.start.time(), expected.start.time()) << pad;
        EXPECT_EQ(r.end.time(), expected.end.time()) << pad;
        ASSERT_EQ(r.stations.size(), 1u) << pad;
        EXPECT_EQ(r.stations[0].inspected, 7) << pad;
        // From pad 64 on the field is longer than what is kept, so the size stays at 63 while the
        // marks behind it must still be found.
        EXPECT_EQ(r.customer().size(), std::min(pad, kTaskFieldChars)) << pad;
    }
}

TEST(TaskRecord, OnlyTheFirst63CharactersOfAFieldCount)
{
    const QString longName = QString(200, u'名');
    const TaskRecord r
        = parseTaskText(longName + taskText(QStringLiteral("|o|p|q|12345678901234|")));
    EXPECT_EQ(r.customer(), QString(63, u'名'));
    // The 137 surplus characters are skipped up to the field end and do not spill into the order
    // field.
    EXPECT_EQ(r.order(), QStringLiteral("o"));
    // Digits beyond 63 characters are not read either; numbers are leading integers.
    const TaskRecord n = parseTaskText(
        taskText(QStringLiteral("R|") + QString(70, u'1') + QStringLiteral("|12abc|-3|")));
    ASSERT_EQ(n.stations.size(), 1u);
    // 63 ones are far beyond an int; the value stops at the largest int instead of wrapping round.
    EXPECT_EQ(n.stations[0].station, std::numeric_limits<int>::max());
    EXPECT_EQ(n.stations[0].inspected, 12);
    EXPECT_EQ(n.stations[0].ng, -3);
}

TEST(TaskRecord, UnendedAndMissingPartsAreKnownAsSuch)
{
    const TaskRecord r = parseTaskText(taskText(QStringLiteral("c|o|p|q|1|2016|7|25|S|2016|7|")));
    EXPECT_TRUE(r.hasStartSection);
    EXPECT_FALSE(r.hasEndSection);
    // has() tells a part that was read from one that is missing, which a value of 0 could not do.
    // The text breaks off after the month.
    EXPECT_TRUE(r.start.has(TaskMoment::Month));
    EXPECT_FALSE(r.start.has(TaskMoment::Day));
    EXPECT_EQ(r.end.date(), 0);
    EXPECT_FALSE(r.anyInspected());
}

// The reading is that of a text-mode file: a line feed ends it.
TEST(TaskRecord, ALineFeedEndsTheReading)
{
    const TaskRecord r = parseTaskText(taskText(QStringLiteral("c|o|S|2016|\n7|25|")));
    // Only the year was read before the line feed. Missing parts count as 0: 2016 * 10000 + 0 + 0.
    EXPECT_EQ(r.start.date(), 20160000);
}

TEST(TaskRecord, AnyBytesAreReadWithinBounds)
{
    QTemporaryDir dir;
    QRandomGenerator rng(7);
    for (int i = 0; i < 50; ++i) {
        QByteArray bytes(int(rng.bounded(4000)), Qt::Uninitialized);
        for (char& b : bytes)
            b = char(rng.bounded(i % 2 ? 8 : 256)); // many marks in every other file
        const TaskRecord r = parseTaskBytes(bytes);
        for (const TaskStation& s : r.stations)
            (void)s.station;
        // Random digits can form huge or negative years; the reader keeps them within the limit on
        // both sides, so that date() can still be computed.
        EXPECT_LE(std::abs(r.start.parts[0]), kTaskDatePartLimit);
    }
    // A huge file: only the first kTaskReadLimit bytes are taken.
    QByteArray huge = kBom;
    // Each station section is 8 characters or 16 bytes, which makes 3.2 million bytes in all.
    for (int i = 0; i < 200000; ++i)
        huge += le(u"\u0002\u00031\u00032\u00033\u0003");
    const QString path = dir.filePath(QStringLiteral("huge.txt"));
    ASSERT_TRUE(writeRaw(path, huge));
    const TaskRecord r = readTaskFile(path);
    EXPECT_TRUE(r.readable);
    // The limit is in bytes: divided by 2 it gives characters, by 8 more the stations that fit.
    // The 2 is slack for the mark and a section cut off at the end.
    EXPECT_LT(qint64(r.stations.size()), kTaskReadLimit / 2 / 8 + 2);
    EXPECT_FALSE(readTaskFile(dir.filePath(QStringLiteral("none.txt"))).readable);
    // Without a byte-order mark the text is UTF-16LE all the same.
    EXPECT_EQ(parseTaskBytes(le(u"abc\u0003")).customer(), QStringLiteral("abc"));
}

TEST(GroupedCount, PutsCommasBetweenGroupsOfThree)
{
    // Covers the step from three to four digits, groups of zeros, a value beyond 32 bits, and a
    // minus sign, which must not count as a digit of the first group.
    const std::pair<qint64, const char*> cases[]
        = { { 0, "0" }, { 999, "999" }, { 1000, "1,000" }, { 1234567, "1,234,567" },
              { 1000001, "1,000,001" }, { 9876543210LL, "9,876,543,210" }, { -1234, "-1,234" } };
    for (const auto& [n, text] : cases)
        EXPECT_EQ(groupedCount(n), QString::fromLatin1(text)) << n;
    EXPECT_EQ(groupedDigits(u"1500"), QStringLiteral("1,500"));
}

TEST(DisplayWidth, CutsWhereTheKeptWidthReachesTheLimit)
{
    struct Case {
        const char16_t* text;
        int columns;
        const char16_t* shown;
    };
    // Characters are kept until their width reaches or passes the limit; the ellipsis is added
    // only if something was dropped, and its own width is not counted. In the fifth row the A and
    // five wide characters make 11 columns, still below 12, so a sixth is kept.
    const Case cases[] = {
        { u"ABCDEFGHIJKL", 12, u"ABCDEFGHIJKL" },
        { u"ABCDEFGHIJKLM", 12, u"ABCDEFGHIJKL…" },
        { u"山田印刷株式会社", 12, u"山田印刷株式…" },
        { u"山田印刷株式", 12, u"山田印刷株式" },
        { u"A山田印刷株式会社", 12, u"A山田印刷株式…" }, // 13 columns kept
        { u"ABC山田印刷(株)", 14, u"ABC山田印刷(株…" },
        { u"ABC山田印刷株式", 14, u"ABC山田印刷株式" }, // 15 columns, nothing dropped
        { u"ABC山田印刷株式会", 14, u"ABC山田印刷株式…" },
        { u"ｱｲｳｴｵｶｷｸｹｺｻｼｽｾ", 14, u"ｱｲｳｴｵｶｷｸｹｺｻｼｽｾ" },
        { u"ｱｲｳｴｵｶｷｸｹｺｻｼｽｾｿ", 14, u"ｱｲｳｴｵｶｷｸｹｺｻｼｽｾ…" },
        { u"", 12, u"" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(cutToColumns(u(c.text), c.columns), u(c.shown)) << u(c.text).toStdString();
    // One column each for A and é, two for 山, one for the half-width kana. Only the kana changes
    // when it is counted as wide.
    EXPECT_EQ(displayWidth(u"Aé山ｱ"), 5);
    EXPECT_EQ(displayWidth(u"Aé山ｱ", KanaWidth::Wide), 6);
    // 山A takes 3 columns, so three spaces follow. Padding never cuts: the 8 columns of the last
    // text stay whole.
    EXPECT_EQ(padToColumns(u(u"山A"), 6), u(u"山A   "));
    EXPECT_EQ(padToColumns(u(u"山田印"), 6), u(u"山田印"));
    EXPECT_EQ(padToColumns(u(u"山田印刷"), 6), u(u"山田印刷"));
}

TEST(Calendar, RunningTimeCountsDaysSince2000)
{
    struct Case {
        qint64 startDate, startTime, endDate, endTime, seconds;
    };
    // Times are decimal hhmmss without leading zeros, so 1000 is 0:10:00. The third row runs from
    // 23:50 to 0:10 across the new year: 20 minutes or 1200 seconds.
    const Case cases[] = {
        { 20160725, 90000, 20160725, 95959, 3599 },
        { 20160725, 90000, 20160725, 100000, 3600 },
        { 20151231, 235000, 20160101, 1000, 1200 },
        { 20160228, 230000, 20160301, 10000, 26 * 3600 }, // 29 February lies between
        { 20150228, 230000, 20150301, 10000, 2 * 3600 },
        { 20000101, 0, 20010101, 0, 366 * 86400 },
        { 19991231, 0, 20000101, 0, 86400 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(runningSeconds(c.startDate, c.startTime, c.endDate, c.endTime), c.seconds)
            << c.startDate << " " << c.endDate;
    EXPECT_EQ(daysSince2000(2000, 1, 1), 0);
    // 31 days of January and 29 of February, as 2000 is a leap year.
    EXPECT_EQ(daysSince2000(2000, 3, 1), 60);
    EXPECT_EQ(daysSince2000(2004, 1, 1), 4 * 365 + 1);
    // Days before 2000 count downwards; 1996 has a leap day too, hence one more than four plain
    // years.
    EXPECT_EQ(daysSince2000(1996, 1, 1), -4 * 365 - 1);
    // Out-of-range parts from a damaged file still give a number.
    EXPECT_GT(runningSeconds(-999999 * 10000LL, 0, 999999 * 10000LL, 0), 0);
}

TEST(Calendar, MonthWalkOfAPeriodTurnsTheYear)
{
    // Only year and month matter: November is walked whole although the period starts on the 5th,
    // and both end months are included.
    const QList<YearMonth> months = periodMonths(20151105, 20160203);
    EXPECT_EQ(months, (QList<YearMonth> { { 2015, 11 }, { 2015, 12 }, { 2016, 1 }, { 2016, 2 } }));
    EXPECT_EQ(periodMonths(20160715, 20160720), (QList<YearMonth> { { 2016, 7 } }));
    // An inverted period still walks its from-month.
    EXPECT_EQ(periodMonths(20160715, 20160520), (QList<YearMonth> { { 2016, 7 } }));
    // This is the distance between the two months, not their number: January 2014 to December 2026
    // gives 155, while a walk would visit 156.
    EXPECT_EQ(monthsSpanned(20140101, 20261231), 12 * 12 + 11);
    // The third argument caps the walk. Without it such a damaged period would yield more than a
    // billion months.
    EXPECT_EQ(periodMonths(0, 999999991231LL, 50).size(), 50);
}

TEST(Calendar, DefaultStartIsThreeDaysBeforeAsThePageComputesIt)
{
    struct Case {
        int y, m, d;
        qint64 from;
    };
    // The values follow the page's rule and not the calendar, so ordinary date arithmetic cannot
    // replace it. When the day falls to 0 or below, 31 is added and the result is cut to the
    // length of the month before, with February taken as 28 days. 2 May gives 31 - 1 = 30 April, 1
    // May gives 29 April, and 1 March 2016 gives 29, cut to 28 February.
    const Case cases[] = {
        { 2016, 7, 25, 20160722 },
        { 2016, 7, 4, 20160701 },
        { 2016, 3, 2, 20160228 },
        { 2016, 3, 1, 20160228 },
        { 2016, 1, 2, 20151230 },
        { 2016, 5, 3, 20160430 },
        { 2016, 5, 2, 20160430 },
        { 2016, 5, 1, 20160429 },
        { 2016, 8, 3, 20160731 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(threeDaysBefore(c.y, c.m, c.d), c.from) << c.m << "/" << c.d;
    // Unlike the rule above, this function knows the leap day.
    EXPECT_EQ(daysInMonth(2016, 2), 29);
    EXPECT_EQ(daysInMonth(2015, 2), 28);
    EXPECT_EQ(daysInMonth(2015, 9), 30);
    EXPECT_EQ(daysInMonth(2015, 12), 31);
}

TEST(NgPictureName, SplitsAtUnderscores)
{
    const auto n = splitNgPictureName(u"error_05_3_2016_0725_103015_042.jpg");
    ASSERT_TRUE(n);
    EXPECT_EQ(n->station, 5);
    EXPECT_EQ(n->resultCode, 3);
    EXPECT_EQ(n->date(), 20160725);
    EXPECT_EQ(n->time, 103015);
    EXPECT_EQ(n->millisecond, 42);
    EXPECT_EQ(ngPictureFileName(*n), QStringLiteral("error_05_3_2016_0725_103015_042.jpg"));
    // Prefix and extension match without regard to case, and a result code may be negative.
    const auto minus = splitNgPictureName(u"ERROR_12_-9_2016_0101_000000_999.JPG");
    ASSERT_TRUE(minus);
    EXPECT_EQ(minus->resultCode, -9);

    // The first two have a part too few and a part too many. Then come values too large for their
    // place, a negative station, a registration picture and another extension.
    const char16_t* refused[] = { u"error_05_3_2016_0725_103015.jpg",
        u"error_05_3_2016_0725_103015_042_1.jpg", u"error_100_3_2016_0725_103015_042.jpg",
        u"error_05_3_99999_0725_103015_042.jpg", u"error_05_3_2016_0725_1030150_042.jpg",
        u"error_05_3_2016_0725_103015_1000.jpg", u"error_-1_3_2016_0725_103015_042.jpg",
        u"touroku_05_-8_2016_0725_103015.jpg", u"error_05_3_2016_0725_103015_042.png" };
    for (const char16_t* name : refused)
        EXPECT_FALSE(splitNgPictureName(name)) << u(name).toStdString();
    // A very long name of nothing but separators must be refused like the others.
    EXPECT_FALSE(splitNgPictureName(QString(100000, u'_')));
}

TEST(CustomerTasks, PatternAndCustomerFieldBothDecide)
{
    EXPECT_TRUE(matchesCustomerPattern(u"20160725_090000_A_1.txt", u"A"));
    // The pattern looks for the customer between underscores anywhere in the name, so a file of
    // customer X_A also matches A. That is why the record is asked as well.
    EXPECT_TRUE(matchesCustomerPattern(u"20160725_090000_X_A_1.txt", u"A"));
    EXPECT_TRUE(matchesCustomerPattern(u"20160725_090000_a_1.TXT", u"A"));
    // Without an underscore after the customer there is no match.
    EXPECT_FALSE(matchesCustomerPattern(u"20160725_090000_A.txt", u"A"));
    EXPECT_FALSE(matchesCustomerPattern(u"20160725_090000_A_1.txt.tmp", u"A"));

    TaskRecord r;
    r.head[TaskRecord::Customer] = QStringLiteral("X_A");
    // This is the false match from above, rejected because the whole customer field is compared.
    EXPECT_FALSE(taskBelongsTo(r, u"A"));
    EXPECT_TRUE(taskBelongsTo(r, u"X_A"));
    r.head[TaskRecord::Customer] = QStringLiteral("a/b");
    // The search term has the form used in file names, so the field must be mapped the same way
    // before the comparison: a/b becomes a／b.
    EXPECT_TRUE(taskBelongsTo(r, u"a／b"));
    r.head[TaskRecord::Customer].clear();
    // A record without a customer is found under this fixed name.
    EXPECT_TRUE(taskBelongsTo(r, u"noname"));
    // A name longer than a field is compared on the 63 characters that were read.
    const QString longName = QString(80, u'長');
    r.head[TaskRecord::Customer] = longName.left(kTaskFieldChars);
    EXPECT_TRUE(taskBelongsTo(r, longName));
}

TEST(CustomerTasks, FindsTheMonthsOfThePeriodThenTheTaskFolder)
{
    QTemporaryDir dir;
    const QString task = dir.filePath(QStringLiteral("Task"));
    const QString files[]
        = { taskMonthFolder(task, 2015, 12) + QStringLiteral("/20151231_235900_A_1.txt"),
              taskMonthFolder(task, 2016, 1) + QStringLiteral("/20160101_000100_A_2.txt"),
              taskMonthFolder(task, 2016, 1) + QStringLiteral("/20160101_000200_B_3.txt"),
              taskMonthFolder(task, 2016, 2) + QStringLiteral("/20160201_000100_A_4.txt"),
              task + QStringLiteral("/20160101_120000_A_5.txt") };
    for (const QString& f : files) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(f).path()));
        // The files hold nothing but the mark: this search goes by folder and name and does not
        // need a readable record.
        ASSERT_TRUE(writeRaw(f, kBom));
    }
    TaskFolderIndex index(task);
    QStringList names;
    for (const QString& p : index.customerFiles(u"A", 20151201, 20160131))
        names << QFileInfo(p).fileName();
    // February lies outside the period and B is another customer. The file directly in the task
    // folder comes last, after the month folders in their order.
    EXPECT_EQ(names,
        QStringList(
            { "20151231_235900_A_1.txt", "20160101_000100_A_2.txt", "20160101_120000_A_5.txt" }));
}

TEST(CustomerTasks, ManyCustomersInOnePassFindWhatEachSearchFinds)
{
    QTemporaryDir dir;
    const QString task = dir.filePath(QStringLiteral("Task"));
    const QString month = taskMonthFolder(task, 2016, 1);
    ASSERT_TRUE(QDir().mkpath(month));
    const QString names[] = { "20160101_000100_A_1.txt", "20160101_000200_X_A_2.txt",
        "20160101_000300_a_A_3.txt", "20160101_000400_B_4.TXT", "20160101_000500_AB_5.txt",
        "20160101_000600_A__6.txt", "A_7.txt", "20160101_000800_A_8.txt.bak" };
    for (const QString& n : names)
        ASSERT_TRUE(writeRaw(QDir(month).filePath(n), kBom));
    const QStringList parts = { "A", "X_A", "b", "AB", "", "Z", "a_A" };
    TaskFolderIndex index(task);
    // One list comes back for each entry of parts, in the same order, also for a customer without
    // files.
    const QList<QStringList> all = index.customersFiles(parts, 20160101, 20160131);
    ASSERT_EQ(all.size(), parts.size());
    for (qsizetype i = 0; i < parts.size(); ++i) {
        // The one-customer search is the pattern test, name by name.
        QStringList expected;
        for (const QString& n : QDir(month).entryList(QDir::Files, QDir::Name))
            if (matchesCustomerPattern(n, parts[i]))
                expected << QDir(month).filePath(n);
        // Order counts too: each list must be sorted by name like the folder listing.
        EXPECT_EQ(all[i], expected) << parts[i].toStdString();
        // A new index for each search, so nothing the shared one may have kept can influence the
        // comparison.
        EXPECT_EQ(TaskFolderIndex(task).customerFiles(parts[i], 20160101, 20160131), expected);
    }
    // "a_A_3" holds "_A_" and "_a_" (without case): one file, listed once.
    EXPECT_EQ(all[0].size(), 4);
    // The lower-case b finds the B file with its upper-case extension, but not the AB file, whose
    // B has no underscore before it.
    EXPECT_EQ(all[2].size(), 1);
}

} // namespace
} // namespace k6
