// The plant view under load: a plant's year of runs in a private PostgreSQL, k6_plantd over
// it, and 8 clients asking each question 100 times at once; beside each, the same SQL run
// through psql by 8 sessions at once in the same run, and the page's first paint in headless
// Chromium (8 tabs at once).
//
//   plant_view_bench [--lines 20] [--days 250] [--runs-per-day 10] [--picture-months 2]
//                    [--pictures-per-run 340] [--requests 100] [--clients 8] [--no-page]
//
// Runs and station counts are a whole plant-year; NG picture rows (0.1 % of 14,400 sheets at
// 24 stations, about 340 a run) are made for the newest month(s) only, so that the load fits
// this machine in minutes; a run's details read only that run's pictures through the index,
// so their time depends on the pictures of one run, not on how many months are stored. Each run
// of those months also begins with a registration picture of every station (as a job does),
// and every run has a few operation-log entries, for the questions beside the runs view (NG by
// cause, NG over time, pictures with the registration in force, the operation log) and the
// downloads, whose goals are printed beside their figures (p95 under 200 ms for a month, under
// 1 s for a year).
#include "plant/plant_statements.h"
#include "plant/question_statements.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#ifndef K6_SOURCE_DIR
#error "K6_SOURCE_DIR names the source tree"
#endif

namespace {

// Builds a plant-year in a private PostgreSQL, prepares a list of question kinds, and times each
// kind first over HTTP against k6_plantd and then as plain SQL through psql. A Kind carries both
// forms of every request side by side; load() plays the targets, psqlLoad() the statements, and
// percentile() condenses the times of both. The data must be complete before the questions are
// drawn, since run, picture and order numbers are read back from it. The kinds' order matters too:
// goals, warm-up and the closing summary find them by index. g_cleanup is shared between main and
// fail(), so that the server and the cluster are stopped on either way out.
struct Options {
    // The generated names hold two digits, L01 to L99, so the range is 1 to 99.
    int lines = 20;
    int days = 250;
    // Runs start every 48 minutes from 8:00, so ten end at 15:57. Up to 20 fit into their own day;
    // a 21st would start at midnight of the next.
    int runsPerDay = 10;
    // Two: the last 30 days are then full of pictures whatever the day of the month.
    int pictureMonths = 2;
    // Pictures lie 7 seconds apart, so 340 of them take 2380 of a run's 2700 seconds. Beyond 385
    // they would pass the run's end.
    int picturesPerRun = 340;
    int requests = 100;
    // Used three times: as HTTP connections, as the number of psql sessions and as browser tabs.
    int clients = 8;
    bool page = true;
};

// K6_BIN_DIR lets the bench use programs from another folder; an empty value counts as unset.
QString binDir()
{
    const QString env = qEnvironmentVariable("K6_BIN_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() : env;
}

void say(const QString& text)
{
    std::printf("%s\n", qPrintable(text));
    // Flushed line by line, so progress shows at once even when the output goes into a pipe.
    std::fflush(stdout);
}

// What must be stopped however the bench ends: k6_plantd and the private cluster.
std::function<void()> g_cleanup;

// g_cleanup is emptied before it is called, so a failure during the cleanup cannot start it again.
// The callback refers to main's locals, which are still alive here because std::exit does not
// unwind the stack.
[[noreturn]] void fail(const QString& text)
{
    std::fprintf(stderr, "plant_view_bench: %s\n", qPrintable(text));
    if (g_cleanup)
        std::exchange(g_cleanup, nullptr)();
    std::exit(1);
}

// Sends the input, closes the channel so that the program sees its end, and waits up to 30 minutes
// by default. A timeout or a non-zero exit code ends the whole bench with the program's error
// text, so callers need no check of their own.
QByteArray run(const QString& program, const QStringList& args, const QByteArray& input = {},
    int timeoutMs = 1800000)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted())
        fail(QStringLiteral("cannot start %1").arg(program));
    p.write(input);
    p.closeWriteChannel();
    if (!p.waitForFinished(timeoutMs) || p.exitCode() != 0)
        fail(QStringLiteral("%1 %2 failed: %3")
                 .arg(program, args.join(u' '), QString::fromUtf8(p.readAllStandardError())));
    return p.readAllStandardOutput();
}

// ON_ERROR_STOP gives psql a non-zero exit code at the first failing statement, which run() turns
// into the end of the bench. -At prints bare rows with '|' between columns, the form main splits,
// and -X keeps a personal psqlrc from changing it.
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
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// A literal for psql: the bench's own values (dates, numbers), quoted as SQL text.
QByteArray literal(const QByteArray& value)
{
    // A null array, written {} in the parameter lists below, becomes SQL NULL, while an empty but
    // non-null one becomes ''.
    if (value.isNull())
        return "NULL";
    QByteArray q = value;
    q.replace('\'', "''");
    return '\'' + q + '\'';
}

// The statement with its parameters written in, as psql runs it.
QByteArray bind(QByteArray sql, const QList<QByteArray>& params)
{
    // Goes from the highest number down, because replacing $1 first would also hit the start of
    // $10 and leave a stray 0 behind the value.
    for (qsizetype i = params.size(); i >= 1; --i)
        sql.replace("$" + QByteArray::number(i), literal(params[i - 1]));
    return sql;
}

// One kind of request: the HTTP targets and, for each, the statements the server runs.
struct Kind {
    QString name;
    std::vector<QByteArray> targets;
    // sql[i] holds the statements for targets[i], so the two lists must grow together. An inner
    // list has more than one entry when one request needs several statements.
    std::vector<std::vector<QByteArray>> sql;
};

// Clients that each keep one connection and send their next request when the answer is in.
std::vector<double> load(quint16 port, const std::vector<QByteArray>& targets, int clients)
{
    std::vector<double> ms;
    // Shared by all clients: whoever is free takes the next target. The callbacks run in this one
    // thread's event loop, so no lock is needed.
    size_t next = 0;
    // Connections still at work; the loop at the end waits for it to reach 0.
    int open = 0;
    struct Client {
        std::unique_ptr<QTcpSocket> socket;
        QByteArray buffer;
        QElapsedTimer timer;
    };
    // Sized once and not changed afterwards, because the socket callbacks keep references to its
    // elements.
    std::vector<Client> pool(static_cast<size_t>(clients));
    std::function<void(Client&)> send = [&](Client& c) {
        // With no targets left the client hangs up and is counted out. If there are more clients
        // than targets, the surplus ones leave here on their first call.
        if (next >= targets.size()) {
            c.socket->disconnectFromHost();
            --open;
            return;
        }
        c.buffer.clear();
        // Started just before the request is written, so a time covers the request and its full
        // answer but not the connecting.
        c.timer.start();
        c.socket->write("GET " + targets[next++] + " HTTP/1.1\r\nHost: bench\r\n\r\n");
    };
    for (Client& c : pool) {
        c.socket = std::make_unique<QTcpSocket>();
        QObject::connect(c.socket.get(), &QTcpSocket::readyRead, [&c, &ms, &send] {
            c.buffer += c.socket->readAll();
            // An answer can arrive in several pieces, so this callback may run many times for one
            // request. It returns early until the header and the whole body are in the buffer.
            const qsizetype head = c.buffer.indexOf("\r\n\r\n");
            if (head < 0)
                return;
            // A download comes in chunks; it is in when its last, empty chunk is.
            const bool chunked = c.buffer.left(head).contains("Transfer-Encoding: chunked");
            if (chunked && !c.buffer.endsWith("\r\n0\r\n\r\n"))
                return;
            // The header name with its colon and space is 16 characters long, so the digits begin
            // at at + 16 and end before the next carriage return. A chunked answer was already
            // found complete above and counts as length 0.
            const qsizetype at = chunked ? -1 : c.buffer.indexOf("Content-Length: ");
            const qint64 length = chunked
                ? 0
                : c.buffer.mid(at + 16, c.buffer.indexOf('\r', at) - at - 16).toLongLong();
            // The 4 is the blank line that ends the header: with head = 120 and a length of 500,
            // the answer is complete at 624 bytes.
            if (c.buffer.size() < head + 4 + length)
                return;
            if (!c.buffer.startsWith("HTTP/1.1 200") && !c.buffer.startsWith("HTTP/1.1 304"))
                fail(QStringLiteral("answer: %1").arg(QString::fromUtf8(c.buffer.left(300))));
            ms.push_back(double(c.timer.nsecsElapsed()) / 1e6);
            // The next request leaves only after this answer is complete, so there is at most one
            // request in flight per connection.
            send(c);
        });
        c.socket->connectToHost(QHostAddress::LocalHost, port);
        if (!c.socket->waitForConnected(5000))
            fail(QStringLiteral("cannot connect to k6_plantd"));
        // All clients are connected before the first request goes out, so the load starts with the
        // full number of them.
        ++open;
    }
    for (Client& c : pool)
        send(c);
    QElapsedTimer deadline;
    deadline.start();
    // The sockets work only while events are processed, so this loop drives the whole load. It
    // gives up after ten minutes and then returns the times gathered so far.
    while (open > 0 && deadline.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return ms;
}

// The statements of each request through psql, 8 sessions at once; per request the sum of
// its statements' times as psql's \timing reports them (server and transfer, no start-up).
std::vector<double> psqlLoad(const QString& conninfo, const Kind& kind, int clients)
{
    std::vector<std::unique_ptr<QProcess>> sessions;
    for (int c = 0; c < clients; ++c) {
        // The server's own session settings, so that both run the statements alike.
        QByteArray script = "SET jit = off;\n\\timing on\n\\o /dev/null\n";
        // Deals the requests out in turn: with 8 sessions the first takes 0, 8, 16 and so on. Of
        // 100 requests, four sessions get 13 and four get 12.
        for (size_t i = size_t(c); i < kind.sql.size(); i += size_t(clients)) {
            // Marks in the output where a request begins. \o sends only query results to
            // /dev/null; \echo and the timing lines still reach standard output.
            script += "\\echo request\n";
            for (const QByteArray& statement : kind.sql[i])
                script += statement + ";\n";
        }
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral("psql"),
            { QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-d"), conninfo });
        p->write(script);
        p->closeWriteChannel();
        sessions.push_back(std::move(p));
    }
    std::vector<double> ms;
    for (auto& p : sessions) {
        if (!p->waitForFinished(600000))
            fail(QStringLiteral("psql did not end"));
        // -1 means that no marker has been seen yet. Each marker stores the sum before it and
        // starts a new one, so two statements of 1.5 and 2.0 ms become one request of 3.5 ms.
        double current = -1;
        for (const QByteArray& line : p->readAllStandardOutput().split('\n')) {
            if (line == "request") {
                if (current >= 0)
                    ms.push_back(current);
                current = 0;
            } else if (line.startsWith("Time: ")) {
                // Cuts the number out of a line such as "Time: 1.234 ms": from position 6 to the
                // next space.
                current += line.mid(6, line.indexOf(' ', 6) - 6).toDouble();
            }
        }
        // No marker follows the last request, so its sum is stored here.
        if (current >= 0)
            ms.push_back(current);
    }
    return ms;
}

// Port 0 makes the system choose a free port. The probe closes when the function returns, which
// frees the port for k6_plantd, so main should start the server soon after the call.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // Steps i over the value it reads, so the loop does not take it for an option. A missing
        // value or one that is no number gives 0.
        const auto value = [&] { return i + 1 < args.size() ? args[++i].toInt() : 0; };
        if (args[i] == u"--lines")
            o.lines = value();
        else if (args[i] == u"--days")
            o.days = value();
        else if (args[i] == u"--runs-per-day")
            o.runsPerDay = value();
        else if (args[i] == u"--picture-months")
            o.pictureMonths = value();
        else if (args[i] == u"--pictures-per-run")
            o.picturesPerRun = value();
        else if (args[i] == u"--requests")
            o.requests = value();
        else if (args[i] == u"--clients")
            o.clients = value();
        else if (args[i] == u"--no-page")
            o.page = false;
        else if (args[i].startsWith(u"--benchmark")) // ./k6 bench hands every bench the same
            continue;
        else
            fail(QStringLiteral("unknown option %1").arg(args[i]));
    }

    // Short: the server's socket lives in it; the postgres user must pass through it.
    QTemporaryDir work(QStringLiteral("/tmp/k6bench.XXXXXX"));
    // The execute bits for group and others add the right to pass through, which QTemporaryDir
    // does not give by itself; listing the folder stays with the owner.
    QFile::setPermissions(work.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    const QString pgScript = QStringLiteral(K6_SOURCE_DIR "/tools/plant/pg_private.sh");
    const QString pgDir = work.filePath(QStringLiteral("pg"));
    // The script prints the conninfo of the new cluster. It is trimmed because main builds further
    // connection strings from it.
    const QString admin = QString::fromUtf8(
        run(QStringLiteral("bash"),
            { pgScript, QStringLiteral("start"), pgDir, QStringLiteral("shared_buffers = 512MB"),
                QStringLiteral("work_mem = 32MB"), QStringLiteral("max_wal_size = 4GB"),
                QStringLiteral("synchronous_commit = off") }))
                              .trimmed();
    // Declared before the cleanup that refers to it. Until it is started its state is NotRunning,
    // so the cleanup can be called at any point from here on.
    QProcess plantd;
    g_cleanup = [&] {
        if (plantd.state() != QProcess::NotRunning) {
            // The server is stopped before the cluster, because it works on connections to that
            // database.
            plantd.terminate();
            plantd.waitForFinished(5000);
        }
        QProcess::execute(QStringLiteral("bash"), { pgScript, QStringLiteral("remove"), pgDir });
    };

    psql(admin, "CREATE DATABASE k6_plant");
    QString writer = admin;
    // Relies on the conninfo containing dbname=postgres in just this spelling.
    writer.replace(QStringLiteral("dbname=postgres"), QStringLiteral("dbname=k6_plant"));
    // Has to come before the inserts below, which write to the k6_store tables.
    run(binDir() + QStringLiteral("/k6_sync"),
        { QStringLiteral("--init-db"), QStringLiteral("--conninfo"), writer,
            QStringLiteral("--data-root"), work.filePath(QStringLiteral("none")) });

    // ---- The plant-year ------------------------------------------------------------------
    QElapsedTimer t;
    t.start();
    // Looks back over twice the wanted number of days, drops weekends and keeps the newest, so the
    // default is 250 working days and 50,000 runs. Values come from arithmetic, not chance: NG is
    // 200 to 479 a run. It is split over 24 stations without loss: 345 gives 14 each and one more
    // to the first nine. The temporary table days lives only in this psql session, so the
    // statements using it must stay in one script. Keep the space after a modulo sign, or arg()
    // would read it as a placeholder.
    psql(writer,
        QStringLiteral(
            "CREATE TEMP TABLE days AS SELECT d::date AS day FROM generate_series(current_date - "
            "%2 * 2, current_date, interval '1 day') d WHERE extract(isodow FROM d) < 6 "
            "ORDER BY d DESC LIMIT %2;"
            "INSERT INTO k6_store.line (name, last_contact, newest_row_at) "
            "SELECT format('L%s', lpad(i::text, 2, '0')), now(), localtimestamp(0) "
            "FROM generate_series(1, %1) i;"
            "INSERT INTO k6_store.run (line_id, task_file, customer, order_no, product, operator,"
            " copies_text, copies, work_date, started_at, ended_at, running_seconds, sheets, ng) "
            "SELECT l.line_id, format('%s_%s_C%s_A-%s.txt', to_char(d.day, 'YYYYMMDD'), k, c, o),"
            " format('顧客%s', c), format('A-%s', o), 'カタログ', format('担当%s', k % 5),"
            " '14,400', 14400, d.day, d.day + make_interval(mins => 480 + k * 48),"
            " d.day + make_interval(mins => 480 + k * 48 + 45), 2700, 14400,"
            " 200 + (l.line_id * 7 + k * 13 + extract(doy FROM d.day)::int) % 280 "
            "FROM k6_store.line l, days d, generate_series(0, %3 - 1) k,"
            " LATERAL (SELECT (l.line_id * 31 + k * 7 + extract(doy FROM d.day)::int) % 200 AS c,"
            "  extract(doy FROM d.day)::int * 100 + l.line_id * 10 + k AS o) x;"
            "INSERT INTO k6_store.run_station (run_id, position, station, sheets, ng) "
            "SELECT r.run_id, s, s, r.sheets, r.ng / 24 + CASE WHEN s <= r.ng % 24 THEN 1 ELSE 0 "
            "END "
            "FROM k6_store.run r, generate_series(1, 24) s;")
            .arg(o.lines)
            .arg(o.days)
            .arg(o.runsPerDay)
            .toUtf8());
    // restart() returns the milliseconds so far and begins the next lap, the one for the pictures.
    const double runsSeconds = double(t.restart()) / 1000;

    // One small real JPEG shared by every picture row; the names as the lines write them.
    QByteArray small;
    {
        QProcess convert;
        convert.start(QStringLiteral("convert"),
            { QStringLiteral("-size"), QStringLiteral("32x24"),
                QStringLiteral("gradient:gray20-gray80"), QStringLiteral("jpg:-") });
        convert.waitForFinished(30000);
        small = convert.readAllStandardOutput();
        // A JPEG begins with these two bytes. If convert is not installed or fails, its output is
        // empty and the bench stops here.
        if (!small.startsWith("\xFF\xD8"))
            fail(QStringLiteral("no JPEG from convert (imagemagick)"));
    }
    // The pictures are derived from the run rows, so the runs must exist first. With two months,
    // the filter takes runs from the first day of last month on. NG pictures follow every 7
    // seconds after the start; the registration pictures lie before it, from 59 seconds for
    // station 1 to 36 for station 24, so they precede the run's NG pictures. VACUUM ANALYZE comes
    // last to cover all rows, and works in this script because psql commits each statement read
    // from standard input on its own.
    psql(writer,
        QStringLiteral(
            "SELECT k6_store.ensure_picture_month((date_trunc('month', current_date) - "
            "make_interval(months => m))::date) FROM generate_series(0, %1) m;"
            "INSERT INTO k6_store.picture (line_id, file_name, kind, station, result_code,"
            " taken_at, seq, bytes, jpeg) "
            "SELECT r.line_id, format('error_%s_-1_%s_%s.jpg', lpad((1 + j % 24)::text, 2, '0'),"
            " to_char(r.started_at + make_interval(secs => j * 7), 'YYYY_MMDD_HH24MISS'),"
            " lpad((j % 1000)::text, 3, '0')), 'ng', 1 + j % 24, -1,"
            " r.started_at + make_interval(secs => j * 7), j % 1000, %3, decode('%4', 'hex') "
            "FROM k6_store.run r, generate_series(1, %2) j "
            "WHERE r.started_at >= date_trunc('month', current_date) - make_interval(months => %1 "
            "- 1);"
            "INSERT INTO k6_store.picture (line_id, file_name, kind, station, result_code,"
            " taken_at, seq, bytes, jpeg) "
            "SELECT r.line_id, format('touroku_%s_-8_%s.jpg', lpad(s::text, 2, '0'),"
            " to_char(r.started_at - make_interval(secs => 60 - s), 'YYYY_MMDD_HH24MISS')),"
            " 'registration', s, -8,"
            " r.started_at - make_interval(secs => 60 - s), 0, %3, decode('%4', 'hex') "
            "FROM k6_store.run r, generate_series(1, 24) s "
            "WHERE r.started_at >= date_trunc('month', current_date) - make_interval(months => %1 "
            "- 1);"
            "INSERT INTO k6_store.oplog (line_id, log_file, line_no, at, station, text) "
            "SELECT r.line_id, format('%s.log', r.run_id), k, r.started_at + make_interval(mins =>"
            " k * 4), k % 25, format('操作 %s', k) FROM k6_store.run r, generate_series(1, 10) k;"
            "VACUUM ANALYZE;")
            .arg(o.pictureMonths)
            .arg(o.picturesPerRun)
            .arg(small.size())
            .arg(QString::fromLatin1(small.toHex()))
            .toUtf8());
    const double picturesSeconds = double(t.restart()) / 1000;
    // One row of four columns, split at the '|' that psql -At puts between them.
    const QList<QByteArray> counts = psql(writer,
        "SELECT (SELECT count(*) FROM k6_store.run), (SELECT count(*) FROM k6_store.run_station),"
        " (SELECT count(*) FROM k6_store.picture), pg_database_size(current_database()) / 1048576")
                                         .trimmed()
                                         .split('|');
    say(QStringLiteral("plant: %1 lines, %2 working days, %3 runs a day: %4 runs, %5 station rows "
                       "(%6 s); %7 picture rows for the newest %8 month(s) (%9 s); database %10 MB")
            .arg(o.lines)
            .arg(o.days)
            .arg(o.runsPerDay)
            .arg(QString::fromLatin1(counts.value(0)), QString::fromLatin1(counts.value(1)))
            .arg(runsSeconds, 0, 'f', 1)
            .arg(QString::fromLatin1(counts.value(2)))
            .arg(o.pictureMonths)
            .arg(picturesSeconds, 0, 'f', 1)
            .arg(QString::fromLatin1(counts.value(3))));

    // From here on the questions are asked as a member of k6_reader, by the server and by psql
    // alike, so both run with the same rights.
    psql(writer, "CREATE ROLE plant_viewer LOGIN IN ROLE k6_reader");
    QString reader = writer;
    reader.replace(
        QRegularExpression(QStringLiteral("user=\\S+")), QStringLiteral("user=plant_viewer"));

    // ---- The questions --------------------------------------------------------------------
    QRandomGenerator rng(6);
    const QDate today = QDate::currentDate();
    // The current month and the ten before it, each from its first to its last day. The default
    // 250 working days reach back about 350 calendar days, so all of these months contain runs.
    const auto months = [&] {
        std::vector<std::pair<QDate, QDate>> m;
        for (int i = 0; i < 11; ++i) {
            const QDate first = QDate(today.year(), today.month(), 1).addMonths(-i);
            m.emplace_back(first, first.addMonths(1).addDays(-1));
        }
        return m;
    }();
    // Only runs with pictures are drawn, so that a run's details and its downloads have pictures
    // to list.
    const QList<QByteArray> pictureRuns = psql(
        reader, "SELECT DISTINCT run_id FROM k6.picture_index WHERE run_id IS NOT NULL LIMIT 2000")
                                              .trimmed()
                                              .split('\n');
    // A picture's address is its number and the hash of its bytes.
    const QList<QByteArray> pictureIds = psql(reader,
        "SELECT picture_id || '-' || encode(sha256(jpeg), 'hex') FROM k6.picture_data "
        "ORDER BY picture_id DESC LIMIT 2000")
                                             .trimmed()
                                             .split('\n');
    // Splitting an empty answer still gives one empty entry, so the test has to be for fewer than
    // two and not for zero.
    if (pictureRuns.size() < 2 || pictureIds.size() < 2)
        fail(QStringLiteral("no pictures were made"));

    using k6::plant::RunSort;
    namespace st = k6::plant::statements;
    std::vector<Kind> kinds;
    // Calls the given function once per request, and each call must add exactly one target and one
    // list of statements. The functions run at once and not later, so they may refer to locals of
    // main.
    const auto add = [&](const QString& name, const std::function<void(Kind&)>& one) {
        Kind k { name, {}, {} };
        for (int i = 0; i < o.requests; ++i)
            one(k);
        kinds.push_back(std::move(k));
    };
    const auto day = [](const QDate& d) { return d.toString(Qt::ISODate).toLatin1(); };
    add(QStringLiteral("runs of a month, whole plant (page 1)"), [&](Kind& k) {
        const auto& [from, to] = months[rng.bounded(int(months.size()))];
        k.targets.push_back("/api/runs?from=" + day(from) + "&to=" + day(to));
        k.sql.push_back({ bind(
            st::runs(RunSort::StartedAt, false), { day(from), day(to), {}, {}, {}, "50", "0" }) });
    });
    add(QStringLiteral("runs of a month by NG, page 5"), [&](Kind& k) {
        const auto& [from, to] = months[rng.bounded(int(months.size()))];
        k.targets.push_back("/api/runs?from=" + day(from) + "&to=" + day(to) + "&sort=-ng&page=5");
        // Page 5 with 50 rows to a page starts after 4 * 50 = 200 rows, hence limit 50 and offset
        // 200.
        k.sql.push_back(
            { bind(st::runs(RunSort::Ng, true), { day(from), day(to), {}, {}, {}, "50", "200" }) });
    });
    add(QStringLiteral("runs of a year, one customer"), [&](Kind& k) {
        // The runs were given customers 0 to 199, so each name drawn here is one of that set.
        const QByteArray customer = QStringLiteral("顧客%1").arg(rng.bounded(200)).toUtf8();
        k.targets.push_back("/api/runs?from=" + day(today.addYears(-1)) + "&to=" + day(today)
            + "&customer=" + customer.toPercentEncoding());
        // The URL needs the name percent-encoded, while the SQL gets it as plain UTF-8.
        k.sql.push_back({ bind(st::runs(RunSort::StartedAt, false),
            { day(today.addYears(-1)), day(today), {}, customer, {}, "50", "0" }) });
    });
    add(QStringLiteral("a run's details with its pictures' list"), [&](Kind& k) {
        const QByteArray id = pictureRuns[rng.bounded(int(pictureRuns.size()))].trimmed();
        k.targets.push_back("/api/runs/" + id);
        k.sql.push_back({ bind(st::kRun, { id }) });
    });
    add(QStringLiteral("NG rate per line and day, a month"), [&](Kind& k) {
        const auto& [from, to] = months[rng.bounded(int(months.size()))];
        k.targets.push_back("/api/ngrate?from=" + day(from) + "&to=" + day(to));
        k.sql.push_back({ bind(st::kNgRate, { day(from), day(to), {} }) });
    });
    add(QStringLiteral("NG rate per line and day, a year"), [&](Kind& k) {
        k.targets.push_back("/api/ngrate?from=" + day(today.addYears(-1)) + "&to=" + day(today));
        k.sql.push_back({ bind(st::kNgRate, { day(today.addYears(-1)), day(today), {} }) });
    });
    add(QStringLiteral("one picture (JPEG)"), [&](Kind& k) {
        const QByteArray id = pictureIds[rng.bounded(int(pictureIds.size()))].trimmed();
        k.targets.push_back("/api/pictures/" + id + ".jpg");
        // The query built the address as number, dash, hash. Hex digits contain no dash, so the
        // first one separates the two parameters.
        const qsizetype dash = id.indexOf('-');
        k.sql.push_back({ bind(st::kPicture, { id.left(dash), id.mid(dash + 1) }) });
    });
    add(QStringLiteral("the lines and their last contact"), [&](Kind& k) {
        k.targets.push_back("/api/lines");
        k.sql.push_back({ QByteArray(st::kLines) });
    });

    // ---- The questions beside the runs view, and the downloads -------------------------------
    // Goals: p95 < 200 ms for a month, < 1 s for a year (0: no goal printed).
    std::vector<double> goals(kinds.size(), 0);
    // goals runs parallel to kinds: it starts with a 0 for each kind made so far and grows by one
    // with each call here. A kind added with plain add() after this point would shift the goals of
    // those that follow.
    const auto addGoal
        = [&](const QString& name, double goalMs, const std::function<void(Kind&)>& one) {
              add(name, one);
              goals.push_back(goalMs);
          };
    namespace qs = k6::plant::questions;
    // Builds names in the form the database was filled with: L01, L02 up to the number of lines.
    const auto lineName = [&] {
        return QStringLiteral("L%1")
            .arg(1 + rng.bounded(o.lines), 2, 10, QLatin1Char('0'))
            .toUtf8();
    };
    const QDate monthStart(today.year(), today.month(), 1);
    // The last 30 days: with --picture-months 2 or more, a month full of pictures.
    const std::pair<QDate, QDate> pictureMonth { today.addDays(-30), today };
    const std::pair<QDate, QDate> year { today.addDays(-365), today };
    for (const auto& [label, range, goal] :
        { std::tuple { QStringLiteral("month"), pictureMonth, 200.0 },
            std::tuple { QStringLiteral("year"), year, 1000.0 } }) {
        const auto [from, to] = range;
        // from and to come from a structured binding, which C++17 lambdas cannot capture directly,
        // so they are captured as plain copies.
        addGoal(QStringLiteral("NG by cause, a %1, one line").arg(label), goal,
            [&, from = from, to = to](Kind& k) {
                const QByteArray l = lineName();
                k.targets.push_back(
                    "/api/ngcause?from=" + day(from) + "&to=" + day(to) + "&line=" + l);
                // The request needs both statements, so they form one entry and psqlLoad() adds
                // their times up.
                k.sql.push_back({ bind(qs::kNgCauses, { day(from), day(to), l, {}, {} }),
                    bind(qs::kNgCauseStations, { day(from), day(to), l, {}, {} }) });
            });
        addGoal(QStringLiteral("NG over time, a %1, one line").arg(label), goal,
            [&, from = from, to = to](Kind& k) {
                const QByteArray l = lineName();
                k.targets.push_back(
                    "/api/ngtime?from=" + day(from) + "&to=" + day(to) + "&line=" + l);
                const QList<QByteArray> p { day(from), day(to), l, {} };
                // Three statements share one parameter list here, so they ask about the same line
                // and the same days.
                k.sql.push_back({ bind(qs::kNgDays, p), bind(qs::kNgHourStations, p),
                    bind(qs::kNgHourPictures, p) });
            });
        addGoal(QStringLiteral("NG table CSV, a %1, one line").arg(label), goal,
            [&, from = from, to = to](Kind& k) {
                const QByteArray l = lineName();
                k.targets.push_back(
                    "/api/ngcause.csv?from=" + day(from) + "&to=" + day(to) + "&line=" + l);
                k.sql.push_back({ bind(qs::kNgCauses, { day(from), day(to), l, {}, {} }),
                    bind(qs::kNgCauseStations, { day(from), day(to), l, {}, {} }) });
            });
        addGoal(QStringLiteral("runs table CSV, a %1, one line").arg(label), goal,
            [&, from = from, to = to](Kind& k) {
                const QByteArray l = lineName();
                k.targets.push_back(
                    "/api/runs.csv?from=" + day(from) + "&to=" + day(to) + "&line=" + l);
                k.sql.push_back({ bind(qs::runRecords(RunSort::StartedAt, false),
                    { day(from), day(to), l, {}, {} }) });
            });
        addGoal(QStringLiteral("operation log, a %1, one line (page 1)").arg(label), goal,
            [&, from = from, to = to](Kind& k) {
                const QByteArray l = lineName();
                k.targets.push_back(
                    "/api/oplog?from=" + day(from) + "&to=" + day(to) + "&line=" + l);
                k.sql.push_back({ bind(qs::kOplog, { l, day(from), day(to), {}, "200", "0" }),
                    bind(qs::kOplogStations, { l, day(from), day(to) }) });
            });
    }
    addGoal(QStringLiteral("NG by cause, a month, whole plant"), 200, [&](Kind& k) {
        k.targets.push_back(
            "/api/ngcause?from=" + day(pictureMonth.first) + "&to=" + day(pictureMonth.second));
        k.sql.push_back({ bind(qs::kNgCauses,
                              { day(pictureMonth.first), day(pictureMonth.second), {}, {}, {} }),
            bind(qs::kNgCauseStations,
                { day(pictureMonth.first), day(pictureMonth.second), {}, {}, {} }) });
    });
    addGoal(QStringLiteral("NG by cause, a year, whole plant"), 1000, [&](Kind& k) {
        k.targets.push_back("/api/ngcause?from=" + day(year.first) + "&to=" + day(year.second));
        k.sql.push_back(
            { bind(qs::kNgCauses, { day(year.first), day(year.second), {}, {}, {} }),
                bind(qs::kNgCauseStations, { day(year.first), day(year.second), {}, {}, {} }) });
    });
    addGoal(QStringLiteral("a cause's pictures, a month, one line"), 200, [&](Kind& k) {
        const QByteArray l = lineName();
        // Stations 1 to 24 and code -1 are the values the NG pictures were stored with. This st
        // hides the namespace alias of the same name, so the statements in this function come from
        // qs.
        const QByteArray st = QByteArray::number(1 + rng.bounded(24));
        k.targets.push_back("/api/ngcause/pictures?from=" + day(pictureMonth.first)
            + "&to=" + day(pictureMonth.second) + "&line=" + l + "&station=" + st + "&code=-1");
        k.sql.push_back({ bind(qs::kNgCausePictures,
            { day(pictureMonth.first), day(pictureMonth.second), l, {}, {}, st, "-1", "49",
                "0" }) });
    });
    addGoal(QStringLiteral("a run's NG in 10-minute steps"), 200, [&](Kind& k) {
        const QByteArray id = pictureRuns[rng.bounded(int(pictureRuns.size()))].trimmed();
        k.targets.push_back("/api/runs/" + id + "/timeline");
        k.sql.push_back({ bind(qs::kRunHead, { id }), bind(qs::kRunTimeline, { id }) });
    });
    addGoal(QStringLiteral("pictures of a line and a day, with registration"), 200, [&](Kind& k) {
        const QByteArray l = lineName();
        // Draws one of 31 days, from 30 days ago up to and including today. Weekend days were
        // given no runs and so no pictures, which makes some of these answers empty.
        const QDate d = pictureMonth.first.addDays(
            rng.bounded(qMax<qint64>(1, pictureMonth.first.daysTo(today) + 1)));
        k.targets.push_back(
            "/api/pictures?line=" + l + "&from=" + day(d) + "&to=" + day(d) + "&page=2");
        // The day is given as a half-open span from midnight to the next midnight, so its last
        // second is included. Page 2 in the URL matches the offset of 48.
        k.sql.push_back({ bind(qs::kPictureSearch,
            { l, {}, day(d) + "T00:00:00", day(d.addDays(1)) + "T00:00:00", {}, "49", "48" }) });
    });
    addGoal(QStringLiteral("a run's work record CSV"), 200, [&](Kind& k) {
        const QByteArray id = pictureRuns[rng.bounded(int(pictureRuns.size()))].trimmed();
        k.targets.push_back("/api/runs/" + id + "/record.csv");
        k.sql.push_back({ bind(qs::kRunRecord, { id }) });
    });
    addGoal(QStringLiteral("an order's record ZIP (its runs and NG pictures)"), 200, [&](Kind& k) {
        const QByteArray id = pictureRuns[rng.bounded(int(pictureRuns.size()))].trimmed();
        // Looks the order number up while the requests are being prepared, so this extra psql
        // process is not part of any measured time.
        const QByteArray order
            = psql(reader, "SELECT order_no FROM k6.run_summary WHERE run_id = " + id).trimmed();
        k.targets.push_back("/api/order.zip?order=" + order.toPercentEncoding());
        k.sql.push_back(
            { bind(qs::kOrderRecords, { order, {} }), bind(qs::kRunPictureFiles, { id }) });
    });

    const quint16 port = freePort();
    // Lets the server's error messages appear directly in the bench's own error output while it
    // runs.
    plantd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The page's tabs come as office PCs through a proxy on this machine (plant_paint.mjs).
    const QString config = work.filePath(QStringLiteral("plantd.conf"));
    {
        // The block closes the file and so writes out its buffer before k6_plantd is started with
        // it.
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly)
            || f.write(QStringLiteral("listen = 127.0.0.1:%1\nconninfo = %2\n"
                                      "trusted_proxies = 127.0.0.1\n")
                           .arg(port)
                           .arg(reader)
                           .toUtf8())
                < 0)
            fail(QStringLiteral("cannot write ") + config);
    }
    plantd.start(binDir() + QStringLiteral("/k6_plantd"), { QStringLiteral("--config"), config });
    if (!plantd.waitForStarted())
        fail(QStringLiteral("cannot start k6_plantd"));
    QElapsedTimer startup;
    startup.start();
    // Tries to connect until the port accepts, with a pause of 50 ms between attempts, and gives
    // up after 30 seconds. Each attempt uses a new socket that is closed at the end of its turn.
    for (;;) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(1000))
            break;
        if (startup.elapsed() > 30000)
            fail(QStringLiteral("k6_plantd does not listen"));
        QThread::msleep(50);
    }
    // Warm-up: every worker has its connection, the caches hold the indexes.
    load(port, kinds[0].targets, o.clients);
    // Index 3 is the run's details, by the order of the add() calls above. The times of both
    // warm-up loads are thrown away.
    load(port, kinds[3].targets, o.clients);

    say(QStringLiteral("\n%1 requests of each kind, %2 clients at once; milliseconds")
            .arg(o.requests)
            .arg(o.clients));
    // The widths match those of the result rows below; a negative one aligns to the left. Change
    // both places together.
    say(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
            .arg(QStringLiteral("question"), -50)
            .arg(QStringLiteral("http p50"), 9)
            .arg(QStringLiteral("http p95"), 9)
            .arg(QStringLiteral("psql p50"), 9)
            .arg(QStringLiteral("psql p95"), 9)
            .arg(QStringLiteral("p95 ratio"), 10)
            .arg(QStringLiteral("goal"), 14));
    // Filled in the order of kinds, so an index here means the same question as there.
    std::vector<std::pair<QString, double>> p95s;
    for (size_t i = 0; i < kinds.size(); ++i) {
        const Kind& k = kinds[i];
        const std::vector<double> http = load(port, k.targets, o.clients);
        // Runs after the HTTP load has ended, so the two measurements do not compete for the
        // machine.
        const std::vector<double> ref = psqlLoad(reader, k, o.clients);
        const double h95 = percentile(http, 0.95), r95 = percentile(ref, 0.95);
        p95s.emplace_back(k.name, h95);
        const double g = i < goals.size() ? goals[i] : 0;
        // The ratio sets HTTP against bare SQL: 12 ms over 8 ms prints 1.50. Without a reference
        // time it prints 0 and so avoids dividing by zero, and a goal of 0 leaves the last column
        // blank.
        say(QStringLiteral("%1 %2 %3 %4 %5 %6 %7")
                .arg(k.name, -50)
                .arg(percentile(http, 0.5), 9, 'f', 1)
                .arg(h95, 9, 'f', 1)
                .arg(percentile(ref, 0.5), 9, 'f', 1)
                .arg(r95, 9, 'f', 1)
                .arg(r95 > 0 ? h95 / r95 : 0, 10, 'f', 2)
                .arg(g > 0 ? QStringLiteral("< %1 %2").arg(g).arg(
                         h95 < g ? QStringLiteral("met") : QStringLiteral("MISSED"))
                           : QString(),
                    14));
    }

    if (o.page) {
        const QByteArray out = run(QStringLiteral("node"),
            { QStringLiteral(K6_SOURCE_DIR "/bench/plant_paint.mjs"), QStringLiteral("--url"),
                QStringLiteral("http://127.0.0.1:%1/").arg(port), QStringLiteral("--loads"),
                QString::number(o.requests), QStringLiteral("--tabs"),
                QString::number(o.clients) });
        // Only the last line of the script's output is read as JSON, so it may print other lines
        // before it. Text that does not parse gives an empty object, and the figures below then
        // come out as 0.
        const QJsonObject r = QJsonDocument::fromJson(out.trimmed().split('\n').last()).object();
        // Reads one array of times by its key; a missing key gives an empty list.
        const auto values = [&](const char* key) {
            std::vector<double> v;
            for (const QJsonValue& x : r.value(QLatin1String(key)).toArray())
                v.push_back(x.toDouble());
            return v;
        };
        say(QStringLiteral(
            "\nthe page, %1 loads in %2 tabs at once (headless Chromium); milliseconds "
            "from navigation")
                .arg(o.requests)
                .arg(o.clients));
        for (const auto& [key, name] : { std::pair { "paint", "first contentful paint" },
                 std::pair { "filled", "runs table, chart and lines filled" } }) {
            const std::vector<double> v = values(key);
            say(QStringLiteral("%1 p50 %2  p95 %3")
                    .arg(QLatin1String(name), -44)
                    .arg(percentile(v, 0.5), 7, 'f', 1)
                    .arg(percentile(v, 0.95), 7, 'f', 1));
        }
    }

    say(QString());
    // Repeats a goal for one kind, found by its index in p95s. The limit is passed in by hand and
    // is separate from the goals list.
    const auto goal = [&](int index, double limit) {
        say(QStringLiteral("goal: %1 p95 < %2 ms: %3 (%4 ms)")
                .arg(p95s[size_t(index)].first)
                .arg(limit)
                .arg(p95s[size_t(index)].second < limit ? QStringLiteral("met")
                                                        : QStringLiteral("missed"))
                .arg(p95s[size_t(index)].second, 0, 'f', 1));
    };
    // 0 is the first page of a month's runs and 3 a run's details, the same two kinds as in the
    // warm-up. Inserting a kind before them would make these lines judge the wrong question.
    goal(0, 200);
    goal(3, 50);
    // Has to run while plantd and the paths it refers to still exist, so it stands before the
    // return. A missed goal does not change the exit code.
    std::exchange(g_cleanup, nullptr)();
    return 0;
}
