// The plant archive's retention on a real-size line-month: a month partition of 72,000 NG
// pictures of 17.7 KB (a line's month at 864,000 pictures a line-year, 1.27 GB) dropped by
// k6_plantd --maintain, beside a DELETE of another month of the same size in the same run; and
// the plant view's board question answered meanwhile (its p95 during the drop against its p95
// at rest just before). Each figure is printed with its goal.
//
//   plant_retention_bench [--pictures 72000] [--bytes 17700] [--clients 4] [--rest-seconds 3]
//                         [--path /api/live]
//
// The board's question is /api/live when the plant view serves it, else the runs table
// (/api/runs of the last month); --path names another.
#include "common/core/live_state.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#ifndef K6_SOURCE_DIR
#error "K6_SOURCE_DIR names the source tree"
#endif

namespace {

// The drop takes at most this share of deleting the same month's rows one by one (what retention
// without month partitions would do, and that before a vacuum gives any room back).
constexpr double kDropGoal = 0.25;
constexpr double kBoardGoal = 2.0; // the board's p95 during the drop, against at rest
constexpr int kBoardLines = 20;

struct Options {
    int pictures = 72000;
    int bytes = 17700;
    int clients = 4;
    int restSeconds = 3;
    QByteArray path;
};

QString binDir()
{
    const QString env = qEnvironmentVariable("K6_BIN_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() : env;
}

std::function<void()> g_cleanup;

[[noreturn]] void fail(const QString& text)
{
    std::fprintf(stderr, "plant_retention_bench: %s\n", qPrintable(text));
    if (g_cleanup)
        std::exchange(g_cleanup, nullptr)();
    std::exit(1);
}

QByteArray run(const QString& program, const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted())
        fail(QStringLiteral("cannot start %1").arg(program));
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(3600000) || p.exitCode() != 0)
        fail(QStringLiteral("%1 %2 failed: %3")
                 .arg(program, args.join(u' '), QString::fromUtf8(p.readAllStandardError())));
    return p.readAllStandardOutput();
}

QByteArray psql(const QString& conninfo, const QByteArray& sql)
{
    return run(QStringLiteral("psql"),
        { QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
            QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-At"), QStringLiteral("-d"),
            conninfo },
        sql);
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// One GET on a connection of its own: the status, or 0 when it failed.
int get(quint16 port, const QByteArray& path)
{
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(5000))
        return 0;
    s.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(10000))
        answer += s.readAll();
    answer += s.readAll();
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

// Clients asking back to back; every answer with when it started and how long it took (ms
// since the bench's clock started).
struct Sample {
    double startMs, ms;
};

class Board {
public:
    Board(quint16 port, QByteArray path, int clients)
        : m_port(port)
        , m_path(std::move(path))
    {
        m_clock.start();
        for (int i = 0; i < clients; ++i)
            m_threads.emplace_back([this] { ask(); });
    }
    ~Board() { stop(); }
    void stop()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            if (t.joinable())
                t.join();
    }
    double now() const { return double(m_clock.nsecsElapsed()) / 1e6; }
    // The answers that started within [from, to).
    std::vector<double> between(double from, double to)
    {
        std::lock_guard lock(m_mutex);
        std::vector<double> out;
        for (const Sample& s : m_samples)
            if (s.startMs >= from && s.startMs < to)
                out.push_back(s.ms);
        return out;
    }
    int failures() const { return m_failures; }

private:
    void ask()
    {
        while (!m_stop) {
            const double start = now();
            const int status = get(m_port, m_path);
            const double ms = now() - start;
            if (status != 200)
                ++m_failures;
            std::lock_guard lock(m_mutex);
            m_samples.push_back({ start, ms });
        }
    }
    quint16 m_port;
    QByteArray m_path;
    QElapsedTimer m_clock;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_failures { 0 };
    std::mutex m_mutex;
    std::vector<Sample> m_samples;
    std::vector<std::thread> m_threads;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const auto value = [&] {
            if (i + 1 >= args.size())
                fail(QStringLiteral("%1 needs a value").arg(args[i]));
            return args[++i];
        };
        if (args[i] == u"--pictures")
            o.pictures = value().toInt();
        else if (args[i] == u"--bytes")
            o.bytes = value().toInt();
        else if (args[i] == u"--clients")
            o.clients = value().toInt();
        else if (args[i] == u"--rest-seconds")
            o.restSeconds = value().toInt();
        else if (args[i] == u"--path")
            o.path = value().toUtf8();
        else if (args[i].startsWith(u"--benchmark")) // ./k6 bench hands every bench the same
            continue;
        else
            fail(QStringLiteral("unknown option %1").arg(args[i]));
    }
    if (o.pictures < 1 || o.bytes < 1000 || o.clients < 1 || o.restSeconds < 1)
        fail(QStringLiteral("--pictures, --bytes (>= 1000), --clients and --rest-seconds take"
                            " positive numbers"));

    QTemporaryDir work(QStringLiteral("/tmp/k6bench.XXXXXX"));
    QFile::setPermissions(work.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    const QString pgScript = QStringLiteral(K6_SOURCE_DIR "/tools/plant/pg_private.sh");
    const QString pgDir = work.filePath(QStringLiteral("pg"));
    const QString admin = QString::fromUtf8(
        run(QStringLiteral("bash"),
            { pgScript, QStringLiteral("start"), pgDir, QStringLiteral("shared_buffers = 256MB"),
                QStringLiteral("synchronous_commit = off"),
                // A month made and filled in one transaction writes no WAL: the bench's 2.7 GB
                // stay 2.7 GB on a shared disk.
                QStringLiteral("wal_level = minimal"), QStringLiteral("max_wal_senders = 0"),
                QStringLiteral("max_wal_size = 1GB") }))
                              .trimmed();
    QProcess plantd;
    g_cleanup = [&] {
        if (plantd.state() != QProcess::NotRunning) {
            plantd.terminate();
            plantd.waitForFinished(5000);
        }
        QProcess::execute(QStringLiteral("bash"), { pgScript, QStringLiteral("remove"), pgDir });
    };
    psql(admin, "CREATE DATABASE k6_plant");
    QString owner = admin;
    owner.replace(QStringLiteral("dbname=postgres"), QStringLiteral("dbname=k6_plant"));
    run(binDir() + QStringLiteral("/k6_sync"),
        { QStringLiteral("--init-db"), QStringLiteral("--conninfo"), owner });

    // A line with a year of runs (ten a working day) and the month three months back filled
    // with its pictures; the newer months hold a day of pictures each.
    const QDate thisMonth = QDate::fromString(
        QString::fromUtf8(psql(owner, "SELECT date_trunc('month', current_date)::date").trimmed()),
        Qt::ISODate);
    const QDate old = thisMonth.addMonths(-3);
    psql(owner,
        "SELECT k6_store.add_line('L01');"
        "INSERT INTO k6_store.run (line_id, task_file, customer, order_no, product, operator,"
        " copies_text, copies, started_at, ended_at, running_seconds, sheets, ng)"
        " SELECT 1, format('run_%s_%s.txt', d::date, k), '顧客', format('A-%s', k), 'カタログ',"
        " '担当', '14,400', 14400, d + make_interval(mins => 480 + k * 48),"
        " d + make_interval(mins => 525 + k * 48), 2700, 14400, 300"
        " FROM generate_series(current_date - 365, current_date, interval '1 day') d,"
        " generate_series(0, 9) k WHERE extract(isodow FROM d) < 6;"
        "SELECT k6_store.ensure_picture_month((date_trunc('month', current_date)"
        " - make_interval(months => m))::date) FROM generate_series(0, 1) m;");
    const auto fillSql = [&](const QDate& month) {
        return QStringLiteral(
            "BEGIN; SELECT k6_store.ensure_picture_month('%2'::date);"
            " INSERT INTO k6_store.picture (line_id, file_name, kind, station, result_code,"
            " taken_at, seq, bytes, jpeg, sha256)"
            " SELECT 1, format('error_%%s_1_%1_%%s.jpg', 1 + g %% 24, g), 'ng', 1 + g %% 24, 1,"
            " '%2'::timestamp + g * interval '30 seconds', g %% 1000, %3, j, sha256(j)"
            " FROM generate_series(1, %4) g, LATERAL (SELECT"
            " overlay(decode(repeat('a5', %3), 'hex') PLACING int8send(g) FROM 1) j) x; COMMIT")
            .arg(month.toString(QStringLiteral("yyyyMM")))
            .arg(month.toString(Qt::ISODate))
            .arg(o.bytes)
            .arg(o.pictures)
            .toUtf8()
            .replace("%%", "%");
    };
    // The month to drop, and a newer one that stays for the reference.
    const QDate kept = thisMonth.addMonths(-2);
    QElapsedTimer t;
    t.start();
    psql(owner, fillSql(old));
    const double fillSeconds = double(t.nsecsElapsed()) / 1e9;
    psql(owner, fillSql(kept));
    const qint64 monthBytes = psql(owner,
        QStringLiteral("SELECT bytes FROM k6_store.picture_month WHERE month = '%1'")
            .arg(old.toString(Qt::ISODate))
            .toUtf8())
                                  .trimmed()
                                  .toLongLong();

    // The board's lines: twenty, each in a run with its 24 stations, as their k6_sync keeps them.
    QByteArray live;
    for (int l = 1; l <= kBoardLines; ++l) {
        k6::LiveState state;
        state.lineClock = QDateTime::currentDateTime();
        state.run = k6::LiveRun { QStringLiteral("顧客%1").arg(l), QStringLiteral("A-%1").arg(l),
            QStringLiteral("カタログ"), QStringLiteral("担当"), QStringLiteral("14,400"),
            state.lineClock.addSecs(-1800) };
        for (int st = 1; st <= 24; ++st)
            state.stations.push_back(
                { st, true, true, true, true, false, 9000 + st, st % 7, 0, QString() });
        QByteArray json = k6::liveStateJson(state);
        json.replace('\'', "''");
        const QByteArray name = "L" + QByteArray::number(l).rightJustified(2, '0');
        if (l > 1)
            live += "SELECT k6_store.add_line('" + name + "');";
        live += "INSERT INTO k6_store.live_line (line_id, state, line_clock, received_at, event_id)"
                " SELECT line_id, '"
            + json
            + "'::jsonb, localtimestamp, now(), nextval('k6_store.live_event_seq')"
              " FROM k6_store.line WHERE name = '"
            + name + "';";
    }
    psql(owner, live);

    // The plant view as the board reads it, as a viewer.
    psql(owner, "CREATE ROLE bench_viewer LOGIN IN ROLE k6_reader");
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    plantd.start(binDir() + QStringLiteral("/k6_plantd"),
        { QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
            QStringLiteral("--conninfo"), owner + QStringLiteral(" user=bench_viewer") });
    QElapsedTimer up;
    up.start();
    while (get(port, "/api/lines") != 200) {
        if (up.elapsed() > 30000)
            fail(QStringLiteral("k6_plantd does not answer: ")
                + QString::fromUtf8(plantd.readAllStandardError()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    QByteArray path = o.path;
    if (path.isEmpty())
        path = get(port, "/api/live") == 200
            ? QByteArray("/api/live")
            : "/api/runs?from=" + thisMonth.addMonths(-1).toString(Qt::ISODate).toLatin1()
                + "&to=" + QDate::currentDate().toString(Qt::ISODate).toLatin1();

    const QString config = work.filePath(QStringLiteral("maintenance.conf"));
    {
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            fail(QStringLiteral("cannot write ") + config);
        f.write(QStringLiteral("conninfo = %1\nkeep_pictures_months = 3\nkeep_pictures_gb = 1000\n"
                               "keep_runs_years = 10\nkeep_log_years = 10\n")
                    .arg(owner)
                    .toUtf8());
    }

    Board board(port, path, o.clients);
    std::this_thread::sleep_for(std::chrono::seconds(o.restSeconds));
    const double dropFrom = board.now();
    const QByteArray said = run(binDir() + QStringLiteral("/k6_plantd"),
        { QStringLiteral("--maintain"), QStringLiteral("--config"), config });
    const double dropTo = board.now();
    board.stop();
    const double dropSeconds = (dropTo - dropFrom) / 1000;
    if (!said.contains(
            "dropped picture month " + old.toString(QStringLiteral("yyyy-MM")).toLatin1()))
        fail(QStringLiteral("the month was not dropped: ") + QString::fromUtf8(said));

    const std::vector<double> rest
        = board.between(dropFrom - o.restSeconds * 1000.0 + 500, dropFrom);
    const std::vector<double> during = board.between(dropFrom, dropTo);
    const double restP95 = percentile(rest, 0.95), duringP95 = percentile(during, 0.95);
    // The reference: the same rows deleted as rows, from the month that stayed, as PostgreSQL
    // deletes them (without the trigger that takes deleted pictures off their runs' NG counts,
    // which would read the whole month's rows once more).
    t.restart();
    psql(owner,
        QStringLiteral("BEGIN; ALTER TABLE k6_store.picture DISABLE TRIGGER count_ng_gone;"
                       " DELETE FROM k6_store.picture WHERE taken_at >= '%1' AND taken_at < '%2';"
                       " ALTER TABLE k6_store.picture ENABLE TRIGGER count_ng_gone; COMMIT")
            .arg(kept.toString(Qt::ISODate), kept.addMonths(1).toString(Qt::ISODate))
            .toUtf8());
    const double deleteSeconds = double(t.nsecsElapsed()) / 1e9;
    const double dropRatio = dropSeconds / deleteSeconds;
    const double boardRatio = restP95 > 0 ? duringP95 / restP95 : 0;

    std::printf("retention: a line-month of %d pictures of %d bytes (%.1f MB with its indexes)"
                " dropped by k6_plantd --maintain\n",
        o.pictures, o.bytes, double(monthBytes) / 1e6);
    std::printf("  %-52s %9.2f s\n", "writing the month (INSERT ... SELECT)", fillSeconds);
    std::printf("  %-52s %9.2f s\n", "the same rows deleted (DELETE, reference)", deleteSeconds);
    std::printf(
        "  %-52s %9.2f s\n", "k6_plantd --maintain (count, detach, drop, log)", dropSeconds);
    std::printf("  drop / delete: %.3f (goal <= %.2f)%s\n", dropRatio, kDropGoal,
        dropRatio <= kDropGoal ? "" : "  MISSES THE GOAL");
    std::printf("  the board's %s (%d lines live), %d clients: at rest %zu asked, p95 %.1f ms; "
                "during the drop %zu"
                " asked, p95 %.1f ms; %d not answered 200\n",
        path.constData(), kBoardLines, o.clients, rest.size(), restP95, during.size(), duringP95,
        board.failures());
    std::printf("  p95 during / at rest: %.2f (goal <= %.1f)%s\n", boardRatio, kBoardGoal,
        boardRatio <= kBoardGoal && board.failures() == 0 ? "" : "  MISSES THE GOAL");
    std::fflush(stdout);
    std::exchange(g_cleanup, nullptr)();
    return 0;
}
