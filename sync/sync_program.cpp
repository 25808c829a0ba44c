#include "sync/sync_program.h"

#include "common/core/data_location.h"
#include "common/platform/platform.h"
#include "sync/pg_connection.h"
#include "sync/plant_config.h"
#include "sync/plant_schema.h"
#include "sync/sync_options.h"

#include <QDir>

#include <cstdio>

namespace k6::sync {

namespace {

void say(const QString& line)
{
    std::fprintf(stderr, "k6_sync: %s\n", line.toLocal8Bit().constData());
    std::fflush(stderr);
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
    if (!db.open(conninfo)) {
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

} // namespace

int runSyncProgram(const QStringList& args)
{
    SyncOptions options;
    QString error;
    if (!parseSyncOptions(args, &options, &error)) {
        say(error);
        std::fputs(syncUsage().toLocal8Bit().constData(), stderr);
        return 2;
    }
    if (options.help) {
        std::fputs(syncUsage().toLocal8Bit().constData(), stdout);
        return 0;
    }
    const QString dataRoot = options.dataRoot.isEmpty() ? defaultDataRoot() : options.dataRoot;
    PlantConfig config;
    const QString confPath = plantConfPath(dataRoot);
    const ConfStatus status = readPlantConfig(confPath, &config, &error);
    if (options.initDb && !options.conninfo.isEmpty()) {
        const QString problem = conninfoProblem(options.conninfo);
        if (!problem.isEmpty()) {
            say(problem);
            return 2;
        }
        return initDb(options.conninfo);
    }
    if (status == ConfStatus::Missing) {
        say(QStringLiteral("no %1: this line sends nothing to a plant database").arg(confPath));
        return 0;
    }
    if (status == ConfStatus::Invalid) {
        say(error);
        return 2;
    }
    for (const QString& note : config.notes)
        say(note);
    if (options.initDb)
        return initDb(config.conninfo);
    say(QStringLiteral("sending is not built yet"));
    return 1;
}

} // namespace k6::sync
