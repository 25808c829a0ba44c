#include "plant/plant_statements.h"

namespace k6::plant::statements {

namespace {

// Times in the lines' local time as ISO 8601 without a zone, as the files hold them.
#define K6_ISO_TIME(col) "to_char(" col ", 'YYYY-MM-DD\"T\"HH24:MI:SS')"

} // namespace

const char* sortColumn(RunSort sort)
{
    switch (sort) {
    case RunSort::StartedAt:
        return "r.started_at";
    case RunSort::EndedAt:
        return "r.ended_at";
    case RunSort::Line:
        return "r.line";
    case RunSort::Customer:
        return "r.customer";
    case RunSort::Order:
        return "r.order_no";
    case RunSort::Product:
        return "r.product";
    case RunSort::Operator:
        return "r.operator";
    case RunSort::Sheets:
        return "r.sheets";
    case RunSort::Ng:
        return "r.ng";
    }
    return "r.started_at";
}

QByteArray runs(RunSort sort, bool descending)
{
    // clang-format off
    return QByteArray(
        "SELECT r.run_id, r.line, r.customer, r.order_no, r.product, r.operator, "
        K6_ISO_TIME("r.started_at") ", " K6_ISO_TIME("r.ended_at") ", r.sheets, r.ng, "
        "count(*) OVER (), r.pictures_kept FROM k6.run_summary r " K6_RUNS_FILTER "ORDER BY ")
        + sortColumn(sort) + (descending ? " DESC" : " ASC")
        + ", r.started_at, r.line, r.run_id LIMIT $6::int OFFSET $7::int";
    // clang-format on
}

// clang-format off
const char* const kRunsCount = "SELECT count(*) FROM k6.run_summary r " K6_RUNS_FILTER;

// One round trip: the run, its stations in the order of its file, and its NG pictures in the
// order the line's history page shows them (time), the last two as JSON arrays.
const char* const kRun =
    "SELECT r.run_id, r.line, r.customer, r.order_no, r.product, r.operator, r.copies, "
    K6_ISO_TIME("r.started_at") ", " K6_ISO_TIME("r.ended_at") ", r.sheets, r.ng, "
    "(SELECT coalesce(json_agg(json_build_array(s.station, s.sheets, s.ng) ORDER BY s.position),"
    " '[]') FROM k6.run_stations(r.run_id) s), "
    "(SELECT coalesce(json_agg(json_build_array(g.picture_id, g.station, "
    K6_ISO_TIME("g.taken_at") ", g.seq, g.kind, g.bytes, g.result_code, "
    "encode(sha256(d.jpeg), 'hex')) "
    "ORDER BY g.taken_at, g.station, g.file_name), '[]') FROM k6.run_ng_pictures(r.run_id) g "
    "LEFT JOIN k6.picture_data d ON d.picture_id = g.picture_id AND d.taken_at = g.taken_at), "
    "r.running_seconds, r.pictures_kept "
    "FROM k6.run_summary r WHERE r.run_id = $1::bigint";

#define K6_STR(x) #x
#define K6_NUMBER(x) K6_STR(x)
#define K6_PICTURE_LIMIT 1048576
static_assert(K6_PICTURE_LIMIT == kPictureServeLimit);
// A picture is found by its number and the hash of its bytes together: a number that a
// rebuilt database gave to another picture finds nothing. The length comes from the stored
// value's header: the bytes of a larger one are neither hashed nor sent.
const char* const kPicture =
    "SELECT CASE WHEN octet_length(jpeg) <= " K6_NUMBER(K6_PICTURE_LIMIT) " THEN jpeg END, "
    "octet_length(jpeg) FROM k6.picture_data WHERE picture_id = $1::bigint "
    "AND CASE WHEN octet_length(jpeg) <= " K6_NUMBER(K6_PICTURE_LIMIT) " "
    "THEN sha256(jpeg) = decode($2::text, 'hex') ELSE true END";

// The rate of a line and day is NG over inspected sheets of the same stations: every
// station of every run started that day adds its inspected sheets and its NG, the latter at
// most its own sheets (a unit's codes can count NG without counting the sheet), so that the
// rate never exceeds 100 %; the last column says whether a station's NG was so limited.
const char* const kNgRate =
    "SELECT r.line, to_char(r.started_at::date, 'YYYY-MM-DD'), "
    "coalesce(sum(s.sheets), 0), coalesce(sum(least(s.ng, s.sheets)), 0), "
    "coalesce(bool_or(s.ng > s.sheets), false) "
    "FROM k6.run_summary r LEFT JOIN k6.run_station s ON s.run_id = r.run_id "
    "WHERE r.started_at >= $1::date AND r.started_at < $2::date + 1 "
    "AND ($3::text IS NULL OR r.line = $3::text) "
    "GROUP BY r.line, r.started_at::date ORDER BY r.line, r.started_at::date";

// A line's last sign of life is when the database received its last rows or its live state,
// by the database's clock: a line's own clock may be wrong (a picture dated 9999) or stopped.
// A line that publishes its live state is heard from whenever that arrives, also while it
// has no new rows to send (an idle line is not a silent one).
#define K6_HEARD "greatest(l.rows_received_at, v.received_at)"
const char* const kLines =
    "SELECT l.line, " K6_ISO_TIME(K6_HEARD) ", " K6_ISO_TIME("l.refused_at") ", "
    "floor(extract(epoch FROM now() - " K6_HEARD "))::bigint FROM k6.lines l "
    "LEFT JOIN k6.live v ON v.line = l.line ORDER BY l.line";

// Silence goes by the database's clock at both ends: when the state arrived and now.
#define K6_LIVE_SILENT "now() - received_at > make_interval(secs => $1::float8)"
const char* const kLive =
    "SELECT line, state::text, " K6_ISO_TIME("line_clock") ", " K6_ISO_TIME("received_at") ", "
    "event_id, " K6_LIVE_SILENT " FROM k6.live WHERE ($2::text IS NULL OR line = $2::text) "
    "ORDER BY line COLLATE \"C\"";
const char* const kLiveSilence =
    "SELECT line, event_id, " K6_LIVE_SILENT " FROM k6.live";
// The station's newest NG picture up to the moment named, from the run's start on: the named
// one once it has arrived. The moments find the months' partitions; the bytes are not read.
const char* const kLivePictures =
    "SELECT u.l, u.f, p.picture_id, p.file_name = u.f FROM unnest($1::text[], $2::text[], "
    "$3::timestamp[], $4::timestamp[], $5::text[]) AS u(l, f, t, s, pre) CROSS JOIN LATERAL "
    "(SELECT d.picture_id, d.file_name FROM k6.picture_data d WHERE d.line = u.l "
    "AND d.taken_at <= u.t AND d.taken_at >= u.s AND d.file_name LIKE u.pre "
    "ORDER BY d.taken_at DESC LIMIT 1) p";
const char* const kLivePicture =
    "SELECT CASE WHEN octet_length(jpeg) <= " K6_NUMBER(K6_PICTURE_LIMIT) " THEN jpeg END, "
    "octet_length(jpeg) FROM k6.picture_data WHERE picture_id = $1::bigint";

// What the login may do beyond reading, through any role it can act as: empty when nothing.
const char* const kWriteRights =
    "WITH r AS (SELECT a.oid, a.rolname, a.rolsuper, a.rolcreaterole, a.rolcreatedb,"
    " a.rolbypassrls, a.rolreplication FROM pg_roles a"
    " WHERE pg_has_role(current_user, a.oid, 'MEMBER'))"
    " SELECT concat_ws(', ',"
    " CASE WHEN EXISTS (SELECT 1 FROM r WHERE rolsuper) THEN 'superuser' END,"
    " CASE WHEN EXISTS (SELECT 1 FROM r WHERE rolcreaterole OR rolcreatedb OR rolreplication"
    "  OR rolbypassrls) THEN 'roles, databases or replication' END,"
    " CASE WHEN EXISTS (SELECT 1 FROM r WHERE rolname IN ('pg_execute_server_program',"
    "  'pg_write_server_files', 'pg_write_all_data')) THEN 'server programs or files' END,"
    " CASE WHEN EXISTS (SELECT 1 FROM pg_database d WHERE d.datname = current_database()"
    "  AND d.datdba IN (SELECT oid FROM r)) THEN 'owns the database' END,"
    " CASE WHEN has_database_privilege(current_database(), 'CREATE') THEN 'makes schemas' END,"
    " CASE WHEN EXISTS (SELECT 1 FROM pg_namespace n, r WHERE n.nspname IN ('k6', 'k6_store')"
    "  AND (has_schema_privilege(r.oid, n.oid, 'CREATE') OR n.nspowner = r.oid))"
    "  THEN 'makes tables' END,"
    " CASE WHEN EXISTS (SELECT 1 FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace,"
    "  r WHERE n.nspname IN ('k6', 'k6_store') AND c.relkind IN ('r', 'p', 'v')"
    "  AND has_table_privilege(r.oid, c.oid, 'INSERT, UPDATE, DELETE, TRUNCATE'))"
    "  THEN 'writes rows' END)";
// The archive's state in one row: the database's size, the pictures' size, the last 12 months
// (by the database's calendar, a month without partition as 0), the oldest month kept, the
// settings in force, the last finished maintenance with its actions, a failure after it, and
// the sample the growth is measured from: the newest finished maintenance at least 30 days old,
// else the oldest at least a day old, with the bytes dropped since.
const char* const kArchive =
    "WITH fin AS (SELECT maintenance_id, at, picture_bytes FROM k6.maintenance_log"
    " WHERE action = 'finished'),"
    " last AS (SELECT * FROM fin ORDER BY at DESC LIMIT 1),"
    " sample AS (SELECT * FROM fin WHERE picture_bytes IS NOT NULL"
    "  AND at <= now() - interval '1 day'"
    "  ORDER BY (at <= now() - interval '30 days') DESC,"
    "  CASE WHEN at <= now() - interval '30 days' THEN -extract(epoch FROM at)"
    "  ELSE extract(epoch FROM at) END LIMIT 1) "
    "SELECT pg_database_size(current_database()), "
    "(SELECT coalesce(sum(bytes), 0) FROM k6.picture_month_sizes()), "
    "(SELECT json_agg(json_build_array(to_char(g.m, 'YYYY-MM'), coalesce(p.bytes, 0),"
    " coalesce(p.retired, false)) ORDER BY g.m)"
    " FROM generate_series(date_trunc('month', current_date) - interval '11 months',"
    " date_trunc('month', current_date), interval '1 month') g(m)"
    " LEFT JOIN k6.picture_month_sizes() p ON p.month = g.m::date), "
    "(SELECT to_char(min(month), 'YYYY-MM') FROM k6.picture_month_sizes() WHERE NOT retired), "
    "(SELECT json_build_array(keep_pictures_months, keep_pictures_gb::text, keep_runs_years,"
    " keep_log_years, " K6_ISO_TIME("set_at") ") FROM k6.retention), "
    "(SELECT json_build_array(" K6_ISO_TIME("l.at") ", l.picture_bytes,"
    " floor(extract(epoch FROM now() - l.at))::bigint,"
    " (SELECT coalesce(json_agg(json_build_array(a.action, a.subject, a.rows, a.bytes)"
    "  ORDER BY a.log_id), '[]') FROM k6.maintenance_log a"
    "  WHERE a.maintenance_id = l.maintenance_id AND a.action <> 'finished')) FROM last l), "
    "(SELECT json_build_array(" K6_ISO_TIME("f.at") ", f.subject) FROM k6.maintenance_log f"
    " WHERE f.action = 'failed' AND f.at > coalesce((SELECT at FROM last), '-infinity')"
    " ORDER BY f.at DESC LIMIT 1), "
    "(SELECT json_build_array(s.picture_bytes, floor(extract(epoch FROM now() - s.at))::bigint,"
    " (SELECT coalesce(sum(d.bytes), 0) FROM k6.maintenance_log d"
    "  WHERE d.action = 'drop_picture_month' AND d.at > s.at)) FROM sample s), "
    K6_ISO_TIME("localtimestamp");
// clang-format on

} // namespace k6::plant::statements
