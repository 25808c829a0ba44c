#pragma once
// The command line of k6_sync.
#include <QDate>
#include <QString>
#include <QStringList>

namespace k6::sync {

struct SyncOptions {
    bool once = false; // send what there is, one attempt, then end
    bool initDb = false; // create or upgrade the schema, then end
    QString dataRoot; // empty: the DataRoot every program finds
    QString conninfo; // the database, instead of plant.conf's
    QString addLine; // the name of a line to add (its role made), then end
    int intervalSeconds = 5; // pause between two looks at the DataRoot while watching
    bool restore = false; // write the line's history of a period back from the plant, then end
    QDate restoreFrom, restoreTo; // the period's days, both included
    bool help = false;
};

// False with *error set for an unknown option or a missing value.
bool parseSyncOptions(const QStringList& args, SyncOptions* options, QString* error);

QString syncUsage();

} // namespace k6::sync
