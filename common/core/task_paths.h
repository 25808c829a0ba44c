#pragma once
// Where the task files and customer files live and how they are named. The run writes them;
// the history page, the deletion, the export program and the purge program find them with
// the same names.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace k6 {

// The file-name part of a customer: the sanitised name, or "noname" for an empty one. A
// customer file is "<part>.txt"; the part stands between underscores in its task files.
QString customerNamePart(QStringView customer);

// Task/YYYY and Task/YYYY/MM.
QString taskYearFolder(const QString& taskFolder, int year);
QString taskMonthFolder(const QString& taskFolder, int year, int month);

// "YYYYMMDD_hhmmss_<customer>_<order>.txt", the names made safe ("noname" for no customer).
QString taskFileName(const QDateTime& start, QStringView customer, QStringView order);
// In the month folder when it is available, else directly in the Task folder.
QString taskFilePath(const QString& taskFolder, const QDateTime& start, QStringView customer,
    QStringView order, bool monthFolderAvailable);

// True when fileName matches "*_<part>_*.txt" (letter case ignored, as the file system of
// the installation does).
bool matchesCustomerPattern(QStringView fileName, QStringView customerPart);

// A task file's name: "YYYYMMDD_hhmmss_<customer>_<order>.txt" (".txt" in any letter case).
// Anything else in the Task folders (checkpoints, copies, stray files) is no task file.
bool isTaskFileName(QStringView name);
// A task file's name that came from elsewhere (the plant database, a copy) and is to become a
// path: a task file's name as isTaskFileName says, within the file systems' length, whose
// customer and order parts hold nothing the name sanitiser would have changed (no separator,
// no reserved or control character, no run of dots). Such a name names a file of its folder
// and nothing else.
bool isPlainTaskFileName(QStringView name);

// Every task file: those of each month folder Task/YYYY/MM (in name order), then the Task
// folder's own.
QStringList allTaskFiles(const QString& taskFolder);

// The sub-folders of a folder whose names are exactly `digits` decimal digits ("2016", "07"),
// as full paths in name order: the year and month folders of Task and Image, the station
// folders of Image.
QStringList numberedSubfolders(const QString& folder, qsizetype digits);

} // namespace k6
