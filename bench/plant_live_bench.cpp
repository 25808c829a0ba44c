// The live board under a plant's load: 20 lines writing their live states into a private
// PostgreSQL at the rate a line writes its file (every 250 ms while something changes), read
// by k6_plantd and watched by 8 board tabs in headless Chromium. The figure: from sending an
// NG sheet (the probe line's state with its NG count one higher) to every tab's page showing
// the new count, p50 and p95; beside it, as the reference measured in the same run, the
// database's own floor: from the same write to a bare LISTEN connection hearing of it. Also
// the CPU the database and k6_plantd spend per second of it.
//
//   plant_live_bench [--lines 20] [--events 240] [--tabs 8] [--stations 24] [--generated-only]
//
// L01 is a real line where it can be: K6_Server under a private Xvfb with simulated units
// (station 3's unit sends NG sheets), its own k6_sync, a run started through the window; an NG
// sheet counts as sent when K6_Server has saved its picture. The other lines are generated
// (written as the lines' own k6_sync writes them, as their roles). Where K6_Server publishes
// no live state (or there is no Xvfb), every line is generated, and the bench says so.
#include "common/core/live_state.h"
#include "common/pg/pg_connection.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <vector>

#ifndef K6_SOURCE_DIR
#error "K6_SOURCE_DIR names the source tree"
#endif

namespace {

struct Options {
    int lines = 20;
    int events = 240;
    int tabs = 8;
    int stations = 24;
    bool real = true;
};

QString binDir()
{
    const QString env = qEnvironmentVariable("K6_BIN_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() : env;
}

void say(const QString& text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

std::function<void()> g_cleanup;

[[noreturn]] void fail(const QString& text)
{
    std::fprintf(stderr, "plant_live_bench: %s\n", qPrintable(text));
    if (g_cleanup)
        std::exchange(g_cleanup, nullptr)();
    std::exit(1);
}

QByteArray run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(QStringLiteral("%1 %2 failed").arg(program, args.join(u' ')));
    return p.readAllStandardOutput();
}

void sql(k6::PgConnection& db, const QByteArray& script)
{
    if (!db.execScript(script))
        fail(QStringLiteral("SQL failed: %1").arg(db.error()));
}

// CPU seconds (user and system) of a process, from /proc.
double cpuOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // Fields after the command's closing parenthesis: state is the 3rd, utime the 14th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

qint64 parentOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : -1;
}

// The server and its backends (their CPU so far, the ended ones' included in none).
double databaseCpu(qint64 postmaster)
{
    double total = cpuOf(postmaster);
    const QStringList procs = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& p : procs) {
        bool ok = false;
        const qint64 pid = p.toLongLong(&ok);
        if (ok && parentOf(pid) == postmaster)
            total += cpuOf(pid);
    }
    return total;
}

// K6_Server with its units on a private display, publishing L01's live state.
struct RealLine {
    QProcess xvfb, server, sims[2];
    QString display, dataRoot, controls;
    void stop()
    {
        for (QProcess* p : { &sims[0], &sims[1], &server, &xvfb })
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        // K6_Server's k6_sync runs on by itself; its lock names it.
        QFile lock(dataRoot + QStringLiteral("/Setting/k6_sync.lock"));
        if (dataRoot.isEmpty() || !lock.open(QIODevice::ReadOnly))
            return;
        const qint64 pid = lock.readLine().trimmed().toLongLong();
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (pid > 0 && cmd.open(QIODevice::ReadOnly) && cmd.readAll().contains("k6_sync"))
            ::kill(pid_t(pid), SIGTERM);
    }
};

bool onPath(const QString& program)
{
    return !QStandardPaths::findExecutable(program).isEmpty();
}

// Starts it all; false when something it needs is missing.
bool startRealLine(RealLine& r, const QString& work, const QString& conninfo, quint16 port)
{
    if (!QFile::exists(binDir() + QStringLiteral("/K6_Server"))
        || !QFile::exists(binDir() + QStringLiteral("/k6_unit_sim"))
        || !onPath(QStringLiteral("Xvfb")) || !onPath(QStringLiteral("xdotool")))
        return false;
    r.xvfb.start(QStringLiteral("Xvfb"),
        { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
            QStringLiteral("0"), QStringLiteral("1920x1080x24"), QStringLiteral("-nolisten"),
            QStringLiteral("tcp"), QStringLiteral("-noreset") });
    if (!r.xvfb.waitForStarted() || !r.xvfb.waitForReadyRead(20000))
        return false;
    r.display = QStringLiteral(":") + QString::fromLatin1(r.xvfb.readAllStandardOutput().trimmed());
    const QString home = work + QStringLiteral("/line");
    r.dataRoot = home + QStringLiteral("/ORVEL/TM35K6");
    r.controls = work + QStringLiteral("/controls.txt");
    QDir().mkpath(r.dataRoot + QStringLiteral("/Setting"));
    QFile conf(r.dataRoot + QStringLiteral("/Setting/plant.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        return false;
    conf.write(QStringLiteral("line = L01\nconninfo = %1\n").arg(conninfo).toUtf8());
    conf.close();
    // Stations 1 to 3 in the job: the selection file, "A" and a flag per station 1 to 96.
    QByteArray selection("\xFF\xFE", 2);
    for (QChar c : QStringLiteral("A111") + QString(93, QLatin1Char('0')))
        selection.append(char(c.unicode())).append('\0');
    QFile sel(r.dataRoot + QStringLiteral("/Setting/koma_wari_setting.txt"));
    if (!sel.open(QIODevice::WriteOnly) || sel.write(selection) != selection.size())
        return false;
    sel.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), r.display);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("K6_CONTROL_MAP"), r.controls);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const QString server = QStringLiteral("127.0.0.1:%1").arg(port);
    // Stations 1 and 2 inspect cleanly; station 3's unit sends an NG sheet in five.
    const QStringList units[2] = { { QStringLiteral("1-2"), QStringLiteral("0") },
        { QStringLiteral("3"), QStringLiteral("0.2") } };
    for (int i = 0; i < 2; ++i) {
        r.sims[i].setProcessEnvironment(env);
        r.sims[i].start(binDir() + QStringLiteral("/k6_unit_sim"),
            { QStringLiteral("--server"), server, QStringLiteral("--stations"), units[i][0],
                QStringLiteral("--rate"), QStringLiteral("10"), QStringLiteral("--ng-rate"),
                units[i][1] });
    }
    r.server.setProcessEnvironment(env);
    r.server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    r.server.start(binDir() + QStringLiteral("/K6_Server"),
        { QStringLiteral("--sensor-net"), QStringLiteral("127.0.0"), QStringLiteral("--port"),
            QString::number(port), QStringLiteral("--metrics"), QStringLiteral("1050,1920,23"),
            QStringLiteral("--control-map"), r.controls });
    return r.server.waitForStarted();
}

// The job and 検査開始 through the window, as an operator does.
bool startRun(RealLine& r)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), r.display);
    env.insert(QStringLiteral("K6_CONTROL_MAP"), r.controls);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(QStringLiteral("bash"),
        { QStringLiteral(K6_SOURCE_DIR "/tools/plant/start_run.sh"), r.dataRoot,
            QStringLiteral("Bench Print"), QStringLiteral("B-1") });
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

// Station 3's NG pictures saved so far.
int ngPictures(const RealLine& r)
{
    const QDate today = QDate::currentDate();
    return int(QDir(r.dataRoot
        + QStringLiteral("/Image/03/%1/%2")
              .arg(today.year(), 4, 10, QLatin1Char('0'))
              .arg(today.month(), 2, 10, QLatin1Char('0')))
                   .entryList({ QStringLiteral("error_*.jpg") }, QDir::Files)
                   .size());
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

k6::LiveState lineState(int stations, qint64 sheets, qint64 ng, int tick, bool probe = false)
{
    k6::LiveState s;
    s.lineClock = QDateTime::currentDateTime();
    s.run = k6::LiveRun { QStringLiteral("顧客"), QStringLiteral("A-1"), QStringLiteral("カタログ"),
        QStringLiteral("山田"), QStringLiteral("14,400"), s.lineClock.addSecs(-1800) };
    for (int i = 1; i <= stations; ++i) {
        k6::LiveStation st;
        st.station = i;
        st.connected = st.responding = st.remote = st.inspecting = true;
        st.sheets = sheets + i + tick;
        // The probe line's NG count is its first station's alone.
        st.ng = i == 1 ? ng : probe ? 0 : (tick + i) / 50;
        st.newestNgPicture
            = QStringLiteral("error_%1_1_2027_0103_090000_000.jpg").arg(i, 2, 10, QLatin1Char('0'));
        s.stations.push_back(st);
    }
    return s;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const auto value = [&] { return i + 1 < args.size() ? args[++i].toInt() : 0; };
        if (args[i] == u"--lines")
            o.lines = std::clamp(value(), 1, 99);
        else if (args[i] == u"--events")
            o.events = std::max(10, value());
        else if (args[i] == u"--tabs")
            o.tabs = std::clamp(value(), 1, 16);
        else if (args[i] == u"--stations")
            o.stations = std::clamp(value(), 1, 96);
        else if (args[i] == u"--generated-only")
            o.real = false;
        else if (args[i].startsWith(u"--benchmark"))
            continue;
        else
            fail(QStringLiteral("unknown option %1").arg(args[i]));
    }

    QTemporaryDir work(QStringLiteral("/tmp/k6bench.XXXXXX"));
    QFile::setPermissions(work.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    const QString pgScript = QStringLiteral(K6_SOURCE_DIR "/tools/plant/pg_private.sh");
    const QString pgDir = work.filePath(QStringLiteral("pg"));
    const QString admin = QString::fromUtf8(
        run(QStringLiteral("bash"), { pgScript, QStringLiteral("start"), pgDir }))
                              .trimmed();
    QProcess plantd, node;
    RealLine real;
    g_cleanup = [&] {
        real.stop();
        for (QProcess* p : { &node, &plantd })
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
        QProcess::execute(QStringLiteral("bash"), { pgScript, QStringLiteral("remove"), pgDir });
    };
    run(binDir() + QStringLiteral("/k6_sync"),
        { QStringLiteral("--init-db"), QStringLiteral("--conninfo"), admin,
            QStringLiteral("--data-root"), work.filePath(QStringLiteral("none")) });
    k6::PgConnection owner;
    if (!owner.open(admin))
        fail(owner.error());
    sql(owner, "CREATE ROLE bench_viewer LOGIN IN ROLE k6_reader");
    std::vector<std::unique_ptr<k6::PgConnection>> lines;
    QString firstRole;
    for (int i = 1; i <= o.lines; ++i) {
        const QString name = QStringLiteral("L%1").arg(i, 2, 10, QLatin1Char('0'));
        const k6::PgResult r
            = owner.exec("SELECT k6_store.add_line($1)", { k6::PgParam::text(name) });
        if (!r.ok())
            fail(owner.error());
        if (i == 1)
            firstRole = r.text(0, 0);
        auto c = std::make_unique<k6::PgConnection>();
        if (!c->open(admin + QStringLiteral(" user=") + r.text(0, 0)))
            fail(c->error());
        lines.push_back(std::move(c));
    }
    const auto put = [&](int line, const k6::LiveState& s) {
        const k6::PgResult r = lines[size_t(line)]->exec(
            "SELECT k6_store.put_live_state($1::jsonb, $2::timestamp)",
            { k6::PgParam::text(k6::liveStateJson(s)),
                k6::PgParam::text(s.lineClock.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) });
        if (!r.ok())
            fail(lines[size_t(line)]->error());
    };

    // L01 from a real K6_Server when its live state arrives.
    bool realLine = false;
    if (o.real) {
        QTcpServer free;
        free.listen(QHostAddress::LocalHost, 0);
        const quint16 unitPort = free.serverPort();
        free.close();
        if (startRealLine(
                real, work.path(), admin + QStringLiteral(" user=") + firstRole, unitPort)) {
            QElapsedTimer w;
            w.start();
            while (!realLine && w.elapsed() < 30000) {
                realLine = owner.exec("SELECT 1 FROM k6.live WHERE line = 'L01'").rows() == 1;
                QThread::msleep(100);
            }
        }
        if (!realLine)
            real.stop();
    }
    const int firstGenerated = realLine ? 1 : 0;
    for (int i = firstGenerated; i < o.lines; ++i)
        put(i, lineState(o.stations, 1000, 0, 0, i == 0));

    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    QFile conf(work.filePath(QStringLiteral("plantd.conf")));
    conf.open(QIODevice::WriteOnly);
    // The tabs come as office PCs of their own through a proxy on this machine.
    conf.write(QStringLiteral("listen = 127.0.0.1:%1\nconninfo = %2 user=bench_viewer\n"
                              "trusted_proxies = 127.0.0.1\n")
                   .arg(port)
                   .arg(admin)
                   .toUtf8());
    conf.close();
    plantd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    plantd.start(
        binDir() + QStringLiteral("/k6_plantd"), { QStringLiteral("--config"), conf.fileName() });
    if (!plantd.waitForStarted())
        fail(QStringLiteral("cannot start k6_plantd"));
    QElapsedTimer wait;
    wait.start();
    for (;;) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port);
        if (s.waitForConnected(200))
            break;
        if (wait.elapsed() > 10000)
            fail(QStringLiteral("k6_plantd does not listen"));
    }

    node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    node.start(QStringLiteral("node"),
        { QStringLiteral(K6_SOURCE_DIR "/bench/plant_live.mjs"), QStringLiteral("--url"),
            QStringLiteral("http://127.0.0.1:%1/").arg(port), QStringLiteral("--line"),
            QStringLiteral("L01"), QStringLiteral("--tabs"), QString::number(o.tabs) });
    if (!node.waitForStarted())
        fail(QStringLiteral("node is missing"));
    QByteArray nodeOut;
    wait.restart();
    while (!nodeOut.contains("ready\n")) {
        if (node.state() == QProcess::NotRunning || wait.elapsed() > 120000)
            fail(QStringLiteral("the tabs did not open the board"));
        node.waitForReadyRead(200);
        nodeOut += node.readAllStandardOutput();
    }

    if (realLine && !startRun(real))
        fail(QStringLiteral("the run could not be started through K6_Server's window"));

    // The reference: a bare LISTEN connection, told of the same writes.
    k6::PgConnection listener;
    if (!listener.open(admin) || !listener.execScript("LISTEN k6_live"))
        fail(listener.error());

    const qint64 postmaster = QString::fromLatin1([&] {
        QFile f(pgDir + QStringLiteral("/data/postmaster.pid"));
        f.open(QIODevice::ReadOnly);
        return f.readLine().trimmed();
    }())
                                  .toLongLong();
    const double db0 = databaseCpu(postmaster), plantd0 = cpuOf(plantd.processId());
    QElapsedTimer span;
    span.start();

    // Every line writes every 250 ms, spread over the period; the probe line's every write is
    // one NG sheet more.
    std::map<qint64, qint64> sentAt; // NG count -> wall-clock ms
    std::vector<double> floor;
    const qint64 periodMs = 250;
    qint64 probeNg = 0;
    int tick = 0;
    QElapsedTimer clock;
    clock.start();
    // The reference's line: the probe line when generated, else the first generated one.
    const int floorLine = firstGenerated;
    const QByteArray floorName = floorLine == 0 ? "L01" : "L02";
    int pictures = 0;
    while (probeNg < o.events && (!realLine || clock.elapsed() < 600000)) {
        ++tick;
        for (int i = firstGenerated; i < o.lines; ++i) {
            const qint64 due = qint64(tick) * periodMs + i * periodMs / o.lines;
            while (clock.elapsed() < due) {
                // An NG sheet of the real line is sent when K6_Server has saved its picture.
                if (realLine) {
                    const int now = ngPictures(real);
                    for (; pictures < now; ++pictures)
                        sentAt[++probeNg] = QDateTime::currentMSecsSinceEpoch();
                }
                QThread::usleep(realLine ? 1000 : 200);
            }
            if (i == 0) {
                ++probeNg;
                sentAt[probeNg] = QDateTime::currentMSecsSinceEpoch();
            }
            QElapsedTimer heard;
            heard.start();
            if (i == 0)
                put(0, lineState(o.stations, 1000, probeNg, tick, true));
            else
                put(i, lineState(o.stations, 1000 * (i + 1), tick / 7, tick));
            if (i != floorLine)
                continue;
            // Until the bare listener hears of the line (at most 2 s).
            bool got = false;
            while (!got && heard.elapsed() < 2000) {
                std::vector<std::pair<QByteArray, QByteArray>> n;
                if (!listener.takeNotifications(&n))
                    fail(listener.error());
                for (const auto& [ch, payload] : n)
                    got |= payload == floorName;
                if (!got) {
                    pollfd pfd { listener.socketDescriptor(), POLLIN, 0 };
                    ::poll(&pfd, 1, 5);
                }
            }
            floor.push_back(double(heard.nsecsElapsed()) / 1e6);
        }
    }
    const double seconds = double(span.elapsed()) / 1000;
    const double dbCpu = databaseCpu(postmaster) - db0,
                 plantdCpu = cpuOf(plantd.processId()) - plantd0;
    // The last count has a moment to reach the pages.
    QThread::msleep(1500);
    node.write("stop\n");
    wait.restart();
    while (!nodeOut.contains("{\"tabs\"")) {
        if (wait.elapsed() > 60000)
            fail(QStringLiteral("the tabs did not report"));
        node.waitForReadyRead(200);
        nodeOut += node.readAllStandardOutput();
    }
    node.waitForFinished(20000);
    const QJsonArray tabs = QJsonDocument::fromJson(nodeOut.mid(nodeOut.indexOf("{\"tabs\"")))
                                .object()
                                .value("tabs")
                                .toArray();

    // A sheet is shown once its tab shows a count that includes it.
    std::vector<double> latency;
    int missed = 0;
    for (const QJsonValue& t : tabs) {
        const QJsonArray seen = t.toArray();
        for (const auto& [count, sent] : sentAt) {
            double shown = -1;
            for (const QJsonValue& s : seen) {
                const QJsonArray pair = s.toArray();
                if (pair.at(0).toInteger() >= count) {
                    shown = double(pair.at(1).toInteger());
                    break;
                }
            }
            if (shown < 0)
                ++missed;
            else
                latency.push_back(shown - double(sent));
        }
    }
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    loadavg.open(QIODevice::ReadOnly);
    say(QStringLiteral("plant_live_bench: %1, %2 stations a generated line, a state every 250 ms "
                       "per line; %3 board tabs; %4 NG sheets on L01")
            .arg(realLine ? QStringLiteral("L01 from K6_Server with simulated units (NG sheets at "
                                           "station 3), %1 generated lines")
                                .arg(o.lines - 1)
                          : QStringLiteral("%1 generated lines (K6_Server publishes no live state "
                                           "here, or no Xvfb)")
                                .arg(o.lines))
            .arg(o.stations)
            .arg(o.tabs)
            .arg(o.events));
    say(QStringLiteral("  sent NG sheet -> count on the page  p50 %1 ms  p95 %2 ms  (goal p95 < "
                       "1000 ms: %3) over %4 sheet-tabs, %5 never shown")
            .arg(percentile(latency, 0.5), 0, 'f', 1)
            .arg(percentile(latency, 0.95), 0, 'f', 1)
            .arg(
                percentile(latency, 0.95) < 1000 ? QStringLiteral("met") : QStringLiteral("MISSED"))
            .arg(latency.size())
            .arg(missed));
    say(QStringLiteral("  reference: write -> bare LISTEN (%4) p50 %1 ms  p95 %2 ms  (board p95 is "
                       "%3 x the floor's)")
            .arg(percentile(floor, 0.5), 0, 'f', 1)
            .arg(percentile(floor, 0.95), 0, 'f', 1)
            .arg(percentile(latency, 0.95) / std::max(0.001, percentile(floor, 0.95)), 0, 'f', 1)
            .arg(QString::fromLatin1(floorName)));
    say(QStringLiteral(
        "  CPU per second: database %1 s/s, k6_plantd %2 s/s over %3 s (%4 states/s)")
            .arg(dbCpu / seconds, 0, 'f', 3)
            .arg(plantdCpu / seconds, 0, 'f', 3)
            .arg(seconds, 0, 'f', 1)
            .arg(double(tick) * o.lines / seconds, 0, 'f', 0));
    say(QStringLiteral("  load average: %1").arg(QString::fromLatin1(loadavg.readAll().trimmed())));
    g_cleanup();
    g_cleanup = nullptr;
    return 0;
}
