#pragma once
// The daily operation-log files under Log/Master: their names and month folders, shared by
// the writer (K6_Server), the history page and k6_sync.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

namespace k6::oplog {

inline constexpr qint64 kFileLimit = 1 << 20; // a file that has reached this gets a successor

// "master_log_%04d%02d%02d_%02d.txt"
QString fileName(const QDate& day, int number);
// The date and number of a log file name; false for any other name.
bool parseFileName(const QString& name, QDate* day, int* number);
// "<master>/%04d/%02d"
QString monthFolder(const QString& master, int year, int month);
// Operator input may hold characters that would break the line: TAB, CR and LF become spaces.
QString cleanText(QString text);
// The UTF-16LE bytes of one entry line, CR LF included, without a byte-order mark. The writer
// and a restore from the plant database write entries with it.
QByteArray entryBytes(const QTime& time, int station, const QString& text);
// A day file's path under the master folder as the plant database keeps it: "YYYY/MM/<name>"
// for a file of its month folder, "<name>" for one of the master folder itself. True only for
// such a path whose name parses and is written as fileName() writes it and whose folder is its
// day's month: nothing else may become a path.
bool isDayFilePath(QStringView relative, QDate* day = nullptr);
} // namespace k6::oplog
