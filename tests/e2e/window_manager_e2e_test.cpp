// The main window on a desktop as operators have it: a private X server of a given size with
// a window manager (openbox), whose title bar and borders take their share of the screen. The
// probe program opens the real main window there and checks every control of pages 1 to 4
// against the client area the window manager leaves; without a window manager the window
// keeps the whole screen, as before.
#include "support/private_desktop.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using k6::test::PrivateDesktop;

namespace {

struct Screen {
    const char* size;
    bool windowManager;
};

// Readable names in failure messages instead of the bytes of the struct.
void PrintTo(const Screen& s, std::ostream* os)
{
    *os << s.size << (s.windowManager ? " with openbox" : " without a window manager");
}

class WindowManagerTest : public ::testing::TestWithParam<Screen> { };

TEST_P(WindowManagerTest, EveryControlOfEveryPageIsInsideTheVisibleClientArea)
{
    const Screen screen = GetParam();
    for (const char* tool : { "Xvfb", "openbox", "xprop" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed (./k6 setup installs it)";
    }
    PrivateDesktop desktop;
    QString why;
    ASSERT_TRUE(desktop.start(QString::fromLatin1(screen.size), screen.windowManager, &why))
        << why.toStdString();

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = desktop.environment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("K6_EXPECT_WINDOW_MANAGER"), screen.windowManager ? "1" : "0");
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(qEnvironmentVariable("K6_BIN_DIR") + QStringLiteral("/whole_window_probe"));
    ASSERT_TRUE(probe.waitForStarted());
    const bool finished = probe.waitForFinished(120000);
    const QString output = QString::fromLocal8Bit(probe.readAll());
    ASSERT_TRUE(finished) << output.toStdString();
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Screens, WindowManagerTest,
    ::testing::Values(Screen { "1920x1080", true }, Screen { "1366x768", true },
        Screen { "1280x1024", true }, Screen { "1920x1080", false }),
    [](const ::testing::TestParamInfo<Screen>& info) {
        return QString::fromLatin1(info.param.size)
                   .replace(u'x', QStringLiteral("by"))
                   .toStdString()
            + (info.param.windowManager ? "WithOpenbox" : "WithoutWindowManager");
    });

} // namespace
