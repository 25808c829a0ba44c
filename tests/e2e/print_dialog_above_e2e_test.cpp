// The print dialog of K6_cmd_proc on a desktop with a window manager (openbox): a click on the
// full-screen window behind it (K6_Server's, here a screen-sized window of another program)
// does not bury the dialog, which stays above until it is answered.
#include "common/core/export_request.h"
#include "support/poll.h"
#include "support/private_desktop.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>

using k6::test::pollUntil;
using k6::test::PrivateDesktop;

namespace {

// A tool's standard output on the desktop.
QString run(const PrivateDesktop& desktop, const QString& tool, const QStringList& args)
{
    QString out;
    desktop.run(tool, args, &out);
    return out;
}

// The visible windows of a process, by xdotool (decimal window ids).
QList<qulonglong> windowsOf(const PrivateDesktop& desktop, qint64 pid)
{
    QList<qulonglong> ids;
    const QString out = run(desktop, QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
            QString::number(pid) });
    for (const QString& line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        ids << line.trimmed().toULongLong();
    return ids;
}

// The managed windows bottom to top.
QList<qulonglong> stacking(const PrivateDesktop& desktop)
{
    QList<qulonglong> ids;
    const QString out = run(desktop, QStringLiteral("xprop"),
        { QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING") });
    const QString list = out.section(QLatin1Char('#'), 1);
    for (const QString& id : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (const qulonglong n = id.trimmed().toULongLong(nullptr, 16))
            ids << n;
    }
    return ids;
}

// A program started for the test, ended with it.
class Started : public QProcess {
public:
    ~Started() override
    {
        if (state() != QProcess::NotRunning) {
            kill();
            waitForFinished(3000);
        }
    }
};

TEST(PrintDialogUnderAWindowManager, StaysAboveTheFullScreenWindowWhenThatIsClicked)
{
    for (const char* tool : { "Xvfb", "openbox", "xprop", "xdotool", "xmessage" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (./k6 setup installs it)";
    }
    PrivateDesktop desktop;
    QString why;
    ASSERT_TRUE(desktop.start(QStringLiteral("1280x1024"), true, &why)) << why.toStdString();

    // The screen-sized window behind.
    // The window manager's only client so far (xmessage names no process id on it). A window
    // mapped while openbox is still starting up is now and then left unmanaged on a loaded
    // machine: it is shown again then.
    Started behind;
    behind.setProcessEnvironment(desktop.environment());
    QList<qulonglong> behindWindows;
    QString unmanaged;
    for (int attempt = 0; attempt < 3 && behindWindows.isEmpty(); ++attempt) {
        if (behind.state() != QProcess::NotRunning) {
            unmanaged += run(desktop, QStringLiteral("xwininfo"),
                { QStringLiteral("-root"), QStringLiteral("-children") });
            behind.kill();
            behind.waitForFinished(3000);
        }
        behind.start(QStringLiteral("xmessage"),
            { QStringLiteral("-geometry"), QStringLiteral("1280x1024+0+0"),
                QStringLiteral("behind") });
        ASSERT_TRUE(behind.waitForStarted());
        pollUntil(
            [&] {
                behindWindows = stacking(desktop);
                return !behindWindows.isEmpty() || behind.state() == QProcess::NotRunning;
            },
            10000);
    }
    ASSERT_FALSE(behindWindows.isEmpty())
        << "no window behind (xmessage "
        << (behind.state() == QProcess::NotRunning ? "ended" : "runs")
        << "): " << behind.readAllStandardError().toStdString() << unmanaged.toStdString()
        << run(desktop, QStringLiteral("xprop"), { QStringLiteral("-root") }).toStdString();
    if (!unmanaged.isEmpty())
        std::fprintf(
            stderr, "window behind shown again; unmanaged before:\n%s\n", qPrintable(unmanaged));

    // K6_cmd_proc with a list print request: its print dialog opens over the window.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString base = home.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/ORVEL/TM35K6/Setting")));
    {
        QFile list(k6::historyListFilePath(base));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write(k6::encodeHistoryList({ QStringLiteral("a") }));
        QFile request(k6::requestFilePath(base));
        ASSERT_TRUE(request.open(QIODevice::WriteOnly));
        request.write(k6::encodeExportRequest(
            { k6::RequestKind::PrintList, 20140301, 0, 20140331, 235959, 0, {} }));
    }
    QProcessEnvironment env = desktop.environment(); // Qt on X
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), base);
    Started cmdProc;
    cmdProc.setProcessEnvironment(env);
    cmdProc.start(qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/K6_cmd_proc"));
    ASSERT_TRUE(cmdProc.waitForStarted());
    // The dialog: the one window of the program larger than its 1 × 1 progress window.
    qulonglong dialog = 0;
    const bool opened = pollUntil(
        [&] {
            for (qulonglong id : windowsOf(desktop, cmdProc.processId())) {
                const QString geometry = run(desktop, QStringLiteral("xdotool"),
                    { QStringLiteral("getwindowgeometry"), QString::number(id) });
                if (geometry.contains(QStringLiteral("Geometry:"))
                    && !geometry.contains(QStringLiteral("Geometry: 1x1"))
                    && !geometry.contains(QStringLiteral("Geometry: 400x100"))) {
                    dialog = id;
                    return true;
                }
            }
            return false;
        },
        30000);
    ASSERT_TRUE(opened) << "no print dialog";
    // Settled: the window manager has stacked it.
    ASSERT_TRUE(pollUntil([&] { return stacking(desktop).contains(dialog); }, 10000));

    // A click on the window behind, away from the dialog, as the operator's on the main window.
    run(desktop, QStringLiteral("xdotool"),
        { QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("1015"),
            QStringLiteral("click"), QStringLiteral("1") });
    // The click reached the window behind: the focus left the dialog (and that window would
    // be raised above it, were the dialog not kept above).
    const bool focused = pollUntil(
        [&] {
            const qulonglong active
                = run(desktop, QStringLiteral("xdotool"), { QStringLiteral("getactivewindow") })
                      .trimmed()
                      .toULongLong();
            return active != 0 && active != dialog;
        },
        5000);
    const QList<qulonglong> order = stacking(desktop);
    const QString state = run(desktop, QStringLiteral("xprop"),
        { QStringLiteral("-id"), QString::number(dialog), QStringLiteral("_NET_WM_STATE") });
    EXPECT_TRUE(focused) << "the click did not reach the window behind";
    EXPECT_TRUE(state.contains(QStringLiteral("_NET_WM_STATE_ABOVE"))) << state.toStdString();
    const qsizetype dialogAt = order.indexOf(dialog);
    qsizetype behindAt = -1;
    for (qulonglong id : behindWindows)
        behindAt = std::max(behindAt, order.indexOf(id));
    ASSERT_GE(dialogAt, 0);
    ASSERT_GE(behindAt, 0);
    EXPECT_GT(dialogAt, behindAt) << "the dialog went behind the window that was clicked";
}

} // namespace
