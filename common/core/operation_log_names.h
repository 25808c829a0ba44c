#pragma once
// The daily operation-log files under Log/Master: their names and month folders, shared by
// the writer (K6_Server), the history page and k6_sync.
#include <QDate>
#include <QString>

namespace k6::oplog {

inline constexpr qint64 kFileLimit = 1 << 20; // a file that has reached this gets a successor

// "master_log_%04d%02d%02d_%02d.txt"
QString fileName(const QDate& day, int number);
// The date and number of a log file name; false for any other name.
bool parseFileName(const QString& name, QDate* day, int* number);
// "<master>/%04d/%02d"
QString monthFolder(const QString& master, int year, int month);
} // namespace k6::oplog
