/*
 * Checks how task files on disk become the rows of a RunList, and how the history period is held
 * to valid dates. Most cases write runs through HistoryData, build a list for a range of dates
 * given as yyyymmdd numbers, and compare rows, order, export text or marks. The list does not
 * follow the disk, so files have to be written before it is built. The period cases at the end
 * need no files: they work on index values alone.
 */
#include "server/history/history_period.h"
#include "server/history/run_list.h"

#include "history_fixture.h"

namespace k6 {
namespace {

using namespace k6::test;

// Each test gets a fixture object of its own, and so an empty data root; runs from one test can't
// show up in another.
class RunListTest : public ::testing::Test {
protected:
    // Keeps the order the list needs: customers are gathered first, because customerLine is an
    // index into them, and the rows are built last, for the customer then chosen. The default of
    // -1 lists all customers.
    RunList build(qint64 from, qint64 to, int customerLine = -1)
    {
        RunList list(data.task, data.customers);
        list.rebuildCustomers(from, to);
        list.selectCustomer(customerLine);
        list.build(from, to);
        return list;
    }
    HistoryData data;
};

TEST_F(RunListTest, ListsOnlyEndedRunsWithInspectedSheetsAndTotalsThem)
{
    RunSpec ended;
    ended.start = at(2016, 7, 25, 9, 0, 0);
    ended.end = at(2016, 7, 25, 10, 0, 0);
    // The three stations see the same sheets, so the inspected counts are not added up: the row
    // shows 100, not 298. NG counts are added: 1 + 0 + 2 = 3.
    ended.stations = { { 1, 100, 1 }, { 2, 98, 0 }, { 3, 100, 2 } };
    data.addRun(ended);
    RunSpec unended = ended;
    unended.start = at(2016, 7, 25, 11, 0, 0);
    // An invalid end makes the fixture leave out the end section and the counts, as for a run that
    // was never finished.
    unended.end = QDateTime();
    data.addRun(unended);
    RunSpec zero = ended;
    zero.start = at(2016, 7, 25, 12, 0, 0);
    // This run has an end, but no station inspected a sheet, and that alone keeps it off the list.
    zero.stations = { { 1, 0, 0 }, { 2, 0, 0 } };
    data.addRun(zero);
    RunSpec big = ended;
    big.start = at(2016, 7, 26, 8, 0, 0);
    big.end = at(2016, 7, 26, 9, 0, 0);
    // Large enough to show the thousands separators in both columns.
    big.stations = { { 4, 1234567, 1000 } };
    data.addRun(big);
    // Ends after the period: not listed.
    RunSpec late = ended;
    // The start on the 27th lies within the period; only the end on the 28th is outside, so the
    // test shows that the end date counts.
    late.start = at(2016, 7, 27, 23, 0, 0);
    late.end = at(2016, 7, 28, 1, 0, 0);
    data.addRun(late);

    const RunList list = build(20160725, 20160727);
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.rows()[0].inspected, QStringLiteral("100"));
    EXPECT_EQ(list.rows()[0].ng, QStringLiteral("3"));
    EXPECT_EQ(list.rows()[0].date, QStringLiteral("2016.07.25"));
    EXPECT_EQ(list.rows()[0].time, QStringLiteral("09:00:00"));
    EXPECT_EQ(list.rows()[1].inspected, QStringLiteral("1,234,567"));
    EXPECT_EQ(list.rows()[1].ng, QStringLiteral("1,000"));
    EXPECT_FALSE(list.overLimit());
}

TEST_F(RunListTest, SortsByStartAndKeepsTheFoundOrderOfEqualKeys)
{
    RunSpec r;
    // One end serves all four runs, so only the start can decide their order.
    r.end = at(2016, 7, 25, 23, 0, 0);
    const std::pair<QDateTime, const char*> runs[] = {
        { at(2016, 7, 25, 12, 0, 0), "late" },
        { at(2016, 7, 25, 9, 0, 0), "same-1" },
        { at(2016, 7, 25, 9, 0, 0), "same-2" },
        { at(2016, 7, 25, 8, 0, 0), "early" },
    };
    // The second of the equal pair lies in the Task folder itself, which is searched last.
    int i = 0;
    for (const auto& [start, order] : runs) {
        r.start = start;
        r.order = QString::fromLatin1(order);
        // Index 2 is "same-2", the one run written outside the month folder. Equal starts must
        // keep the order in which they were found, so it has to follow "same-1".
        data.addRun(r, i++ != 2);
    }
    const RunList list = build(20160725, 20160725);
    QStringList orders;
    for (const RunRow& row : list.rows())
        orders << row.order;
    EXPECT_EQ(orders, QStringList({ "early", "same-1", "same-2", "late" }));
}

TEST_F(RunListTest, EachCustomerListsOnlyItsOwnRunsAndAllListsEachOnce)
{
    RunSpec a;
    a.customer = QStringLiteral("A");
    a.start = at(2016, 7, 25, 9, 0, 0);
    a.end = at(2016, 7, 25, 9, 30, 0);
    data.addRun(a);
    RunSpec xa = a;
    // The file name holds "_X_A_", so a search for "_A_" finds this run too, though it belongs to
    // another customer.
    xa.customer = QStringLiteral("X_A");
    xa.start = at(2016, 7, 25, 10, 0, 0);
    data.addRun(xa);
    RunSpec x = a;
    x.customer = QStringLiteral("X");
    x.order = QStringLiteral("A_1"); // "_A_" in its file name as well
    x.start = at(2016, 7, 25, 11, 0, 0);
    data.addRun(x);

    RunList all(data.task, data.customers);
    all.rebuildCustomers(20160725, 20160725);
    // Sorted by name: X comes before X_A although its run was added later.
    EXPECT_EQ(all.customers(), QStringList({ "A", "X", "X_A" }));
    all.build(20160725, 20160725);
    ASSERT_EQ(all.rowCount(), 3);
    for (int line = 0; line < 3; ++line) {
        // The same index serves as the customer line here and as the place in all.customers()
        // below, so both lists must have the same order.
        RunList one = build(20160725, 20160725, line);
        ASSERT_EQ(one.rowCount(), 1) << line;
        EXPECT_EQ(one.rows()[0].customer, all.customers()[line]);
    }
}

// Names alike in their first 39 characters share the file-name part after the cut, so one
// customer file and one pattern serve both; the runs listed for the customer are those of
// the name its file holds, not every run of the part.
TEST_F(RunListTest, NamesThatShareTheCutPartAreToldApartByTheStoredName)
{
    // With 39 equal characters the two names first differ at the 40th, which the file-name part no
    // longer holds.
    const QString common(39, u'顧');
    RunSpec east;
    east.customer = common + QStringLiteral("東");
    east.start = at(2016, 7, 25, 9, 0, 0);
    east.end = at(2016, 7, 25, 9, 30, 0);
    RunSpec west = east;
    west.customer = common + QStringLiteral("西");
    west.start = at(2016, 7, 25, 10, 0, 0);
    west.end = at(2016, 7, 25, 10, 30, 0);
    ASSERT_EQ(customerNamePart(east.customer), customerNamePart(west.customer));
    data.addRun(east);
    data.addRun(west); // registered last: the shared customer file holds this name

    RunList one = build(20160725, 20160725, 0);
    ASSERT_EQ(one.customers().size(), 1);
    // Both task files match the shared part, but only the one whose stored customer is the west
    // name may remain.
    ASSERT_EQ(one.rowCount(), 1);
    EXPECT_EQ(one.rows()[0].customer, west.customer);
}

// The format depends on the chosen customer: with all customers listed, the line names the
// customer and is padded into columns; with one chosen, it leaves the name out and uses single
// spaces. Full-width characters count as two columns, so 山田印刷 takes 8.
TEST_F(RunListTest, ExportLinesInBothFormats)
{
    RunSpec r;
    r.customer = QStringLiteral("山田印刷");
    r.order = QStringLiteral("A-7");
    r.start = at(2016, 7, 25, 9, 5, 7);
    r.end = at(2016, 7, 25, 10, 0, 0);
    r.stations = { { 1, 1234, 5 } };
    data.addRun(r);
    const RunList all = build(20160701, 20160731);
    ASSERT_EQ(all.rowCount(), 1);
    // "001 2016.07.25 09:05:07 山田印刷" is 32 columns: 4 spaces to 36; " [A-7]" reaches 42,
    // 8 spaces to 50; " 検査数 1,234" reaches 63, 3 spaces to 66.
    EXPECT_EQ(all.rows()[0].exportLine,
        QStringLiteral("001 2016.07.25 09:05:07 山田印刷    ") + QStringLiteral(" [A-7]")
            + QString(8, u' ') + QStringLiteral(" 検査数 1,234") + QString(3, u' ')
            + QStringLiteral(" NG 5"));
    // The text shown in the list has two spaces before the customer, where the export line has
    // one.
    EXPECT_EQ(all.rows()[0].rowText, QStringLiteral("001 2016.07.25 09:05:07  山田印刷"));
    const RunList one = build(20160701, 20160731, 0);
    EXPECT_EQ(one.rows()[0].exportLine,
        QStringLiteral("001 2016.07.25 09:05:07 [A-7] 検査数 1,234 NG総数 5"));
}

TEST_F(RunListTest, StopsAfterTheRowLimitAndSaysSo)
{
    RunSpec r;
    QDateTime t = at(2016, 7, 1, 0, 0, 0);
    for (int i = 0; i < kRowLimit + 5; ++i) {
        // Starts a minute apart give each run its own file name; with equal starts the files would
        // replace one another and the limit would not be reached.
        r.start = t.addSecs(60 * i);
        r.end = r.start.addSecs(30);
        data.addRun(r);
    }
    const RunList list = build(20160701, 20160731);
    // One row beyond the limit is kept and the search ends there, so the other four runs are not
    // listed.
    EXPECT_EQ(list.rowCount(), kRowLimit + 1);
    EXPECT_TRUE(list.overLimit());
}

TEST_F(RunListTest, DamagedFilesAreSkippedAndNeverBreakTheList)
{
    RunSpec r;
    r.start = at(2016, 7, 25, 9, 0, 0);
    r.end = at(2016, 7, 25, 10, 0, 0);
    const QString good = data.addRun(r);
    const QString folder = QFileInfo(good).path();
    // The damaged files have names like those of real task files of the day, so the search finds
    // them and only their content can rule them out.
    QByteArray garbage(5000, '\x02');
    writeRaw(folder + QStringLiteral("/20160725_100000_A_bad.txt"), garbage);
    writeRaw(folder + QStringLiteral("/20160725_110000_A_empty.txt"), QByteArray());
    // This one begins properly, with the byte order mark and a customer name, and then runs on for
    // 2 MiB without a further field.
    QByteArray huge = kBom;
    huge += le(u"A\u0003") + QByteArray(2 << 20, 'x');
    writeRaw(folder + QStringLiteral("/20160725_120000_A_huge.txt"), huge);
    const RunList list = build(20160725, 20160725);
    EXPECT_EQ(list.rowCount(), 1);
}

TEST_F(RunListTest, ClickAndShiftClickMarkRows)
{
    RunSpec r;
    for (int i = 0; i < 5; ++i) {
        // The minute rises with i, so row numbers equal i after sorting.
        r.start = at(2016, 7, 25, 9, i, 0);
        r.end = at(2016, 7, 25, 9, i, 30);
        data.addRun(r);
    }
    RunList list = build(20160725, 20160725);
    list.clickRow(3, false);
    // A shift-click marks the rows between the anchor and the clicked row, both included, here 1
    // to 3. It moves the selection to row 1 but leaves the anchor at 3.
    list.clickRow(1, true);
    EXPECT_EQ(list.markedRows(), (std::vector<int> { 1, 2, 3 }));
    EXPECT_EQ(list.selectedRow(), 1);
    EXPECT_EQ(list.anchorRow(), 3);
    EXPECT_EQ(list.selectedPath(), list.rows()[1].path);
    // A plain click drops the earlier marks.
    list.clickRow(4, false);
    EXPECT_EQ(list.markedRows(), (std::vector<int> { 4 }));
}

TEST(HistoryPeriod, DefaultsClampingAndInvertedPeriods)
{
    // The default period goes back three days: from 2 March 2016 over 1 March and 29 February to
    // the 28th, and from 1 January into the year before.
    EXPECT_EQ(defaultPeriod(QDate(2016, 3, 2)).fromDate(), 20160228);
    EXPECT_EQ(defaultPeriod(QDate(2016, 3, 2)).toDate(), 20160302);
    EXPECT_EQ(defaultPeriod(QDate(2016, 1, 1)).fromDate(), 20151229);

    PeriodIndices p = defaultPeriod(QDate(2016, 7, 25));
    // 31 February of a leap year is held to the 29th, of another year to the 28th.
    p.fromMonth = 1;
    // Index 30 is the 31st. The result is returned as a new period and p keeps this index, so the
    // second check starts from the 31st again.
    p.fromDay = 30;
    EXPECT_EQ(periodAfterChange(p, PeriodSide::From).period.fromDate(), 20160229);
    p.fromYear = 2015 - kHistoryFirstYear;
    EXPECT_EQ(periodAfterChange(p, PeriodSide::From).period.fromDate(), 20150228);

    // The changed side is the one that gets corrected; the other keeps its date.
    struct Case {
        qint64 from, to;
        PeriodSide changed;
        qint64 correctedFrom, correctedTo;
    };
    // An inverted period is mended in steps, year, month, day, stopping once it is in order. From
    // 20170510 against 20160320, the year gives 20160510, still too late, and the month gives
    // 20160310, which fits. In the last case the year alone is enough: 20150410 becomes 20160410.
    const Case cases[] = {
        { 20170510, 20160320, PeriodSide::From, 20160510 - 200, 20160320 }, // year, then month
        { 20160525, 20160320, PeriodSide::From, 20160325 - 5, 20160320 }, // month, then day
        { 20160320, 20160310, PeriodSide::To, 20160320, 20160320 },
        { 20160320, 20150410, PeriodSide::To, 20160320, 20160410 },
    };
    // Splits a yyyymmdd number into indices: 20160525 / 100 % 100 is 5, so May gets index 4, and
    // 25 gets day index 24.
    auto indices = [](qint64 from, qint64 to) {
        PeriodIndices i;
        i.fromYear = int(from / 10000) - kHistoryFirstYear;
        i.fromMonth = int(from / 100 % 100) - 1;
        i.fromDay = int(from % 100) - 1;
        i.toYear = int(to / 10000) - kHistoryFirstYear;
        i.toMonth = int(to / 100 % 100) - 1;
        i.toDay = int(to % 100) - 1;
        return i;
    };
    for (const Case& c : cases) {
        const PeriodChange change = periodAfterChange(indices(c.from, c.to), c.changed);
        EXPECT_TRUE(change.inverted) << c.from;
        EXPECT_EQ(change.period.fromDate(), c.correctedFrom) << c.from;
        EXPECT_EQ(change.period.toDate(), c.correctedTo) << c.from;
        EXPECT_LE(change.period.fromDate(), change.period.toDate()) << c.from;
    }
}

} // namespace
} // namespace k6
