// 操作履歴 on the history page: the kind list, the period, the station filter, the entry
// selection and the lines handed to export and print, with the page's real controls.
#include "server/history/customer_list_view.h"
#include "server/history/history_page.h"
#include "server/history/history_table_view.h"
#include "server/screen/main_controls.h"
#include "server/shell/data_root.h"
#include "server/shell/operation_log.h"
#include "server/shell/station_table.h"

#include "history_fixture.h"
#include "support/fake_clock.h"
#include "support/fake_message_host.h"
#include "support/recording_log.h"

#include <QComboBox>
#include <QListWidget>
#include <QWidget>

namespace k6::test {
namespace {

using M = MainControl;

QString t8(const char* s)
{
    return QString::fromUtf8(s);
}

// The fixture builds a real page over a temporary data root, with the date fixed at 2026.08.02.
// Member order matters: page is declared last, so the controls, table, root and host it is given
// are constructed before it and destroyed after it.
class OperationHistoryPageTest : public ::testing::Test {
protected:
    OperationHistoryPageTest()
        : L(layoutMetrics({ 1050, 1920, 23 }))
        , controls(&window, L)
        , page({ controls, L, table, root, host, {}, [] { return quint64(1) << 40; },
              [] { return QDate(2026, 8, 2); }, {} })
    {
        root.setBase(dir.path());
        root.prepare(QDate(2026, 8, 2), {});
        // The factory is in place before create() runs, so surfaces asked for while the controls
        // are made can come from the page.
        controls.setSurfaceFactory(
            [this](int cid, QWidget* parent) { return page.makeSurface(cid, parent); });
        controls.create(QDate(2026, 8, 2));
        page.attach();
        window.resize(1920, 1050);
        table.screenMode = Page::History;
        page.EnterHistoryPage(); // period 2026.07.30 - 2026.08.02
    }
    // Sets the fake clock to the wanted moment before recording, so the entry is stamped with that
    // time and not with the time of the test run. The folder follows the entry's own month, so
    // July and August entries land in different ones. Station 0 stands for an entry without a
    // station.
    void write(const QDateTime& when, int station, const char* text)
    {
        clock.setLocal(when);
        QDir().mkpath(oplog::monthFolder(root.master, when.date().year(), when.date().month()));
        OperationLog log(clock);
        log.open(root.master, true);
        log.record(station, t8(text));
    }
    QStringList items(QListWidget* list) const
    {
        // A missing list gives an empty result, so a test fails on its comparison instead of
        // crashing.
        QStringList out;
        for (int i = 0; list && i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    QStringList exportLines() const { return items(controls.list(kExportList)); }
    // Index 1 is the operation history and index 0 the inspection history. Qt signals the change
    // only when the index differs, so entries must be written before this call to be seen by it.
    void chooseOperationHistory() { controls.combo(M::HistoryKind)->setCurrentIndex(1); }

    QTemporaryDir dir;
    QWidget window;
    LayoutMetrics L;
    MainControls controls;
    StationTable table;
    DataRoot root;
    FakeMessageHost host;
    FakeClock clock;
    HistoryPage page;
};

TEST_F(OperationHistoryPageTest, TheKindListShowsTheEntriesAndTheFilterChoosesAStation)
{
    write(at(2026, 7, 31, 23, 0, 0), 0, "起動");
    write(at(2026, 8, 1, 8, 0, 0), 12, "接続");
    write(at(2026, 8, 1, 8, 0, 1), 3, "接続");
    write(at(2026, 8, 1, 9, 0, 0), 3, "停止アラーム");
    write(at(2026, 7, 1, 9, 0, 0), 5, "接続"); // before the period

    chooseOperationHistory();
    // Numbers count the lines shown, not the entries stored: the July 1 entry takes none, and
    // under the filter for station 3 the entries 003 and 004 become 001 and 002.
    const QStringList all { t8("001 2026.07.31 23:00:00 起動"),
        t8("002 2026.08.01 08:00:00 駒12 接続"), t8("003 2026.08.01 08:00:01 駒03 接続"),
        t8("004 2026.08.01 09:00:00 駒03 停止アラーム") };
    EXPECT_EQ(exportLines(), all);
    EXPECT_EQ(items(controls.list(id(M::HistoryList))), all);
    ASSERT_NE(page.customerView(), nullptr);
    // Only stations with an entry in the period get a line, in station order although 12 was
    // logged before 3. Station 5 is out of the period and station 0 has no line.
    EXPECT_EQ(
        page.customerView()->lines(), QStringList({ t8("全ての駒"), t8("駒03"), t8("駒12") }));
    EXPECT_EQ(page.tableView()->bar().maximum(), 0);

    // The second filter line is station 3 (the list reports it as customer index 0).
    page.pressCustomerLine(0);
    EXPECT_EQ(page.operationHistory().station(), 3);
    EXPECT_EQ(page.operationHistory().stationText(), t8("駒03"));
    EXPECT_EQ(exportLines(),
        QStringList({ t8("001 2026.08.01 08:00:01 駒03 接続"),
            t8("002 2026.08.01 09:00:00 駒03 停止アラーム") }));
    // -1 is the first line, all stations, as customer indices start one line below it.
    page.pressCustomerLine(-1);
    EXPECT_EQ(exportLines(), all);

    // A period change rebuilds the list at once.
    PeriodIndices p = page.period();
    // Month and day are zero-based indices, so 7 and 0 mean August 1. The July 31 entry drops out,
    // three remain, and numbering restarts at 001.
    p.fromMonth = 7; // August
    p.fromDay = 0;
    page.setPeriod(p);
    page.changePeriod(PeriodSide::From);
    EXPECT_EQ(exportLines().size(), 3);
    EXPECT_TRUE(exportLines().front().startsWith(t8("001 2026.08.01")));

    // Back to 検査履歴: the run list again.
    controls.combo(M::HistoryKind)->setCurrentIndex(0);
    // No run file was written in this test, so the run list holds just its placeholder line.
    EXPECT_EQ(exportLines(), QStringList({ t8("期間中の履歴はありません。") }));
}

TEST_F(OperationHistoryPageTest, PressingALineSelectsItsWholeEntry)
{
    write(at(2026, 8, 1, 8, 0, 0), 0,
        "作業登録 顧客名 株式会社オルベル印刷工業所 受注番号 ORD-0000001 品名 "
        "会社案内パンフレット2027年度版 "
        "担当者 佐藤 部数 12,000");
    write(at(2026, 8, 1, 8, 5, 0), 1, "接続");
    chooseOperationHistory();
    const QStringList lines = exportLines();
    // Two entries give at least three lines only if the first one wraps, which the presses below
    // depend on.
    ASSERT_GE(lines.size(), 3) << "the first entry is wider than the table";
    // A continuation line has blanks where the first line of an entry has its three-digit number.
    EXPECT_TRUE(lines[1].startsWith("   "));

    page.pressRow(1, false);
    EXPECT_EQ(page.operationHistory().selectedLine(), 1);
    EXPECT_EQ(controls.list(id(M::HistoryList))->currentRow(), 1);
    page.pressRow(-1, false); // the heading: nothing
    EXPECT_EQ(page.operationHistory().selectedLine(), 1);
}

TEST_F(OperationHistoryPageTest, DeletedRunsAreWrittenOneEntryEach)
{
    RecordingLog log;
    page.operationLog = &log;
    const QDateTime start = at(2026, 8, 1, 10, 0, 0);
    const QString path
        = taskFilePath(root.task, start, QStringLiteral("A"), QStringLiteral("O1"), true);
    QDir().mkpath(QFileInfo(path).path());
    RunSpec run;
    run.start = start;
    run.end = start.addSecs(600);
    ASSERT_TRUE(writeRaw(path, HistoryData::taskBytes(run)));
    writeRaw(QDir(root.customer).filePath(QStringLiteral("A.txt")),
        Utf16FieldWriter().field(QStringLiteral("A")).bytes());
    page.RebuildCustomerList(1);
    ASSERT_EQ(page.runList().rowCount(), 1);
    page.pressRow(0, false);
    // Queued before the deletion, which asks the operator first and goes ahead on yes.
    host.answers = { kAnswerYes };
    page.DeleteMarkedRuns();
    EXPECT_FALSE(QFileInfo::exists(path));
    // The entry belongs to station 0 and names the file without its folder.
    EXPECT_EQ(log.entries,
        (std::vector<LoggedEntry> { { 0, t8("履歴削除 ") + QFileInfo(path).fileName() } }));
}

} // namespace
} // namespace k6::test
