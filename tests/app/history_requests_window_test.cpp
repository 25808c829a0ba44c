// The history page's buttons on the real main window: 作業記録をコピー hands the selected run to
// the real K6_cmd_proc, also after one was killed in the middle of its job, and deleting a run
// is written to the operation log.
#include "common/platform/process_lock.h"
#include "server/history/history_page.h"
#include "server/history/history_table_view.h"
#include "server/shell/operation_log.h"
#include "window_fixture.h"

#include <QDir>
#include <QFile>

#include "support/file_helpers.h"
#include "support/private_home.h"

#ifndef _WIN32
#include <csignal>
#include <sys/stat.h>
#endif

using namespace k6;
using namespace k6::test;

namespace {

class HistoryRequestsWindowTest : public WindowFixture {
protected:
    // HOME first, so that the documents folder is private too.
    PrivateHome privateHome;

    // The export program opens the folder through whatever xdg-open comes first on PATH: a
    // stand-in that writes down what it was given, in `opened`.
    QString installOpener()
    {
        const QString opened = privateHome.path(QStringLiteral("opened.txt"));
        const QString bin = privateHome.path(QStringLiteral("bin"));
        QDir().mkpath(bin);
        // Written aside and renamed, so that the file shows up whole: the shell's redirection
        // would create it empty before printf writes.
        EXPECT_TRUE(writeRaw(bin + QStringLiteral("/xdg-open"),
            QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.part' && mv '%1.part' '%1'\n")
                .arg(opened)
                .toUtf8()));
        QFile::setPermissions(bin + QStringLiteral("/xdg-open"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        oldPath = qgetenv("PATH");
        qputenv("PATH", bin.toLocal8Bit() + ':' + oldPath);
        return opened;
    }
    void TearDown() override
    {
        if (!oldPath.isNull())
            qputenv("PATH", oldPath);
        WindowFixture::TearDown();
    }
    QByteArray oldPath;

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
        QTest::mouseClick(
            dlg->history().tableView(), Qt::LeftButton, {}, QPoint(5 * c, (c + 2) + c / 4 + c / 2));
        ASSERT_EQ(dlg->history().runList().selectedRow(), 0);
    }
};

TEST_F(HistoryRequestsWindowTest, CopyRecordsOfASelectedRunIsCarriedOutByTheExportProgram)
{
    const QString opened = installOpener();
    ASSERT_NO_FATAL_FAILURE(runOneJob());
    ASSERT_NO_FATAL_FAILURE(selectFirstRow());
    click(MainControl::CopyRecords);

    const QString folder = privateHome.path(QStringLiteral("Documents/作業記録"));
    const QByteArray record = readAll(folder + QStringLiteral("/作業記録.txt"));
    EXPECT_TRUE(record.startsWith(kBom));
    EXPECT_TRUE(record.contains(le(u"顧客名　 顧客R\r\n")));
    const QString cmd = setting(QStringLiteral("cmd.txt"));
    const bool done
        = pollUntil([&] { return !QFile::exists(cmd) && QFile::exists(opened); }, 30000);
    ASSERT_TRUE(done) << "the export program did not carry out the request";
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/NG画像.jpg")));
    EXPECT_EQ(QString::fromUtf8(readAll(opened)), folder);
}

#ifndef _WIN32
// The process that holds a lock on the file, from the system's lock table; 0 when none does.
qint64 lockHolder(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    const QByteArray inode = ':' + QByteArray::number(quint64(st.st_ino));
    for (const QByteArray& line : readAll(QStringLiteral("/proc/locks")).split('\n')) {
        // "1: FLOCK  ADVISORY  WRITE 4242 fd:01:1234 0 EOF"; waiters have "->" before FLOCK.
        const QList<QByteArray> f = line.simplified().split(' ');
        const qsizetype kind = f.indexOf("FLOCK");
        if (kind >= 1 && kind + 4 < f.size() && f[kind - 1] != "->" && f[kind + 4].endsWith(inode))
            return f[kind + 3].toLongLong();
    }
    return 0;
}

bool isCmdProc(qint64 pid)
{
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid))
        .symLinkTarget()
        .endsWith(QStringLiteral("/K6_cmd_proc"));
}

// An export program killed in the middle of its job (kill -9) leaves its request file; the
// next 作業記録をコピー of the same session goes ahead instead of doing nothing for good.
TEST_F(HistoryRequestsWindowTest, AKilledExportProgramDoesNotStopTheNextCopy)
{
    const QString opened = installOpener();
    ASSERT_NO_FATAL_FAILURE(runOneJob());
    ASSERT_NO_FATAL_FAILURE(selectFirstRow());
    click(MainControl::CopyRecords);
    // It reads its request a second after its start; it is killed before.
    const QString lock = platform::cmdProcLockPath(base);
    qint64 pid = 0;
    ASSERT_TRUE(pollUntil([&] { return (pid = lockHolder(lock)) > 0; }, 20000));
    // Never anything but the export program, whatever else shares the inode number.
    ASSERT_TRUE(isCmdProc(pid));
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    // Its lock goes when the system has closed its files, the last step of its end.
    ASSERT_TRUE(pollUntil([&] { return lockHolder(lock) == 0; }, 10000));
    const QString cmd = setting(QStringLiteral("cmd.txt"));
    ASSERT_TRUE(QFile::exists(cmd)) << "the export program ended before it was killed";
    ASSERT_FALSE(QFile::exists(opened));

    const QString folder = privateHome.path(QStringLiteral("Documents/作業記録"));
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/作業記録.txt")));
    click(MainControl::CopyRecords);
    // Nobody holds the request: nothing to tell, the record is written afresh and the new
    // export program carries the request out.
    EXPECT_FALSE(dlg->messageBox().pending()) << messageText().toStdString();
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/作業記録.txt")));
    ASSERT_TRUE(pollUntil([&] { return !QFile::exists(cmd) && QFile::exists(opened); }, 30000))
        << "the export program did not carry out the request";
    EXPECT_TRUE(QFile::exists(folder + QStringLiteral("/NG画像.jpg")));
}
#endif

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
