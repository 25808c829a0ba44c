// The real K6_Server under an X server with 24 simulated units on loopback: every unit is
// greeted, and Escape then Enter (typed with xdotool) parts from every unit and ends the
// program, leaving the settings file behind.
#include "e2e_helpers.h"
#include "support/poll.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

using k6::test::binDir;
using k6::test::freePort;
using k6::test::pollUntil;
using k6::test::xdotool;

namespace {

// Writes 97 characters as UTF-16 with the low byte first: the letter A, then one digit for each of
// 96 stations, 1 inside first to last and 0 outside. With 1 and 24 that gives 24 ones and 72
// zeros, 196 bytes with the mark. A failed open ends this helper alone; the calling test goes on.
void writeSelection(const QString& dataRoot, int first, int last)
{
    QDir().mkpath(dataRoot + QStringLiteral("/ORVEL/TM35K6/Setting"));
    QString text = QStringLiteral("A");
    for (int s = 1; s <= 96; ++s)
        text += (s >= first && s <= last) ? QLatin1Char('1') : QLatin1Char('0');
    QByteArray bytes("\xFF\xFE", 2);
    // The high byte is a fixed zero, which holds because the text has nothing but A, 0 and 1 in
    // it.
    for (QChar c : text)
        bytes.append(char(c.unicode() & 0xFF)).append('\0');
    QFile f(dataRoot + QStringLiteral("/ORVEL/TM35K6/Setting/koma_wari_setting.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TEST(ServerEndToEnd, GreetsTwentyFourUnitsAndPartsFromThemAtExit)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (./k6 test provides one)";
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString data = home.filePath(QStringLiteral("data"));
    writeSelection(data, 1, 24);
    const quint16 port = freePort();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("HOME"), home.path());
    // An inherited platform setting such as offscreen would keep the window off the X server,
    // where xdotool has to find it.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));

    QProcess server;
    server.setProcessEnvironment(env);
    // The server's output goes straight to the test's own, so there is no pipe to drain; the
    // simulator's output stays readable because collect needs it.
    server.setProcessChannelMode(QProcess::ForwardedChannels);
    server.start(binDir() + QStringLiteral("/K6_Server"),
        { QStringLiteral("--sensor-net"), QStringLiteral("127.0.0"), QStringLiteral("--port"),
            QString::number(port) });
    ASSERT_TRUE(server.waitForStarted());

    QProcess sim;
    sim.setProcessEnvironment(env);
    sim.start(binDir() + QStringLiteral("/k6_unit_sim"),
        { QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(port),
            QStringLiteral("--stations"), QStringLiteral("1-24"), QStringLiteral("--verbose") });
    ASSERT_TRUE(sim.waitForStarted());

    QString log;
    std::map<int, QStringList> commands; // station -> commands received
    static const QRegularExpression line(QStringLiteral("station (\\d+) <- (\\S+)"));
    // Parses the whole log afresh each time instead of just the new chunk. A chunk may end inside
    // a line, so a command cut short in one pass is read in full in the next, and nothing is
    // counted twice.
    auto collect = [&] {
        log += QString::fromUtf8(sim.readAllStandardOutput());
        commands.clear();
        auto it = line.globalMatch(log);
        while (it.hasNext()) {
            auto m = it.next();
            commands[m.captured(1).toInt()].append(m.captured(2));
        }
    };
    // A station counts as greeted when its first two commands are PG and MD,1 in that order; what
    // follows them does not matter. A station not heard from yet gets an empty list from the map
    // and so fails the size check before c[0] is read.
    auto greeted = [&] {
        collect();
        int n = 0;
        for (int s = 1; s <= 24; ++s) {
            const QStringList& c = commands[s];
            if (c.size() >= 2 && c[0] == QLatin1String("PG") && c[1] == QLatin1String("MD,1"))
                ++n;
        }
        return n == 24;
    };
    ASSERT_TRUE(pollUntil(greeted, 20000)) << log.toStdString();

    QString wid;
    ASSERT_TRUE(pollUntil([&] {
        wid = k6::test::serverWindow();
        return !wid.isEmpty();
    }));
    // The keys are sent without a window id and go to whichever window has the focus, so this must
    // come before Escape.
    xdotool({ QStringLiteral("windowfocus"), wid });
    xdotool({ QStringLiteral("key"), QStringLiteral("Escape") });
    // Enter answers the question once the box is up; before that it does nothing.
    QElapsedTimer sinceEnter;
    bool ended = false;
    // Up to 40 tries, each waiting 300 ms for the end, allow about 12 seconds for the box to come
    // up. The timer restarts before each Return, so afterwards it measures from the last one, with
    // xdotool's own run included.
    for (int i = 0; i < 40 && !ended; ++i) {
        sinceEnter.restart();
        xdotool({ QStringLiteral("key"), QStringLiteral("Return") });
        ended = server.waitForFinished(300);
    }
    if (!ended)
        ended = server.waitForFinished(5000);
    ASSERT_TRUE(ended) << "K6_Server did not end";
    EXPECT_LT(sinceEnter.elapsed(), 5500);

    // The simulator's last lines may arrive after the server has ended. The result is not looked
    // at here, because the checks below name each station that falls short.
    pollUntil(
        [&] {
            collect();
            for (int s = 1; s <= 24; ++s)
                if (commands[s].count(QStringLiteral("MD,0")) < 2)
                    return false;
            return true;
        },
        3000);
    for (int s = 1; s <= 24; ++s)
        EXPECT_GE(commands[s].count(QStringLiteral("MD,0")), 2) << "station " << s;

    QFile settings(data + QStringLiteral("/ORVEL/TM35K6/Setting/setting.log"));
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    // The comparison covers the whole file, 14 bytes, and the hex form keeps a mismatch readable.
    EXPECT_EQ(
        settings.readAll().toHex(' ').toStdString(), "50 ff 01 ff 02 ff 05 ff 00 ff 01 ff 00 ff");

    // A QProcess destroyed while its program runs kills it with a warning, so the simulator is
    // asked to end first.
    sim.terminate();
    sim.waitForFinished(3000);
}

} // namespace
