#pragma once
// A line's history written back from the plant database into its DataRoot: the task files of
// the runs that started in a period, the NG and registration pictures taken in it and the
// operation-log day files of its days, in their folders and formats, with the bytes that were
// sent. Nothing is ever overwritten: a file already there with the same bytes is left alone,
// one with other bytes is kept and named. Only the login's own line is read, and only under
// the name the line's plant.conf gives it.
//
// No text of the database becomes a path unchecked: a task file's name must be one the line
// writes (isPlainTaskFileName), a picture's its own grammar's (splitOwnPictureName), a log
// file's a day file's under the master folder (oplog::isDayFilePath); folders are made from
// numbers only, and none of them may be a link. Files are written atomically, as new files.
//
// The database is only read: what k6_sync sends afterwards finds every restored file as the
// plant holds it, so nothing goes twice.
#include "common/pg/pg_connection.h"

#include <QDate>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <mutex>
#include <vector>

namespace k6::sync {

class SyncProgress;

struct RestoreResult {
    bool databaseFailed = false;
    bool refused = false; // the login feeds no line, or another one than plant.conf names
    QString failure;
    // Of the period, in the plant database.
    qint64 runs = 0, pictures = 0, logFiles = 0, logEntries = 0;
    // What became of the files.
    qint64 written = 0; // new in DataRoot
    qint64 alreadyThere = 0; // there with the same bytes, left alone
    qint64 keptOther = 0; // there with other bytes (or not a file), kept and named
    qint64 badNames = 0; // names or rows the checks refused, nothing written
    qint64 notKept = 0; // runs sent before the plant kept task files' bytes
    qint64 writeFailed = 0; // files that could not be written
    qint64 bytesWritten = 0;
    qint64 customerFiles = 0; // customers of the restored runs that had no file
    QSet<int> picturesGone; // YYYYMM whose pictures retention dropped

    bool nothingInPeriod() const { return runs + pictures + logEntries == 0; }
    // Everything of the period is in DataRoot as it was sent.
    bool complete() const
    {
        return !databaseFailed && !refused && !nothingInPeriod() && keptOther == 0 && badNames == 0
            && notKept == 0 && writeFailed == 0 && picturesGone.isEmpty();
    }
};

class LineRestore {
public:
    using Reporter = std::function<void(const QString&)>;

    LineRestore(
        QString dataRoot, QString lineName, Reporter report, SyncProgress* progress = nullptr);

    // The period from..to, both days included.
    RestoreResult restore(PgConnection& db, const QDate& from, const QDate& to);

    // Rows fetched per round trip, for tests and the benchmark.
    void setFetchRows(int rows) { m_fetchRows = rows; }

private:
    struct LogLine;
    bool findLine(PgConnection& db, RestoreResult& r);
    bool countPeriod(PgConnection& db, RestoreResult& r);
    bool restoreRuns(PgConnection& db, RestoreResult& r);
    bool restorePictures(PgConnection& db, RestoreResult& r);
    void showPictures(const PgResult& rows);
    // Rows first, first + every, ... of a batch.
    void placePictures(const PgResult& rows, int first, int every, RestoreResult& r);
    // The moment (YYYYMMDDhhmmss) whose month is the folder of a picture taken at `taken`.
    qint64 folderMomentOf(qint64 taken) const;
    bool checkPictureMonths(PgConnection& db, RestoreResult& r);
    bool restoreLog(PgConnection& db, RestoreResult& r);
    // The day file of a log path and its rows (in line order) written as the writer writes it.
    void writeLogFile(const QString& logFile, const std::vector<LogLine>& lines, RestoreResult& r);
    // The folder DataRoot/parts..., each level a real folder (made when missing, never a link);
    // empty when one is not.
    QString folder(const QStringList& parts);
    // A new file in the folder, or the file already there compared with the bytes.
    void place(const QString& folderPath, const QString& name, const QByteArray& bytes, bool toDisk,
        RestoreResult& r);
    bool fail(PgConnection& db, RestoreResult& r);
    void badName(const QString& what, RestoreResult& r);

    QString m_dataRoot;
    QString m_line;
    Reporter m_report;
    SyncProgress* m_progress;
    int m_fetchRows = 500;
    int m_lineId = 0;
    QByteArray m_from, m_toExclusive; // the period as timestamps
    QDate m_fromDay, m_toDay;
    std::mutex m_folderLock; // m_folders and m_refusedFolders, and making folders
    std::mutex m_reportLock;
    QSet<QString> m_refusedFolders;
    QHash<QString, QString> m_folders; // looked at in this restore: parts -> path
    struct RunSpan {
        qint64 start, end; // YYYYMMDDhhmmss
        qint64 reach; // the latest end among this run and those started before it
    };
    std::vector<RunSpan> m_runSpans; // by start
    int m_stepMonth = 0; // the folder month of the pictures being written
    QHash<int, qint64> m_ngRunsOfMonth; // YYYYMM -> runs with NG sheets restored in it
};

// k6_sync --restore: connects, restores, says what became of it. Status 0 when everything of
// the period is in the DataRoot as it was sent, 1 otherwise (nothing in the period, files
// kept, names refused, pictures no longer kept, the database away).
int restoreProgram(const QString& dataRoot, const QString& lineName, const QString& conninfo,
    const QDate& from, const QDate& to);

} // namespace k6::sync
