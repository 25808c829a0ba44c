#pragma once
// The record texts K6_Server writes into the work-record folder for the operator: one run's
// record and the lists of runs and of operations. UTF-16LE with a byte-order mark, every line
// ended by CR LF, so that they open as they are on the installation's Windows PCs. The plant
// view hands out the same records from the plant database, so both write them here.
#include "common/core/task_record.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace k6 {

inline constexpr char kRunRecordFileName[] = "作業記録.txt";
inline constexpr char kOperationRecordFileName[] = "操作記録.txt";
// The same records for spreadsheets, beside 作業記録.txt.
inline constexpr char kRunRecordCsvFileName[] = "作業記録.csv";

// Text with "\n" line ends as the file's bytes: FF FE, then UTF-16LE with CR LF.
QByteArray encodeRecordText(const QString& text);

// One run's record: the date and the five job fields when the start day was read, the start
// time, the end time with the running time, and a line per station, each line followed by a
// blank one.
QString runRecordText(const TaskRecord& record);

// "駒%02d　　 検査数 %s%s NG数 %s": the inspected count grouped and padded to 9 characters.
QString stationRecordLine(int station, qint64 inspected, qint64 ng);
// "稼働時間 …" from start and end (dates yyyymmdd, times hhmmss).
QString runningTimeLine(qint64 startDate, qint64 startTime, qint64 endDate, qint64 endTime);

// 作業記録.txt of a period: the header for all customers or for one, then the export lines.
QString runListText(const QStringList& exportLines, bool allCustomers);
// 操作記録.txt: the header for all stations or for the chosen filter line, then the lines.
QString operationListText(const QStringList& exportLines, bool allStations, int filterNumber);

// A table as CSV that spreadsheets open without asking: UTF-8 with a byte-order mark, CR LF
// after every row, a field quoted (its quotes doubled) when it holds a comma, a quote, CR or LF.
QByteArray encodeCsv(const QList<QStringList>& rows);
// The same piece by piece, for a writer that sends rows as they come: the mark once, then rows.
inline constexpr char kCsvByteOrderMark[] = "\xEF\xBB\xBF";
QByteArray csvRow(const QStringList& row);

// 作業記録.csv of a list: the heading row, then one row per run (n counting from 1). Counts
// are plain numbers; dates "yyyy/mm/dd", times "hh:mm:ss".
QList<QStringList> runListCsv(const QList<TaskRecord>& runs);
QStringList runListCsvHeading();
QStringList runListCsvRow(int n, const TaskRecord& run);
// 作業記録.csv of one run: the heading row, then one row per station with the run's data.
QList<QStringList> runStationsCsv(const TaskRecord& run);
QStringList runStationsCsvHeading();
// The rows of runStationsCsv without its heading.
QList<QStringList> runStationsCsvRows(const TaskRecord& run);

} // namespace k6
