#pragma once
// The plant view's questions as SQL over the plant database's read interface (schema k6).
// Values are always parameters ($1, $2, …); only the fixed sort columns are part of the text.
// The benchmark runs the same statements through psql beside the server.
#include "plant/run_filter.h"

#include <QByteArray>

namespace k6::plant::statements {

// $1 from (date), $2 to (date, included), $3 line, $4 part of the customer (compared after
// NFKC and lower case on both sides, so that width and case do not matter), $5 order number
// (each null for every one), $6 limit, $7 offset. Columns: id, line, customer, order_no,
// product, operator, started_at, ended_at, sheets, ng, the total of the filter.
QByteArray runs(RunSort sort, bool descending);
// The same filter's count ($1 to $5).
extern const char* const kRunsCount;
// $1 run id: id, line, customer, order_no, product, operator, copies, started_at, ended_at,
// sheets, ng, its stations as a JSON array of [station, sheets, ng] in file order, and its NG
// pictures in time order as a JSON array of [id, station, taken_at, seq, kind, bytes,
// result_code, the SHA-256 of the JPEG in hex].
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

} // namespace k6::plant::statements
