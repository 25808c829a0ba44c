// The main window's start-up and exit sequence, on the offscreen platform with real loopback
// units and the real message box answered the way an operator would.
#include "common/controls/cdialog1.h"
#include "common/platform/process_lock.h"
#include "server/app/ck6_serverapp.h"
#include "server/app/ck6_serverdlg.h"
#include "server/link/commands.h"
#include "server/work/selection_file.h"
#include "support/data_home.h"
#include "support/poll.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>

#include <iterator>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <sys/types.h>
#endif

using namespace k6;
using k6::test::pollUntil;

namespace {

// Runs a real CK6_ServerDlg against a temporary data folder and loopback sockets, and checks what
// start-up, the exit questions, the command line and a second start leave behind. SetUp() points
// the data home into the temporary folder; a test then puts its job, settings or plant files there
// before makeServer(), because initialize() reads them before the dialog is handed back. Questions
// in the message box are answered by a timer that takes replies from `answers` and records the
// texts in `asked`, so a test queues its replies before it calls requestExit().
class ServerDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        k6::test::setDataHome(home.filePath(QStringLiteral("data")));
        base = home.filePath(QStringLiteral("data"));
    }

    std::unique_ptr<CK6_ServerDlg> makeServer()
    {
        ServerOptions options;
        options.sensorNet = QStringLiteral("127.0.0");
        // Port 0 lets the system pick a free port, so the tests connect to whatever
        // link().listeningPort() reports.
        options.port = 0;
        options.metrics = { 1050, 1920, 23 };
        options.systemMessage = [this](const QString& t) { systemMessages << t; };
        // The lambda looks at heldKeys when it is called, so a test may set the keys after the
        // dialog is made.
        options.keyHeld = [this](int key) { return heldKeys.contains(key); };
        auto dlg = std::make_unique<CK6_ServerDlg>(options, SystemClock::instance());
        dlg->initialize();
        // Answers every question the moment it is shown, from the script.
        answerer = std::make_unique<QTimer>();
        answerer->setInterval(5);
        QObject::connect(answerer.get(), &QTimer::timeout, [this, d = dlg.get()] {
            // With the script used up the box is left open, so a question the test did not expect
            // is not answered by accident.
            if (!d->messageBox().pending() || answers.empty())
                return;
            // The text is read before the press, while the question is still on show.
            asked << d->messageBox()
                         .box()
                         ->findChild<QWidget*>(QStringLiteral("1171"))
                         ->property("text")
                         .toString();
            // The reply leaves the queue before the button is pressed, so a question that follows
            // from the press gets the next reply and not the same one again.
            const bool yes = answers.front();
            answers.pop_front();
            yes ? d->messageBox().pressLeft() : d->messageBox().pressRight();
        });
        answerer->start();
        return dlg;
    }

    // Marks the stations from first to last, both included: writeJob(3, 5) marks 3, 4 and 5. The
    // folder is made here because the dialog, which would otherwise make it, does not exist yet. A
    // failed ASSERT leaves this helper, not the calling test.
    void writeJob(int first, int last)
    {
        StationSelection sel;
        for (int s = first; s <= last; ++s)
            sel.used[s] = 1;
        sel.AllSelectedMarker = 1;
        QDir().mkpath(base + QStringLiteral("/ORVEL/TM35K6/Setting"));
        ASSERT_TRUE(WriteSelectionFile(
            base + QStringLiteral("/ORVEL/TM35K6/Setting/koma_wari_setting.txt"), sel));
    }

    QTemporaryDir home;
    QString base;
    QStringList systemMessages;
    QSet<int> heldKeys;
    std::deque<bool> answers;
    QStringList asked;
    // Declared last and so destroyed first: the timer's callback uses answers and asked, which
    // must outlive it.
    std::unique_ptr<QTimer> answerer;
};

TEST_F(ServerDlgTest, StartUpMakesTheFoldersAndReadsTheJobAndSettings)
{
    writeJob(3, 5);
    QFile settings(base + QStringLiteral("/ORVEL/TM35K6/Setting/setting.log"));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    // Seven values, each followed by ff. The first, 0x32, is the judge level 50 expected below,
    // and the last, 0x14, is the trigger position 20.
    settings.write(QByteArray::fromHex("32ff03ff00ff0aff01ff04ff14ff"));
    settings.close();

    auto dlg = makeServer();
    EXPECT_TRUE(systemMessages.isEmpty());
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/ORVEL/TM35K6/Task/Corporation")).isDir());
    EXPECT_TRUE(QFileInfo(base + QStringLiteral("/ORVEL/TM35K6/Image")).isDir());
    EXPECT_TRUE(dlg->selection().isUsed(4));
    EXPECT_FALSE(dlg->selection().isUsed(6));
    EXPECT_EQ(dlg->table().bulk().judgeLevel, 50);
    EXPECT_EQ(dlg->table().bulk().triggerPosition, 20);
    EXPECT_EQ(dlg->table()[7].modeBit0, 1);
    EXPECT_TRUE(dlg->link().running());
    // The controls of the frame, where the page layout puts them for c = 24.
    QWidget* close = dlg->control(ServerControl::CloseButton);
    ASSERT_NE(close, nullptr);
    // The button stands on the window's lower edge: its top is 1050 - 78 = 972, and 972 + 78 gives
    // the window height of 1050 again.
    EXPECT_EQ(close->geometry(), QRect(10, 1050 - 78, 260, 78));
    QWidget* clock = dlg->control(ServerControl::Clock);
    ASSERT_NE(clock, nullptr);
    // 8b wide: the half b more of the layout would reach past the window's right edge.
    EXPECT_EQ(clock->geometry(), QRect(1920 - 400, 0, 400, 50));
    EXPECT_TRUE(clock->property("text").toString().contains(QLatin1Char('/')));
}

// k6_sync is built where libpq is (on Windows from the cache's libpq).
TEST_F(ServerDlgTest, ALineWithAPlantDatabaseStartsItsFeederBesideItself)
{
    const QString setting = base + QStringLiteral("/ORVEL/TM35K6/Setting");
    QDir().mkpath(setting);
    QFile conf(setting + QStringLiteral("/plant.conf"));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // A database that is never there: the feeder keeps waiting for it.
    conf.write("line = L01\nconninfo = host=/nonexistent-k6 dbname=k6\n");
    conf.close();
    auto dlg = makeServer();
    // The feeder holds its lock in the line's Setting folder and notes its process id there.
    const QString lock = setting + QStringLiteral("/k6_sync.lock");
    qint64 pid = 0;
    // The feeder is a separate process that needs time to start. A missing file or a first line
    // that is not yet a number gives 0, and the poll tries again for up to 20 seconds.
    ASSERT_TRUE(pollUntil(
        [&] {
            QFile f(lock);
            pid = f.open(QIODevice::ReadOnly) ? f.readLine().trimmed().toLongLong() : 0;
            return pid > 0;
        },
        20000));
    // A process id in the file could be a leftover; Busy shows that a living process holds the
    // lock.
    platform::ProcessLock probe;
    EXPECT_EQ(probe.take(lock), platform::LockResult::Busy);
#ifdef Q_OS_WIN
    // The query right serves the path and priority checks, the other two the clean-up at the end:
    // ending the process and waiting for it.
    const HANDLE process = OpenProcess(
        PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE | SYNCHRONIZE, FALSE, DWORD(pid));
    ASSERT_NE(process, nullptr);
    wchar_t image[MAX_PATH * 4];
    // Goes in as the buffer's size in characters and comes back as the length of the path, which
    // is why it is passed to fromWCharArray() below.
    DWORD size = DWORD(std::size(image));
    ASSERT_TRUE(QueryFullProcessImageNameW(process, 0, image, &size));
    const QString exe = QDir::fromNativeSeparators(QString::fromWCharArray(image, int(size)));
    // Below the operator's program.
    EXPECT_EQ(GetPriorityClass(process), DWORD(BELOW_NORMAL_PRIORITY_CLASS));
    EXPECT_EQ(QFileInfo(exe).fileName().toLower(), QStringLiteral("k6_sync.exe"));
    EXPECT_EQ(QFileInfo(exe).absolutePath().toLower(),
        QFileInfo(QCoreApplication::applicationDirPath()).absoluteFilePath().toLower());
    // The EXPECT above does not stop the test, so the name is tested again here: a process id read
    // from a file must not lead to ending some other program.
    if (QFileInfo(exe).fileName().toLower() == QStringLiteral("k6_sync.exe")) {
        TerminateProcess(process, 1);
        // TerminateProcess() returns before the process is gone. The wait lets its lock file close
        // before the temporary folder is removed.
        WaitForSingleObject(process, 10000);
    }
    CloseHandle(process);
#else
    // On Linux this link leads to the program file that the process is running.
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    EXPECT_EQ(QFileInfo(exe).fileName(), QStringLiteral("k6_sync"));
    EXPECT_EQ(QFileInfo(exe).path(), QCoreApplication::applicationDirPath());
    if (QFileInfo(exe).fileName() == QStringLiteral("k6_sync"))
        ::kill(pid_t(pid), SIGTERM);
#endif
}

TEST_F(ServerDlgTest, AFolderThatCannotBeMadeIsNamed)
{
    QDir().mkpath(base + QStringLiteral("/ORVEL/TM35K6"));
    // A plain file that already has the folder's name makes creating the folder fail without
    // touching permissions.
    QFile blocker(base + QStringLiteral("/ORVEL/TM35K6/Setting"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto dlg = makeServer();
    ASSERT_EQ(systemMessages.size(), 1);
    EXPECT_EQ(systemMessages[0],
        QStringLiteral("not create ")
            + QDir::toNativeSeparators(base + QStringLiteral("/ORVEL/TM35K6/Setting")));
    EXPECT_EQ(dlg->dataRoot().imageRootReady, 0);
    // With no Setting folder there is no settings file to read, so the table holds the built-in
    // defaults.
    EXPECT_EQ(dlg->table().bulk(), StationParameters::bulkDefaults());
}

TEST_F(ServerDlgTest, AnsweringNoKeepsTheProgramRunning)
{
    auto dlg = makeServer();
    QSignalSpy finished(dlg.get(), &QDialog::finished);
    answers = { false };
    EXPECT_FALSE(dlg->requestExit());
    EXPECT_EQ(asked, QStringList { QStringLiteral("終了しますか？") });
    EXPECT_EQ(dlg->table().shuttingDown, 0);
    EXPECT_EQ(finished.size(), 0);
    EXPECT_TRUE(dlg->link().running());
    // The temporary folder started without a settings file, so its absence shows that a refused
    // exit has written nothing.
    EXPECT_FALSE(QFile::exists(dlg->dataRoot().settingsFile()));
}

TEST_F(ServerDlgTest, ExitPartsFromUnitsAndWritesTheSettings)
{
    writeJob(1, 24);
    auto dlg = makeServer();
    QTcpSocket unit;
    // The address is bound before connecting because the server tells units apart by it; station 7
    // is within the job of 1 to 24.
    unit.bind(QHostAddress(QStringLiteral("127.0.0.7")), 0);
    QByteArray received;
    bool eof = false;
    QObject::connect(&unit, &QTcpSocket::readyRead, [&] { received += unit.readAll(); });
    // Fires when the server ends its side of the connection. The unit then closes its own side, so
    // the parting can complete.
    QObject::connect(&unit, &QTcpSocket::readChannelFinished, [&] {
        eof = true;
        unit.disconnectFromHost();
    });
    unit.connectToHost(QHostAddress::LocalHost, dlg->link().listeningPort());
    const QByteArray greeting = buildCommandFrame(wire::Command::PG, {})
        + buildCommandFrame(wire::Command::MD, { 1, {} });
    // Waits for the whole greeting and then drops it, so that what is compared later was sent
    // during the exit.
    ASSERT_TRUE(pollUntil([&] { return received.size() >= greeting.size(); }));
    received.clear();
    // Above the range on purpose: the first byte of the file expected below is 0x64, so 250 is
    // stored as 100.
    dlg->table().bulk().judgeLevel = 250;

    QSignalSpy finished(dlg.get(), &QDialog::finished);
    answers = { true };
    EXPECT_TRUE(dlg->requestExit());
    const QByteArray md0 = buildCommandFrame(wire::Command::MD, { 0, {} });
    // Nothing is polled after requestExit(). The unit lives in this same thread, so its slots can
    // have run only because the exit processed events until both frames and the end of the
    // connection had arrived.
    EXPECT_EQ(received.toHex(' '), (md0 + md0).toHex(' '));
    EXPECT_TRUE(eof);
    EXPECT_EQ(finished.size(), 1);
    QFile settings(dlg->dataRoot().settingsFile());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(
        settings.readAll().toHex(' ').toStdString(), "64 ff 01 ff 02 ff 05 ff 00 ff 01 ff 00 ff");
}

TEST_F(ServerDlgTest, CtrlShiftRAtExitOffersToDeleteTheHistory)
{
    // The deleting round comes first; the second makeServer() has to make the folders anew before
    // the refusal can be seen to keep them.
    for (bool yes : { true, false }) {
        auto dlg = makeServer();
        const QString task = dlg->dataRoot().task, image = dlg->dataRoot().image;
        QDir().mkpath(image + QStringLiteral("/05/2016/07"));
        heldKeys = { Qt::Key_Control, Qt::Key_Shift, Qt::Key_R };
        // The first reply agrees to the exit in both rounds, the second decides about the history.
        // Refusing the deletion does not call off the exit, so requestExit() returns true either
        // way.
        answers = { true, yes };
        asked.clear();
        EXPECT_TRUE(dlg->requestExit());
        EXPECT_EQ(asked,
            (QStringList {
                QStringLiteral("終了しますか？"), QStringLiteral("検査履歴を削除しますか？") }));
        EXPECT_EQ(QFileInfo(task).isDir(), !yes);
        EXPECT_EQ(QFileInfo(image).isDir(), !yes);
        if (yes) // in the trash, not gone
            EXPECT_TRUE(QFileInfo(base + QStringLiteral("/Trash/files/Image")).isDir());
        heldKeys.clear();
    }
}

// A second K6_Server on a data root that another one holds is told so in its own message box
// and must then end; the first one's claim is not disturbed.
TEST_F(ServerDlgTest, ASecondStartOnTheSameDataRootIsToldAndRefused)
{
    platform::ProcessLock running;
    QStringList told;
    auto tell = [&](const QString& text) { told << text; };
    // The first claim succeeds without a word, so the single text expected later can only come
    // from the second.
    ASSERT_TRUE(claimDataRootOrSay(running, base, tell));
    EXPECT_TRUE(told.isEmpty());
    platform::ProcessLock second;
    EXPECT_FALSE(claimDataRootOrSay(second, base, tell));
    EXPECT_EQ(told, QStringList { QStringLiteral("K6_Server は既に起動しています。") });
    EXPECT_TRUE(running.locked());
    EXPECT_FALSE(second.locked());
}

// The notice before any main window exists is the program's message box; it stays until the
// operator presses OK.
TEST(StartNotice, ShowsTheTextInTheMessageBoxUntilOk)
{
    QString shown;
    bool pressed = false;
    QTimer presser;
    presser.setInterval(5);
    // showStartNotice() does not return until the box is answered, so the press must come from a
    // timer started beforehand. The caller gets no handle to the box, hence the search through the
    // top-level windows.
    QObject::connect(&presser, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<CDialog1*>(w);
            if (!box || !box->isVisible() || !box->pending())
                continue;
            shown = box->control(MessageBoxControl::MessageText)->property("text").toString();
            EXPECT_EQ(box->buttonSet(), 0);
            pressed = true;
            box->pressLeft();
        }
    });
    presser.start();
    showStartNotice(QStringLiteral("K6_Server は既に起動しています。"));
    EXPECT_TRUE(pressed);
    EXPECT_EQ(shown, QStringLiteral("K6_Server は既に起動しています。"));
}

TEST(ServerOptions, ParsesTheTwoOptionsAndRefusesAnythingElse)
{
    QString error;
    // The first element is the program name; without options the defaults apply.
    auto o = parseServerOptions({ "K6_Server" }, &error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->sensorNet, QStringLiteral("192.168.255"));
    EXPECT_EQ(o->port, 3000);
    o = parseServerOptions({ "K6_Server", "--sensor-net", "127.0.0", "--port", "3101" }, &error);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->sensorNet, QStringLiteral("127.0.0"));
    EXPECT_EQ(o->port, 3101);
    // Port 0 and 70000 lie outside 1 to 65535, although makeServer() may set 0 directly in the
    // options. The network needs three parts of at most 255, which "1.2" and "1.2.300" miss.
    for (const QStringList& bad : { QStringList { "K6_Server", "--port", "0" },
             QStringList { "K6_Server", "--port", "70000" },
             QStringList { "K6_Server", "--sensor-net", "1.2" },
             QStringList { "K6_Server", "--sensor-net", "1.2.300" },
             QStringList { "K6_Server", "--verbose" } }) {
        EXPECT_FALSE(parseServerOptions(bad, &error)) << bad.join(' ').toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

} // namespace
