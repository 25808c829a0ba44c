// The main window (offscreen) with 24 simulated units streaming pictures: the process's CPU time
// per picture (all its threads: Qt's painting may use threads of its own), including the message
// handling and the tile repaint, at the rate of a gathering machine at 18,000 cycles per hour
// (120 pictures per second in all) and at higher rates; and the main thread's share, which says
// how busy the operator's window is. The CPU time with the same units connected but not
// streaming (the cost of an idle second) is taken off, so the figures are the pictures'. The
// reference in the same run is a plain loopback reader of the same streams at the same rate,
// which only counts bytes; the ratio is the process figure over it.
// Arguments (optional, for profiling one round): --scale full|reduced, --rate PER_STATION.
#include "server/app/ck6_serverdlg.h"
#include "server/screen/station_controls.h"
#include "server/work/selection_file.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace k6;

namespace {

double cpuSeconds(int who)
{
    rusage u {};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The main thread's time, and the whole process's: Qt's painting may hand work to threads of
// its own, which is the pictures' cost as much as the main thread's.
double threadCpuSeconds()
{
    return cpuSeconds(RUSAGE_THREAD);
}

double processCpuSeconds()
{
    return cpuSeconds(RUSAGE_SELF);
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QString simPath()
{
    QString dir = qEnvironmentVariable("K6_BIN_DIR");
    return (dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir)
        + QStringLiteral("/k6_unit_sim");
}

// 24 simulated units streaming four-part pictures without NG to port for seconds (and a
// little longer, so that the measured span is all streaming).
void startUnits(QProcess& sim, quint16 port, double perStation, double seconds)
{
    sim.start(simPath(),
        { QStringLiteral("--server"), QStringLiteral("127.0.0.1:%1").arg(port),
            QStringLiteral("--stations"), QStringLiteral("1-24"), QStringLiteral("--rate"),
            QString::number(perStation), QStringLiteral("--ng-rate"), QStringLiteral("0"),
            QStringLiteral("--parts"), QStringLiteral("4"), QStringLiteral("--duration"),
            QString::number(seconds + 1.5) });
    sim.waitForStarted();
}

int sheetsSent(QProcess& sim)
{
    int pictures = 0;
    static const QRegularExpression summary(QStringLiteral("sent (\\d+) sheets"));
    for (auto it = summary.globalMatch(QString::fromUtf8(sim.readAllStandardOutput()));
         it.hasNext();)
        pictures += it.next().captured(1).toInt();
    return pictures;
}

// The same streams into a reader that only counts bytes: main thread CPU per picture.
double plainReaderMicros(double perStation, double seconds)
{
    QTcpServer server;
    server.listen(QHostAddress::AnyIPv4, 0);
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    qint64 bytes = 0;
    static char buffer[65536];
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = server.nextPendingConnection()) {
            QObject::connect(s, &QTcpSocket::readyRead, [s, &bytes] {
                qint64 n;
                while ((n = s->read(buffer, sizeof buffer)) > 0)
                    bytes += n;
            });
            sockets.emplace_back(s);
        }
    });
    QProcess sim;
    startUnits(sim, server.serverPort(), perStation, seconds);
    runFor(1000);
    const double idle0 = processCpuSeconds();
    runFor(400);
    const double idlePerSecond = (processCpuSeconds() - idle0) / 0.4;
    // The units stream only in remote mode: tell them, as the server would.
    for (auto& socket : sockets)
        socket->write(QByteArray("\x01\x40\x53\x54\x04\x00\x21\x17MD,7", 12));
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    QEventLoop loop;
    QObject::connect(&sim, &QProcess::finished, &loop, &QEventLoop::quit);
    if (sim.state() != QProcess::NotRunning)
        loop.exec();
    runFor(100);
    const double cpu = processCpuSeconds() - cpu0 - idlePerSecond * (wall.elapsed() / 1000.0);
    const int pictures = sheetsSent(sim);
    return pictures ? cpu * 1e6 / pictures : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
    QApplication app(argc, argv);

    const QString setting = home.filePath(QStringLiteral("data/ORVEL/TM35K6/Setting"));
    QDir().mkpath(setting);
    StationSelection job;
    for (int s = 1; s <= 24; ++s)
        job.used[s] = 1;
    job.AllSelectedMarker = 1;
    WriteSelectionFile(setting + QStringLiteral("/koma_wari_setting.txt"), job);

    QList<int> scales { 2, 1 };
    QList<double> rates { 5.0, 25.0, 67.0 };
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--scale"))
            scales = { args[i + 1] == QLatin1String("full") ? 1 : 2 };
        else if (args[i] == QLatin1String("--rate"))
            rates = { args[i + 1].toDouble() };
    }

    std::printf("%-10s %-8s %10s %14s %15s %14s %7s %16s %27s\n", "offered/s", "scale",
        "pictures", "idle ms CPU/s", "CPU us/picture", "plain reader", "ratio",
        "main thread us", "main thread busy at 1600/s");
    const double seconds = 4.0;
    std::map<double, double> plain;
    for (int scale : scales) {
        for (double perStation : rates) {
            if (!plain.count(perStation))
                plain[perStation] = plainReaderMicros(perStation, seconds);
            // A fresh window each round, so that no round inherits another's backlog.
            ServerOptions options;
            options.sensorNet = QStringLiteral("127.0.0");
            options.port = 0;
            options.metrics = { 1050, 1920, 23 };
            options.systemMessage = [](const QString&) {};
            CK6_ServerDlg dlg(options, SystemClock::instance());
            dlg.initialize();
            dlg.resize(1920, 1050);
            dlg.show();
            if (scale == 1) {
                if (QWidget* zoom = dlg.control(1133)) // 拡大: reduced to full scale
                    QMetaObject::invokeMethod(zoom, "click");
            }
            QProcess sim;
            startUnits(sim, dlg.link().listeningPort(), perStation, seconds);
            // Connected and greeted, but not streaming yet: the idle reference.
            runFor(1000);
            const double idle0 = processCpuSeconds();
            const double idleThread0 = threadCpuSeconds();
            runFor(400);
            const double idlePerSecond = (processCpuSeconds() - idle0) / 0.4;
            const double idleThreadPerSecond = (threadCpuSeconds() - idleThread0) / 0.4;
            // Remote for all: the units stream from now on.
            dlg.stationControls().Remote();
            const double cpu0 = processCpuSeconds();
            const double thread0 = threadCpuSeconds();
            QElapsedTimer wall;
            wall.start();
            QEventLoop loop;
            QObject::connect(&sim, &QProcess::finished, &loop, &QEventLoop::quit);
            if (sim.state() != QProcess::NotRunning)
                loop.exec();
            // Whatever is still queued in the sockets is handled before the clock stops.
            for (int i = 0; i < 50; ++i) {
                const double before = processCpuSeconds();
                runFor(100);
                if (processCpuSeconds() - before < idlePerSecond * 0.1 + 0.002)
                    break;
            }
            const double elapsed = wall.elapsed() / 1000.0;
            const double cpu = processCpuSeconds() - cpu0 - idlePerSecond * elapsed;
            const double threadCpu = threadCpuSeconds() - thread0 - idleThreadPerSecond * elapsed;
            const int pictures = sheetsSent(sim);
            const double perPicture = pictures ? cpu * 1e6 / pictures : 0;
            const double threadPerPicture = pictures ? threadCpu * 1e6 / pictures : 0;
            const double reference = plain[perStation];
            std::printf("%-10.0f %-8s %10d %14.1f %15.1f %14.1f %6.1fx %16.1f %26.0f%%\n",
                perStation * 24, scale == 1 ? "full" : "reduced", pictures, idlePerSecond * 1e3,
                perPicture, reference, reference > 0 ? perPicture / reference : 0.0,
                threadPerPicture, threadPerPicture * 1600 / 1e4);
            std::fflush(stdout);
            dlg.hide();
        }
    }
    return 0;
}
