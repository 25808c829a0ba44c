#pragma once
// What k6_sync makes of a line's files: their change times and the times their names and fields
// carry. Which files there are (the task-file names, the month walks of Task and Image) is
// core's, as for every program.
#include "common/core/picture_name.h"
#include "common/core/task_record.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace k6::sync {

// Last change of a file or folder in nanoseconds since 1970 (of the file system's clock); -1
// when it cannot be read. fileClockNowNs is the same clock's present.
qint64 changeTimeNs(const QString& path);
qint64 fileClockNowNs();

// A file as it stood when it was looked at: a file whose size or change time moved is read
// again.
struct FileVersion {
    qint64 size = -1;
    qint64 changedNs = -1;
    bool operator==(const FileVersion&) const = default;
};
// The version of the entry when it is a regular file itself (not a link, folder, pipe or
// device); nullopt otherwise, without opening it.
std::optional<FileVersion> regularFileVersion(const QString& path);

// True when the folder, with every link on its way resolved, lies in area (a folder already
// resolved): a link among a line's folders that leads elsewhere is not followed.
bool folderWithin(const QString& folder, const QString& area);

// The local moment of a task file section when all six parts make a real date and time.
std::optional<QDateTime> taskMoment(const TaskMoment& m);
// The date of the head's work-date fields when they make a real date.
std::optional<QDate> workDate(const TaskRecord& r);
// The moment a picture name carries (with its milliseconds) when it is a real date and time.
std::optional<QDateTime> pictureMoment(const PictureName& s);
// Copies as a number: the text without "," read as a leading decimal integer (*overflow set
// when it says more than an int holds).
qint64 copiesNumber(const QString& text, bool* overflow = nullptr);

} // namespace k6::sync
