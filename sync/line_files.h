#pragma once
// What k6_sync reads of a line's DataRoot: the task files, the picture folders and the times
// their names and fields carry. Only names of the system's own grammars count; anything else
// in those folders (checkpoints, copies, stray files) is left alone.
#include "common/core/picture_stamp.h"
#include "common/core/task_record.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace k6::sync {

// "YYYYMMDD_hhmmss_<customer>_<order>.txt" (".txt" in any letter case).
bool isTaskFileName(QStringView name);

// The task files of the Task folder: those of its month folders Task/YYYY/MM, then its own.
QStringList taskFilePaths(const QString& taskFolder);

// The picture folders under Image: each station folder and its month folders Image/SS/YYYY/MM.
QStringList pictureFolders(const QString& imageFolder);

// A regular file (not a folder, pipe or device), links followed. Reading a pipe would wait.
bool isRegularFile(const QString& path);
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
