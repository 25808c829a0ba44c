#pragma once
// What k6_sync checks before it sends what a line wrote: a picture is one whole 320 x 240 JPEG
// below the bound, a run's values lie in their ranges, and every moment lies within a sane
// window of the line's clock. What fails is left out with one line naming the file, and tried
// again when the file changes.
#include "common/core/picture_name.h"
#include "common/core/task_record.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QString>

namespace k6::sync {

// A 320 x 240 picture of ours takes some tens of kilobytes.
inline constexpr qint64 kPictureSendLimit = 1024 * 1024;
inline constexpr int kPictureWidth = 320;
inline constexpr int kPictureHeight = 240;
inline constexpr int kFirstStation = 1;
inline constexpr int kLastStation = 96;

// Empty when bytes are one whole JPEG: the start marker, a frame header of 320 x 240 among
// well-formed segments, and the end marker as the last two bytes. Else what is wrong.
QString jpegProblem(QByteArrayView bytes);

// A moment a line can really have written: not more than twenty years before the line's
// clock, not more than a day after it (a clock a little off, a change of time zone).
bool plausibleMoment(const QDateTime& t, const QDateTime& lineNow);

// Empty when a picture name's values can be stored: a station 1 to 96 and a plausible moment.
QString pictureNameProblem(
    const PictureName& stamp, const QDateTime& takenAt, const QDateTime& lineNow);

// Empty when a finished run can be stored as it says: every number within an int, copies and
// every count not negative, stations 1 to 96 each at most once, a start and an end that are
// real and plausible moments, the end not before the start. The stations are those of the last
// end section (see keepLastTail).
QString runProblem(const TaskRecord& run, const QDateTime& lineNow);

// Keeps only the stations of the last end section: a tail appended again says the run's end
// anew, and the plant keeps what the line said last, never both merged.
void keepLastTail(TaskRecord& run);

} // namespace k6::sync
