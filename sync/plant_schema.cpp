#include "sync/plant_schema.h"

#include <QSet>

namespace k6::sync {

namespace {
const char kPrelude[] = "CREATE SCHEMA IF NOT EXISTS k6_store;"
                        "CREATE TABLE IF NOT EXISTS k6_store.schema_version ("
                        " version integer PRIMARY KEY,"
                        " applied_at timestamptz NOT NULL DEFAULT now())";
}

int latestSchemaVersion()
{
    const auto& steps = schemaSteps();
    return steps.empty() ? 0 : steps.back().version;
}

int schemaVersion(PgConnection& db, QString* error)
{
    PgResult r = db.exec("SELECT to_regclass('k6_store.schema_version') IS NOT NULL");
    if (!r.ok()) {
        *error = db.error();
        return -1;
    }
    if (r.value(0, 0) != "t")
        return 0;
    r = db.exec("SELECT version FROM k6_store.schema_version");
    if (!r.ok()) {
        *error = db.error();
        return -1;
    }
    // The version is that of the last step before the first missing one: a database given a
    // later step before an earlier one (branches merged in another order) still gets the
    // earlier one from --init-db.
    QSet<int> applied;
    for (int row = 0; row < r.rows(); ++row)
        applied.insert(int(r.number(row, 0)));
    int version = 0;
    for (const SchemaStep& step : schemaSteps()) {
        if (!applied.contains(step.version))
            break;
        version = step.version;
    }
    return version;
}

bool upgradeSchema(PgConnection& db, int* fromVersion, int* toVersion, QString* error)
{
    *fromVersion = *toVersion = schemaVersion(db, error);
    if (*fromVersion < 0)
        return false;
    if (*fromVersion >= latestSchemaVersion())
        return true;
    if (!db.execScript(kPrelude)) {
        *error = db.error();
        return false;
    }
    for (const SchemaStep& step : schemaSteps()) {
        // Two --init-db at once: the second waits for the lock and then finds the step done.
        if (!db.execScript("BEGIN; LOCK TABLE k6_store.schema_version IN EXCLUSIVE MODE")) {
            *error = db.error();
            return false;
        }
        PgResult done = db.exec("SELECT 1 FROM k6_store.schema_version WHERE version = $1",
            { PgParam::number(step.version) });
        bool ok = done.ok();
        if (ok && done.rows() == 0) {
            ok = db.execScript(step.sql)
                && db.exec("INSERT INTO k6_store.schema_version (version) VALUES ($1)",
                         { PgParam::number(step.version) })
                       .ok();
        }
        if (!ok) {
            *error = QStringLiteral("schema step %1: %2").arg(step.version).arg(db.error());
            db.rollback();
            return false;
        }
        if (!db.execScript("COMMIT")) {
            *error = db.error();
            return false;
        }
        *toVersion = step.version;
    }
    return true;
}

} // namespace k6::sync
