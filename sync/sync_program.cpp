#include "sync/sync_program.h"

#include "common/core/data_location.h"
#include "common/pg/pg_connection.h"
#include "common/platform/console_text.h"
#include "common/platform/platform.h"
#include "common/platform/process_lock.h"
#include "common/platform/process_priority.h"
#include "sync/line_identity.h"
#include "sync/line_restore.h"
#include "sync/line_sync.h"
#include "sync/live_feed.h"
#include "sync/plant_config.h"
#include "sync/plant_schema.h"
#include "sync/sync_options.h"
#include "sync/sync_progress.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <cstdio>

namespace k6::sync {

namespace {

// A task file or log changed more recently than this may still be being written (pictures
// are renamed into place whole and wait for nothing).
constexpr qint64 kSettleMs = 2000;

bool openDatabase(PgConnection& db, const QString& conninfo)
{
    PgConnectOptions options;
    options.applicationName = "k6_sync";
    options.connectTimeoutSeconds = 10;
    return db.open(conninfo, options);
}

// The pause before the next attempt. A database that did not answer when the pause began and
// answers now ends it at once, so that after an outage the lines are back within a moment of
// the database, however long the pause has grown; one that answers all along (and refused the
// login, or has no schema) gets the whole pause. Looking costs no login.
void pauseBeforeNextAttempt(const QString& conninfo, int pauseMs)
{
    constexpr int kLookMs = 500;
    QElapsedTimer t;
    t.start();
    const bool away = !PgConnection::answers(conninfo);
    while (t.elapsed() < pauseMs) {
        QThread::msleep(ulong(std::min<qint64>(kLookMs, pauseMs - t.elapsed())));
        if (away && PgConnection::answers(conninfo))
            return;
    }
}

void say(const QString& line)
{
    platform::writeConsoleText(stderr, QStringLiteral("k6_sync: %1\n").arg(line));
}

QString defaultDataRoot()
{
    // The same lookup as the other programs, with the same fallback path length.
    return dataRootUnder(
        chooseDataBase(platform::applicationDataFolder(), QDir::currentPath(), 255));
}

int initDb(const QString& conninfo)
{
    PgConnection db;
    if (!openDatabase(db, conninfo)) {
        say(QStringLiteral("cannot reach the plant database: %1").arg(db.error()));
        return 1;
    }
    int from = 0, to = 0;
    QString error;
    if (!upgradeSchema(db, &from, &to, &error)) {
        say(QStringLiteral("schema not made: %1").arg(error));
        return 1;
    }
    std::printf("k6_sync: schema version %d (was %d)\n", to, from);
    return 0;
}

// Reports a failing database at most once a minute (a wrong password must not fill a log).
class FailureReport {
public:
    void failed(const QString& text)
    {
        // m_since is asked only while failing, when it has been started. It restarts on printing
        // alone: with failures at 0, 1, 3, 7, 15, 31 and 63 s, those at 0 and 63 s are printed,
        // and the ones between are dropped even if their text differs.
        if (!m_failing || m_since.hasExpired(60000)) {
            say(text);
            m_since.start();
        }
        m_failing = true;
    }
    void recovered()
    {
        if (m_failing)
            say(QStringLiteral("the plant database answers again"));
        // The next failure is then reported at once, even within the same minute.
        m_failing = false;
    }

private:
    bool m_failing = false;
    QElapsedTimer m_since;
};

// The schema must be there before anything is sent; --init-db makes it.
bool schemaReady(PgConnection& db, QString* why)
{
    QString error;
    const int version = schemaVersion(db, &error);
    if (version < 0) {
        *why = error;
        return false;
    }
    // A database without a schema is version 0 and ends here too; one newer than needed passes.
    if (version < latestSchemaVersion()) {
        *why = QStringLiteral("the plant database has schema version %1, k6_sync needs %2:"
                              " run k6_sync --init-db")
                   .arg(version)
                   .arg(latestSchemaVersion());
        return false;
    }
    return true;
}

// Adds a line and its role, as the database's owner.
int addLine(const QString& conninfo, const QString& name)
{
    PgConnection db;
    if (!openDatabase(db, conninfo)) {
        say(QStringLiteral("cannot reach the plant database: %1").arg(db.error()));
        return 1;
    }
    QString error;
    if (!schemaReady(db, &error)) {
        say(error);
        return 1;
    }
    const PgResult r = db.exec("SELECT k6_store.add_line($1)", { PgParam::text(name.trimmed()) });
    if (!r.ok() || r.rows() != 1) {
        say(QStringLiteral("line %1 not added: %2").arg(name, db.error()));
        return 1;
    }
    const QString role = QString::fromUtf8(r.value(0, 0));
    platform::writeConsoleText(stdout,
        QStringLiteral("k6_sync: line %1 is fed by the role %2: give it a password (\\password %2"
                       " in psql) and put user=%2 into the line's plant.conf\n")
            .arg(name, role));
    return 0;
}

int sendOnce(LineSync& sync, const QString& conninfo)
{
    PgConnection db;
    QString why;
    if (!openDatabase(db, conninfo)) {
        say(QStringLiteral("cannot reach the plant database: %1").arg(db.error()));
        return 1;
    }
    if (!schemaReady(db, &why)) {
        say(why);
        return 1;
    }
    const PassResult r = sync.pass(db);
    if (r.refused) {
        say(r.failure);
        return 1;
    }
    if (r.databaseFailed) {
        say(QStringLiteral("sending stopped: %1").arg(r.failure));
        return 1;
    }
    if (!r.complete) {
        say(QStringLiteral("some files could not be sent yet"));
        return 1;
    }
    return 0;
}

// Ends only when the database refuses this PC as the line: trying again cannot mend that.
int watch(LineSync& sync, const QString& conninfo, int intervalMs, LiveFeed& live)
{
    // It never waits for a pass, nor a pass for it.
    live.start();
    PgConnection db;
    FailureReport report;
    int pauseMs = 1000;
    auto failed = [&](const QString& text) {
        report.failed(text);
        db.close();
        pauseBeforeNextAttempt(conninfo, pauseMs);
        // Growing pauses while the database stays away: 1 s, 2 s, 4 s … up to a minute.
        pauseMs = std::min(pauseMs * 2, 60000);
    };
    for (;;) {
        if (!db.isOpen() || db.isBroken()) {
            QString why;
            if (!openDatabase(db, conninfo)) {
                failed(QStringLiteral("cannot reach the plant database: %1").arg(db.error()));
                continue;
            }
            if (!schemaReady(db, &why)) {
                failed(why);
                continue;
            }
        }
        const PassResult r = sync.pass(db);
        if (r.refused) {
            say(r.failure);
            return 1;
        }
        if (r.databaseFailed) {
            failed(QStringLiteral("sending stopped, will try again: %1").arg(r.failure));
            continue;
        }
        report.recovered();
        pauseMs = 1000;
        // An NG picture that the live state names and the database lacks cuts the wait short.
        live.waitForPictures(intervalMs);
    }
}

} // namespace

int runSyncProgram(const QStringList& args)
{
    SyncOptions options;
    QString error;
    if (!parseSyncOptions(args, &options, &error)) {
        say(error);
        platform::writeConsoleText(stderr, syncUsage());
        return 2;
    }
    if (options.help) {
        platform::writeConsoleText(stdout, syncUsage());
        return 0;
    }
    if (!options.conninfo.isEmpty()) {
        const QString problem = conninfoProblem(options.conninfo);
        if (!problem.isEmpty()) {
            say(problem);
            return 2;
        }
    }
    // The owner's work needs no line: --conninfo names the database.
    // The owner's work: the schema first, then a line.
    const auto ownerWork = [&](const QString& conninfo) {
        int status = options.initDb ? initDb(conninfo) : 0;
        if (status == 0 && !options.addLine.isEmpty())
            status = addLine(conninfo, options.addLine);
        return status;
    };
    // It needs no line when --conninfo names the database.
    if ((options.initDb || !options.addLine.isEmpty()) && !options.conninfo.isEmpty())
        return ownerWork(options.conninfo);
    const QString dataRoot = options.dataRoot.isEmpty() ? defaultDataRoot() : options.dataRoot;
    PlantConfig config;
    const QString confPath = plantConfPath(dataRoot);
    const ConfStatus status = readPlantConfig(confPath, &config, &error);
    if (status == ConfStatus::Missing) {
        if (!options.conninfo.isEmpty()) {
            // Sending needs the line's name, which only plant.conf gives.
            say(QStringLiteral("no %1: it names the line to send as").arg(confPath));
            return 2;
        }
        say(QStringLiteral("no %1: this line sends nothing to a plant database").arg(confPath));
        return 0;
    }
    if (status == ConfStatus::Invalid) {
        say(error);
        return 2;
    }
    for (const QString& note : config.notes)
        say(note);
    const QString conninfo = options.conninfo.isEmpty() ? config.conninfo : options.conninfo;
    if (options.initDb || !options.addLine.isEmpty())
        return ownerWork(conninfo);
    // Writes files only, never rows: it may run beside a k6_sync that sends.
    if (options.restore)
        return restoreProgram(
            dataRoot, config.line, conninfo, options.restoreFrom, options.restoreTo);

    // One k6_sync per DataRoot. The system's lock goes with the process, however it ends, so a
    // killed one leaves nothing that keeps the next one out.
    platform::ProcessLock lock;
    switch (lock.take(QDir(dataRoot).filePath(QStringLiteral("Setting/k6_sync.lock")))) {
    case platform::LockResult::Taken:
        lock.note(QByteArray::number(QCoreApplication::applicationPid()) + '\n');
        break;
    case platform::LockResult::Busy:
        say(QStringLiteral("another k6_sync already sends this line (%1)").arg(dataRoot));
        return 1;
    case platform::LockResult::Unavailable:
        say(QStringLiteral("cannot make the lock file in %1/Setting").arg(dataRoot));
        return 1;
    }
    // Never compete with the operator's program for the processor.
    platform::lowerOwnPriority();

    const std::optional<QUuid> identity = lineIdentity(dataRoot, &error);
    if (!identity) {
        say(error);
        return 2;
    }
    // The live state, while watching: on a thread and a connection of its own.
    LiveFeedSettings liveSettings;
    liveSettings.dataRoot = dataRoot;
    liveSettings.line = config.line;
    liveSettings.identity = identity->toString(QUuid::WithoutBraces);
    liveSettings.renameFrom = config.renameFrom;
    liveSettings.conninfo = conninfo;
    LiveFeed live(liveSettings, [](const QString& text) { say(text); });

    LineSync sync(
        dataRoot, config.line, options.once ? 0 : kSettleMs, [](const QString& text) { say(text); },
        identity->toString(QUuid::WithoutBraces), config.renameFrom);
    if (options.once) {
        // The first fill of a line's years of history takes a while: it shows how far it is.
        SyncProgress progress = SyncProgress::toStandardOutput(QStringLiteral("k6_sync: send"));
        // Counted before the pass, on this thread: counted beside it on a thread of its own, the
        // program ended now and then in a crash or a hang at its exit under Windows.
        const DataRootTotals totals = dataRootTotals(dataRoot);
        progress.setTotal(totals.files, totals.bytes);
        sync.setProgress(&progress);
        const int status = sendOnce(sync, conninfo);
        progress.finish();
        return status;
    }
    return watch(sync, conninfo, options.intervalSeconds * 1000, live);
}

} // namespace k6::sync
