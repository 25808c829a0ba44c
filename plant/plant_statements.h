#pragma once
// The plant view's questions as SQL over the plant database's read interface (schema k6).
// Values are always parameters ($1, $2, …); only the fixed sort columns are part of the text.
// The benchmark runs the same statements through psql beside the server.
#include "plant/run_filter.h"

#include <QByteArray>

namespace k6::plant::statements {

// The runs view's filter over k6.run_summary r: $1 from, $2 to (dates, both included), $3 line,
// $4 part of the customer (compared after NFKC and lower case on both sides), $5 order number;
// each null for every one. The questions beside the runs view take the same filter.
// clang-format off
#define K6_RUNS_FILTER \
    "WHERE r.started_at >= $1::date AND r.started_at < $2::date + 1 " \
    "AND ($3::text IS NULL OR r.line = $3::text) " \
    "AND ($4::text IS NULL OR strpos(lower(normalize(r.customer, NFKC)), " \
    "lower(normalize($4::text, NFKC))) > 0) " \
    "AND ($5::text IS NULL OR r.order_no = $5::text) "
// clang-format on

// The column of k6.run_summary r a sort key stands for.
const char* sortColumn(RunSort sort);

// $1 from (date), $2 to (date, included), $3 line, $4 part of the customer (compared after
// NFKC and lower case on both sides, so that width and case do not matter), $5 order number
// (each null for every one), $6 limit, $7 offset. Columns: id, line, customer, order_no,
// product, operator, started_at, ended_at, sheets, ng, the total of the filter, whether the
// run's pictures are kept (false once retention dropped their month).
QByteArray runs(RunSort sort, bool descending);
// The same filter's count ($1 to $5).
extern const char* const kRunsCount;
// $1 run id: id, line, customer, order_no, product, operator, copies, started_at, ended_at,
// sheets, ng, its stations as a JSON array of [station, sheets, ng] in file order, and its NG
// pictures in time order as a JSON array of [id, station, taken_at, seq, kind, bytes,
// result_code, the SHA-256 of the JPEG in hex], running seconds, whether its pictures are kept.
extern const char* const kRun;
// No picture of ours is larger; a row that is (sent before lines checked their pictures) is
// never loaded into the server.
inline constexpr qint64 kPictureServeLimit = 1024 * 1024;
// $1 picture id, $2 the SHA-256 of its JPEG in hex: the JPEG bytes when they are at most
// kPictureServeLimit (else null, whatever the hash), and their length.
extern const char* const kPicture;
// $1 from, $2 to, $3 line or null: line, day, the stations' inspected sheets, their NG (each
// station's at most its sheets), whether some station's NG was so limited.
extern const char* const kNgRate;
// line, when the database last received rows or a live state of it (in the session's time
// zone), the last
// time another PC was refused under the line, and how many seconds ago the rows arrived, by
// the database's clock (null for a line never heard from).
extern const char* const kLines;
// $1 seconds after which a line whose state has not been received again is silent, $2 one
// line or null for every one: line, its stored state as JSON text, the line's clock when it
// wrote it, when the database received it (session time zone), its event id, and whether it
// is silent by the database's clock; by line name.
extern const char* const kLive;
// $1 as above: line, event id, silent; for the live feed's look whether anything was missed.
extern const char* const kLiveSilence;
// $1 lines, $2 file names, $3 the moments the names carry, $4 the moments from which on an
// older picture may stand in, $5 LIKE patterns of the stations' NG picture names (arrays side
// by side): line, file name, the id of the newest picture stored in that span, whether it is
// the named one.
extern const char* const kLivePictures;
// $1 picture id: the JPEG bytes when at most kPictureServeLimit (else null), their length.
extern const char* const kLivePicture;
// One text: what the login may do beyond reading the plant schema; empty when nothing.
extern const char* const kWriteRights;
// The archive's state, one row: database bytes, picture bytes, the last 12 months as a JSON array
// of [month "YYYY-MM", bytes, retired], the oldest month kept, the settings in force as
// [months, gb (text), runs' years, log years, set_at] (null before the first maintenance), the
// last finished maintenance as [at, picture bytes after it, seconds since, its actions as
// [[action, subject, rows, bytes]]], a failure after it as [at, why], the growth sample as
// [picture bytes then, seconds since, bytes dropped since], the database's local time now.
extern const char* const kArchive;

} // namespace k6::plant::statements
