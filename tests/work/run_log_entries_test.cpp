/*
 * Takes one inspection run through start, two presses of inspection off and end, then compares the
 * recorded log entries with their exact texts. The same run button starts and ends the run, so the
 * order of the presses decides each outcome. The counts are put in the table after the run is
 * built and still show up in the end entry, so the run has to work on the caller's table and not
 * on a copy.
 */
#include "server/link/command_sink.h"
#include "server/shell/data_root.h"
#include "server/shell/station_table.h"
#include "server/work/inspection_run.h"
#include "server/work/station_selection.h"
#include "server/work/work_info.h"

#include "support/fake_clock.h"
#include "support/fake_message_host.h"
#include "support/file_helpers.h"
#include "support/recording_log.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace k6 {
namespace {

using namespace k6::test;

class NullSink final : public CommandSink {
public:
    void sendCommand(int, wire::Command, const CommandValues&) override { }
};

class QuietControls final : public RunControls {
public:
    void clearAllLatches() override { }
    void clearInspectLatches() override { }
    void setInspectionOnForAll() override { }
    bool allRemote() const override { return false; }
    void setHoldOffUntil(Tick) override { }
    int chosenStation() const override { return chosen; }
    void setRunButtonText(const QString&) override { }
    void setControlEnabled(int, bool) override { }
    void selectFirstEntry(int) override { }
    void updateButtonColours() override { }
    void repaint() override { }
    void operatorEmptied() override { }
    int chosen = 0;
};

// Starts, ends and 検査OFF of a run, each as the entry the supervisor reads.
TEST(RunLogEntries, StartEndAndInspectionOffAreWritten)
{
    QTemporaryDir dir;
    DataRoot root;
    root.setBase(dir.path());
    root.prepare(QDate(2016, 7, 25), {});
    StationTable table;
    StationSelection selection;
    RunInfo runInfo;
    WorkInfo work;
    FakeClock clock;
    clock.setLocal(QDateTime(QDate(2016, 7, 25), QTime(10, 30, 15)));
    NullSink sink;
    FakeMessageHost host;
    QuietControls controls;
    // Stations 3 and 5 are both connected and used, 9 is only connected and 7 is only used, so the
    // two sets overlap without being equal.
    for (int s : { 3, 5, 9 }) {
        table[s].connection.connected = true;
        table.addToActiveList(s);
    }
    for (int s : { 3, 5, 7 })
        selection.used[s] = 1;
    work.customer = t("山田");
    work.order = t("A1");
    work.product = t("会報");
    work.operatorName = t("佐藤");
    work.copies = t("100");
    // The callback moves the fake clock on by 10 at each call, so time can pass inside the run
    // without a real delay.
    InspectionRun run({ table, selection, runInfo, work, sink, clock, host, root, controls,
        [&] { clock.advance(10); }, {} });
    RecordingLog log;
    run.operationLog = &log;

    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0],
        (LoggedEntry { 0, t("検査開始 ") + QFileInfo(run.taskFilePath()).fileName() }));
    EXPECT_TRUE(QFileInfo::exists(run.taskFilePath()));

    // With chosen still 0 the entry carries 0; once chosen is 5 the same call logs station 5.
    run.pressInspectionOff();
    controls.chosen = 5;
    run.pressInspectionOff();

    // The totals of the history list: the largest inspected count and the sum of NG, over the
    // stations of the job (station 9 is not in it).
    table[3].inspectedCount = 1200;
    table[3].ngCount = 2;
    table[5].inspectedCount = 1234;
    table[5].ngCount = 1;
    table[9].inspectedCount = 99999;
    table[9].ngCount = 50;
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Ended);

    // The end entry takes max(1200, 1234) = 1234, written with a thousands separator, and 2 + 1 =
    // 3 for NG. Counting station 9 as well would give 99,999 and 53.
    const std::vector<LoggedEntry> expected { log.entries[0], { 0, t("検査OFF") },
        { 5, t("検査OFF") }, { 0, t("検査終了 検査数 1,234 NG 3") } };
    EXPECT_EQ(log.entries, expected);
}

} // namespace
} // namespace k6
