/*
 * Holds the SQL texts of the questions and downloads, joined at compile time from macros for time
 * format, run filters and column lists; only runRecords() builds its text at run time, because its
 * sort column varies. The macros carry parameter numbers and table aliases with them: a statement
 * using K6_RUNS_FILTER has $1 to $5 taken and numbers its own from $6, one using K6_LINE_DAYS
 * numbers its own from $4, and both need k6.run_summary under the alias r.
 */
#include "plant/question_statements.h"

#include "plant/plant_statements.h"

namespace k6::plant::questions {

// clang-format off
#define K6_Q_TIME(col) "to_char(" col ", 'YYYY-MM-DD\"T\"HH24:MI:SS')"
// The end date is included: a $2 of 31 March takes runs started before 1 April 00:00. Unlike in
// K6_RUNS_FILTER the line is required, as a null $3 matches no run. The text opens with WHERE, so
// join conditions go before it and further conditions after it.
#define K6_LINE_DAYS \
    "WHERE r.started_at >= $1::date AND r.started_at < $2::date + 1 AND r.line = $3::text "

// The runs' NG pictures as the database keeps them counted per run, station and result code.
const char* const kNgCauses =
    "WITH r AS (SELECT r.run_id FROM k6.run_summary r " K6_RUNS_FILTER ") "
    "SELECT c.station, c.result_code, sum(c.pictures) "
    "FROM r JOIN k6.run_ng_counts c ON c.run_id = r.run_id "
    "GROUP BY c.station, c.result_code";

// The NG is limited per run and station before it is summed: rows of 10 sheets with 12 NG and 100
// sheets with 3 NG give 13, beside 15 as sent. Limiting the sums instead would hide the excess.
const char* const kNgCauseStations =
    "SELECT s.station, sum(s.sheets), sum(least(s.ng, s.sheets)), sum(s.ng), count(*) "
    "FROM k6.run_summary r JOIN k6.run_station s ON s.run_id = r.run_id " K6_RUNS_FILTER
    "GROUP BY s.station ORDER BY s.station";

// The left join keeps a picture whose data row is absent, with a null hash. Line, station and file
// name settle the order of pictures taken at the same moment, so that pages neither repeat nor
// skip them.
const char* const kNgCausePictures =
    "WITH r AS (SELECT r.run_id, r.line FROM k6.run_summary r " K6_RUNS_FILTER ") "
    "SELECT g.picture_id, r.line, g.station, " K6_Q_TIME("g.taken_at") ", g.seq, g.result_code, "
    "g.bytes, encode(sha256(d.jpeg), 'hex'), r.run_id "
    "FROM r CROSS JOIN LATERAL k6.run_ng_pictures(r.run_id) g "
    "LEFT JOIN k6.picture_data d ON d.picture_id = g.picture_id AND d.taken_at = g.taken_at "
    "WHERE ($6::int IS NULL OR g.station = $6::int) AND ($7::int IS NULL OR g.result_code = $7::int) "
    "ORDER BY g.taken_at, r.line, g.station, g.file_name LIMIT $8::int OFFSET $9::int";

// The station is tested in the join, not in WHERE, so a day whose runs lack that station still
// appears, with 0 sheets and 0 NG. The coalesce calls turn the nulls of such a day into these
// values.
const char* const kNgDays =
    "SELECT to_char(r.started_at::date, 'YYYY-MM-DD'), coalesce(sum(s.sheets), 0), "
    "coalesce(sum(least(s.ng, s.sheets)), 0), coalesce(bool_or(s.ng > s.sheets), false) "
    "FROM k6.run_summary r LEFT JOIN k6.run_station s ON s.run_id = r.run_id "
    "AND ($4::int IS NULL OR s.station = $4::int) " K6_LINE_DAYS
    "GROUP BY r.started_at::date ORDER BY r.started_at::date";

// Runs without an end are left out here and in kNgHourPictures alike, so that both speak of the
// same runs and can be matched by run id and station.
const char* const kNgHourStations =
    "SELECT r.run_id, " K6_Q_TIME("r.started_at") ", " K6_Q_TIME("r.ended_at") ", s.station, "
    "s.sheets, least(s.ng, s.sheets), s.ng > s.sheets "
    "FROM k6.run_summary r JOIN k6.run_station s ON s.run_id = r.run_id "
    "AND ($4::int IS NULL OR s.station = $4::int) " K6_LINE_DAYS "AND r.ended_at IS NOT NULL "
    "ORDER BY r.run_id, s.position";

const char* const kNgHourPictures =
    "WITH r AS (SELECT r.run_id FROM k6.run_summary r " K6_LINE_DAYS
    "AND r.ended_at IS NOT NULL) "
    "SELECT r.run_id, g.station, " K6_Q_TIME("date_trunc('hour', g.taken_at)") ", count(*) "
    "FROM r CROSS JOIN LATERAL k6.run_ng_pictures(r.run_id) g "
    "WHERE $4::int IS NULL OR g.station = $4::int "
    "GROUP BY r.run_id, g.station, date_trunc('hour', g.taken_at)";

const char* const kRunHead =
    "SELECT " K6_Q_TIME("r.started_at") ", " K6_Q_TIME("r.ended_at") ", r.running_seconds, "
    "r.line, r.order_no, r.sheets, r.ng FROM k6.run_summary r WHERE r.run_id = $1::bigint";

// The step is the whole number of 600 s since the start: a picture after 1,500 s falls in step 2.
// Because of floor, one taken 30 s before the start falls in step -1 and is not mixed into step 0.
const char* const kRunTimeline =
    "SELECT floor(extract(epoch FROM date_trunc('second', g.taken_at) - r.started_at) / 600)::int, "
    "g.station, count(*) "
    "FROM k6.run_summary r CROSS JOIN LATERAL k6.run_ng_pictures(r.run_id) g "
    "WHERE r.run_id = $1::bigint GROUP BY 1, 2 ORDER BY 1, 2";

// Station, kind and result code from the picture's name, which k6_sync stored only when the
// line's own splitter took it apart: k6.picture_index would look up the run of every row,
// and for a registration picture (taken before its run) that walks the line's earlier runs.
#define K6_NAME_FIELD(n, pattern) \
    "substring(split_part(d.file_name, '_', " #n ") FROM '" pattern "')::int"
// The doubled backslash reaches the database as one, which makes the underscore a plain character
// instead of LIKE's wildcard. It needs k6.picture_data under the alias d. kPictureSearch counts
// every picture whose name does not match as NG.
#define K6_REGISTRATION "lower(d.file_name) LIKE 'touroku\\_%'"

// The station's newest registration picture before p within the given time: tried within the
// hour first (a job registers before its run), then the week, then all, so that the index
// range read stays short where the picture is near.
#define K6_REGISTRATION_BEFORE(back) \
    "(SELECT d.picture_id, d.taken_at, " K6_NAME_FIELD(3, "^-?[0-9]+") " AS code, " \
    " encode(sha256(d.jpeg), 'hex') AS sha256 FROM k6.picture_data d " \
    " WHERE p.kind = 'ng' AND d.line = p.line AND d.taken_at < p.taken_at " \
    " AND d.taken_at >= p.taken_at - interval '" back "' " \
    " AND lower(d.file_name) LIKE 'touroku\\_' || lpad(p.station::text, 2, '0') || '\\_%' " \
    " ORDER BY d.taken_at DESC LIMIT 1)"

// The page first, then for its NG pictures alone the registration in force and the hashes.
const char* const kPictureSearch =
    "WITH c AS (SELECT d.picture_id, d.line, d.taken_at, d.file_name, "
    " CASE WHEN " K6_REGISTRATION " THEN 'registration' ELSE 'ng' END AS kind, "
    " " K6_NAME_FIELD(2, "^[0-9]+") " AS station, " K6_NAME_FIELD(3, "^-?[0-9]+") " AS code "
    " FROM k6.picture_data d WHERE d.line = $1::text "
    " AND d.taken_at >= $3::timestamp AND d.taken_at < $4::timestamp), "
    "page AS (SELECT * FROM c WHERE ($2::int IS NULL OR c.station = $2::int) "
    " AND ($5::text IS NULL OR c.kind = $5::text) "
    " ORDER BY c.taken_at, c.station, c.file_name LIMIT $6::int OFFSET $7::int) "
    "SELECT p.picture_id, p.station, " K6_Q_TIME("p.taken_at") ", "
    "CASE WHEN p.kind = 'ng' THEN extract(milliseconds FROM p.taken_at)::int % 1000 ELSE 0 END, "
    "p.kind, p.code, octet_length(d.jpeg), encode(sha256(d.jpeg), 'hex'), "
    "reg.picture_id, " K6_Q_TIME("reg.taken_at") ", reg.code, reg.sha256 "
    "FROM page p "
    "JOIN k6.picture_data d ON d.picture_id = p.picture_id AND d.taken_at = p.taken_at "
    "LEFT JOIN LATERAL (" K6_REGISTRATION_BEFORE("1 hour") " UNION ALL "
    K6_REGISTRATION_BEFORE("7 days") " UNION ALL " K6_REGISTRATION_BEFORE("100 years")
    " LIMIT 1) reg ON true "
    "ORDER BY p.taken_at, p.station, p.file_name";

// The window count is taken before LIMIT, so each row carries the total of the whole filter; a
// page past the end has no rows and so no total. Log file and line number keep entries of the same
// moment in their written order.
const char* const kOplog =
    "SELECT " K6_Q_TIME("o.at") ", o.station, o.text, count(*) OVER () FROM k6.oplog o "
    "WHERE o.line = $1::text AND o.at >= $2::date AND o.at < $3::date + 1 "
    "AND ($4::int IS NULL OR o.station = $4::int) "
    "ORDER BY o.at, o.log_file, o.line_no LIMIT $5::int OFFSET $6::int";

const char* const kOplogStations =
    "SELECT DISTINCT o.station FROM k6.oplog o "
    "WHERE o.line = $1::text AND o.at >= $2::date AND o.at < $3::date + 1 ORDER BY 1";

// Stops after FROM, so the user adds WHERE and ORDER BY over r. The stations come from a subquery,
// which keeps one row per run without grouping; json_agg over no rows is null, hence the coalesce
// to an empty array.
#define K6_RECORD_COLUMNS \
    "SELECT r.line, r.customer, r.order_no, r.product, r.operator, r.copies_text, " \
    K6_Q_TIME("r.started_at") ", " K6_Q_TIME("r.ended_at") ", " \
    "(SELECT coalesce(json_agg(json_build_array(s.station, s.sheets, s.ng) ORDER BY s.position), " \
    "'[]') FROM k6.run_station s WHERE s.run_id = r.run_id), r.run_id FROM k6.run_summary r "

// A column name cannot be a parameter, so it is put into the text from sortColumn(). The direction
// applies to that column alone; start, line and run id follow in ascending order and settle ties.
// There is no LIMIT, so only $1 to $5 are bound.
QByteArray runRecords(RunSort sort, bool descending)
{
    return QByteArray(K6_RECORD_COLUMNS K6_RUNS_FILTER "ORDER BY ") + statements::sortColumn(sort)
        + (descending ? " DESC" : " ASC") + ", r.started_at, r.line, r.run_id";
}

const char* const kRunRecord = K6_RECORD_COLUMNS "WHERE r.run_id = $1::bigint";

const char* const kOrderRecords = K6_RECORD_COLUMNS
    "WHERE r.order_no = $1::text AND ($2::text IS NULL OR r.line = $2::text) "
    "ORDER BY r.started_at, r.line, r.task_file";

// The numbers are cast to text so that they stay readable when the result is fetched in binary. A
// JPEG above 1,048,576 bytes becomes null but keeps its row, while the inner join drops a picture
// that has no data row.
const char* const kRunPictureFiles =
    "SELECT g.station::text, " K6_Q_TIME("g.taken_at") ", g.seq::text, g.result_code::text, "
    "CASE WHEN octet_length(d.jpeg) <= 1048576 THEN d.jpeg END "
    "FROM k6.run_ng_pictures($1::bigint) g "
    "JOIN k6.picture_data d ON d.picture_id = g.picture_id AND d.taken_at = g.taken_at "
    "ORDER BY g.taken_at, g.station, g.file_name";
// clang-format on

} // namespace k6::plant::questions
