/*
 * Applies the retention settings to the plant archive over one database connection. run checks the
 * login's rights and takes a lock, reads a plan of the picture months, runs and log entries that
 * are due, and then either describes it or carries it out: settings, months, runs, log entries,
 * closing row. The plan stays in the members, so readPlan must come before dropMonth and
 * deleteRows, and m_maintenanceId must be drawn before a log row is written. The cut-off dates and
 * sizes come from the database, and a step that fails keeps the later ones from starting.
 */
#include "plant/archive_maintenance.h"

#include "common/core/count_text.h"

namespace k6::plant {

namespace {

// Who may do this: the owner of the database and of the pictures' table (the role that made the
// schema). Viewers and line roles are neither. Empty when the login may. Two questions: the
// second names the schema, which a login without rights on it may not even look up.
const char kOwner[]
    = "SELECT CASE WHEN pg_has_role(current_user, d.datdba, 'USAGE') THEN ''"
      " ELSE format('the login %s is not the plant database''s owner (%s)', current_user,"
      " pg_get_userbyid(d.datdba)) END"
      " FROM pg_database d WHERE d.datname = current_database()";
// Asked once kOwner has passed. to_regclass gives null for an absent table, so a missing log
// becomes a readable hint; the ::regclass cast raises an error instead, which refusal reports as
// rights that cannot be read.
const char kSchema[]
    = "SELECT CASE WHEN to_regclass('k6_store.maintenance_log') IS NULL"
      "  THEN 'the plant database has no maintenance log yet: run k6_sync --init-db as its owner'"
      " WHEN NOT pg_has_role(current_user, c.relowner, 'USAGE')"
      "  THEN format('the login %s does not own the plant schema''s tables', current_user)"
      " ELSE '' END FROM pg_class c WHERE c.oid = 'k6_store.picture'::regclass";

// The database's own calendar decides what is old: a line's clock may be wrong.
// $1 months kept, $2 runs' years, $3 log years.
const char kCalendar[]
    = "SELECT to_char(date_trunc('month', current_date) - make_interval(months => $1::int - 1),"
      " 'YYYY-MM-DD'),"
      " to_char(date_trunc('month', current_date) - interval '1 month', 'YYYY-MM-DD'),"
      " to_char(current_date - make_interval(years => $2::int), 'YYYY-MM-DD'),"
      " to_char(current_date - make_interval(years => $3::int), 'YYYY-MM-DD'),"
      " (SELECT coalesce(sum(pg_total_relation_size(t.relid)), 0)"
      "  FROM pg_partition_tree('k6_store.picture') t),"
      " EXISTS (SELECT 1 FROM pg_partitioned_table p"
      "  WHERE p.partrelid = 'k6_store.picture'::regclass AND p.partdefid <> 0)";

// Oldest month first, because readPlan stops at the first month it keeps. A month with a pending
// detach is listed even when it is marked retired.
const char kMonths[] = "SELECT relid::text, to_char(month, 'YYYY-MM-DD'), bytes, detach_pending"
                       " FROM k6_store.picture_month WHERE detach_pending OR NOT retired"
                       " ORDER BY month";

// A run without a start is dated by its end; with neither, the comparison is null and the run is
// not counted. The condition must stay the same as in kRunsBatch, or the plan and the deletion
// would differ.
const char kRunsBefore[]
    = "SELECT count(*) FROM k6_store.run WHERE coalesce(started_at, ended_at) < $1::date";
const char kLogBefore[] = "SELECT count(*) FROM k6_store.oplog WHERE at < $1::date";

// One batch of a kind, and its log row's totals, in one statement: a run stopped on the way has
// logged exactly what it deleted. $1 the time, $2 the log row.
const char kRunsBatch[]
    = "WITH d AS (DELETE FROM k6_store.run r WHERE r.run_id = ANY (ARRAY("
      "  SELECT x.run_id FROM k6_store.run x WHERE coalesce(x.started_at, x.ended_at) < $1::date"
      "  LIMIT 2000)) RETURNING pg_column_size(r.*) AS b),"
      " s AS (SELECT count(*) AS n, coalesce(sum(b), 0) AS b FROM d)"
      " UPDATE k6_store.maintenance_log m SET rows = m.rows + s.n, bytes = m.bytes + s.b,"
      " at = clock_timestamp() FROM s WHERE m.log_id = $2::bigint RETURNING s.n, s.b";
// Built like kRunsBatch, but picks its rows by ctid, their physical place, so it needs no key of
// the table. When no entry is left the count is 0 and the update still returns its row, which is
// how deleteRows learns that it is done.
const char kLogBatch[]
    = "WITH d AS (DELETE FROM k6_store.oplog o WHERE o.ctid = ANY (ARRAY("
      "  SELECT x.ctid FROM k6_store.oplog x WHERE x.at < $1::date LIMIT 20000))"
      "  RETURNING pg_column_size(o.*) AS b),"
      " s AS (SELECT count(*) AS n, coalesce(sum(b), 0) AS b FROM d)"
      " UPDATE k6_store.maintenance_log m SET rows = m.rows + s.n, bytes = m.bytes + s.b,"
      " at = clock_timestamp() FROM s WHERE m.log_id = $2::bigint RETURNING s.n, s.b";

QDate isoDate(const QString& s)
{
    return QDate::fromString(s, Qt::ISODate);
}

QString monthText(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM"));
}

} // namespace

// db and progress are held by reference and must outlive this object; the settings and the say
// function are its own.
ArchiveMaintenance::ArchiveMaintenance(
    PgConnection& db, RetentionSettings settings, ProgressReport& progress, Say say)
    : m_db(db)
    , m_settings(std::move(settings))
    , m_progress(progress)
    , m_say(std::move(say))
{
}

// Returns true when maintenance must not go ahead, with the reason in *problem. Both questions
// give one row whose text is empty when all is well, so a failed query, another row count and a
// non-empty text each refuse.
bool ArchiveMaintenance::refusal(QString* problem)
{
    for (const char* question : { kOwner, kSchema }) {
        const PgResult r = m_db.exec(question);
        if (!r.ok() || r.rows() != 1) {
            *problem = QStringLiteral("the login's rights cannot be read: %1").arg(m_db.error());
            return true;
        }
        if (!r.text(0, 0).isEmpty()) {
            *problem = r.text(0, 0) + QStringLiteral(": maintenance runs as the database's owner");
            return true;
        }
    }
    // One maintenance at a time; the lock goes with the session.
    const PgResult lock = m_db.exec("SELECT pg_try_advisory_lock(hashtext('k6_maintenance'))");
    // The try form answers false at once instead of waiting while another session holds the lock.
    // It is not released here, so it covers the planning and the work that follow.
    if (!lock.ok() || lock.value(0, 0) != "t") {
        *problem
            = lock.ok() ? QStringLiteral("another maintenance run is under way") : m_db.error();
        return true;
    }
    return false;
}

// Fills the plan without changing data: the months to drop with their row counts, the cut-off
// dates, and how many runs and log entries lie before them. A failed query ends it with false, and
// run then refuses.
bool ArchiveMaintenance::readPlan(QString* problem)
{
    const PgResult cal = m_db.exec(kCalendar,
        { PgParam::number(m_settings.keepPicturesMonths), PgParam::number(m_settings.keepRunsYears),
            PgParam::number(m_settings.keepLogYears) });
    // Asked only when the calendar was read, so that the error reported below belongs to the query
    // that failed.
    const PgResult months = cal.ok() ? m_db.exec(kMonths) : PgResult();
    if (!cal.ok() || !months.ok()) {
        *problem = m_db.error();
        return false;
    }
    // With 3 months kept and a database date of 2016-07-25, keepFrom is 2016-05-01, as the current
    // month counts as one of the three, and protectedFrom is 2016-06-01. With 1 month kept,
    // keepFrom is 2016-07-01, but June still stays because the loop tests protectedFrom first.
    const QDate keepFrom = isoDate(cal.text(0, 0));
    const QDate protectedFrom = isoDate(cal.text(0, 1));
    m_runsBefore = isoDate(cal.text(0, 2));
    m_logBefore = isoDate(cal.text(0, 3));
    m_pictureBytes = cal.number(0, 4);
    m_defaultPartition = cal.value(0, 5) == "t";

    // Oldest first, while either limit is exceeded; the current and the previous month never.
    qint64 total = m_pictureBytes;
    // total shrinks by each planned month, also by those dropped for age, so the size limit is
    // tested against what would be left. With 620 GB stored, a limit of 500 and months of 70, 60
    // and 50 GB that are all young enough, the first two go (620 and 550 are over) and the third
    // stays at 490.
    for (int i = 0; i < months.rows(); ++i) {
        // The row count starts at 0 and is read further down, once the month is known to be due,
        // so that kept months cost no count.
        Month m { months.text(i, 0), isoDate(months.text(i, 1)), months.number(i, 2), 0,
            months.value(i, 3) == "t", {} };
        // A detach begun before and cut off (a run stopped in the middle) is finished when
        // the month is due, like any other.
        if (m.month >= protectedFrom)
            break;
        else if (m.month < keepFrom)
            m.reason = QStringLiteral("older than %1 months").arg(m_settings.keepPicturesMonths);
        else if (total > m_settings.keepPicturesBytes)
            m.reason = QStringLiteral("pictures over %1 GB").arg(m_settings.keepPicturesGb);
        else
            break;
        // A table name cannot be a query parameter, so it goes into the text; relation is the
        // catalogue's own spelling, quoted where needed. The rows are counted now because
        // dropMonth hands the number on after the detach.
        const QByteArray count = "SELECT count(*) FROM " + m.relation.toUtf8();
        const PgResult c = m_db.exec(count.constData());
        if (!c.ok()) {
            *problem = m_db.error();
            return false;
        }
        m.rows = c.number(0, 0);
        total -= m.bytes;
        m_months.push_back(m);
    }
    m_picturesLeft = total;

    // The calendar's own text goes back as the parameter, so these counts use the same cut-off
    // dates that the deletions get later.
    const PgResult runs = m_db.exec(kRunsBefore, { PgParam::text(cal.value(0, 2)) });
    const PgResult log
        = runs.ok() ? m_db.exec(kLogBefore, { PgParam::text(cal.value(0, 3)) }) : PgResult();
    if (!runs.ok() || !log.ok()) {
        *problem = m_db.error();
        return false;
    }
    m_runs = runs.number(0, 0);
    m_logEntries = log.number(0, 0);
    return true;
}

// The rollback comes first because PostgreSQL refuses further statements in a failed transaction
// until it is ended. The insert's own result is not looked at: the caller already holds the
// problem to report, and that one must not be overwritten.
void ArchiveMaintenance::logFailure(const QString& problem)
{
    m_db.rollback();
    m_db.exec("INSERT INTO k6_store.maintenance_log (maintenance_id, action, subject)"
              " VALUES ($1::bigint, 'failed', $2)",
        { PgParam::number(m_maintenanceId), PgParam::text(problem.left(1000)) });
}

// Detaches the month, then passes it to retire_picture_month with the numbers from the plan; that
// call is not made when the detach fails. The sums and the progress move only after both
// succeeded, so they cover finished months alone.
bool ArchiveMaintenance::dropMonth(const Month& m, QString* problem)
{
    // Concurrently: readers and the lines' inserts into the other months go on meanwhile. That
    // cannot be done beside a default partition; then the plain detach, which waits for them.
    QByteArray detach = "ALTER TABLE k6_store.picture DETACH PARTITION " + m.relation.toUtf8();
    // A pending detach can only be completed with FINALIZE, so it is tested before the default
    // partition. PostgreSQL does not allow CONCURRENTLY inside a transaction block, so none may be
    // open when this is called.
    if (m.detachPending)
        detach += " FINALIZE";
    else if (!m_defaultPartition)
        detach += " CONCURRENTLY";
    if (!m_db.execScript(detach)
        || !m_db.exec("SELECT k6_store.retire_picture_month($1::regclass, $2::date, $3::bigint,"
                      " $4::bigint, $5::bigint)",
                    { PgParam::text(m.relation), PgParam::text(m.month.toString(Qt::ISODate)),
                        PgParam::number(m.rows), PgParam::number(m.bytes),
                        PgParam::number(m_maintenanceId) })
                .ok()) {
        *problem = QStringLiteral("picture month %1: %2").arg(monthText(m.month), m_db.error());
        return false;
    }
    m_doneRows += m.rows;
    m_doneBytes += m.bytes;
    m_progress.advance(m.rows, m.bytes);
    m_progress.stepDone(QStringLiteral("dropped picture month %1: %2 pictures, %3 (%4)")
                            .arg(monthText(m.month), groupedCount(m.rows),
                                ProgressReport::megabytes(m.bytes), m.reason));
    return true;
}

// Writes one log row for the whole deletion, then repeats the batch until it deletes nothing. With
// 4,500 runs due, the batches take 2,000, 2,000, 500 and 0. planned only decides whether to start
// at all; the date decides what goes, so the number deleted can differ from it.
bool ArchiveMaintenance::deleteRows(const char* action, const char* batchSql, const QDate& before,
    qint64 planned, const QString& what, qint64* deleted, QString* problem)
{
    if (planned == 0)
        return true;
    const QString subject = QStringLiteral("before %1").arg(before.toString(Qt::ISODate));
    // The row must exist before the first batch, which finds it by log_id and adds its totals to
    // it.
    const PgResult row = m_db.exec("INSERT INTO k6_store.maintenance_log (maintenance_id, action,"
                                   " subject) VALUES ($1::bigint, $2, $3) RETURNING log_id",
        { PgParam::number(m_maintenanceId), PgParam::text(QByteArray(action)),
            PgParam::text(subject) });
    if (!row.ok()) {
        *problem = m_db.error();
        return false;
    }
    qint64 rows = 0, bytes = 0;
    for (;;) {
        const PgResult b = m_db.exec(batchSql,
            { PgParam::text(before.toString(Qt::ISODate)), PgParam::number(row.number(0, 0)) });
        if (!b.ok()) {
            *problem = QStringLiteral("%1: %2").arg(what, m_db.error());
            return false;
        }
        // No row comes back when the log row was not matched; that counts as 0 and ends the loop.
        const qint64 n = b.rows() ? b.number(0, 0) : 0;
        if (n == 0)
            break;
        rows += n;
        bytes += b.number(0, 1);
        // The bytes are 0 here because the byte total given to plan covers the picture months
        // alone.
        m_progress.advance(n, 0);
    }
    m_progress.stepDone(
        QStringLiteral("deleted %1 %2 %3 (%4)")
            .arg(groupedCount(rows), what, subject, ProgressReport::megabytes(bytes)));
    return true;
}

// A stop before the maintenance number is drawn is Refused, since nothing was changed yet; from
// set_retention on it is Failed, as earlier steps may already have taken effect.
ArchiveMaintenance::Outcome ArchiveMaintenance::run(bool dryRun, QString* problem)
{
    if (refusal(problem) || !readPlan(problem))
        return Outcome::Refused;

    qint64 monthRows = 0, monthBytes = 0;
    for (const Month& m : m_months) {
        monthRows += m.rows;
        monthBytes += m.bytes;
    }
    const QString runsWhat = QStringLiteral("runs started");
    const QString logWhat = QStringLiteral("operation-log entries");
    // The dry run speaks from the finished plan and returns before a number is drawn, so it leaves
    // no log row.
    if (dryRun) {
        for (const Month& m : m_months)
            m_say(QStringLiteral("would drop picture month %1: %2 pictures, %3 (%4)")
                      .arg(monthText(m.month), groupedCount(m.rows),
                          ProgressReport::megabytes(m.bytes), m.reason));
        if (m_runs)
            m_say(QStringLiteral("would delete %1 %2 before %3")
                      .arg(groupedCount(m_runs), runsWhat, m_runsBefore.toString(Qt::ISODate)));
        if (m_logEntries)
            m_say(QStringLiteral("would delete %1 %2 before %3")
                      .arg(groupedCount(m_logEntries), logWhat, m_logBefore.toString(Qt::ISODate)));
        // This can happen because the protected months are not planned, however large they are.
        if (m_picturesLeft > m_settings.keepPicturesBytes)
            m_say(QStringLiteral("the pictures would still take %1, over %2 GB: the current and"
                                 " the previous month are always kept")
                      .arg(ProgressReport::megabytes(m_picturesLeft), m_settings.keepPicturesGb));
        m_say(QStringLiteral("dry run: nothing changed"));
        return Outcome::Done;
    }

    const PgResult id = m_db.exec("SELECT nextval('k6_store.maintenance_seq')");
    if (!id.ok()) {
        *problem = m_db.error();
        return Outcome::Refused;
    }
    m_maintenanceId = id.number(0, 0);
    // One step for each stepDone call to come: one per month, and one per kind of row that has
    // something to delete, as deleteRows reports none when planned is 0. Three months, some runs
    // and no log entries give 4.
    const int steps = int(m_months.size()) + (m_runs ? 1 : 0) + (m_logEntries ? 1 : 0);
    m_progress.plan(steps, monthRows + m_runs + m_logEntries, monthBytes);

    // The settings first: from now on, what is no longer kept is not taken in again.
    if (!m_db.exec("SELECT k6_store.set_retention($1::int, $2::numeric, $3::int, $4::int,"
                   " $5::date, $6::date)",
                 { PgParam::number(m_settings.keepPicturesMonths),
                     PgParam::text(m_settings.keepPicturesGb),
                     PgParam::number(m_settings.keepRunsYears),
                     PgParam::number(m_settings.keepLogYears),
                     PgParam::text(m_runsBefore.toString(Qt::ISODate)),
                     PgParam::text(m_logBefore.toString(Qt::ISODate)) })
             .ok()) {
        *problem = m_db.error();
        logFailure(*problem);
        return Outcome::Failed;
    }
    bool ok = true;
    // The first failure ends the loop, and ok then keeps both deletions from starting, so *problem
    // still names the step that failed.
    for (const Month& m : m_months) {
        if (!(ok = dropMonth(m, problem)))
            break;
    }
    qint64 runsDeleted = 0, logDeleted = 0;
    ok = ok
        && deleteRows(
            "delete_runs", kRunsBatch, m_runsBefore, m_runs, runsWhat, &runsDeleted, problem);
    ok = ok
        && deleteRows(
            "delete_oplog", kLogBatch, m_logBefore, m_logEntries, logWhat, &logDeleted, problem);
    m_progress.finish();
    if (!ok) {
        logFailure(*problem);
        return Outcome::Failed;
    }
    // The sizes are measured by the insert itself, after the drops, and RETURNING hands the
    // picture size back, so the log row and the closing messages agree.
    const PgResult done = m_db.exec(
        "INSERT INTO k6_store.maintenance_log (maintenance_id, action, rows, bytes, picture_bytes,"
        " database_bytes) SELECT $1::bigint, 'finished', $2::bigint, $3::bigint,"
        " (SELECT coalesce(sum(pg_total_relation_size(t.relid)), 0)"
        "  FROM pg_partition_tree('k6_store.picture') t),"
        " pg_database_size(current_database()) RETURNING picture_bytes",
        { PgParam::number(m_maintenanceId), PgParam::number(m_doneRows),
            PgParam::number(m_doneBytes) });
    if (!done.ok()) {
        *problem = m_db.error();
        return Outcome::Failed;
    }
    const qint64 after = done.number(0, 0);
    // A run with nothing to do has still stored its settings and written its 'finished' row.
    if (steps == 0)
        m_say(QStringLiteral("nothing to drop or delete"));
    if (after > m_settings.keepPicturesBytes)
        m_say(QStringLiteral("the pictures still take %1, over %2 GB: the current and the"
                             " previous month are always kept")
                  .arg(ProgressReport::megabytes(after), m_settings.keepPicturesGb));
    m_say(QStringLiteral("maintenance done: %1 picture months dropped (%2), %3 runs and %4"
                         " operation-log entries deleted; the pictures take %5")
              .arg(m_months.size())
              .arg(ProgressReport::megabytes(monthBytes), groupedCount(runsDeleted),
                  groupedCount(logDeleted), ProgressReport::megabytes(after)));
    return Outcome::Done;
}

} // namespace k6::plant
