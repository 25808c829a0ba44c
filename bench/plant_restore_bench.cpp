// A line-week brought back from the plant database: k6_sync --restore of one line's week (50
// runs with their task files, 17,280 NG pictures as a line makes them in a week at the plant's
// rate of 864,000 a line-year, a week of operation log) into an empty DataRoot, against
// psql \copy ... TO of the same bytes (the pictures' JPEGs, the task files' bytes, the log's
// texts, binary format) in the same run. Three rounds each, alternating; the medians, MB/s of
// both and their ratio, with the goal beside it (>= 0.5).
//
// The private PostgreSQL cluster lives in /tmp and is removed at the end.
#include "common/pg/pg_connection.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using k6::PgConnection;
using k6::PgParam;
using k6::PgResult;

namespace {

// Seeds a private cluster with SQL, then in each round lets k6_sync rebuild a DataRoot and psql
// copy the same rows out, timing both as whole processes. Programs are started through run() and
// SQL goes through must(); both end in fail(), which uses the shared g_cluster to remove the
// cluster. Seeding and the VACUUM have to be done before the first round, because both sides read
// the same finished rows. folderBytes() measures what each side wrote, and median() reduces the
// collected seconds to the printed figures.
constexpr int kPictures = 17280;
// An odd number keeps the median a time that was really measured in the middle: of three sorted
// rounds it is the second.
constexpr int kRounds = 3;
constexpr double kGoal = 0.5;

// Empty until main has chosen the folder, which is how fail() knows whether there is a cluster to
// remove. It is set before the cluster starts, so a failed start is cleaned up as well.
QString g_cluster;

QString pgScript()
{
    return QStringLiteral(K6_SOURCE_DIR "/tools/plant/pg_private.sh");
}

// std::exit does not unwind main's locals, so the cluster has to be removed here and cannot be
// left to a destructor.
[[noreturn]] void fail(const QString& why)
{
    std::fprintf(stderr, "plant_restore_bench: %s\n", why.toLocal8Bit().constData());
    if (!g_cluster.isEmpty())
        QProcess::execute(
            QStringLiteral("bash"), { pgScript(), QStringLiteral("remove"), g_cluster });
    std::exit(1);
}

// Waits without a time limit and returns the trimmed standard output, which is how main gets the
// conninfo from the script. Without a status pointer a crash or a non-zero exit ends the bench;
// with one, the exit code goes to the caller, who has to check it.
QString run(const QString& program, const QStringList& args, int* status = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(-1);
    if (status)
        *status = p.exitCode();
    else if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        fail(program + QStringLiteral(": ") + QString::fromUtf8(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

void must(PgConnection& db, const char* sql, const std::vector<PgParam>& params = {})
{
    if (!db.exec(sql, params).ok())
        fail(QString::fromUtf8(sql) + QStringLiteral(": ") + db.error());
}

// A 320 x 240 picture of a sheet with print on it, as a unit sends it: a JPEG of some kB.
QByteArray samplePicture()
{
    QImage img(320, 240, QImage::Format_Grayscale8);
    // The fixed seed gives the same noise, and so the same picture, on every run of the bench,
    // which keeps the figures comparable.
    QRandomGenerator rng(7);
    for (int y = 0; y < 240; ++y) {
        uchar* line = img.scanLine(y);
        // Cells of 8 by 12 pixels alternate between dark and light: x = 0, y = 0 gives 60 to 99,
        // and x = 8, y = 0 gives 200 to 239. The sum stays below 256, so the cast to uchar cannot
        // wrap.
        for (int x = 0; x < 320; ++x)
            line[x] = uchar(((x / 8 + y / 12) % 2 ? 200 : 60) + rng.bounded(40));
    }
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    img.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPG");
    return out;
}

// Takes a copy, so the caller's rounds keep their order. The list must not be empty; an even count
// would give the upper of the two middle values.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

qint64 folderBytes(const QString& root, qint64* files)
{
    qint64 bytes = 0;
    *files = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        // main writes this file itself before the restore, so it is not part of what was brought
        // back.
        if (it.fileInfo().fileName() == QStringLiteral("plant.conf"))
            continue;
        bytes += it.fileInfo().size();
        ++*files;
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    QTemporaryDir base(QDir::tempPath() + QStringLiteral("/k6rb.XXXXXX"));
    g_cluster = base.filePath(QStringLiteral("pg"));
    // QTemporaryDir lets only its owner in. The execute bits for group and others let another
    // account pass through to the cluster below, without being able to list the folder.
    QFile::setPermissions(base.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
    const QString conninfo
        = run(QStringLiteral("bash"), { pgScript(), QStringLiteral("start"), g_cluster });
    run(bin + QStringLiteral("/k6_sync"),
        { QStringLiteral("--init-db"), QStringLiteral("--conninfo"), conninfo });

    PgConnection db;
    if (!db.open(conninfo))
        fail(db.error());
    const PgResult role = db.exec("SELECT k6_store.add_line('L01')");
    if (!role.ok())
        fail(db.error());
    // The week of 2 to 6 March 2026: ten runs a day of 45 minutes from 7:00, 24 stations.
    must(db, "SELECT k6_store.ensure_picture_month('2026-03-01')");
    // Runs start every 50 minutes and last 45, so the tenth of a day goes from 14:30 to 15:15. The
    // order numbers d * 10 + k run from 0 to 49. Each task file is 40 times 8 bytes plus a
    // 14-digit start time, 334 bytes, and that time makes its contents and hash differ from the
    // other runs'.
    must(db,
        "WITH r AS (SELECT timestamp '2026-03-02 07:00' + (d || ' days')::interval"
        " + (k * 50 || ' minutes')::interval AS s, d, k FROM generate_series(0, 4) d,"
        " generate_series(0, 9) k), f AS (SELECT s, d, k, convert_to(repeat('顧客A' || chr(3), 40)"
        " || to_char(s, 'YYYYMMDDHH24MISS'), 'UTF8') AS data FROM r)"
        " INSERT INTO k6_store.run (line_id, task_file, customer, order_no, product, operator,"
        " copies_text, copies, work_date, started_at, ended_at, running_seconds, sheets, ng,"
        " version, file_bytes, sha256, file_data)"
        " SELECT 1, to_char(s, 'YYYYMMDD_HH24MISS') || '_顧客A_A-' || (d * 10 + k) || '.txt',"
        " '顧客A', 'A-' || (d * 10 + k), 'カタログ', '山田', '1,500', 1500, s::date, s,"
        " s + interval '45 minutes', 2700, 13500, 345, 1, octet_length(data), sha256(data), data"
        " FROM f");
    // One JPEG is bound once and stored in every picture row. The insert below takes the day from
    // i / 3456, the run from i % 3456 / 346 and the moment from the rest: i = 4000 is day 1, run
    // 1, 198 * 7.8 s into it, so 08:15:44.400 on 3 March. The largest offset, 345 * 7.8 = 2691 s,
    // still lies within the 45 minutes.
    const QByteArray jpeg = samplePicture();
    // The pictures spread over the runs, each at its own millisecond.
    must(db,
        "INSERT INTO k6_store.picture (line_id, file_name, kind, station, result_code, taken_at,"
        " seq, bytes, jpeg, sha256) SELECT 1, format('error_%s_1_%s_%s.jpg', lpad((1 + i % "
        "24)::text,"
        " 2, '0'), to_char(t, 'YYYY_MMDD_HH24MISS'), to_char(t, 'MS')), 'ng', 1 + i % 24, 1, t,"
        " extract(milliseconds FROM t)::integer % 1000, octet_length($1::bytea), $1::bytea, "
        "sha256($1::bytea)"
        " FROM (SELECT i, timestamp '2026-03-02 07:00' + ((i / 3456) || ' days')::interval"
        " + ((i % 3456 / 346) * 50 || ' minutes')::interval + ((i % 346) * 7.8 || ' seconds')"
        "::interval + ((i % 1000) || ' milliseconds')::interval AS t FROM generate_series(0, "
        "$2::integer - 1) i) p",
        { PgParam::binary(jpeg), PgParam::number(kPictures) });
    // Each of the five days gets its own log file of 200 entries, 90 seconds apart, from 7:01:30
    // to 12:00.
    must(db,
        "INSERT INTO k6_store.oplog (line_id, log_file, line_no, at, station, text)"
        " SELECT 1, to_char(day, '\"2026/03/master_log_\"YYYYMMDD\"_01.txt\"'), n,"
        " day + interval '7 hours' + (n * 90 || ' seconds')::interval, n % 25,"
        " '検査開始 ' || n FROM generate_series(timestamp '2026-03-02', '2026-03-06', '1 day')"
        " day, generate_series(1, 200) n");
    // Done before any timing, so that the first round does not pay for missing planner statistics
    // or for the upkeep of freshly written rows. VACUUM cannot run inside a transaction block, so
    // it needs a statement of its own.
    must(db, "VACUUM ANALYZE");
    // add_line returned the name of the line's role. Both sides connect as that role, so they read
    // with the same rights.
    const QString lineConninfo = conninfo + QStringLiteral(" user=") + role.text(0, 0);

    const QString period = QStringLiteral("line_id = 1");
    // Each \copy has to stay on one line, because psql ends such a command at the line break. The
    // upper bound of 7 March is exclusive and so takes in the whole of the 6th. %1 is filled with
    // a new folder in each round.
    const QString reference = QStringLiteral(
        "\\copy (SELECT jpeg FROM k6_store.picture WHERE line_id = 1 AND taken_at >= '2026-03-02'"
        " AND taken_at < '2026-03-07') TO '%1/pictures' WITH (FORMAT binary)\n"
        "\\copy (SELECT file_data FROM k6_store.run WHERE line_id = 1 AND started_at >= "
        "'2026-03-02'"
        " AND started_at < '2026-03-07') TO '%1/runs' WITH (FORMAT binary)\n"
        "\\copy (SELECT log_file, line_no, at, station, text FROM k6_store.oplog WHERE line_id = 1"
        " AND at >= '2026-03-02' AND at < '2026-03-07') TO '%1/log' WITH (FORMAT binary)\n");

    std::vector<double> restoreSeconds, copySeconds;
    // Each round overwrites these, so the report shows the sizes of the last round; the rows read
    // are the same in all of them.
    qint64 files = 0, bytes = 0, copyBytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        // A new folder for each round, deleted when the round ends, so every restore starts
        // without files from the one before.
        QTemporaryDir root(base.filePath(QStringLiteral("line.XXXXXX")));
        QDir(root.path()).mkpath(QStringLiteral("Setting"));
        QFile conf(QDir(root.path()).filePath(QStringLiteral("Setting/plant.conf")));
        if (!conf.open(QIODevice::WriteOnly))
            fail(QStringLiteral("no plant.conf"));
        conf.write(QStringLiteral("line = L01\nconninfo = %1\n").arg(lineConninfo).toUtf8());
        // Closing writes the buffered text to disk; k6_sync reads the file in the next step.
        conf.close();
        QElapsedTimer t;
        t.start();
        int status = 0;
        run(bin + QStringLiteral("/k6_sync"),
            { QStringLiteral("--restore"), QStringLiteral("--from"), QStringLiteral("2026-03-02"),
                QStringLiteral("--to"), QStringLiteral("2026-03-06"), QStringLiteral("--data-root"),
                root.path() },
            &status);
        restoreSeconds.push_back(t.nsecsElapsed() / 1e9);
        if (status != 0)
            fail(QStringLiteral("k6_sync --restore ended with %1").arg(status));
        bytes = folderBytes(root.path(), &files);

        QTemporaryDir out(base.filePath(QStringLiteral("copy.XXXXXX")));
        QProcess psql;
        // The clock starts before psql does, so process start and connecting count here just as
        // they do for k6_sync.
        t.restart();
        psql.start(QStringLiteral("psql"),
            { QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-v"),
                QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-d"), lineConninfo });
        psql.waitForStarted();
        psql.write(reference.arg(out.path()).toUtf8());
        // The end of input is what makes psql quit. Without it the unlimited wait below would not
        // return.
        psql.closeWriteChannel();
        psql.waitForFinished(-1);
        copySeconds.push_back(t.nsecsElapsed() / 1e9);
        if (psql.exitCode() != 0)
            fail(QStringLiteral("psql: ") + QString::fromUtf8(psql.readAllStandardError()));
        qint64 n = 0;
        copyBytes = folderBytes(out.path(), &n);
    }
    Q_UNUSED(period);

    QFile load(QStringLiteral("/proc/loadavg"));
    const QByteArray loadavg = load.open(QIODevice::ReadOnly) ? load.readAll().trimmed() : "?";
    const double r = median(restoreSeconds), c = median(copySeconds);
    // Taken from the two median times: a copy of 1 s beside a restore of 2 s gives 0.50, which
    // just meets the goal.
    const double ratio = c / r;
    std::printf("plant_restore_bench: a line-week, %lld files (%d pictures of %lld bytes), %.1f MB;"
                " load average %s\n",
        files, kPictures, qint64(jpeg.size()), bytes / 1e6, loadavg.constData());
    std::printf("  k6_sync --restore      %7.2f s  %7.1f MB/s  (median of %d)\n", r,
        bytes / 1e6 / r, kRounds);
    std::printf("  psql \\copy ... TO      %7.2f s  %7.1f MB/s  (%.1f MB, binary)\n", c,
        copyBytes / 1e6 / c, copyBytes / 1e6);
    // A missed goal is only marked in the text; the exit code stays 0.
    std::printf("  ratio copy/restore     %7.2f    goal >= %.1f%s\n", ratio, kGoal,
        ratio >= kGoal ? "" : "  MISSED");
    QProcess::execute(QStringLiteral("bash"), { pgScript(), QStringLiteral("remove"), g_cluster });
    return 0;
}
