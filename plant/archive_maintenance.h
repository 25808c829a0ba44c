#pragma once
// The plant archive's retention, applied as the database's owner: picture months dropped whole
// (detached, then dropped), oldest first, while they are older than kept or the pictures' tables
// are over their size; the current and the previous month (by the database's clock) never;
// runs and operation-log entries older than their years deleted. Every action goes into
// k6.maintenance_log; a dry run only says what it would do.
#include "common/pg/pg_connection.h"
#include "plant/progress_report.h"
#include "plant/retention_settings.h"

#include <QDate>
#include <QString>

#include <functional>
#include <vector>

namespace k6::plant {

class ArchiveMaintenance {
public:
    enum class Outcome { Done, Refused, Failed };
    using Say = std::function<void(const QString&)>;

    ArchiveMaintenance(
        PgConnection& db, RetentionSettings settings, ProgressReport& progress, Say say);

    // Refused: nothing was changed, *problem is the one line that says why. Failed: it stopped
    // on the way (what was done stays, and is logged), *problem says where.
    Outcome run(bool dryRun, QString* problem);

    // One month partition to drop, and why.
    struct Month {
        QString relation; // as the catalogue names it (quoted where needed)
        QDate month;
        qint64 bytes = 0;
        qint64 rows = 0;
        bool detachPending = false;
        QString reason;
    };

private:
    bool refusal(QString* problem);
    bool readPlan(QString* problem);
    bool dropMonth(const Month& m, QString* problem);
    bool deleteRows(const char* action, const char* batchSql, const QDate& before, qint64 planned,
        const QString& what, qint64* deleted, QString* problem);
    void logFailure(const QString& problem);

    PgConnection& m_db;
    RetentionSettings m_settings;
    ProgressReport& m_progress;
    Say m_say;
    qint64 m_maintenanceId = 0;
    bool m_defaultPartition = false;
    QDate m_runsBefore, m_logBefore;
    qint64 m_pictureBytes = 0; // the pictures' tables now
    std::vector<Month> m_months;
    qint64 m_runs = 0, m_logEntries = 0;
    qint64 m_picturesLeft = 0; // their size after the planned drops
    qint64 m_doneRows = 0, m_doneBytes = 0; // what was dropped and deleted
};

} // namespace k6::plant
