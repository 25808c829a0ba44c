#pragma once
// Deleting one run of the history: the NG pictures that its stations saved inside its time
// range (month folders of Image/NN only, any result code) and then its task file. Only files
// found by listing those folders are removed; nothing in the file's contents builds a path.
#include <QString>
#include <QStringList>

namespace k6 {

// The deletion's own rule for a picture's second against the run's range.
bool pictureInsideRun(
    qint64 date, qint64 time, qint64 startDate, qint64 startTime, qint64 endDate, qint64 endTime);

struct DeletionResult {
    int pictures = 0; // pictures removed
    bool taskFile = false; // the task file was removed
};

// The NG pictures deleteRun would remove for the run of that task file (full paths).
QStringList runPicturesToDelete(const QString& imageRoot, const QString& taskPath);

DeletionResult deleteRun(const QString& imageRoot, const QString& taskPath);

// 削除 waits while a running K6_cmd_proc still has a request: it may be reading the very runs
// about to go. A request file that no K6_cmd_proc holds (left by one that died) is removed
// and does not stop the deletion.
bool deletionWaitsForExport(const QString& dataBase);

} // namespace k6
