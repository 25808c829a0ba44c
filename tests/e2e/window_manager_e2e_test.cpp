// The main window on a desktop as operators have it: a private X server of a given size with
// a window manager (openbox), whose title bar and borders take their share of the screen. The
// probe program opens the real main window there and checks every control of pages 1 to 4
// against the client area the window manager leaves; without a window manager the window
// keeps the whole screen, as before.
#include "support/poll.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using k6::test::pollUntil;

namespace {

// An X server of its own, optionally with openbox managing it; both end with the object.
class Desktop {
public:
    ~Desktop()
    {
        for (QProcess* p : { &m_wm, &m_x }) {
            if (p->state() != QProcess::NotRunning) {
                p->terminate();
                if (!p->waitForFinished(3000))
                    p->kill();
                p->waitForFinished(3000);
            }
        }
    }

    bool start(const QString& size, bool windowManager, QString* why)
    {
        m_x.setProcessChannelMode(QProcess::SeparateChannels);
        m_x.start(QStringLiteral("Xvfb"),
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), size + QStringLiteral("x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp"), QStringLiteral("-noreset") });
        QByteArray out;
        const bool numbered = pollUntil(
            [&] {
                out += m_x.readAllStandardOutput();
                return out.contains('\n') || m_x.state() == QProcess::NotRunning;
            },
            10000);
        bool ok = false;
        const int number = out.trimmed().toInt(&ok);
        if (!numbered || !ok) {
            *why = QStringLiteral("Xvfb gave no display: ") + QString::fromLocal8Bit(out);
            return false;
        }
        display = QStringLiteral(":%1").arg(number);
        if (!windowManager)
            return true;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        m_wm.setProcessEnvironment(env);
        m_wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        auto announced = [&] {
            QProcess probe;
            probe.setProcessEnvironment(env);
            probe.start(QStringLiteral("xprop"),
                { QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK") });
            probe.waitForFinished(3000);
            return probe.readAllStandardOutput().contains("window id");
        };
        // openbox announces itself on the root window once it manages the screen; on a
        // loaded machine a start now and then never gets there, and a second one does.
        bool managing = false;
        for (int attempt = 0; attempt < 3 && !managing; ++attempt) {
            if (m_wm.state() != QProcess::NotRunning) {
                m_wm.kill();
                m_wm.waitForFinished(3000);
            }
            m_wm.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
            managing = pollUntil(announced, 20000);
        }
        if (!managing)
            *why = QStringLiteral("openbox did not take the screen (state %1, exit %2)")
                       .arg(int(m_wm.state()))
                       .arg(m_wm.exitCode());
        return managing;
    }

    QString display;

private:
    QProcess m_x;
    QProcess m_wm;
};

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
    Desktop desktop;
    QString why;
    ASSERT_TRUE(desktop.start(QString::fromLatin1(screen.size), screen.windowManager, &why))
        << why.toStdString();

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), desktop.display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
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
