// The line's live feed: the time from K6_Server's rename of a new Setting/live_state.json to
// the plant database's notification of the line (LISTEN k6_live), with k6_sync watching the
// line, p50 and p95 over --samples states (default 200): once with k6_sync idle and once while
// it sends a first fill of a line's history (--pictures NG pictures, default 6000). The
// reference, measured in the same run: the same state written straight through
// k6_store.put_live_state by this program, to the same notification. Goal: p95 below 100 ms
// both times.
//
// The private PostgreSQL cluster lives in /tmp and is removed at the end.
#include "common/core/live_state.h"
#include "common/core/safe_file.h"
#include "common/pg/pg_connection.h"
#include "plant_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <libpq-fe.h>
#include <sys/poll.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using k6::PgConnection;
using k6::PgParam;
using namespace k6::test;

namespace {

// The p95 must lie strictly below this, so a figure of exactly 100 ms is marked MISSED.
constexpr double kGoalMs = 100;

// Empty until main has chosen the cluster's folder; fail() reads it to know whether there is a
// cluster to remove.
QString g_cluster;

// K6_SOURCE_DIR is a string literal set at build time, so the script comes from the source tree
// and not from beside the program.
QString pgScript()
{
    return QStringLiteral(K6_SOURCE_DIR "/tools/plant/pg_private.sh");
}

// Calls QProcess::execute instead of run(), because run() itself ends in fail() and a failing
// removal would then call back into here.
[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "live_feed_bench: %s\n", why.toLocal8Bit().constData());
    if (!g_cluster.isEmpty())
        QProcess::execute(
            QStringLiteral("bash"), { pgScript(), QStringLiteral("remove"), g_cluster });
    std::exit(1);
}

// Waits at most 300000 ms (5 minutes); a program that does not start or finish in time counts as
// failed, like a nonzero exit code. The output is trimmed because callers append to it: a line
// break left at the end of the connection string would end up in the middle of the next one.
QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(300000) || p.exitCode() != 0)
        fail(program + QStringLiteral(": ") + QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Notifications of channel k6_live.
class Listener {
public:
    explicit Listener(const QString& conninfo)
        : m_conn(PQconnectdb(conninfo.toUtf8().constData()))
    {
        // Must run before the first state is sent, since PostgreSQL delivers only what is notified
        // after LISTEN has committed. A connection that failed shows up here too: its result
        // status is not PGRES_COMMAND_OK.
        PGresult* r = PQexec(m_conn, "LISTEN k6_live");
        if (PQresultStatus(r) != PGRES_COMMAND_OK)
            fail(QStringLiteral("LISTEN: %1").arg(QString::fromUtf8(PQerrorMessage(m_conn))));
        PQclear(r);
    }
    ~Listener() { PQfinish(m_conn); }
    // Waits for the line's next notification; false after timeoutMs.
    bool next(const QByteArray& line, int timeoutMs = 10000)
    {
        // Returns at the first match and leaves later notifications queued for the next call. A
        // sample is therefore right only if each state brings one notification and the caller
        // waits for it before sending another.
        QElapsedTimer t;
        t.start();
        for (;;) {
            // Input is read and the queue emptied before poll, because poll sees only the socket:
            // a notification libpq has already taken in would otherwise lie unnoticed until the
            // timeout.
            PQconsumeInput(m_conn);
            while (PGnotify* n = PQnotifies(m_conn)) {
                // Compared before PQfreemem, which releases the payload together with the
                // notification. Those of other lines are dropped.
                const bool ours = line == n->extra;
                PQfreemem(n);
                if (ours)
                    return true;
            }
            // Only the rest of the time is waited for, so that other lines' notifications cannot
            // stretch the limit: after 4000 of 10000 ms, poll gets 6000.
            const qint64 left = timeoutMs - t.elapsed();
            if (left <= 0)
                return false;
            // The result of poll needs no check, as the loop reads the input and the clock again
            // either way.
            pollfd fd { PQsocket(m_conn), POLLIN, 0 };
            ::poll(&fd, 1, int(left));
        }
    }

private:
    PGconn* m_conn;
};

// n makes successive states differ: n = 14 gives every station 1014 sheets and 2 NG, n = 15 gives
// 1015 and still 2.
k6::LiveState liveState(int n)
{
    k6::LiveState s;
    s.lineClock = QDateTime::currentDateTime();
    k6::LiveRun r;
    r.customer = QStringLiteral("顧客A");
    r.orderNo = QStringLiteral("A-100");
    r.product = QStringLiteral("カタログ");
    r.operatorName = QStringLiteral("山田");
    r.copies = QStringLiteral("1,500");
    r.startedAt = s.lineClock.addSecs(-600);
    s.run = r;
    for (int st = 1; st <= 24; ++st) {
        k6::LiveStation x;
        x.station = st;
        x.connected = x.responding = x.remote = x.inspecting = true;
        x.sheets = 1000 + n;
        x.ng = n / 7;
        s.stations.push_back(x);
    }
    return s;
}

struct Figures {
    double p50 = 0, p95 = 0, max = 0;
};

// Takes a copy because it sorts. ms must not be empty, or size() - 1 wraps round and back() has no
// element; the minimum of 20 samples in main sees to that.
Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    // The rank is cut to an index: of 200 samples p50 is index 100 and p95 index 190. Of 20
    // samples p95 is index 19, which is the maximum.
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * ms.size()))]; };
    return { at(0.5), at(0.95), ms.back() };
}

// The first field of /proc/loadavg is the average over one minute; -1 stands for a file that
// cannot be opened.
double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

void print(const char* what, const Figures& f, const Figures& reference, bool goal)
{
    std::printf("%-40s p50 %7.2f ms  p95 %7.2f ms  max %7.2f ms  p95 / reference %5.2f", what,
        f.p50, f.p95, f.max, reference.p95 > 0 ? f.p95 / reference.p95 : 0.0);
    if (goal)
        std::printf("  goal p95 < %.0f ms%s", kGoalMs, f.p95 < kGoalMs ? "" : "  MISSED");
    std::printf("  (load %.2f)\n", loadAverage());
    std::fflush(stdout);
}

// Samples of the time from writing the file to the line's notification.
std::vector<double> throughTheFile(
    const QString& path, Listener& listener, const QByteArray& line, int samples, int& n)
{
    // One state is under way at a time, so this measures delay and not throughput. n is the
    // caller's counter and runs on, so no state repeats an earlier one of the same counter.
    std::vector<double> ms;
    for (int i = 0; i < samples; ++i) {
        // Built before the timer starts, so that making the JSON is not part of the sample.
        const QByteArray bytes = k6::liveStateJson(liveState(++n));
        QElapsedTimer t;
        t.start();
        if (!k6::writeFileAtomically(path, bytes, k6::FileSync::Cached))
            fail(QStringLiteral("cannot write %1").arg(path));
        if (!listener.next(line))
            fail(QStringLiteral("no notification for %1").arg(QString::fromUtf8(line)));
        ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption samplesOption(QStringLiteral("samples"),
        QStringLiteral("states per measurement"), QStringLiteral("N"), QStringLiteral("200"));
    const QCommandLineOption picturesOption(QStringLiteral("pictures"),
        QStringLiteral("NG pictures of the history being filled"), QStringLiteral("N"),
        QStringLiteral("6000"));
    parser.addOptions({ samplesOption, picturesOption });
    parser.addHelpOption();
    parser.process(app);
    // Text that is no number reads as 0 and so becomes 20 samples, as does --samples 5.
    const int samples = std::max(20, parser.value(samplesOption).toInt());
    const int pictures = std::max(0, parser.value(picturesOption).toInt());

    QTemporaryDir base(QStringLiteral("/tmp/k6live.XXXXXX"));
    // Others may pass through the folder to a path they know, but not list it.
    QFile::setPermissions(base.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    // Set before the start script runs, so that a start that fails halfway is cleaned up as well.
    g_cluster = base.filePath(QStringLiteral("pg"));
    QString conninfo
        = run(QStringLiteral("bash"), { pgScript(), QStringLiteral("start"), g_cluster });
    {
        PgConnection admin;
        if (!admin.open(conninfo) || !admin.execScript("CREATE DATABASE k6_live"))
            fail(admin.error());
    }
    // From here on every connection made from conninfo goes to the new database.
    conninfo.replace(QStringLiteral("dbname=postgres"), QStringLiteral("dbname=k6_live"));
    const QString sync = QCoreApplication::applicationDirPath() + QStringLiteral("/k6_sync");
    // Has to come before addLine and put_live_state, which use the k6_store schema in the new
    // database.
    run(sync, { QStringLiteral("--init-db"), QStringLiteral("--conninfo"), conninfo });
    PgConnection admin;
    if (!admin.open(conninfo))
        fail(admin.error());
    const auto addLine = [&](const QString& name) {
        const k6::PgResult r = admin.exec("SELECT k6_store.add_line($1)", { PgParam::text(name) });
        if (!r.ok())
            fail(admin.error());
        // add_line returns the role of the line, and the line connects as that role.
        return conninfo + QStringLiteral(" user=") + r.text(0, 0);
    };
    std::printf("live_feed_bench: %d states per measurement, a first fill of %d NG pictures\n",
        samples, pictures);

    // The database's own share: the state straight through the function.
    Listener listener(conninfo);
    const QString idleConninfo = addLine(QStringLiteral("L01"));
    PgConnection direct;
    if (!direct.open(idleConninfo))
        fail(direct.error());
    std::vector<double> refMs;
    for (int i = 0; i < samples; ++i) {
        const k6::LiveState s = liveState(i);
        QElapsedTimer t;
        t.start();
        // The wait is reached only if the statement succeeded. It commits by itself, which is what
        // releases the notification.
        if (!direct
                 .exec("SELECT k6_store.put_live_state($1::jsonb, $2::timestamp)",
                     { PgParam::text(k6::liveStateJson(s)),
                         PgParam::text(
                             s.lineClock.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))) })
                 .ok()
            || !listener.next("L01"))
            fail(direct.error());
        refMs.push_back(t.nsecsElapsed() / 1e6);
    }
    direct.close();
    const Figures reference = figures(refMs);
    print("reference: put_live_state to NOTIFY", reference, reference, false);

    // Shared by both measurements: with 200 samples the idle line uses states 1 to 201 and the
    // busy one begins at 202.
    int n = 0;
    {
        PlantLine idle(base.filePath(QStringLiteral("L01")));
        idle.writePlantConf(QStringLiteral("L01"), idleConninfo);
        const QString path = QDir(idle.root()).filePath(QStringLiteral("Setting/live_state.json"));
        QProcess p;
        p.start(sync, { QStringLiteral("--data-root"), idle.root() });
        // Its first state sent: it watches.
        if (!k6::writeFileAtomically(path, k6::liveStateJson(liveState(++n)))
            || !listener.next("L01", 30000))
            fail(QStringLiteral("k6_sync sends no live state: %1")
                     .arg(QString::fromUtf8(p.readAllStandardError())));
        print("k6_sync idle: file to NOTIFY",
            figures(throughTheFile(path, listener, "L01", samples, n)), reference, true);
        // Stopped before the second measurement, so that only one k6_sync runs at a time.
        p.kill();
        p.waitForFinished();
    }

    {
        PlantLine busy(base.filePath(QStringLiteral("L02")));
        const QString busyConninfo = addLine(QStringLiteral("L02"));
        busy.writePlantConf(QStringLiteral("L02"), busyConninfo);
        const QDateTime start(QDate(2026, 3, 2), QTime(8, 0));
        // Stations take turns, so picture 24 is station 1 again. At 997 ms apart no two share a
        // time, and 6000 pictures reach from 08:00 to about 09:39.
        for (int i = 0; i < pictures; ++i) {
            if (busy.writePicture(1 + i % 24, k6::PictureKind::Ng, 1,
                        start.addMSecs(qint64(i) * 997), start, quint32(i))
                    .isEmpty())
                fail(QStringLiteral("cannot write the history"));
        }
        const QString path = QDir(busy.root()).filePath(QStringLiteral("Setting/live_state.json"));
        // Written before k6_sync starts, so the first notification, awaited below, belongs to this
        // state and not to a sample.
        if (!k6::writeFileAtomically(path, k6::liveStateJson(liveState(++n))))
            fail(path);
        QProcess p;
        p.start(sync, { QStringLiteral("--data-root"), busy.root() });
        if (!listener.next("L02", 30000))
            fail(QStringLiteral("k6_sync sends no live state"));
        const std::vector<double> ms = throughTheFile(path, listener, "L02", samples, n);
        // Counted right after the last sample: a count still below the number of pictures shows
        // that the fill lasted through the whole measurement. Only L02 was given pictures, so the
        // whole table can be counted.
        const k6::PgResult sent = admin.exec("SELECT count(*) FROM k6_store.picture");
        const qint64 done = sent.ok() ? sent.number(0, 0) : -1;
        print("k6_sync in a first fill: file to NOTIFY", figures(ms), reference, true);
        std::printf("  the first fill had sent %lld of %d pictures when the last state arrived%s\n",
            qint64(done), pictures, done < pictures ? "" : " (it was over: use more --pictures)");
        p.kill();
        p.waitForFinished();
    }
    admin.close();
    QProcess::execute(QStringLiteral("bash"), { pgScript(), QStringLiteral("remove"), g_cluster });
    return 0;
}
