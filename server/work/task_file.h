#pragma once
// One TaskFile per inspection run: UTF-16LE with a byte-order mark, every field ended by
// U+0003. The head (14 job fields, U+0004 and the start time) is written at the start; the
// tail (U+0005, the end time, then per used station U+0002 and station, inspected, NG) is
// appended at the end. The history page and the export program read these files.
#include "common/core/task_paths.h"
#include "common/core/task_record.h"
#include "server/work/work_info.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringView>

namespace k6 {

class StationTable;
struct StationSelection;

// The second before t as "%04d_%02d%02d_%02d%02d%02d", never crossing into the previous month:
// at 00:00:00 on the 1st the stamp is t itself.
QString makeRunStamp(const QDateTime& t);

// The head. firstRun: the first run since the program started writes the copies as a number
// and the registration time (when set); later runs write the copies text as stored and the
// start time.
QByteArray encodeTaskHead(const WorkInfo& work, const QDateTime& start, bool firstRun);
// The tail (no byte-order mark): end time, then every used station in ascending order.
QByteArray encodeTaskTail(
    const QDateTime& end, const StationTable& table, const StationSelection& selection);

// The same from station records (a run completed after a crash).
QByteArray encodeTaskTail(const QDateTime& end, const std::vector<TaskStation>& stations);

// Creates or replaces the file with the head.
bool writeTaskHead(const QString& path, const QByteArray& head);
// Appends the tail to the head written at the start; false when the file is gone or cannot
// be written (a failed write keeps the file as it was).
bool appendTaskTail(const QString& path, const QByteArray& tail);

} // namespace k6
