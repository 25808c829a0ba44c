// The operation log of the real main window: what an operator's session leaves in the day's
// file, read back as the history page reads it.
#include "common/core/operation_log_reader.h"
#include "server/work/inspection_run.h"
#include "window_fixture.h"

#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>

using namespace k6;
using namespace k6::test;

namespace {

class OplogWindowTest : public WindowFixture {
protected:
    QStringList entriesOfToday() const
    {
        const QDate d = QDate::currentDate();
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
    ASSERT_TRUE(pollUntil([&] { return !dlg->link().isConnected(5); }));

    // Ctrl+Shift+R held at the exit, both questions answered yes.
    for (int key : { Qt::Key_Control, Qt::Key_Shift, Qt::Key_R }) {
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

} // namespace
