// The help launcher hands the manual to the shell's opener and ends without waiting for it.
#include "common/platform/process_priority.h"
#include "support/file_helpers.h"
#include "support/poll.h"
#include "tools/help/ck6_help_opendlg.h"
#include "tools/help/help_document.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

using k6::test::pollUntil;
using k6::test::readAll;
using k6::test::writeRaw;

#ifndef Q_OS_WIN
// A shell-script opener on PATH and a named pipe: the Linux launch path (labelled posix_only;
// the Windows one is exercised end to end by e2e_windows.sh).
void makeExecutable(const QString& path)
{
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// A copy of the program in a folder of its own (so that the manual beside the build's programs
// does not count), a working directory, and a stand-in opener first on PATH that notes its
// arguments and its niceness and stays open, as a viewer does, until the test lets it go.
class HelpLauncher : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        for (const char* d : { "bin", "work", "opener" })
            QDir(root.path()).mkpath(QString::fromLatin1(d));
        program = root.filePath(QStringLiteral("bin/K6_help_open"));
        const QString built = qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/K6_help_open");
        ASSERT_TRUE(QFile::copy(built, program)) << built.toStdString();
        makeExecutable(program);

        log = root.filePath(QStringLiteral("opened.txt"));
        release = root.filePath(QStringLiteral("release"));
        // The viewer waits on this pipe until the test lets it go.
        ASSERT_EQ(::mkfifo(release.toLocal8Bit().constData(), 0600), 0);
        const QString opener = root.filePath(QStringLiteral("opener/xdg-open"));
        ASSERT_TRUE(writeRaw(opener,
            QStringLiteral("#!/bin/sh\n"
                           "{ printf '%s\\n' \"$@\"; nice; } > '%1.part' && mv '%1.part' '%1'\n"
                           "timeout 10 sh -c \"read -r _ < '%2'\"\n")
                .arg(log, release)
                .toUtf8()));
        makeExecutable(opener);
    }

    void TearDown() override
    {
        // Only a viewer that waits takes the line; without one the open fails at once.
        const int fd = ::open(release.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            [[maybe_unused]] const auto n = ::write(fd, "x\n", 2);
            ::close(fd);
        }
    }

    // Runs the launcher; true when it ended by itself within the deadline.
    bool runLauncher(int deadlineMs)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"),
            root.filePath(QStringLiteral("opener")) + QLatin1Char(':') + env.value("PATH"));
        // Qt would warn about a missing runtime folder, which is no message of ours.
        const QString runtime = root.filePath(QStringLiteral("runtime"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(root.filePath(QStringLiteral("work")));
        QElapsedTimer timer;
        timer.start();
        p.start(program, {});
        if (!p.waitForStarted(5000))
            return false;
        const bool ended = p.waitForFinished(deadlineMs);
        if (!ended) {
            p.kill();
            p.waitForFinished();
            return false;
        }
        output = p.readAllStandardOutput() + p.readAllStandardError();
        exitCode = p.exitCode();
        return p.exitStatus() == QProcess::NormalExit;
    }

    QTemporaryDir root;
    QString program;
    QString log;
    QString release;
    QByteArray output;
    int exitCode = -1;
};

TEST_F(HelpLauncher, OpensTheManualOfTheCurrentDirectoryAndEndsWithoutWaitingForTheViewer)
{
    const QString manual = root.filePath(QStringLiteral("work/help.pdf"));
    ASSERT_TRUE(writeRaw(manual, "%PDF-1.4\n"));
    ASSERT_TRUE(writeRaw(root.filePath(QStringLiteral("bin/help.pdf")), "%PDF-1.4\n"));

    // The stand-in viewer is still open while the launcher has already ended.
    ASSERT_TRUE(runLauncher(1000));
    EXPECT_EQ(exitCode, 0);
    ASSERT_TRUE(pollUntil([&] { return QFile::exists(log); }));
    const QStringList lines = QString::fromUtf8(readAll(log)).split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[0], manual);
    // The viewer inherits the launcher's below-normal priority.
    EXPECT_EQ(lines[1].toInt(), std::max(k6::platform::ownPriorityLevel(), 5));
}

TEST_F(HelpLauncher, FallsBackToTheManualBesideTheProgram)
{
    const QString manual = root.filePath(QStringLiteral("bin/help.pdf"));
    ASSERT_TRUE(writeRaw(manual, "%PDF-1.4\n"));
    ASSERT_TRUE(runLauncher(1000));
    ASSERT_TRUE(pollUntil([&] { return QFile::exists(log); }));
    EXPECT_EQ(QString::fromUtf8(readAll(log)).section(QLatin1Char('\n'), 0, 0), manual);
}

TEST_F(HelpLauncher, WithoutAManualEndsSilentlyAndOpensNothing)
{
    ASSERT_TRUE(runLauncher(1000));
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(output.isEmpty()) << output.toStdString();
    // The opener would have been asked before the launcher ended.
    EXPECT_FALSE(QFile::exists(log));
}
#endif

TEST(HelpDocument, CurrentDirectoryFirstThenTheProgramFolder)
{
    QTemporaryDir root;
    const QString cwd = root.filePath(QStringLiteral("cwd"));
    const QString bin = root.filePath(QStringLiteral("bin"));
    QDir().mkpath(cwd);
    QDir().mkpath(bin);
    EXPECT_EQ(k6::findHelpDocument(cwd, bin), QString());
    // A folder of that name is no document.
    QDir().mkpath(cwd + QStringLiteral("/help.pdf"));
    writeRaw(bin + QStringLiteral("/help.pdf"), "b");
    EXPECT_EQ(k6::findHelpDocument(cwd, bin), bin + QStringLiteral("/help.pdf"));
    QDir(cwd + QStringLiteral("/help.pdf")).removeRecursively();
    writeRaw(cwd + QStringLiteral("/help.pdf"), "c");
    EXPECT_EQ(k6::findHelpDocument(cwd, bin), cwd + QStringLiteral("/help.pdf"));
}

TEST(HelpOpenDlg, NeverSeenAndEndsByItself)
{
    k6::CK6_help_openDlg dlg;
    for (auto id : { k6::HelpOpenControl::Ok, k6::HelpOpenControl::Cancel }) {
        QWidget* c = dlg.control(id);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->objectName(), QString::number(int(id)));
        EXPECT_FALSE(c->isEnabled());
        EXPECT_TRUE(c->isHidden());
    }
    EXPECT_TRUE(dlg.windowFlags() & Qt::FramelessWindowHint);

    // Keep the test process away from any real opener: the manual beside the test program
    // is taken as opened.
    QTemporaryDir empty;
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", empty.path().toLocal8Bit());
    dlg.openDocument = [](const QString&) { return true; };
    dlg.initialize();
    const int result = dlg.exec();
    qputenv("PATH", oldPath);
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_FALSE(dlg.isVisible());
    const QRect seen = dlg.geometry();
    EXPECT_EQ(seen, QRect(10, 10, 1, 1));
}

#ifndef Q_OS_WIN
// ヘルプ with a manual that nothing opens says so in a message box; an opener that takes it
// (or is still busy with it when the launcher ends) leaves no message.
TEST(HelpOpenDlg, SaysSoWhenNoApplicationOpensTheManual)
{
    struct Case {
        const char* what;
        const char* opener; // the stand-in xdg-open's last line; null: none on PATH
        bool told;
    } cases[] = {
        { "no opener at all", nullptr, true },
        { "the opener finds no application", "exit 3", true },
        { "the opener opens it", "exit 0", false },
        { "the opener waits for its viewer", "sleep 1", false },
    };
    const QString oldCwd = QDir::currentPath();
    const QByteArray oldPath = qgetenv("PATH");
    for (const Case& c : cases) {
        QTemporaryDir root;
        const QString bin = root.filePath(QStringLiteral("bin"));
        const QString work = root.filePath(QStringLiteral("work"));
        QDir().mkpath(bin);
        QDir().mkpath(work);
        const QString manual = work + QStringLiteral("/help.pdf");
        ASSERT_TRUE(writeRaw(manual, "%PDF-1.4\n"));
        const QString asked = root.filePath(QStringLiteral("asked.txt"));
        if (c.opener) {
            const QString opener = bin + QStringLiteral("/xdg-open");
            ASSERT_TRUE(writeRaw(opener,
                QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1'\n%2\n")
                    .arg(asked, QString::fromLatin1(c.opener))
                    .toUtf8()));
            QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        // The stand-in's shell and printf from the system, nothing else from PATH.
        qputenv("PATH", (bin + QStringLiteral(":/usr/bin:/bin")).toLocal8Bit());
        if (!c.opener)
            qputenv("PATH", bin.toLocal8Bit());
        QDir::setCurrent(work);

        QStringList told;
        QTimer answer;
        answer.setInterval(10);
        QObject::connect(&answer, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible()) {
                    told << box->text();
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        answer.start();
        k6::CK6_help_openDlg dlg;
        dlg.initialize();
        EXPECT_EQ(dlg.exec(), QDialog::Accepted) << c.what;
        answer.stop();
        QDir::setCurrent(oldCwd);
        qputenv("PATH", oldPath);

        EXPECT_EQ(told,
            c.told
                ? QStringList { QStringLiteral("help.pdf を開けるアプリケーションがありません。") }
                : QStringList {})
            << c.what;
        if (c.opener)
            EXPECT_TRUE(pollUntil([&] { return QString::fromUtf8(readAll(asked)) == manual; }))
                << c.what;
    }
}
#endif

} // namespace
