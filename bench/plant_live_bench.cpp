// The live board under a plant's load: 20 lines writing their live states into a private
// PostgreSQL at the rate a line writes its file (every 250 ms while something changes), read
// by k6_plantd and watched by 8 board tabs in headless Chromium. The figure: from sending an
// NG sheet (the probe line's state with its NG count one higher) to every tab's page showing
// the new count, p50 and p95; beside it, as the reference measured in the same run, the
// database's own floor: from the same write to a bare LISTEN connection hearing of it. Also
// the CPU the database and k6_plantd spend per second of it.
//
//   plant_live_bench [--lines 20] [--events 240] [--tabs 8] [--stations 24]
//
// Every line here is generated (the writers of the lines' own k6_sync, as their roles); a
// line fed by a real K6_Server with the unit simulator is not among them.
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
    g_cleanup = [&] {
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
    for (int i = 1; i <= o.lines; ++i) {
        const QString name = QStringLiteral("L%1").arg(i, 2, 10, QLatin1Char('0'));
        const k6::PgResult r
            = owner.exec("SELECT k6_store.add_line($1)", { k6::PgParam::text(name) });
        if (!r.ok())
            fail(owner.error());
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
    for (int i = 0; i < o.lines; ++i)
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
    while (probeNg < o.events) {
        ++tick;
        for (int i = 0; i < o.lines; ++i) {
            const qint64 due = qint64(tick) * periodMs + i * periodMs / o.lines;
            while (clock.elapsed() < due)
                QThread::usleep(200);
            if (i == 0) {
                ++probeNg;
                sentAt[probeNg] = QDateTime::currentMSecsSinceEpoch();
                QElapsedTimer heard;
                heard.start();
                put(0, lineState(o.stations, 1000, probeNg, tick, true));
                // Until the bare listener hears of L01 (at most 2 s).
                bool got = false;
                while (!got && heard.elapsed() < 2000) {
                    std::vector<std::pair<QByteArray, QByteArray>> n;
                    if (!listener.takeNotifications(&n))
                        fail(listener.error());
                    for (const auto& [ch, payload] : n)
                        got |= payload == "L01";
                    if (!got) {
                        pollfd pfd { listener.socketDescriptor(), POLLIN, 0 };
                        ::poll(&pfd, 1, 5);
                    }
                }
                floor.push_back(double(heard.nsecsElapsed()) / 1e6);
            } else {
                put(i, lineState(o.stations, 1000 * (i + 1), tick / 7, tick));
            }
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
    say(QStringLiteral("plant_live_bench: %1 generated lines (none from a real K6_Server), %2 "
                       "stations each, a state every 250 ms per line; %3 board tabs; %4 NG sheets "
                       "on L01")
            .arg(o.lines)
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
    say(QStringLiteral("  reference: write -> bare LISTEN     p50 %1 ms  p95 %2 ms  (board p95 is "
                       "%3 x the floor's)")
            .arg(percentile(floor, 0.5), 0, 'f', 1)
            .arg(percentile(floor, 0.95), 0, 'f', 1)
            .arg(percentile(latency, 0.95) / std::max(0.001, percentile(floor, 0.95)), 0, 'f', 1));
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
