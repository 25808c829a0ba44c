// The operation log of the real main window: what an operator's session leaves in the day's
// file, read back as the history page reads it.
#include "common/core/operation_log_reader.h"
#include "server/history/history_page.h"
#include "server/history/history_table_view.h"
#include "server/shell/operation_history.h"
#include "server/work/inspection_run.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>

using namespace k6;
using namespace k6::test;

namespace {

// Plays one operator's session through the real window and compares the day's log with an exact,
// ordered list. The fixture supplies the window, the loopback unit and the scripted answers;
// entriesOfToday() reads the file back only once the exit has finished. The order of the steps is
// the order of the expected entries, so a step moved or added changes the list too.
class OplogWindowTest : public WindowFixture {
protected:
    QStringList entriesOfToday() const
    {
        const QDate d = QDate::currentDate();
        // Packs the date into one decimal number, 7 March 2024 becoming 20240307; passed as both
        // ends, it limits the period to a single day.
        const int today = d.year() * 10000 + d.month() * 100 + d.day();
        QStringList out;
        for (const OperationLogFile& f :
            oplog::filesOfPeriod(base + QStringLiteral("/ORVEL/TM35K6/Log/Master"), today, today))
            oplog::readFile(f, [&](OperationEntry& e) {
                out << QString::asprintf("%02d ", e.station) + e.text;
                return true;
            });
        return out;
    }
};

TEST_F(OplogWindowTest, ASessionLeavesItsEntriesInTheDaysFile)
{
    writeJob({ 5 });
    start();
    connectUnit(5);

    ASSERT_NO_FATAL_FAILURE(registerJob("顧客A", "1200"));

    click(MainControl::StartInspection);
    ASSERT_EQ(dlg->table().runActive, 1);
    const QString taskName = QFileInfo(dlg->inspectionRun().taskFilePath()).fileName();
    click(MainControl::StartInspection);
    ASSERT_EQ(dlg->table().runActive, 0);

    units.clear(); // the unit goes away
    // The server must have noticed the closed socket before the exit begins, since 切断 is expected
    // ahead of 全履歴削除 and 終了.
    ASSERT_TRUE(pollUntil([&] { return !dlg->link().isConnected(5); }));

    // Ctrl+Shift+R held at the exit, both questions answered yes.
    for (int key : { Qt::Key_Control, Qt::Key_Shift, Qt::Key_R }) {
        // No release event follows, so the keys still count as held when the exit looks at them.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(dlg.get(), &press);
    }
    answers = { true, true };
    ASSERT_TRUE(dlg->requestExit());

    const QStringList expected {
        QString::fromUtf8("00 起動"),
        QString::fromUtf8("05 接続"),
        QString::fromUtf8(
            "00 作業登録 顧客名 顧客A 受注番号 ORD-1 品名 品名B 担当者 担当C 部数 1,200"),
        QString::fromUtf8("00 検査開始 ") + taskName,
        QString::fromUtf8("00 検査終了 検査数 0 NG 0"),
        QString::fromUtf8("05 切断"),
        QString::fromUtf8("00 全履歴削除"),
        QString::fromUtf8("00 終了"),
    };
    EXPECT_EQ(entriesOfToday(), expected);
    EXPECT_TRUE(taskName.endsWith(QStringLiteral(".txt")));
}

// 更新/登録する leaves an entry that 操作履歴 shows with the words of the panel's lists; where
// it is wider than the table it breaks between words, each where the next word has no room,
// and the table's first row holds the first line.
TEST_F(OplogWindowTest, TheOperationHistoryShowsWordsWrapsAtWordsAndStartsInTheFirstRow)
{
    writeJob({ 5 });
    start(true, { 768, 1366, 19 });
    connectUnit(5);
    click(MainControl::SettingsPage);
    ASSERT_EQ(dlg->table().screenMode, Page::Settings);
    dlg->controls().combo(MainControl::SearchFrameList)->setCurrentIndex(2);
    dlg->controls().combo(MainControl::DirtSizeList)->setCurrentIndex(0);
    dlg->controls().combo(MainControl::AuxFrameList)->setCurrentIndex(1);
    click(MainControl::UpdateRegister);

    click(MainControl::History);
    dlg->controls().combo(MainControl::HistoryKind)->setCurrentIndex(1);
    HistoryPage& page = dlg->history();
    const QStringList& lines = page.operationHistory().lines();
    qsizetype first = -1;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].contains(QStringLiteral("判定レベル")))
            first = i;
    ASSERT_GE(first, 0) << lines.join('\n').toStdString();
    qsizetype end = first + 1;
    while (end < lines.size() && oplog::entryNumber(lines[end]) <= 0)
        ++end;
    ASSERT_GT(end - first, 1) << "the entry is wider than the table at this size";

    HistoryTableView* table = page.tableView();
    QString joined = lines[first];
    for (qsizetype i = first; i < end; ++i) {
        EXPECT_LE(table->textWidth(lines[i]), table->textRoom()) << lines[i].toStdString();
        if (i == first)
            continue;
        const QString next = lines[i].mid(3);
        EXPECT_GT(
            table->textWidth(lines[i - 1] + u' ' + next.section(u' ', 0, 0)), table->textRoom())
            << "\"" << next.toStdString() << "\" had room on the line before";
        joined += u' ' + next;
    }
    EXPECT_TRUE(joined.endsWith(QStringLiteral(
        " 設定 判定レベル 80 停止回数 1 サーチ枠サイズ 大 許容回転角 5 汚れ判定サイズ OFF "
        "補助登録枠 自動 トリガー位置 0")))
        << joined.toStdString();

    // The first line stands in the first row: text in the band under the table's top.
    const int c = dlg->layout().c;
    const QImage shot = table->grab().toImage();
    int dark = 0;
    for (int y = c / 4 + 1; y < c / 4 + 1 + c + 2; ++y)
        for (int x = 0; x < table->textRoom(); ++x)
            dark += qGray(shot.pixel(x, y)) < 128 ? 1 : 0;
    EXPECT_GT(dark, 20);
    // A press on it selects the first entry.
    QTest::mouseClick(table, Qt::LeftButton, {}, QPoint(5 * c, c / 4 + 1 + c / 2));
    EXPECT_EQ(page.operationHistory().selectedLine(), 0);
}

} // namespace
