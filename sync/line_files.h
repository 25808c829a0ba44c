#pragma once
// What k6_sync makes of a line's files: their change times and the times their names and fields
// carry. Which files there are (the task-file names, the month walks of Task and Image) is
// core's, as for every program.
#include "common/core/picture_stamp.h"
#include "common/core/task_record.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace k6::sync {

// Last change of a file or folder in nanoseconds of the file system's clock; -1 when it
// cannot be read. fileClockNowNs is the same clock's present.
qint64 changeTimeNs(const QString& path);
qint64 fileClockNowNs();

// The local moment of a task file section when all six parts make a real date and time.
std::optional<QDateTime> taskMoment(const TaskMoment& m);
// The date of the head's work-date fields when they make a real date.
std::optional<QDate> workDate(const TaskRecord& r);
// The moment a picture name carries (with its milliseconds) when it is a real date and time.
std::optional<QDateTime> pictureMoment(const PictureName& s);
// Copies as a number: the text without "," read as a leading decimal integer.
qint64 copiesNumber(const QString& text);

} // namespace k6::sync
