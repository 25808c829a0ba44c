// The main window (offscreen) with 24 simulated units streaming pictures, at the rate of a
// gathering machine at 18,000 cycles per hour (120 pictures per second in all) and at higher
// rates. Each row measures one interval while the units stream: the pictures the window's
// message handling actually received in it (their last part arrived), so the rate delivered
// stands beside the rate offered, and over the very same interval the process's CPU time (all
// its threads: Qt's painting may use threads of its own) and the main thread's. CPU per picture
// is the interval's CPU over its pictures, idle cost included; the busy shares are the
// interval's CPU over its length, so how busy the operator's window is at the delivered rate.
// The idle column is the cost of the same units connected but not streaming, measured over an
// interval as long, for comparison only. The reference in the same run is a plain loopback
// reader of the same streams, which only counts bytes, measured the same way right after the
// window's round, its units told remote with the same spacing as the window's were (a unit
// streams from that moment, so the spacing decides how many pictures come together per
// wake-up); the ratio is the window's CPU per picture over the reader's. The reader with all
// its units told at once stands beside it, for comparison. A row whose delivered rate falls short
// of the offered one says so, and so does a row whose ratio misses the goal printed beside it.
// Arguments (optional, for profiling one round): --scale full|reduced, --rate PER_STATION,
// --interval-ms MS, --rows-only (without the rounds during a run), --live-only (only the rounds
// with the live state file on and off).
#include "common/wire/frame_format.h"
#include "server/app/ck6_serverdlg.h"
#include "server/link/sensor_link.h"
#include "server/screen/station_controls.h"
#include "server/work/inspection_run.h"
#include "server/work/live_publisher.h"
#include "server/work/run_checkpoint.h"
#include "server/work/selection_file.h"
#include "server/work/work_info.h"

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

#include <algorithm>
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
    // Precise: a coarse timer may end an interval 5 % early, which at 5 pictures per second
    // and station falls in step with the units' sending and loses a picture of each.
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

QString simPath()
{
    QString dir = qEnvironmentVariable("K6_BIN_DIR");
    return (dir.isEmpty() ? QCoreApplication::applicationDirPath() : dir)
        + QStringLiteral("/k6_unit_sim");
}

// The interval each row measures, and the lead-in before it (units connect, then ramp up).
// (--interval-ms makes it longer, for profiling one round.)
int kIntervalMs = 3000;
constexpr int kLeadInMs = 1000;
// A delivered rate below this share of the offered one is reported as falling short.
constexpr double kShortShare = 0.95;
// The goal: the window's CPU per picture at most this many times the plain reader's.
constexpr double kGoalRatio = 3.0;

// 24 simulated units streaming four-part pictures without NG to port for seconds (and a
// little longer, so that the measured interval is all streaming).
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

int sheetsSent(const QByteArray& out)
{
    int pictures = 0;
    static const QRegularExpression summary(QStringLiteral("sent (\\d+) sheets"));
    for (auto it = summary.globalMatch(QString::fromUtf8(out)); it.hasNext();)
        pictures += it.next().captured(1).toInt();
    return pictures;
}

void waitForEnd(QProcess& sim)
{
    QEventLoop loop;
    QObject::connect(&sim, &QProcess::finished, &loop, &QEventLoop::quit);
    if (sim.state() != QProcess::NotRunning)
        loop.exec();
}

// One measured interval: wall time, CPU of the process and of the main thread, and the
// pictures counted in it.
struct Interval {
    double seconds = 0;
    double processCpu = 0;
    double threadCpu = 0;
    double pictures = 0;
};

// Runs the event loop for kIntervalMs and measures it; pictures() reads the running count.
template <typename Count> Interval measure(Count pictures)
{
    const double cpu0 = processCpuSeconds();
    const double thread0 = threadCpuSeconds();
    const double pictures0 = pictures();
    QElapsedTimer wall;
    wall.start();
    runFor(kIntervalMs);
    Interval i;
    i.pictures = pictures() - pictures0;
    i.processCpu = processCpuSeconds() - cpu0;
    i.threadCpu = threadCpuSeconds() - thread0;
    i.seconds = wall.nsecsElapsed() / 1e9;
    return i;
}

// The same streams into a reader that only counts bytes: process CPU per picture over an
// interval of streaming. Its pictures are its bytes over the bytes of one picture, which the
// whole run gives (every picture has the same parts). A unit streams from the moment it is told
// remote, so when its units are told decides how their pictures fall together: all at once,
// or each after its own delay in milliseconds (a station's entry in remoteAfter, from the first
// told), as the window told its own.
double plainReaderMicros(double perStation, const std::map<int, double>& remoteAfter = {})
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
    startUnits(sim, server.serverPort(), perStation, (kLeadInMs * 2 + kIntervalMs) / 1000.0);
    runFor(kLeadInMs);
    // The units stream only in remote mode: tell them, as the server would.
    const QByteArray remote("\x01\x40\x53\x54\x04\x00\x21\x17MD,7", 12);
    for (auto& socket : sockets) {
        QTcpSocket* s = socket.get();
        // Station n connects from 127.0.0.n.
        const auto at = remoteAfter.find(int(s->peerAddress().toIPv4Address() & 0xff));
        if (at == remoteAfter.end())
            s->write(remote);
        else
            QTimer::singleShot(
                int(at->second), Qt::PreciseTimer, s, [s, remote] { s->write(remote); });
    }
    const qint64 before = bytes;
    runFor(kLeadInMs);
    const Interval i = measure([&] { return double(bytes); });
    waitForEnd(sim);
    runFor(100);
    const int pictures = sheetsSent(sim.readAllStandardOutput());
    if (pictures == 0 || bytes <= before)
        return 0;
    const double bytesPerPicture = double(bytes - before) / pictures;
    return i.pictures > 0 ? i.processCpu * 1e6 / (i.pictures / bytesPerPicture) : 0;
}

// The live file's rounds, each way, and its goal: CPU per picture with the file at most this
// many times that without.
constexpr int kLiveRounds = 5;
constexpr double kLiveGoalRatio = 1.05;

struct RunRound {
    double delivered = 0;
    double pictures = 0;
    double perPicture = 0;
    double threadPerPicture = 0;
    bool running = false;
    int liveWrites = 0;
};

// A fresh window with a run started (検査開始: the units inspect and stream), measured over one
// interval: with or without its checkpoint, and with or without a plant database (whose live
// state file the window then keeps; its feeder is not started).
RunRound runRound(
    const QString& setting, double perStation, bool checkpoints, bool liveFile, double seconds)
{
    const QString plantConf = setting + QStringLiteral("/plant.conf");
    QFile::remove(plantConf);
    QFile::remove(setting + QStringLiteral("/live_state.json"));
    if (liveFile) {
        QFile conf(plantConf);
        if (conf.open(QIODevice::WriteOnly))
            conf.write("line = BENCH\nconninfo = host=/nonexistent-k6 dbname=k6\n");
    }
    ServerOptions options;
    options.sensorNet = QStringLiteral("127.0.0");
    options.port = 0;
    options.metrics = { 1050, 1920, 23 };
    options.systemMessage = [](const QString&) {};
    options.startPlantFeeder = [] {};
    RunRound r;
    {
        CK6_ServerDlg dlg(options, SystemClock::instance());
        dlg.initialize();
        dlg.resize(1920, 1050);
        dlg.show();
        dlg.inspectionRun().checkpointPeriodMs = checkpoints ? kCheckpointPeriodMs : 0;
        WorkInfo& work = dlg.workInfo();
        work.customer = QStringLiteral("Bench");
        work.order = QStringLiteral("B-1");
        work.product = QStringLiteral("Sheets");
        work.operatorName = QStringLiteral("Op");
        work.copies = QStringLiteral("1000");
        qint64 received = 0;
        const auto handler = dlg.link().frameHandler();
        dlg.link().setFrameHandler([&](int s, int slot, const SensorFrame& frame) {
            wire::ImageHeader h;
            if (frame.kind == wire::FrameKind::Image
                && wire::parseImageHeader(frame.data, frame.size, h) && h.parts > 0
                && h.part == h.parts)
                ++received;
            handler(s, slot, frame);
        });
        QProcess sim;
        startUnits(sim, dlg.link().listeningPort(), perStation, seconds);
        runFor(kLeadInMs);
        if (QWidget* run = dlg.control(1210))
            QMetaObject::invokeMethod(run, "click");
        runFor(kLeadInMs);
        r.running = dlg.table().runActive == 1;
        const int writes0 = dlg.livePublisher() ? dlg.livePublisher()->writesStarted() : 0;
        const Interval i = measure([&] { return double(received); });
        r.liveWrites = dlg.livePublisher() ? dlg.livePublisher()->writesStarted() - writes0 : 0;
        waitForEnd(sim);
        r.pictures = i.pictures;
        r.delivered = i.pictures / i.seconds;
        r.perPicture = i.pictures > 0 ? i.processCpu * 1e6 / i.pictures : 0;
        r.threadPerPicture = i.pictures > 0 ? i.threadCpu * 1e6 / i.pictures : 0;
        dlg.link().setFrameHandler(handler);
        dlg.hide();
    }
    QFile::remove(plantConf);
    return r;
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
    const bool rowsOnly = args.contains(QStringLiteral("--rows-only"));
    const bool liveOnly = args.contains(QStringLiteral("--live-only"));
    for (qsizetype i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--scale"))
            scales = { args[i + 1] == QLatin1String("full") ? 1 : 2 };
        else if (args[i] == QLatin1String("--rate"))
            rates = { args[i + 1].toDouble() };
        else if (args[i] == QLatin1String("--interval-ms"))
            kIntervalMs = std::max(1000, args[i + 1].toInt());
    }

    std::printf("%-9s %-8s %11s %9s %14s %15s %13s %7s %6s %15s %12s %11s %14s  %s\n", "offered/s",
        "scale", "delivered/s", "pictures", "idle ms CPU/s", "CPU us/picture", "plain reader",
        "ratio", "goal", "main thread us", "main busy %", "process %", "reader at once", "");
    const double streamSeconds = (kLeadInMs * 2 + kIntervalMs) / 1000.0;
    std::map<double, double> plain;
    for (int scale : liveOnly ? QList<int> {} : scales) {
        for (double perStation : rates) {
            // The reader with its units all told at once, for comparison: their pictures
            // then arrive together, many per wake-up.
            if (!plain.count(perStation))
                plain[perStation] = plainReaderMicros(perStation);
            // A fresh window each round, so that no round inherits another's backlog.
            ServerOptions options;
            options.sensorNet = QStringLiteral("127.0.0");
            options.port = 0;
            options.metrics = { 1050, 1920, 23 };
            options.systemMessage = [](const QString&) {};
            auto window = std::make_unique<CK6_ServerDlg>(options, SystemClock::instance());
            CK6_ServerDlg& dlg = *window;
            dlg.initialize();
            dlg.resize(1920, 1050);
            dlg.show();
            if (scale == 1) {
                if (QWidget* zoom = dlg.control(1133)) // 拡大: reduced to full scale
                    QMetaObject::invokeMethod(zoom, "click");
            }
            // Every picture whose last part reaches the window's message handling, and when
            // each station's first picture came after リモート.
            qint64 received = 0;
            QElapsedTimer sinceRemote;
            std::map<int, double> firstPicture;
            const auto handler = dlg.link().frameHandler();
            dlg.link().setFrameHandler([&](int s, int slot, const SensorFrame& frame) {
                wire::ImageHeader h;
                if (frame.kind == wire::FrameKind::Image
                    && wire::parseImageHeader(frame.data, frame.size, h) && h.parts > 0) {
                    if (h.part == h.parts)
                        ++received;
                    if (sinceRemote.isValid() && !firstPicture.count(s))
                        firstPicture[s] = sinceRemote.nsecsElapsed() / 1e6;
                }
                handler(s, slot, frame);
            });
            QProcess sim;
            // Connected and greeted, but not streaming yet: the idle interval. The units' run
            // time starts now, so they stream for the lead-in and the interval after it.
            startUnits(
                sim, dlg.link().listeningPort(), perStation, streamSeconds + kIntervalMs / 1000.0);
            runFor(kLeadInMs);
            const Interval idle = measure([] { return 0.0; });
            // Remote for all: the units stream from now on.
            sinceRemote.start();
            dlg.stationControls().Remote();
            runFor(kLeadInMs);
            const Interval i = measure([&] { return double(received); });
            waitForEnd(sim);
            const int sent = sheetsSent(sim.readAllStandardOutput());
            dlg.link().setFrameHandler(handler);
            // Gone, so that its timer does not tick into the reader's interval.
            window.reset();
            // The reference: the same streams into the plain reader, its units told remote one
            // after the other as the window's were (each station's first picture came that
            // much after the first station's), so that their pictures fall together alike.
            std::map<int, double> remoteAfter;
            double firstOfAll = 1e18;
            for (const auto& [station, at] : firstPicture)
                firstOfAll = std::min(firstOfAll, at);
            for (const auto& [station, at] : firstPicture)
                remoteAfter[station] = at - firstOfAll;
            const double reference = plainReaderMicros(perStation, remoteAfter);
            const double offered = perStation * 24;
            const double delivered = i.pictures / i.seconds;
            const double perPicture = i.pictures > 0 ? i.processCpu * 1e6 / i.pictures : 0;
            const double threadPerPicture = i.pictures > 0 ? i.threadCpu * 1e6 / i.pictures : 0;
            const double ratio = reference > 0 ? perPicture / reference : 0.0;
            QStringList notes;
            if (delivered < offered * kShortShare)
                notes << QStringLiteral("SHORT: %1 of %2/s delivered")
                             .arg(delivered, 0, 'f', 0)
                             .arg(offered);
            if (ratio > kGoalRatio)
                notes << QStringLiteral("MISSED: %1x above the goal of %2x")
                             .arg(ratio, 0, 'f', 2)
                             .arg(kGoalRatio, 0, 'f', 1);
            if (reference <= 0)
                notes << QStringLiteral("no reference");
            if (sent == 0)
                notes = QStringList { QStringLiteral("no pictures sent") };
            std::printf("%-9.0f %-8s %11.0f %9.0f %14.1f %15.1f %13.1f %6.2fx %5.1fx %15.1f "
                        "%11.0f%% %10.0f%% %14.1f  %s\n",
                offered, scale == 1 ? "full" : "reduced", delivered, i.pictures,
                idle.processCpu / idle.seconds * 1e3, perPicture, reference, ratio, kGoalRatio,
                threadPerPicture, i.threadCpu / i.seconds * 100, i.processCpu / i.seconds * 100,
                plain[perStation], qPrintable(notes.join(QStringLiteral("; "))));
            std::fflush(stdout);
        }
    }

    if (rowsOnly)
        return 0;

    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };

    if (!liveOnly) {
        // The checkpoint a running run keeps: the same window and streams, with a run started (its
        // units inspect under remote control), once with the checkpoint at its period and once
        // without any; alternated, so that drift of the machine's load falls on both alike.
        const double runRate = rates.contains(25.0) ? 25.0 : rates.front();
        std::printf(
            "\nduring a run, %.0f pictures/s offered, reduced scale, checkpoint every %d ms "
            "or none\n",
            runRate * 24, kCheckpointPeriodMs);
        std::printf("%-11s %11s %9s %15s %15s  %s\n", "checkpoint", "delivered/s", "pictures",
            "CPU us/picture", "main thread us", "");
        std::vector<double> with, without;
        for (int round = 0; round < 6; ++round) {
            const bool checkpoints = round % 2 == 1;
            const RunRound r = runRound(setting, runRate, checkpoints, false, streamSeconds);
            (checkpoints ? with : without).push_back(r.perPicture);
            std::printf("%-11s %11.0f %9.0f %15.1f %15.1f  %s\n", checkpoints ? "on" : "none",
                r.delivered, r.pictures, r.perPicture, r.threadPerPicture,
                r.running ? "" : "NO RUN: the run did not start");
            std::fflush(stdout);
        }
        const double m0 = median(without), m1 = median(with);
        std::printf("checkpoint every %d ms: CPU per picture %.1f us against %.1f us without, "
                    "ratio %.3f\n",
            kCheckpointPeriodMs, m1, m0, m0 > 0 ? m1 / m0 : 0.0);
    }

    // The live state file of a line with a plant database: the same run with the file kept
    // and without, alternated; during a run its counts change all the time, so the file is
    // written at its highest pace.
    std::printf("\nduring a run, reduced scale, live state file on or off (%d rounds each, "
                "medians)\n",
        kLiveRounds);
    std::printf("%-9s %15s %15s %12s %7s %6s %13s %13s  %s\n", "offered/s", "CPU us/pic off",
        "CPU us/pic on", "live writes", "ratio", "goal", "main us off", "main us on", "");
    for (double perStation : { 5.0, 67.0 }) {
        std::vector<double> off, on, mainOff, mainOn;
        int writes = 0;
        bool running = true;
        for (int round = 0; round < 2 * kLiveRounds; ++round) {
            const bool live = round % 2 == 1;
            const RunRound r = runRound(setting, perStation, true, live, streamSeconds);
            (live ? on : off).push_back(r.perPicture);
            (live ? mainOn : mainOff).push_back(r.threadPerPicture);
            if (live)
                writes += r.liveWrites;
            running = running && r.running;
        }
        const double a = median(off), b = median(on);
        const double ratio = a > 0 ? b / a : 0.0;
        QStringList notes;
        if (ratio > kLiveGoalRatio)
            notes << QStringLiteral("MISSED: %1 above the goal of %2")
                         .arg(ratio, 0, 'f', 3)
                         .arg(kLiveGoalRatio, 0, 'f', 2);
        if (writes == 0)
            notes << QStringLiteral("NO FILE: the live file was not written");
        if (!running)
            notes << QStringLiteral("NO RUN: the run did not start");
        std::printf("%-9.0f %15.1f %15.1f %12.1f %6.3fx %5.2fx %13.1f %13.1f  %s\n",
            perStation * 24, a, b, double(writes) / kLiveRounds, ratio, kLiveGoalRatio,
            median(mainOff), median(mainOn), qPrintable(notes.join(QStringLiteral("; "))));
        std::fflush(stdout);
    }
    return 0;
}
