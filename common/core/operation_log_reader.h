#pragma once
// Reading the operation log back: the day files of a period and their entry lines. The files
// may hold anything (they are plain files a user can touch): every line that does not parse
// is skipped, a torn last line is ignored, and nothing is ever held beyond one line.
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

namespace k6 {

struct OperationEntry {
    int date = 0; // YYYYMMDD, from the file name
    int time = 0; // hhmmss
    int station = 0; // 0 = the whole machine or every station
    QString text;
    int line = 0; // line number in its file, from 1 (the entry's place for a copy elsewhere)
};

struct OperationLogFile {
    int date = 0; // YYYYMMDD
    int number = 0;
    QString path;
};

namespace oplog {

// A line longer than this (in UTF-16 units) is no entry of ours and is skipped.
inline constexpr int kMaxLineUnits = 4096;

// One entry line without its CR LF: "hh:mm:ss" TAB "%02d" TAB text. False when it does not
// parse (the fields are left as they were).
bool parseEntryLine(QStringView line, int* time, int* station, QString* text);

// The day files of the dates from..to (YYYYMMDD, both included): for each day the files of its
// month folder, then those of the master folder, each by number.
QList<OperationLogFile> filesOfPeriod(const QString& master, int fromDate, int toDate);

// Reads one file line by line and hands every entry to take (date and line number set);
// take returns false to stop reading.
void readFile(const OperationLogFile& file, const std::function<bool(OperationEntry&)>& take);

} // namespace oplog

} // namespace k6
