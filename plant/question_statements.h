#pragma once
// The SQL of the questions beside the runs view (NG by cause, NG over time, pictures by station
// and time, the operation log) and of the downloads. Values are parameters; the filter of the
// runs view ($1 to $5, K6_RUNS_FILTER) is the same text. The benchmark runs them through psql.
#include "plant/run_filter.h"

#include <QByteArray>

namespace k6::plant::questions {

// NG pictures of the filtered runs, as each run's line shows them (k6.run_ng_pictures):
// station, result code, count.
extern const char* const kNgCauses;
// The filtered runs' stations as recorded: station, sheets, NG (each station's at most its
// sheets), NG as sent, the number of runs.
extern const char* const kNgCauseStations;
// The pictures of one station or one result code or both (the other null) among the filtered
// runs' NG pictures: $6 station, $7 code, $8 limit, $9 offset. Columns: id, line,
// station, taken_at, seq, result_code, bytes, sha256, run id.
extern const char* const kNgCausePictures;
// $1 from, $2 to, $3 line, $4 station or null: per day of the runs' start the sheets and NG
// (each station's at most its sheets), and whether a station's NG was so limited.
extern const char* const kNgDays;
// The same runs' stations: run id, start, end, station, sheets, NG at most the sheets,
// whether limited.
extern const char* const kNgHourStations;
// Their NG pictures per run, station and hour (as each run's line shows them): run id, station,
// the hour's start, count.
extern const char* const kNgHourPictures;
// $1 run: its start, end, running seconds, line, order number, sheets, NG.
extern const char* const kRunHead;
// $1 run: its NG pictures per 10-minute step from its start and station: step, station, count.
extern const char* const kRunTimeline;
// $1 line, $2 station or null, $3 from, $4 to (timestamps, to excluded), $5 kind or null,
// $6 limit, $7 offset: id, station, taken_at, seq, kind, result_code, bytes, sha256, and for an
// NG picture the registration picture in force (the station's newest before it): id,
// taken_at, result_code, sha256.
extern const char* const kPictureSearch;
// $1 line, $2 from, $3 to (dates), $4 station or null, $5 limit, $6 offset: at, station, text,
// the total.
extern const char* const kOplog;
// $1 line, $2 from, $3 to: the stations the log names in the period.
extern const char* const kOplogStations;
// A run as its record needs it: line, customer, order_no, product, operator, copies as the
// file holds it, start, end, its stations as a JSON array of [station, sheets, ng] in file
// order, run id.
QByteArray runRecords(RunSort sort, bool descending); // the runs view's filter, every page
extern const char* const kRunRecord; // $1 run
extern const char* const kOrderRecords; // $1 order number, $2 line or null
// $1 run: its NG pictures in time order, in binary: station, taken_at, seq, result_code (as
// text), the JPEG (null for a stored value larger than any picture).
extern const char* const kRunPictureFiles;

} // namespace k6::plant::questions
