// The main window (offscreen) with 24 simulated units streaming pictures: the main thread's
// CPU time per picture, including the message handling and the tile repaint, at the rate of a
// gathering machine at 18,000 cycles per hour (120 pictures per second in all) and at higher
// rates. The reference in the same run is the main thread's CPU time with the same units
// connected but not streaming (the cost of an idle second), so the figure is the pictures'.
#include "server/app/ck6_serverdlg.h"
#include "server/screen/station_controls.h"
#include "server/work/selection_file.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

using namespace k6;

namespace {

double threadCpuSeconds()
{
    rusage u {};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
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

    std::printf("%-10s %-8s %10s %16s %16s %26s\n", "offered/s", "scale", "pictures",
        "idle ms CPU/s", "CPU us/picture", "main thread busy at 1600/s");
    const double seconds = 4.0;
    for (int scale : { 2, 1 }) {
        for (double perStation : { 5.0, 25.0, 67.0 }) {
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
            sim.start(simPath(),
                { QStringLiteral("--server"),
                    QStringLiteral("127.0.0.1:%1").arg(dlg.link().listeningPort()),
                    QStringLiteral("--stations"), QStringLiteral("1-24"), QStringLiteral("--rate"),
                    QString::number(perStation), QStringLiteral("--ng-rate"), QStringLiteral("0"),
                    QStringLiteral("--parts"), QStringLiteral("4"), QStringLiteral("--duration"),
                    QString::number(seconds + 1.5) });
            sim.waitForStarted();
            // Connected and greeted, but not streaming yet: the idle reference.
            runFor(1000);
            const double idle0 = threadCpuSeconds();
            runFor(400);
            const double idlePerSecond = (threadCpuSeconds() - idle0) / 0.4;
            // Remote for all: the units stream from now on.
            dlg.stationControls().Remote();
            const double cpu0 = threadCpuSeconds();
            QElapsedTimer wall;
            wall.start();
            QEventLoop loop;
            QObject::connect(&sim, &QProcess::finished, &loop, &QEventLoop::quit);
            if (sim.state() != QProcess::NotRunning)
                loop.exec();
            // Whatever is still queued in the sockets is handled before the clock stops.
            for (int i = 0; i < 50; ++i) {
                const double before = threadCpuSeconds();
                runFor(100);
                if (threadCpuSeconds() - before < idlePerSecond * 0.1 + 0.002)
                    break;
            }
            const double elapsed = wall.elapsed() / 1000.0;
            const double cpu = threadCpuSeconds() - cpu0 - idlePerSecond * elapsed;
            int pictures = 0;
            static const QRegularExpression summary(QStringLiteral("sent (\\d+) sheets"));
            for (auto it = summary.globalMatch(QString::fromUtf8(sim.readAllStandardOutput()));
                 it.hasNext();)
                pictures += it.next().captured(1).toInt();
            const double perPicture = pictures ? cpu * 1e6 / pictures : 0;
            std::printf("%-10.0f %-8s %10d %16.1f %16.1f %25.0f%%\n", perStation * 24,
                scale == 1 ? "full" : "reduced", pictures, idlePerSecond * 1e3, perPicture,
                perPicture * 1600 / 1e4);
            std::fflush(stdout);
            dlg.hide();
        }
    }
    return 0;
}
