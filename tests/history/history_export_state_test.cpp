// What the export buttons read from the history page's list, period and kind.
#include "history_fixture.h"
#include "server/history/history_export_state.h"

namespace k6 {
namespace {

// Takes the state four times from one RunList: with nothing chosen, with a row clicked, with a
// customer chosen, and with station entries handed in. The state is returned by value, so s has to
// be read again after each change.
TEST(HistoryExportStateTest, ReadsTheListTheSelectionAndTheKind)
{
    test::HistoryData data;
    const QDate day(2014, 3, 1);
    test::RunSpec a;
    a.customer = QStringLiteral("A");
    a.start = QDateTime(day, QTime(9, 0));
    a.end = QDateTime(day, QTime(10, 0));
    test::RunSpec b = a;
    b.customer = QStringLiteral("B");
    b.order = QStringLiteral("O2");
    b.start = QDateTime(day, QTime(11, 0));
    b.end = QDateTime(day, QTime(12, 0));
    data.addRun(a);
    const QString pathB = data.addRun(b);

    RunList runs(data.task, data.customers);
    // Indices count from 0: month 2 is March and day 30 is the 31st, which gives 20140301 and
    // 20140331.
    PeriodIndices period { 0, 2, 0, 0, 2, 30 }; // 1 to 31 March 2014
    runs.rebuildCustomers(period.fromDate(), period.toDate());
    runs.build(period.fromDate(), period.toDate());
    ASSERT_EQ(runs.rowCount(), 2);

    HistoryExportState s = historyExportState(runs, period, true, false);
    EXPECT_EQ(s.fromDate, 20140301);
    EXPECT_EQ(s.toDate, 20140331);
    EXPECT_EQ(s.runCount, 2);
    // Index -1 with an empty text means that all customers are listed.
    EXPECT_EQ(s.filterIndex, -1);
    EXPECT_TRUE(s.filterText.isEmpty());
    EXPECT_FALSE(s.rowSelected);
    EXPECT_EQ(s.exportLines, runs.exportLines());

    // Rows go by start time, so row 1 is B's run of 11:00, after A's of 9:00.
    runs.clickRow(1, false);
    s = historyExportState(runs, period, true, true);
    EXPECT_TRUE(s.rowSelected);
    EXPECT_TRUE(s.detailsOpen);
    EXPECT_EQ(s.selectedRowTaskPath, pathB);

    ASSERT_TRUE(runs.selectCustomer(runs.customers().indexOf(QStringLiteral("B"))));
    runs.build(period.fromDate(), period.toDate());
    s = historyExportState(runs, period, true, false);
    EXPECT_EQ(s.filterIndex, runs.customers().indexOf(QStringLiteral("B")));
    EXPECT_EQ(s.filterText, QStringLiteral("B"));

    // B is still chosen in the run list here, yet the filter and the lines must come from op;
    // runCount goes on counting the run list.
    OperationHistoryExport op { 3, QStringLiteral("駒04"), 4, { QStringLiteral("line") } };
    s = historyExportState(runs, period, false, false, op);
    EXPECT_FALSE(s.inspectionHistory);
    EXPECT_EQ(s.filterIndex, 3);
    EXPECT_EQ(s.filterText, QStringLiteral("駒04"));
    EXPECT_EQ(s.filterNumber, 4);
    EXPECT_EQ(s.exportLines, QStringList { QStringLiteral("line") });
    EXPECT_EQ(s.runCount, runs.rowCount());
}

} // namespace
} // namespace k6
