// The history page's buttons on the real main window: 作業記録をコピー hands the selected run to
// the real K6_cmd_proc, and deleting a run is written to the operation log.
#include "server/history/history_page.h"
#include "server/history/history_table_view.h"
#include "server/shell/operation_log.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>

#include "support/file_helpers.h"
#include "support/private_home.h"

using namespace k6;
using namespace k6::test;

namespace {

class HistoryRequestsWindowTest : public WindowFixture {
protected:
    // HOME first, so that the documents folder is private too.
    PrivateHome privateHome;

    void runOneJob()
    {
        writeJob({ 7 });
        start(true);
        LoopbackUnit& unit = connectUnit(7);
        ASSERT_NO_FATAL_FAILURE(registerJob("顧客R"));
        click(MainControl::StartInspection);
        ASSERT_EQ(dlg->table().runActive, 1);
        ASSERT_NO_FATAL_FAILURE(sendNgSheet(unit, 1));
        click(MainControl::StartInspection);
        ASSERT_EQ(dlg->table().runActive, 0);
        click(MainControl::History);
        ASSERT_EQ(dlg->history().runList().rowCount(), 1);
    }

    void selectFirstRow()
    {
        const int c = dlg->layout().c;
        QTest::mouseClick(dlg->history().tableView(), Qt::LeftButton, {},
            QPoint(5 * c, (c + 2) + c / 4 + c / 2));
        ASSERT_EQ(dlg->history().runList().selectedRow(), 0);
    }
};

TEST_F(HistoryRequestsWindowTest, CopyRecordsOfASelectedRunIsCarriedOutByTheExportProgram)
{
    // The export program opens the folder through whatever xdg-open comes first on PATH.
    const QString opened = privateHome.path(QStringLiteral("opened.txt"));
    const QString bin = privateHome.path(QStringLiteral("bin"));
    QDir().mkpath(bin);
    ASSERT_TRUE(writeRaw(bin + QStringLiteral("/xdg-open"),
        // Written aside and renamed, so that the file shows up whole: the shell's redirection
        // would create it empty before printf writes.
        QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.part' && mv '%1.part' '%1'\n")
            .arg(opened)
            .toUtf8()));
    QFile::setPermissions(bin + QStringLiteral("/xdg-open"),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.toLocal8Bit() + ':' + oldPath);

    ASSERT_NO_FATAL_FAILURE(runOneJob());
    ASSERT_NO_FATAL_FAILURE(selectFirstRow());
    click(MainControl::CopyRecords);

    const QString folder = privateHome.path(QStringLiteral("Documents/作業記録"));
    const QByteArray record = readAll(folder + QStringLiteral("/作業記録.txt"));
    EXPECT_TRUE(record.startsWith(kBom));
    EXPECT_TRUE(record.contains(le(u"顧客名　 顧客R\r\n")));
    const QString cmd = setting(QStringLiteral("cmd.txt"));
    const bool done = pollUntil(
        [&] { return !QFile::exists(cmd) && QFile::exists(opened); }, 30000);
    qputenv("PATH", oldPath);
    ASSERT_TRUE(done) << "the export program did not carry out the request";
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/NG画像.jpg")));
    EXPECT_EQ(QString::fromUtf8(readAll(opened)), folder);
}

TEST_F(HistoryRequestsWindowTest, DeletedRunIsWrittenToTheOperationLog)
{
    ASSERT_NO_FATAL_FAILURE(runOneJob());
    ASSERT_NO_FATAL_FAILURE(selectFirstRow());
    const QString name = QFileInfo(dlg->history().runList().rows()[0].path).fileName();
    answers.assign(1, true);
    click(MainControl::Delete);
    ASSERT_EQ(dlg->history().runList().rowCount(), 0);

    const QDate today = QDate::currentDate();
    const QString log = QDir(oplog::monthFolder(base + QStringLiteral("/ORVEL/TM35K6/Log/Master"),
                                 today.year(), today.month()))
                            .filePath(oplog::fileName(today, 1));
    const QByteArray bytes = readAll(log);
    EXPECT_TRUE(bytes.contains(le((u"\t00\t履歴削除 " + name.toStdU16String() + u"\r\n"))))
        << log.toStdString();
}

} // namespace
