#pragma once
// The plant database's schema: numbered steps, each applied once in its own transaction and
// recorded in k6_store.schema_version, so that --init-db both creates and upgrades.
#include "common/pg/pg_connection.h"

#include <QString>

#include <vector>

namespace k6::sync {

struct SchemaStep {
    int version;
    const char* sql;
};

// The steps in order of their version (made from sql/NNN_*.sql at build time).
const std::vector<SchemaStep>& schemaSteps();
int latestSchemaVersion();

// The version the database holds: 0 for none, -1 when it cannot be read (error set).
int schemaVersion(PgConnection& db, QString* error);

// Applies the missing steps. False with error set when one fails; the steps before it stay.
bool upgradeSchema(PgConnection& db, int* fromVersion, int* toVersion, QString* error);

} // namespace k6::sync
