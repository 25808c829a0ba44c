// The real K6_cmd_proc against hostile inputs: FIFOs in place of its request file, its list
// file or the task file a request names never hold it up; a PDF that cannot be written whole
// is a failure, never a truncated file under the final name; and the lock it holds tells
// K6_Server whether a request file is still in hand.
// All of it is driven the Linux way (FIFOs, a file-size limit, /proc/locks, a shell-script
// opener), so the Windows build leaves it out.
#ifndef _WIN32
#include "common/core/export_request.h"
#include "common/platform/process_lock.h"
#include "export_fixture.h"

#include "support/fifo_watchdog.h"
#include "support/poll.h"

#include <QFile>
#include <QProcess>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace k6::cmdproc {
namespace {

class HostileProgram : public test::ExportFixture {
protected:
    void SetUp() override
    {
        test::ExportFixture::SetUp();
        bin = m_dir.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        // Opening the folder in the shell is a stand-in that does nothing.
        ASSERT_TRUE(test::writeRaw(bin + QStringLiteral("/xdg-open"), "#!/bin/sh\nexit 0\n"));
        QFile::setPermissions(bin + QStringLiteral("/xdg-open"),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void start(QProcess& p, const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), base);
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(
            QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/K6_cmd_proc"), args);
    }

    // Runs the program to its end; false (and the program killed) when it hangs.
    bool runToEnd(QProcess& p, const QStringList& args)
    {
        start(p, args);
        if (p.waitForFinished(30000))
            return true;
        p.kill();
        p.waitForFinished();
        return false;
    }

    QString bin;
};

TEST_F(HostileProgram, FifosInPlaceOfItsInputsNeverHoldItUp)
{
    const QString fifoTask = taskRoot + QStringLiteral("/2014/03/20140301_090000_顧客_A1.txt");
    QDir().mkpath(QFileInfo(fifoTask).path());
    // A run of customer X, whose customer file is a FIFO: the record export reads the name the
    // file stores.
    addRun(QStringLiteral("X"), QStringLiteral("B1"), { 2014, 3, 2, 9, 0, 0 },
        { 2014, 3, 2, 10, 0, 0 }, { { 1, 10, 1 } });
    struct Case {
        const char* what;
        std::optional<ExportRequest> request; // none: the request file itself is a FIFO
        QString fifo;
        int exitCode; // 1: nothing was made of what the request asked for
    };
    const Case cases[] = {
        { "request file", std::nullopt, requestFilePath(base), 0 },
        { "list file of CMD5",
            ExportRequest { RequestKind::PrintList, 20140301, 0, 20140331, 235959, 0, {} },
            historyListFilePath(base), 0 },
        { "task file of CMD1",
            ExportRequest { RequestKind::NgSheets, 20140301, 90000, 20140301, 100000, 0, fifoTask },
            fifoTask, 1 },
        { "task file of CMD4",
            ExportRequest { RequestKind::PrintRun, 20140301, 0, 20140331, 235959, 0, fifoTask },
            fifoTask, 1 },
        { "customer file of CMD2",
            ExportRequest { RequestKind::RecordExport, 20140301, 0, 20140331, 235959, -1, {} },
            corporation + QStringLiteral("/X.txt"), 0 },
    };
    for (const Case& c : cases) {
        QFile::remove(c.fifo);
        QFile::remove(requestFilePath(base));
        ASSERT_TRUE(test::makeFifo(c.fifo)) << c.what;
        if (c.request)
            ASSERT_TRUE(test::writeRaw(requestFilePath(base), encodeExportRequest(*c.request)));
        QProcess p;
        EXPECT_TRUE(
            runToEnd(p, { QStringLiteral("--pdf"), m_dir.filePath(QStringLiteral("out.pdf")) }))
            << c.what << ": K6_cmd_proc hung";
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.what;
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.what;
        if (c.exitCode != 0)
            EXPECT_TRUE(p.readAllStandardError().contains("K6_cmd_proc: ")) << c.what;
        // The job is over: the request is gone, so 削除 is no longer refused.
        EXPECT_FALSE(QFileInfo(requestFilePath(base)).exists()) << c.what;
        QFile::remove(c.fifo);
    }
    // The run of X was exported all the same.
    EXPECT_TRUE(QFileInfo(workRecord + QStringLiteral("/B1")).isDir());
}

// A file-size limit stands for a full disk: every write past it fails. The program ignores the
// signal that the limit raises (as `ulimit -f` leaves it, the signal would end the program
// with a cut-off PDF and its request left behind), so that its own clean-up runs.
TEST_F(HostileProgram, APdfThatCannotBeWrittenWholeFailsAndLeavesNoFile)
{
    QStringList lines;
    for (int i = 1; i <= 300; ++i)
        lines << QString::asprintf("%03d 2014.03.01 09:00:00 顧客 [A%d] 検査数 1,000 NG 3", i, i);
    const QString pdf = m_dir.filePath(QStringLiteral("list.pdf"));
    for (bool signalIgnoredByTheStarter : { false, true }) {
        SCOPED_TRACE(signalIgnoredByTheStarter ? "SIGXFSZ ignored by the starter" : "ulimit -f");
        ASSERT_TRUE(test::writeRaw(historyListFilePath(base), encodeHistoryList(lines)));
        ASSERT_TRUE(test::writeRaw(requestFilePath(base),
            encodeExportRequest({ RequestKind::PrintList, 20140301, 0, 20140331, 235959, 0, {} })));
        QProcess p;
        p.setChildProcessModifier([signalIgnoredByTheStarter] {
            std::signal(SIGXFSZ, signalIgnoredByTheStarter ? SIG_IGN : SIG_DFL);
            rlimit limit { 16 * 1024, 16 * 1024 };
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
        ASSERT_TRUE(runToEnd(
            p, { QStringLiteral("--pdf"), pdf, QStringLiteral("--dpi"), QStringLiteral("300") }));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        EXPECT_TRUE(p.readAllStandardError().contains("PDF"));
        EXPECT_FALSE(QFileInfo::exists(pdf));
        EXPECT_FALSE(QFileInfo::exists(pdf + QStringLiteral(".part")));
        EXPECT_FALSE(QFileInfo::exists(requestFilePath(base)));
    }
}

// A print request for a run whose task file is not there prints nothing: that is a failure,
// said on stderr, not a quiet success.
TEST_F(HostileProgram, APrintOfAMissingRunFails)
{
    const QString missing = taskRoot + QStringLiteral("/2014/03/20140301_090000_顧客_A1.txt");
    ASSERT_TRUE(test::writeRaw(requestFilePath(base),
        encodeExportRequest({ RequestKind::PrintRun, 20140301, 0, 20140331, 235959, 0, missing })));
    const QString pdf = m_dir.filePath(QStringLiteral("run.pdf"));
    QProcess p;
    ASSERT_TRUE(runToEnd(p, { QStringLiteral("--pdf"), pdf }));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    EXPECT_TRUE(p.readAllStandardError().contains("nothing was printed"));
    EXPECT_FALSE(QFileInfo::exists(pdf));
    EXPECT_FALSE(QFileInfo::exists(requestFilePath(base)));
}

// Whether some process holds a lock on the file (the system's lock table).
bool lockedBySomeone(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    const QByteArray inode = ':' + QByteArray::number(quint64(st.st_ino)) + ' ';
    return test::readAll(QStringLiteral("/proc/locks")).contains(inode);
}

TEST_F(HostileProgram, ARequestLeftByADeadProgramIsRemovedAtStartUpAndOnlyThen)
{
    // A request with a bad head keeps the program open (until キャンセル) with its request.
    ASSERT_TRUE(test::writeRaw(requestFilePath(base), "XYZ1\x03"));
    QProcess p;
    start(p, {});
    ASSERT_TRUE(p.waitForStarted(10000));
    const QString lock = platform::cmdProcLockPath(base);
    ASSERT_TRUE(test::pollUntil([&] { return lockedBySomeone(lock); }, 20000));

    EXPECT_FALSE(platform::removeOrphanedRequest(base));
    EXPECT_TRUE(QFile::exists(requestFilePath(base)));

    p.kill(); // as a crash would end it
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_TRUE(QFile::exists(requestFilePath(base)));
    EXPECT_TRUE(platform::removeOrphanedRequest(base));
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));
    // Nothing to remove the next time.
    EXPECT_FALSE(platform::removeOrphanedRequest(base));
}

// Only the holder of the lock reads a request: a second K6_cmd_proc started while one is at
// work ends without touching the request (it would carry out the job twice); once the first
// has ended, the next one takes the request as usual.
TEST_F(HostileProgram, ASecondProgramLeavesTheRequestToTheOneAtWork)
{
    ASSERT_TRUE(test::writeRaw(requestFilePath(base),
        encodeExportRequest({ RequestKind::Nothing, 20140301, 0, 20140331, 235959, 0, {} })));
    {
        platform::ProcessLock atWork;
        ASSERT_TRUE(atWork.tryLock(platform::cmdProcLockPath(base)));
        QProcess second;
        ASSERT_TRUE(runToEnd(second, {}));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 1);
        EXPECT_TRUE(second.readAllStandardError().contains("still at work"));
        EXPECT_TRUE(QFile::exists(requestFilePath(base)));
    }
    QProcess next;
    ASSERT_TRUE(runToEnd(next, {}));
    EXPECT_EQ(next.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(requestFilePath(base)));
}

} // namespace
} // namespace k6::cmdproc

#endif
