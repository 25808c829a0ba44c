/*
 * Runs one maintenance pass and turns its outcome into the exit code. The configuration and the
 * connection string are checked before the database is opened, so a refusal up to there has
 * touched nothing. Progress and log lines go to standard output through out(), problems to stderr.
 */
#include "plant/maintenance_main.h"

#include "common/pg/pg_connection.h"
#include "plant/archive_maintenance.h"
#include "plant/retention_settings.h"

#include <QElapsedTimer>

#include <cstdio>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace k6::plant {

namespace {

void out(const QByteArray& bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // Flushed each time, so that progress shows at once even when standard output is a pipe or a
    // file.
    std::fflush(stdout);
}

int refuse(const QString& problem)
{
    std::fprintf(stderr, "k6_plantd: %s; nothing changed\n", qPrintable(problem));
    return 2;
}

} // namespace

int maintenanceMain(const QString& configPath, bool dryRun)
{
    if (configPath.isEmpty())
        return refuse(QStringLiteral("--maintain needs --config FILE"));
    QString problem;
    const auto config = readMaintenanceConfig(configPath, &problem);
    if (!config)
        return refuse(QStringLiteral("%1: %2").arg(configPath, problem));
    if (const QString p = conninfoProblem(config->conninfo); !p.isEmpty())
        return refuse(p);

    PgConnection db;
    if (!db.open(config->conninfo,
            { .applicationName = "k6_plantd maintenance",
                .connectTimeoutSeconds = 10,
                .conninfoOverrides = true,
                .setupSql = {} }))
        return refuse(QStringLiteral("cannot connect to the plant database: %1").arg(db.error()));

#ifdef Q_OS_UNIX
    const bool terminal = isatty(STDOUT_FILENO);
#else
    const bool terminal = false;
#endif
    QElapsedTimer clock;
    clock.start();
    // The callback holds a reference to clock, which therefore has to be declared before progress
    // and outlive it.
    ProgressReport progress(out, terminal, [&clock] { return clock.elapsed(); });
    ArchiveMaintenance maintenance(
        db, config->settings, progress, [](const QString& line) { out(line.toUtf8() + '\n'); });
    switch (maintenance.run(dryRun, &problem)) {
    case ArchiveMaintenance::Outcome::Done:
        return 0;
    case ArchiveMaintenance::Outcome::Refused:
        return refuse(problem);
    case ArchiveMaintenance::Outcome::Failed:
        // Does not use refuse(), whose message promises that nothing changed; a stopped run may
        // have done part of its work.
        std::fprintf(stderr, "k6_plantd: maintenance stopped: %s\n", qPrintable(problem));
        return 1;
    }
    return 1;
}

} // namespace k6::plant
