// The plant database at scale, in three parts, each against a reference measured in the same run.
//
// Ingest: a line's week (18,000 cycles an hour, 24 stations, 1 % NG, 8 hours a day; --days
// sets how many of its 5 days, default 1) written once into a cache folder by K6_Server's own
// writers, then sent by k6_sync --once into an empty database; the same picture rows and bytes
// then loaded by psql \copy (binary format, from a file in memory) into the same table. Rows
// and MB per second of both and their ratio, with the goal beside k6_sync's.
//
// Catch-up (--catch-up-lines lines, default 20): each line's backlog (a quarter of a line-day)
// waiting in k6_sync while the database is away; the time from the database's start until every
// line is in, against psql \copy of the same picture rows, one psql per line at once; the runs
// table's p95 from the plant view meanwhile. Each figure is printed with its goal, and one that
// misses it says so.
//
// Questions: a plant-year (--lines lines, default 5 to keep the run short, 20 for the whole
// plant; 250 working days of 10 runs; 24 stations; pictures at 0.1 % NG with one shared small
// JPEG) loaded line by line with psql \copy; after 1, 2, 5, 10 and 20 lines the supervisor's
// questions are timed (median of 9) beside a trivial round trip, and the database's size is
// taken. EXPLAIN ANALYZE of the slowest question at the end.
//
// The private PostgreSQL cluster lives in /tmp and is removed at the end. Cache:
// $K6_BENCH_CACHE or <build>/bench-cache.
#include "common/core/picture_stamp.h"
#include "common/pg/pg_connection.h"
#include "plant_line.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using k6::PgConnection;
using k6::PgParam;
using k6::PgResult;
using namespace k6::test;

namespace {

// k6_sync is expected beside this program. The path comes from Qt's application object, so main
// must have created that first.
QString binDir()
{
    return QCoreApplication::applicationDirPath();
}

// Flushed at once, so that progress shows during the long loads even when the output goes to a
// pipe or a file.
void out(const char* fmt, auto... args)
{
    std::printf(fmt, args...);
    std::fflush(stdout);
}

QString pgScript()
{
    return QStringLiteral(K6_SOURCE_DIR "/tools/plant/pg_private.sh");
}

// The cluster of this run, removed on the way out whatever happened, and a working folder.
QString g_cluster;
QString g_work;

void fail(const QString& why)
{
    std::fprintf(stderr, "plant_db_bench: %s\n", why.toLocal8Bit().constData());
    if (!g_cluster.isEmpty())
        QProcess::execute(
            QStringLiteral("bash"), { pgScript(), QStringLiteral("remove"), g_cluster });
    if (!g_work.isEmpty())
        QDir(g_work).removeRecursively();
    std::exit(1);
}

// Waits up to five minutes; a non-zero exit code ends the whole program through fail. What the
// script prints is the result: for "start" that is the connection string main hands on.
QString runScript(const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Commits reach the disk as on a plant's server.
    env.insert(QStringLiteral("PG_PRIVATE_FSYNC"), QStringLiteral("on"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), QStringList { pgScript() } + args);
    p.waitForFinished(300000);
    if (p.exitCode() != 0)
        fail(QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// A plain text replacement: it relies on the string holding exactly "dbname=postgres", and returns
// it unchanged otherwise.
QString withDb(QString conninfo, const QString& db)
{
    return conninfo.replace(QStringLiteral("dbname=postgres"), QStringLiteral("dbname=") + db);
}

// Callers send one statement a time. CREATE DATABASE, DROP DATABASE and VACUUM are refused inside
// a transaction block, so they must not be joined with others into one script.
void must(PgConnection& db, const QString& sql)
{
    if (!db.execScript(sql.toUtf8()))
        fail(sql + QStringLiteral(": ") + db.error());
}

// Reads the first column of the first row, which also serves INSERT ... RETURNING and calls made
// only for their effect, as in plantYear.
qint64 number(PgConnection& db, const char* sql, const std::vector<PgParam>& params = {})
{
    PgResult r = db.exec(sql, params);
    if (!r.ok())
        fail(QString::fromUtf8(sql) + QStringLiteral(": ") + db.error());
    return r.number(0, 0);
}

// Leaves the tables and functions to k6_sync itself, so both parts measure what the program sets
// up. Must come after CREATE DATABASE and before any query on the k6 schemas.
void initDb(const QString& conninfo)
{
    QProcess p;
    p.start(binDir() + QStringLiteral("/k6_sync"),
        { QStringLiteral("--init-db"), QStringLiteral("--conninfo"), conninfo });
    p.waitForFinished(120000);
    if (p.exitCode() != 0)
        fail(QString::fromUtf8(p.readAllStandardError()));
}

// psql at the priority k6_sync gives itself (a nice value of at least 5): on a machine busy
// with other work the reference then gets the processor's share the line's k6_sync gets.
void startPsql(QProcess& p, const QString& conninfo, const QString& command)
{
    const int own = getpriority(PRIO_PROCESS, 0);
    p.start(QStringLiteral("nice"),
        { QStringLiteral("-n"), QString::number(std::max(0, 5 - own)), QStringLiteral("psql"),
            QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
            QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), conninfo, QStringLiteral("-c"),
            command });
}

// psql \copy from its standard input, fed with data; returns the seconds it took.
double psqlCopy(const QString& conninfo, const QString& copyCommand, const QByteArray& data)
{
    QProcess p;
    QElapsedTimer t;
    t.start();
    startPsql(p, conninfo, copyCommand);
    if (!p.waitForStarted())
        fail(QStringLiteral("psql does not start"));
    for (qsizetype at = 0; at < data.size(); at += 1 << 20) {
        p.write(data.constData() + at, std::min<qsizetype>(1 << 20, data.size() - at));
        while (p.bytesToWrite() > (8 << 20))
            p.waitForBytesWritten(1000);
    }
    p.closeWriteChannel();
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        fail(QStringLiteral("psql \\copy: ") + QString::fromUtf8(p.readAllStandardError()));
    return t.nsecsElapsed() / 1e9;
}

// PostgreSQL's binary COPY format.
class BinaryCopy {
public:
    // The signature is followed by two zero 32-bit words, for the flags and the length of the
    // header extension. Both lengths are given explicitly because the signature itself contains a
    // zero byte.
    BinaryCopy() { m_data.append("PGCOPY\n\xff\r\n\0", 11).append(8, '\0'); }
    // Exactly this many fields must follow, in the order of the column list. Numbers in this
    // format are big-endian.
    void row(int fields)
    {
        qint16 n = qToBigEndian(qint16(fields));
        m_data.append(reinterpret_cast<const char*>(&n), 2);
    }
    void int4(qint32 v)
    {
        len(4);
        v = qToBigEndian(v);
        m_data.append(reinterpret_cast<const char*>(&v), 4);
    }
    void bytes(const QByteArray& b)
    {
        len(qint32(b.size()));
        m_data.append(b);
    }
    // The wall-clock time is relabelled as UTC, not converted, so neither the time zone nor summer
    // time of this machine shifts it. 2000-01-02 00:00 becomes 86,400,000 ms × 1000 =
    // 86,400,000,000.
    void timestamp(const QDateTime& local)
    {
        // Microseconds since 2000-01-01 00:00 of a timestamp without time zone.
        const QDateTime asUtc(local.date(), local.time(), Qt::UTC);
        qint64 us = (asUtc.toMSecsSinceEpoch() - 946684800000LL) * 1000;
        len(8);
        us = qToBigEndian(us);
        m_data.append(reinterpret_cast<const char*>(&us), 8);
    }
    // A field count of -1 is the format's end mark. The buffer is moved out, so the object is
    // finished after one call.
    QByteArray finish()
    {
        row(-1);
        return std::move(m_data);
    }

private:
    // The length in bytes that goes before each value, not counting its own four.
    void len(qint32 n)
    {
        n = qToBigEndian(n);
        m_data.append(reinterpret_cast<const char*>(&n), 4);
    }
    QByteArray m_data;
};

// The columns stand in the order in which addPicture writes its fields. Binary COPY converts
// nothing, so a change of a column's order or type must be made in both places. The pieces join
// without a line break, since a psql backslash command ends with its line.
const char kPictureCopy[] = "\\copy k6_store.picture (line_id, file_name, kind, station,"
                            " result_code, taken_at, seq, bytes, jpeg) FROM pstdin WITH"
                            " (FORMAT binary)";

// psql \copy of the picture rows from a file; returns the seconds it took.
double psqlCopyFile(const QString& conninfo, const QString& file)
{
    QString command = QString::fromLatin1(kPictureCopy);
    command.replace(QStringLiteral("pstdin"), QStringLiteral("'%1'").arg(file));
    QProcess p;
    QElapsedTimer t;
    t.start();
    startPsql(p, conninfo, command);
    if (!p.waitForStarted())
        fail(QStringLiteral("psql does not start"));
    p.waitForFinished(-1);
    if (p.exitCode() != 0)
        fail(QStringLiteral("psql \\copy: ") + QString::fromUtf8(p.readAllStandardError()));
    return t.nsecsElapsed() / 1e9;
}

void addPicture(BinaryCopy& c, int lineId, const QString& name, bool registration, int station,
    int code, const QDateTime& taken, int seq, const QByteArray& jpeg)
{
    // Nine fields, one for each column of kPictureCopy; the count must change with them.
    c.row(9);
    c.int4(lineId);
    c.bytes(name.toUtf8());
    c.bytes(registration ? QByteArray("registration") : QByteArray("ng"));
    c.int4(station);
    c.int4(code);
    c.timestamp(taken);
    c.int4(seq);
    c.int4(jpeg.size());
    c.bytes(jpeg);
}

// ---- ingest -----------------------------------------------------------------------------

constexpr int kStations = 24;
constexpr int kCyclesPerHour = 18000;
// k6_sync's share of psql \copy's rate for the same rows.
constexpr double kIngestGoal = 0.9;

// One line's days: four runs of two hours a day (or fewer); 1 % of each station's sheets NG.
void generateLine(const QString& root, int days, int runsPerDay = 4)
{
    PlantLine l(root);
    QRandomGenerator rng(22);
    const QDate first(2026, 3, 2); // a Monday
    qint64 pictures = 0;
    for (int d = 0; d < days; ++d) {
        const QDate day = first.addDays(d);
        l.log(QDateTime(day, QTime(7, 55)), 0, QStringLiteral("プログラムを起動しました"));
        for (int run = 0; run < runsPerDay; ++run) {
            RunSpec r;
            r.customer = QStringLiteral("顧客%1").arg(run + 1);
            r.order = QStringLiteral("W%1-%2").arg(d).arg(run);
            r.start = QDateTime(day, QTime(8 + 2 * run, 0));
            r.end = r.start.addSecs(2 * 3600 - 1);
            const int sheets = kCyclesPerHour * 2;
            const QString path = l.startRun(r);
            l.log(r.start, 0, QStringLiteral("検査開始"));
            for (int s = 1; s <= kStations; ++s) {
                int ng = 0;
                for (int i = 0; i < sheets; ++i) {
                    if (rng.bounded(100) != 0)
                        continue;
                    const QDateTime taken = r.start.addMSecs(qint64(i) * 3600000 / kCyclesPerHour);
                    if (!l.writePicture(s, k6::PictureKind::Ng, 1 + int(rng.bounded(5)), taken,
                              r.start, quint32(i))
                             .isEmpty())
                        ++ng;
                }
                r.stations.push_back({ s, sheets, ng });
                pictures += ng;
            }
            l.endRun(path, r);
            l.log(r.end, 0, QStringLiteral("検査終了"));
        }
        out("  generated day %d of %d: %lld pictures so far\n", d + 1, days, pictures);
    }
}

void ingest(const QString& conninfoBase, const QString& cache, int days)
{
    const QString root = QDir(cache).filePath(QStringLiteral("plant-line-%1d").arg(days));
    const QString done = QDir(root).filePath(QStringLiteral("generated"));
    if (!QFile::exists(done)) {
        out("generating a line's %d day(s) into %s (once)\n", days, qPrintable(root));
        QDir(root).removeRecursively();
        generateLine(root, days);
        QFile f(done);
        f.open(QIODevice::WriteOnly);
    }
    PgConnection admin;
    if (!admin.open(conninfoBase))
        fail(admin.error());
    must(admin, QStringLiteral("DROP DATABASE IF EXISTS ingest"));
    must(admin, QStringLiteral("CREATE DATABASE ingest"));
    const QString conninfo = withDb(conninfoBase, QStringLiteral("ingest"));
    initDb(conninfo);
    {
        // The line sends as its own role, as on a plant.
        PgConnection owner;
        if (!owner.open(conninfo))
            fail(owner.error());
        must(owner, QStringLiteral("SELECT k6_store.add_line('L01')"));
    }
    PlantLine(root).writePlantConf(
        QStringLiteral("L01"), conninfo + QStringLiteral(" user=k6_line_l01"));

    // k6_sync, as on a line.
    QProcess sync;
    QElapsedTimer t;
    t.start();
    sync.start(binDir() + QStringLiteral("/k6_sync"),
        { QStringLiteral("--once"), QStringLiteral("--data-root"), root });
    sync.waitForFinished(-1);
    const double syncSeconds = t.nsecsElapsed() / 1e9;
    if (sync.exitCode() != 0)
        fail(QString::fromUtf8(sync.readAllStandardError()));
    PgConnection db;
    if (!db.open(conninfo))
        fail(db.error());
    const qint64 rows = number(db, "SELECT count(*) FROM k6_store.picture");
    const qint64 bytes = number(db, "SELECT sum(bytes) FROM k6_store.picture");
    const qint64 other = number(db,
        "SELECT (SELECT count(*) FROM k6_store.run) +"
        " (SELECT count(*) FROM k6_store.run_station) +"
        " (SELECT count(*) FROM k6_store.oplog)");

    // The same picture rows and bytes, as another line, by psql \copy.
    const qint64 refLine = number(db,
        "INSERT INTO k6_store.line (name) VALUES ('REF')"
        " RETURNING line_id");
    // Its table of the month, as a line's is made.
    number(db, "SELECT 1 FROM k6_store.ensure_picture_month('2026-03-01')");
    BinaryCopy c;
    QDirIterator it(QDir(root).filePath(QStringLiteral("Image")), { QStringLiteral("*.jpg") },
        QDir::Files, QDirIterator::Subdirectories);
    qint64 refRows = 0;
    while (it.hasNext()) {
        it.next();
        const auto s = k6::splitPictureName(it.fileName());
        if (!s)
            continue;
        QFile f(it.filePath());
        f.open(QIODevice::ReadOnly);
        const QDateTime taken(QDate(s->year, s->monthDay / 100, s->monthDay % 100),
            QTime(s->time / 10000, s->time / 100 % 100, s->time % 100, s->millisecond));
        addPicture(c, int(refLine), it.fileName(), s->registration, s->station, s->resultCode,
            taken, s->millisecond, f.readAll());
        ++refRows;
    }
    // The reference's rows wait in a file in memory where there is a tmpfs, as the line's
    // pictures wait in the page cache: psql reads them as fast as it can, where rows written
    // into its standard input by this program went at the pace of this program's writing.
    QTemporaryDir shm(QStringLiteral("/dev/shm/k6ingest.XXXXXX"));
    QTemporaryDir disk(QDir::tempPath() + QStringLiteral("/k6ingest.XXXXXX"));
    const QString file
        = QDir(shm.isValid() ? shm.path() : disk.path()).filePath(QStringLiteral("pictures.bin"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(c.finish()) < 0)
            fail(QStringLiteral("cannot write ") + file);
    }
    const double copySeconds = psqlCopyFile(conninfo, file);
    QFile::remove(file);
    if (refRows != rows)
        fail(QStringLiteral("reference rows %1 against %2").arg(refRows).arg(rows));

    const double mb = bytes / 1e6;
    out("\ningest of %d line-day(s): %lld pictures, %.1f MB of JPEG, %lld other rows\n", days, rows,
        mb, other);
    const double ratio = copySeconds / syncSeconds;
    const double goalMbs = kIngestGoal * mb / copySeconds;
    out("  %-44s %9s %12s %10s\n", "", "seconds", "rows/s", "MB/s");
    out("  %-44s %9.2f %12.0f %10.1f   (goal >= %.1f: %.1f of \\copy's)%s\n",
        "k6_sync --once (all rows)", syncSeconds, (rows + other) / syncSeconds, mb / syncSeconds,
        goalMbs, kIngestGoal, ratio >= kIngestGoal ? "" : "  MISSES THE GOAL");
    out("  %-44s %9.2f %12.0f %10.1f   (the reference)\n",
        "psql \\copy binary (pictures only, from memory)", copySeconds, rows / copySeconds,
        mb / copySeconds);
    out("  ratio k6_sync / \\copy (MB/s): %.2f (goal >= %.1f)%s\n", ratio, kIngestGoal,
        ratio >= kIngestGoal ? "" : "  MISSES THE GOAL");
    out("  a line-week (5 days) is %.0f pictures, %.0f MB: about %.0f s of k6_sync at this rate\n",
        rows * 5.0 / days, mb * 5.0 / days, syncSeconds * 5.0 / days);
    db.close();
    admin.execScript("DROP DATABASE ingest");
}

// ---- catch-up after an outage ------------------------------------------------------------

// Lines with a backlog each, their k6_sync waiting for a database that is away; the database
// starts, and the time until every line's rows are in is set against psql \copy of the same
// picture rows, one psql per line at once. Meanwhile the plant view (k6_plantd) is asked for
// its runs table again and again. Scaled: a backlog is one 2-hour run of a line-day (a quarter of
// one).
constexpr int kCatchUpRunsPerDay = 1;

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One GET to the plant view; milliseconds until its whole answer (the body its Content-Length
// announces, or all until the server closes), negative when it failed or was no 200.
double httpGetMs(quint16 port, const QByteArray& target)
{
    QElapsedTimer t;
    t.start();
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(10000))
        return -1;
    s.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    static const QRegularExpression kLength(QStringLiteral("\r\ncontent-length:\\s*(\\d+)\r\n"),
        QRegularExpression::CaseInsensitiveOption);
    for (;;) {
        const qsizetype head = reply.indexOf("\r\n\r\n");
        if (head >= 0) {
            const auto m = kLength.match(QString::fromLatin1(reply.left(head + 2)));
            if (m.hasMatch() && reply.size() - head - 4 >= m.captured(1).toLongLong())
                break;
        }
        if (s.state() != QAbstractSocket::ConnectedState || !s.waitForReadyRead(10000))
            break;
        reply += s.readAll();
    }
    reply += s.readAll();
    return reply.startsWith("HTTP/1.1 200") ? t.nsecsElapsed() / 1e6 : -1;
}

constexpr double kCatchUpGoal = 1.5; // k6_sync's time over \copy's, at most
constexpr double kViewGoalMs = 200; // the runs question's p95 during the catch-up, below

void catchUp(const QString& pgDir, const QString& conninfoBase, const QString& cache, int lines)
{
    const QString source = QDir(cache).filePath(QStringLiteral("plant-line-catchup"));
    const QString done = QDir(source).filePath(QStringLiteral("generated"));
    if (!QFile::exists(done)) {
        out("generating a line's backlog into %s (once)\n", qPrintable(source));
        QDir(source).removeRecursively();
        generateLine(source, 1, kCatchUpRunsPerDay);
        QFile f(done);
        f.open(QIODevice::WriteOnly);
    }
    PgConnection admin;
    if (!admin.open(conninfoBase))
        fail(admin.error());
    must(admin, QStringLiteral("DROP DATABASE IF EXISTS catchup"));
    must(admin, QStringLiteral("CREATE DATABASE catchup"));
    must(admin, QStringLiteral("DROP DATABASE IF EXISTS catchupref"));
    must(admin, QStringLiteral("CREATE DATABASE catchupref"));
    admin.close();
    const QString conninfo = withDb(conninfoBase, QStringLiteral("catchup"));
    const QString refConninfo = withDb(conninfoBase, QStringLiteral("catchupref"));
    initDb(conninfo);
    initDb(refConninfo);

    // The lines' DataRoots: the pictures and files linked, each its own plant.conf.
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/k6catchup.XXXXXX"));
    g_work = work.path();
    QStringList roots;
    PgConnection owner;
    if (!owner.open(conninfo))
        fail(owner.error());
    for (int i = 1; i <= lines; ++i) {
        const QString root = work.filePath(QStringLiteral("L%1").arg(i, 2, 10, QChar(u'0')));
        if (QProcess::execute(QStringLiteral("cp"), { QStringLiteral("-al"), source, root }) != 0)
            fail(QStringLiteral("cannot link the backlog into ") + root);
        QFile::remove(QDir(root).filePath(QStringLiteral("Setting/plant.conf")));
        // Each line sends as its own role, as on a plant.
        const QString name = QStringLiteral("L%1").arg(i, 2, 10, QChar(u'0'));
        must(owner, QStringLiteral("SELECT k6_store.add_line('%1')").arg(name));
        PlantLine(root).writePlantConf(
            name, conninfo + QStringLiteral(" user=k6_line_") + name.toLower());
        roots << root;
    }
    // The plant view reads as a reader (made once per cluster).
    owner.execScript("CREATE ROLE plant_viewer LOGIN IN ROLE k6_reader");
    owner.close();
    QString reader = conninfo;
    reader.replace(
        QRegularExpression(QStringLiteral("user=\\S+")), QStringLiteral("user=plant_viewer"));
    qint64 pictures = 0, bytes = 0;
    {
        QDirIterator it(QDir(source).filePath(QStringLiteral("Image")), { QStringLiteral("*.jpg") },
            QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            if (k6::splitPictureName(it.fileName())) {
                ++pictures;
                bytes += it.fileInfo().size();
            }
        }
    }

    // The database goes away; the lines' k6_sync start and find it away.
    runScript({ QStringLiteral("stop"), pgDir });
    std::vector<std::unique_ptr<QProcess>> syncs;
    for (const QString& root : roots) {
        auto p = std::make_unique<QProcess>();
        p->start(binDir() + QStringLiteral("/k6_sync"),
            { QStringLiteral("--data-root"), root, QStringLiteral("--interval"),
                QStringLiteral("1") });
        if (!p->waitForStarted())
            fail(QStringLiteral("k6_sync does not start"));
        syncs.push_back(std::move(p));
    }
    QElapsedTimer waiting;
    waiting.start();
    for (auto& p : syncs) {
        QByteArray err;
        while (!err.contains("cannot reach") && waiting.elapsed() < 60000) {
            p->waitForReadyRead(200);
            err += p->readAllStandardError();
        }
        if (!err.contains("cannot reach"))
            fail(QStringLiteral("a k6_sync does not find the database away"));
    }
    // From the moment the database takes connections, as for the reference: its own start-up
    // is no line's doing.
    QElapsedTimer starting;
    starting.start();
    runScript({ QStringLiteral("start"), pgDir });
    const double startSeconds = starting.nsecsElapsed() / 1e9;
    QElapsedTimer t;
    t.start();

    // The plant view, started with the database.
    const quint16 port = freePort();
    QProcess plantd;
    plantd.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    plantd.start(binDir() + QStringLiteral("/k6_plantd"),
        { QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(port),
            QStringLiteral("--conninfo"), reader });
    if (!plantd.waitForStarted())
        fail(QStringLiteral("cannot start k6_plantd"));

    // Until every line is in: the runs table asked of the plant view again and again, the rows
    // counted.
    PgConnection view;
    for (QElapsedTimer open; !view.open(conninfo);) {
        if (open.elapsed() > 60000)
            fail(view.error());
    }
    for (QElapsedTimer listening;;) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(1000))
            break;
        if (listening.elapsed() > 30000)
            fail(QStringLiteral("k6_plantd does not listen"));
        QThread::msleep(50);
    }
    std::vector<double> viewMs, liveMs;
    // The lines' live state, where this k6_plantd serves it.
    const bool liveServed = httpGetMs(port, "/api/live") >= 0;
    const qint64 expected = pictures * lines;
    double syncSeconds = 0;
    // When every line's k6_sync was back: before that, some of them were still in their pause
    // between two attempts (1, 2, 4 ... s while the database was away).
    double backSeconds = -1;
    for (QElapsedTimer check;;) {
        const double ms = httpGetMs(port, "/api/runs?from=2026-03-01&to=2026-03-31");
        if (ms < 0)
            fail(QStringLiteral("the plant view does not answer the runs table"));
        viewMs.push_back(ms);
        if (liveServed) {
            const double live = httpGetMs(port, "/api/live");
            if (live < 0)
                fail(QStringLiteral("the plant view does not answer /api/live"));
            liveMs.push_back(live);
        }
        if (!check.isValid() || check.elapsed() >= 250) {
            check.start();
            if (backSeconds < 0
                && number(view,
                       "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'k6_sync'"
                       " AND datname = current_database()")
                    >= lines)
                backSeconds = t.nsecsElapsed() / 1e9;
            if (number(view, "SELECT count(*) FROM k6_store.picture") >= expected
                && number(view, "SELECT count(*) FROM k6_store.run") >= lines) {
                syncSeconds = t.nsecsElapsed() / 1e9;
                break;
            }
        }
        if (t.elapsed() > 600000)
            fail(QStringLiteral("the lines do not catch up within 10 minutes"));
        QThread::msleep(20);
    }
    for (auto& p : syncs) {
        p->kill();
        p->waitForFinished();
    }
    plantd.kill();
    plantd.waitForFinished();
    const qint64 inDb = number(view, "SELECT count(*) FROM k6_store.picture");
    if (inDb != expected)
        fail(QStringLiteral("%1 pictures in the database against %2").arg(inDb).arg(expected));
    view.close();
    // Room on the disk for the reference: the lines' rows are counted, their database goes.
    if (admin.open(conninfoBase)) {
        must(admin, QStringLiteral("DROP DATABASE catchup"));
        must(admin, QStringLiteral("CHECKPOINT"));
        admin.close();
    }

    // The same picture rows by psql \copy, one psql per line at once.
    PgConnection ref;
    if (!ref.open(refConninfo))
        fail(ref.error());
    std::vector<std::unique_ptr<QProcess>> copies;
    QStringList files;
    // The reference's rows wait in memory where there is a tmpfs (as the lines' pictures wait in
    // the page cache), which also spares the disk a third copy of them.
    QTemporaryDir shm(QStringLiteral("/dev/shm/k6catchup.XXXXXX"));
    const QDir copyDir(shm.isValid() ? shm.path() : work.path());
    for (int i = 1; i <= lines; ++i) {
        const qint64 lineId
            = number(ref, "INSERT INTO k6_store.line (name) VALUES ($1) RETURNING line_id",
                { PgParam::text(QStringLiteral("L%1").arg(i, 2, 10, QChar(u'0'))) });
        BinaryCopy c;
        QDirIterator it(QDir(source).filePath(QStringLiteral("Image")), { QStringLiteral("*.jpg") },
            QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            const auto s = k6::splitPictureName(it.fileName());
            if (!s)
                continue;
            QFile f(it.filePath());
            f.open(QIODevice::ReadOnly);
            const QDateTime taken(QDate(s->year, s->monthDay / 100, s->monthDay % 100),
                QTime(s->time / 10000, s->time / 100 % 100, s->time % 100, s->millisecond));
            addPicture(c, int(lineId), it.fileName(), s->registration, s->station, s->resultCode,
                taken, s->millisecond, f.readAll());
        }
        const QString file = copyDir.filePath(QStringLiteral("copy-%1.bin").arg(i));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(c.finish()) < 0)
            fail(QStringLiteral("cannot write ") + file);
        files << file;
    }
    // The month with every line's table, as the lines' first batch makes it.
    number(ref, "SELECT 1 FROM k6_store.ensure_picture_month('2026-03-01')");
    ref.close();
    QElapsedTimer tc;
    tc.start();
    for (const QString& file : files) {
        auto p = std::make_unique<QProcess>();
        QString cmd = QString::fromLatin1(kPictureCopy);
        cmd.replace(QStringLiteral("pstdin"), QStringLiteral("'%1'").arg(file));
        startPsql(*p, refConninfo, cmd);
        copies.push_back(std::move(p));
    }
    for (auto& p : copies) {
        p->waitForFinished(-1);
        if (p->exitCode() != 0)
            fail(QStringLiteral("psql \\copy: ") + QString::fromUtf8(p->readAllStandardError()));
    }
    const double copySeconds = tc.nsecsElapsed() / 1e9;

    std::sort(viewMs.begin(), viewMs.end());
    const double p95 = viewMs[std::min(viewMs.size() - 1, size_t(0.95 * double(viewMs.size())))];
    const double ratio = syncSeconds / copySeconds;
    out("\ncatch-up after an outage: %d lines, a backlog of %lld pictures (%.1f MB) each"
        " (a quarter of a line-day), the database started after their k6_sync; times from the"
        " moment it takes connections\n",
        lines, pictures, bytes / 1e6);
    out("  %-46s %9s %10s\n", "", "seconds", "MB/s");
    out("  %-46s %9.2f %10.1f\n", "every line caught up (k6_sync, all rows)", syncSeconds,
        bytes * lines / 1e6 / syncSeconds);
    out("  %-46s %9.2f %10.1f\n", "psql \\copy binary, one per line at once", copySeconds,
        bytes * lines / 1e6 / copySeconds);
    out("  %-46s %9.2f\n", "  of k6_sync's: until every line was back", backSeconds);
    out("  %-46s %9.2f   (not counted)\n", "the database's start before that", startSeconds);
    out("  k6_sync / \\copy (seconds): %.2f (goal <= %.1f)%s\n", ratio, kCatchUpGoal,
        ratio <= kCatchUpGoal ? "" : "  MISSES THE GOAL");
    // For the reader: the share of the lines' pauses between attempts, which no sending
    // shortens; the goal is judged on the whole time above.
    if (backSeconds > 0)
        out("  the same from the moment every line was back: %.2f\n",
            (syncSeconds - backSeconds) / copySeconds);
    out("  the plant view's runs table during the catch-up: %zu asked, p50 %.1f ms, p95 %.1f ms"
        " (goal < %.0f)%s\n",
        viewMs.size(), viewMs[viewMs.size() / 2], p95, kViewGoalMs,
        p95 < kViewGoalMs ? "" : "  MISSES THE GOAL");
    if (liveMs.empty()) {
        out("  the plant view's /api/live: not served by this k6_plantd (goal p95 < %.0f ms)\n",
            kViewGoalMs);
    } else {
        std::sort(liveMs.begin(), liveMs.end());
        const double live95
            = liveMs[std::min(liveMs.size() - 1, size_t(0.95 * double(liveMs.size())))];
        out("  the plant view's /api/live during the catch-up: %zu asked, p50 %.1f ms, p95 %.1f ms"
            " (goal < %.0f)%s\n",
            liveMs.size(), liveMs[liveMs.size() / 2], live95, kViewGoalMs,
            live95 < kViewGoalMs ? "" : "  MISSES THE GOAL");
    }
    if (admin.open(conninfoBase))
        admin.execScript("DROP DATABASE catchupref");
}

// ---- plant-year ------------------------------------------------------------------------

constexpr int kDays = 250;
// Ten runs of 48 minutes fill eight hours, from 08:00 to 16:00.
constexpr int kRunsPerDay = 10;
constexpr int kRunSheets = 14400; // 48 minutes at 18,000 an hour
constexpr int kCustomers = 40;

// 250 weekdays from Monday 5 January 2026 are 50 full weeks, ending on Friday 18 December. All
// pictures thus fall in 2026, the year whose months plantYear prepares before loading.
QList<QDate> workingDays()
{
    QList<QDate> days;
    for (QDate d(2026, 1, 5); days.size() < kDays; d = d.addDays(1)) {
        if (d.dayOfWeek() <= 5)
            days << d;
    }
    return days;
}

QByteArray copyText(const QString& s)
{
    QByteArray out;
    k6::appendCopyText(out, s.toUtf8());
    return out;
}

void copyIn(PgConnection& db, const char* sql, const QByteArray& rows)
{
    if (!db.copyIn(sql, rows)) {
        std::fprintf(stderr, "COPY failed: %s\n", qPrintable(db.error()));
        std::exit(1);
    }
}

void loadLine(PgConnection& db, const QString& conninfo, int lineNo, const QByteArray& jpeg)
{
    const QString name = QStringLiteral("L%1").arg(lineNo, 2, 10, QChar(u'0'));
    const qint64 lineId = number(db,
        "INSERT INTO k6_store.line (name) VALUES ($1) RETURNING line_id", { PgParam::text(name) });
    // The line's tables of the year's months.
    for (int m = 1; m <= 12; ++m)
        number(db, "SELECT 1 FROM k6_store.ensure_picture_month($1::date)",
            { PgParam::text(QDate(2026, m, 1).toString(Qt::ISODate)) });
    QRandomGenerator rng(quint32(1000 + lineNo));
    const QList<QDate> days = workingDays();
    struct Run {
        QString task;
        QDateTime start;
        std::array<int, kStations> ng {};
    };
    std::vector<Run> runs;
    BinaryCopy pictures;
    QByteArray runRows;
    qint64 n = 0;
    for (int d = 0; d < days.size(); ++d) {
        for (int k = 0; k < kRunsPerDay; ++k) {
            Run r;
            r.start = QDateTime(days[d], QTime(8, 0)).addSecs(k * 48 * 60);
            const int customer = int(rng.bounded(kCustomers));
            // An order runs three times, on whichever lines.
            const qint64 order = (qint64(d) * kRunsPerDay + k) * 20 / 3 + lineNo % 7;
            const QString cust = QStringLiteral("顧客%1").arg(customer);
            const QString ord = QStringLiteral("ORD-%1").arg(order);
            r.task = r.start.toString(QStringLiteral("yyyyMMdd_HHmmss_")) + cust + u'_' + ord
                + QStringLiteral(".txt");
            for (int s = 1; s <= kStations; ++s) {
                // 0.1 % of the sheets: about 14 a station and run.
                const int count = int(rng.bounded(29));
                for (int i = 0; i < count; ++i) {
                    // One sheet in each of count equal parts of the run: never the same twice.
                    const int part = kRunSheets / std::max(count, 1);
                    const int sheet = i * part + int(rng.bounded(part));
                    const QDateTime taken = r.start.addMSecs(qint64(sheet) * 200 + s);
                    const QString file
                        = QStringLiteral("error_%1_1_%2_%3.jpg")
                              .arg(s, 2, 10, QChar(u'0'))
                              .arg(taken.toString(QStringLiteral("yyyy_MMdd_HHmmss")))
                              .arg(taken.time().msec(), 3, 10, QChar(u'0'));
                    addPicture(
                        pictures, int(lineId), file, false, s, 1, taken, taken.time().msec(), jpeg);
                    ++r.ng[s - 1];
                    ++n;
                }
            }
            int ng = 0;
            for (int v : r.ng)
                ng += v;
            const QDateTime end = r.start.addSecs(47 * 60);
            runRows += QByteArray::number(lineId) + '\t' + copyText(r.task) + '\t' + copyText(cust)
                + '\t' + copyText(ord) + '\t' + copyText(QStringLiteral("カタログ")) + '\t'
                + copyText(QStringLiteral("担当%1").arg(k)) + "\t14,400\t14400\t"
                + days[d].toString(Qt::ISODate).toLatin1() + '\t'
                + r.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1() + '\t'
                + end.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toLatin1() + "\t2820\t"
                + QByteArray::number(kRunSheets) + '\t' + QByteArray::number(ng) + '\n';
            runs.push_back(std::move(r));
        }
    }
    copyIn(db,
        "COPY k6_store.run (line_id, task_file, customer, order_no, product, operator,"
        " copies_text, copies, work_date, started_at, ended_at, running_seconds, sheets, ng)"
        " FROM STDIN",
        runRows);
    PgResult ids = db.exec("SELECT task_file, run_id FROM k6_store.run WHERE line_id = $1",
        { PgParam::number(lineId) });
    std::map<QString, QByteArray> runId;
    for (int i = 0; i < ids.rows(); ++i)
        runId[ids.text(i, 0)] = ids.value(i, 1);
    QByteArray stationRows;
    for (const Run& r : runs) {
        for (int s = 1; s <= kStations; ++s)
            stationRows += runId[r.task] + '\t' + QByteArray::number(s) + '\t'
                + QByteArray::number(s) + '\t' + QByteArray::number(kRunSheets) + '\t'
                + QByteArray::number(r.ng[s - 1]) + '\n';
    }
    copyIn(db, "COPY k6_store.run_station (run_id, position, station, sheets, ng) FROM STDIN",
        stationRows);
    psqlCopy(conninfo, QString::fromLatin1(kPictureCopy), pictures.finish());
    out("  line %s: %lld runs, %lld station rows, %lld pictures\n", qPrintable(name),
        qint64(runs.size()), qint64(runs.size()) * kStations, n);
}

// The text may be empty at first: the two questions about one run get theirs in plantYear, once a
// run has been picked.
struct Question {
    const char* name;
    QByteArray sql;
};

// The first call is not timed, so the figures are for warm caches. Of nine sorted times, index 4
// is the median, which one slow outlier does not move. The clock runs on this side of the
// connection, hence the SELECT 1 row for comparison.
double medianMs(PgConnection& db, const QByteArray& sql, int times = 9)
{
    std::vector<double> ms;
    db.exec(sql.constData()); // warm
    for (int i = 0; i < times; ++i) {
        QElapsedTimer t;
        t.start();
        PgResult r = db.exec(sql.constData());
        ms.push_back(t.nsecsElapsed() / 1e6);
        if (!r.ok())
            fail(QString::fromUtf8(sql) + QStringLiteral(": ") + db.error());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

void plantYear(const QString& conninfoBase, int lines)
{
    PgConnection admin;
    if (!admin.open(conninfoBase))
        fail(admin.error());
    must(admin, QStringLiteral("DROP DATABASE IF EXISTS plantyear"));
    must(admin, QStringLiteral("CREATE DATABASE plantyear"));
    const QString conninfo = withDb(conninfoBase, QStringLiteral("plantyear"));
    initDb(conninfo);
    PgConnection db;
    if (!db.open(conninfo))
        fail(db.error());
    for (int m = 1; m <= 12; ++m)
        number(db, "SELECT 1 FROM k6_store.ensure_picture_month($1::date)",
            { PgParam::text(QDate(2026, m, 1).toString(Qt::ISODate)) });
    // One small JPEG for every picture row.
    QImage tiny(16, 12, QImage::Format_Grayscale8);
    tiny.fill(200);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    tiny.save(&buffer, "JPG");
    out("\nplant-year: %d lines x %d days x %d runs, %d stations, 0.1 %% NG, one %lld-byte JPEG\n",
        lines, kDays, kRunsPerDay, kStations, qint64(jpeg.size()));

    const qint64 midRun = 0; // chosen after the first line is in
    (void)midRun;
    std::vector<Question> questions = {
        { "runs of a month, all lines",
            "SELECT * FROM k6.runs_of_period('2026-06-01', '2026-06-30')" },
        { "runs of a month, one customer",
            "SELECT * FROM k6.runs_of_period('2026-06-01', '2026-06-30', NULL, '顧客7')" },
        { "runs of a month, one line",
            "SELECT * FROM k6.runs_of_period('2026-06-01', '2026-06-30', 'L01')" },
        { "runs of a year, all lines",
            "SELECT * FROM k6.runs_of_period('2026-01-01', '2026-12-31')" },
        { "runs of a year, one customer",
            "SELECT * FROM k6.runs_of_period('2026-01-01', '2026-12-31', NULL, '顧客7')" },
        { "one run: stations", "" },
        { "one run: NG pictures", "" },
        { "NG rate per line and day, month",
            "SELECT * FROM k6.ng_rate_per_day('2026-06-01', '2026-06-30')" },
        { "NG rate per line and day, year",
            "SELECT * FROM k6.ng_rate_per_day('2026-01-01', '2026-12-31')" },
        { "runs of one order number", "SELECT * FROM k6.runs_of_order('ORD-10003')" },
        { "reference: SELECT 1", "SELECT 1" },
    };
    const int checkpoints[] = { 1, 2, 5, 10, 20 };
    std::vector<std::pair<int, std::vector<double>>> table;
    std::vector<qint64> sizes;
    int loaded = 0;
    for (int cp : checkpoints) {
        if (cp > lines)
            break;
        while (loaded < cp)
            loadLine(db, conninfo, ++loaded, jpeg);
        must(db, QStringLiteral("VACUUM ANALYZE"));
        // A run in the middle of line 1's year.
        const QByteArray run = QByteArray::number(number(db,
            "SELECT run_id FROM k6_store.run r JOIN k6_store.line l USING (line_id)"
            " WHERE l.name = 'L01' AND r.started_at >= '2026-06-15 10:00' ORDER BY started_at"
            " LIMIT 1"));
        questions[5].sql = "SELECT * FROM k6.run_stations(" + run + ")";
        questions[6].sql = "SELECT * FROM k6.run_ng_pictures(" + run + ")";
        std::vector<double> times;
        for (const Question& q : questions)
            times.push_back(medianMs(db, q.sql));
        table.push_back({ cp, times });
        sizes.push_back(number(db, "SELECT pg_database_size(current_database())"));
    }
    out("\nmedian ms of 9 (after one warm-up), by lines loaded:\n  %-34s", "question");
    for (const auto& [n, t] : table)
        out(" %8d", n);
    out("\n");
    for (size_t q = 0; q < questions.size(); ++q) {
        out("  %-34s", questions[q].name);
        // A year's question may take a second, every other one a tenth of it.
        const bool year = QByteArray(questions[q].name).contains("year");
        const double goal = q + 1 == questions.size() ? 0 : year ? 1000 : 100;
        bool missed = false;
        for (const auto& [n, t] : table) {
            out(" %8.2f", t[q]);
            missed = missed || (goal > 0 && t[q] >= goal);
        }
        if (goal > 0)
            out("   (goal < %.0f)%s", goal, missed ? "  MISSES THE GOAL" : "");
        out("\n");
    }
    out("  %-34s", "database MB");
    for (qint64 s : sizes)
        out(" %8.0f", s / 1e6);
    out("\n  %-34s", "MB per line-year");
    for (size_t i = 0; i < sizes.size(); ++i)
        out(" %8.0f", sizes[i] / 1e6 / table[i].first);
    out("\n");

    // The slowest question over the most lines, as the planner runs it.
    const auto& last = table.back().second;
    size_t slowest = 0;
    for (size_t q = 0; q + 1 < questions.size(); ++q) {
        if (last[q] > last[slowest])
            slowest = q;
    }
    out("\nEXPLAIN ANALYZE of the slowest (%s):\n", questions[slowest].name);
    // Functions are opaque to EXPLAIN; explain what they run.
    PgResult body = db.exec("SELECT prosrc FROM pg_proc WHERE proname = $1",
        { PgParam::text(QByteArray(questions[slowest].sql).split('(')[0].split('.').last()) });
    PgResult plan = db.exec(("EXPLAIN (ANALYZE, BUFFERS) " + questions[slowest].sql).constData());
    for (int i = 0; i < plan.rows(); ++i)
        out("  %s\n", plan.value(i, 0).constData());
    if (body.ok() && body.rows() == 1)
        out("  (the function runs:%s)\n", body.value(0, 0).constData());
    db.close();
    admin.execScript("DROP DATABASE plantyear");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int days = 1, lines = 5, catchUpLines = 20;
    bool doIngest = true, doYear = true, doCatchUp = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == u"--days" && i + 1 < args.size())
            days = std::clamp(args[++i].toInt(), 1, 5);
        else if (args[i] == u"--lines" && i + 1 < args.size())
            lines = std::clamp(args[++i].toInt(), 1, 20);
        else if (args[i] == u"--catch-up-lines" && i + 1 < args.size())
            catchUpLines = std::clamp(args[++i].toInt(), 1, 20);
        else if (args[i] == u"--ingest-only")
            doYear = doCatchUp = false;
        else if (args[i] == u"--questions-only")
            doIngest = doCatchUp = false;
        else if (args[i] == u"--catch-up-only")
            doIngest = doYear = false;
    }
    const QString cache = qEnvironmentVariableIsEmpty("K6_BENCH_CACHE")
        ? QDir(binDir()).absoluteFilePath(QStringLiteral("../bench-cache"))
        : qEnvironmentVariable("K6_BENCH_CACHE");
    QDir().mkpath(cache);
    QTemporaryDir base(QDir::tempPath() + QStringLiteral("/k6pgb.XXXXXX"));
    QFile::setPermissions(base.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    const QString pg = base.filePath(QStringLiteral("pg"));
    g_cluster = pg;
    const QString conninfo
        = runScript({ QStringLiteral("start"), pg, QStringLiteral("shared_buffers = 256MB"),
            QStringLiteral("max_wal_size = 4GB"), QStringLiteral("work_mem = 16MB") });
    if (doIngest)
        ingest(conninfo, cache, days);
    if (doCatchUp)
        catchUp(pg, conninfo, cache, catchUpLines);
    if (doYear)
        plantYear(conninfo, lines);
    runScript({ QStringLiteral("remove"), pg });
    return 0;
}
