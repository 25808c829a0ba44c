// End to end: simulated units for 24 stations stream pictures over loopback into the sensor
// link and the message handling of this process, at rising rates, during a run with NG
// pictures saved as JPEG. Reports pictures per second handled without loss and CPU time per
// picture, next to a plain loopback reader of the same streams measured in the same run.
#include "server/link/picture_files.h"
#include "server/link/sensor_link.h"
#include "server/link/sensor_messages.h"
#include "server/shell/message_host.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <functional>

#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace k6;

namespace {

class SilentHost final : public MessageHost {
public:
    void showMessage(const QString&, int) override { }
    bool messagePending() const override { return false; }
    int messageButtons() const override { return kNotice; }
    void pressMessageRight() override { }
    int waitForAnswer() override { return 0; }
};

QString simPath()
{
    QString dir = qEnvironmentVariable("K6_BIN_DIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    return dir + QStringLiteral("/k6_unit_sim");
}

struct SimRun {
    int sheets = 0, ng = 0;
};

// Runs the simulator against port for seconds. onStreaming runs once every station is
// connected and greeted, so that the greeting's waits stay out of the measurement.
SimRun runSim(quint16 port, double perStation, double seconds, double ngRate,
    const std::function<bool()>& allGreeted = {}, const std::function<void()>& onStreaming = {})
{
    QProcess sim;
    sim.start(simPath(),
        { QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(port),
            QStringLiteral("--stations"), QStringLiteral("1-24"), QStringLiteral("--rate"),
            QString::number(perStation), QStringLiteral("--ng-rate"), QString::number(ngRate),
            QStringLiteral("--parts"), QStringLiteral("4"), QStringLiteral("--duration"),
            QString::number(seconds) });
    if (!sim.waitForStarted())
        return {};
    // A real event loop, so that idle time costs no CPU and the CPU figure is the work alone.
    QEventLoop loop;
    QObject::connect(&sim, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer watch;
    bool streaming = false;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!streaming && (!allGreeted || allGreeted())) {
            streaming = true;
            // Its own ticks are no cost of the pictures: the measured interval runs without it.
            watch.stop();
            if (onStreaming)
                onStreaming();
        }
    });
    watch.start(20);
    if (sim.state() != QProcess::NotRunning)
        loop.exec();
    SimRun r;
    static const QRegularExpression summary(QStringLiteral("sent (\\d+) sheets (\\d+) ng"));
    for (auto it = summary.globalMatch(QString::fromUtf8(sim.readAllStandardOutput()));
         it.hasNext();) {
        auto m = it.next();
        r.sheets += m.captured(1).toInt();
        r.ng += m.captured(2).toInt();
    }
    return r;
}

void drain(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double cpuSeconds()
{
    return double(std::clock()) / CLOCKS_PER_SEC;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = 3.0;
    const double rates[] = { 10, 25, 50, 75, 100, 150 }; // per station, 24 stations
    std::printf("%-10s %12s %12s %10s %14s %16s\n", "offered/s", "sent", "counted", "lost",
        "handled/s", "CPU us/picture");

    // Reference: the same streams read by a plain loopback reader that only counts bytes.
    {
        QTcpServer server;
        server.listen(QHostAddress::AnyIPv4, 0);
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        qint64 bytes = 0;
        char buffer[65536];
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                QObject::connect(s, &QTcpSocket::readyRead, [s, &bytes, &buffer] {
                    qint64 n;
                    while ((n = s->read(buffer, sizeof buffer)) > 0)
                        bytes += n;
                });
                // The units stream only in remote mode: tell them, as the server would.
                s->write(QByteArray("\x01\x40\x53\x54\x04\x00\x21\x17MD,7", 12));
                sockets.emplace_back(s);
            }
        });
        const double cpu0 = cpuSeconds();
        SimRun r = runSim(server.serverPort(), 100, seconds, 0.1);
        const double cpu = cpuSeconds() - cpu0;
        std::printf("reference: plain loopback reader, %d pictures (%.1f MB) in %.1f s, CPU %.1f "
                    "us/picture\n",
            r.sheets, bytes / 1e6, seconds, r.sheets ? cpu * 1e6 / r.sheets : 0.0);
    }

    for (double perStation : rates) {
        QTemporaryDir data;
        const QString imageRoot = data.filePath(QStringLiteral("Image"));
        QDir().mkpath(imageRoot);
        const Clock& clock = SystemClock::instance();
        StationTable table;
        table.reset(clock.tick());
        SilentHost host;
        RunInfo run;
        run.startTime = clock.localNow();
        table.runActive = 1;
        for (int s = 1; s <= 24; ++s) {
            table[s].modeBit0 = 0;
            table[s].modeBit1 = 2;
            table[s].modeBit2 = 4;
            table[s].params.stopCount = 9;
        }
        SensorLink link(table, clock, host);
        link.setSensorNet(QStringLiteral("127.0.0"));
        link.setPort(0);
        link.setInJob([](int s) { return s >= 1 && s <= 24; });
        link.setImageRoot(imageRoot, true);
        link.setFolderPreparer([&](int s, const QDate& today) {
            prepareStationFolders(imageRoot, s, today, table[s]);
        });
        // The window's wait step: one pass of the loop, a short rest when there was nothing to do.
        link.setPump([] {
            if (!QAbstractEventDispatcher::instance()->processEvents(QEventLoop::AllEvents))
                QThread::usleep(500);
        });
        if (!link.start() || !link.allocateBuffers())
            return 1;
        SensorMessages messages(table, link.buffers(), clock, link, run, imageRoot);
        link.setFrameHandler(
            [&](int s, int slot, const SensorFrame& f) { messages.HandleFrame(s, slot, f); });

        auto countedNow = [&] {
            int n = 0;
            for (int s = 1; s <= 24; ++s)
                n += table[s].inspectedCount;
            return n;
        };
        auto greeted = [&] {
            for (int s = 1; s <= 24; ++s)
                if (!table[s].connection.connected || table[s].firstReadPending)
                    return false;
            return true;
        };
        double cpu0 = 0;
        int counted0 = 0;
        QElapsedTimer window;
        SimRun r = runSim(link.listeningPort(), perStation, seconds, 0.1, greeted, [&] {
            cpu0 = cpuSeconds();
            counted0 = countedNow();
            window.start();
        });
        const double cpu = cpuSeconds() - cpu0;
        const int inWindow = countedNow() - counted0;
        drain(300);
        const int counted = countedNow();
        std::printf("%-10.0f %12d %12d %10d %14.0f %16.1f\n", perStation * 24, r.sheets, counted,
            r.sheets - counted, counted / seconds, inWindow ? cpu * 1e6 / inWindow : 0.0);
        std::fflush(stdout);
    }
    return 0;
}
