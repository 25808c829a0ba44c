#pragma once
// A run's counts live in memory until its end appends them to the task file. So that a crash
// or a power cut loses at most a few seconds of them, the running program keeps a checkpoint
// beside the task file: the tail the end would append, with the time it was taken, written
// atomically. The task file itself stays as it is, so its readers see nothing new. At the
// next start every recent task file without an end gets its tail from its checkpoint (or,
// without one, the start time and zero counts), and the checkpoint goes.
#include "common/core/task_record.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>

namespace k6 {

class OperationRecorder;
struct StationSelection;

// Counts are saved this often during a run (and at every stop alarm): at most this much of
// them is lost with a crash.
constexpr int kCheckpointPeriodMs = 2000;

// "<task file>.checkpoint": never matches the "*.txt" patterns of the task file readers.
QString checkpointPath(const QString& taskPath);
// Writes the tail (without byte-order mark) as the run's checkpoint.
bool writeCheckpoint(const QString& taskPath, const QByteArray& tail);
void removeCheckpoint(const QString& taskPath);

// Completes every task file of the month of today and the month before (and of the flat task
// folder, of those months) that has a start but no end section; each is recorded in the
// operation log. Only a file that the task-file reader takes whole (a head we wrote, ending
// with a complete field) is completed; anything else is left as it is. With an image root,
// the run reaches at least to its stations' newest picture saved since its start (and before
// the next run's start), and no station has fewer NG sheets than NG pictures in that range:
// the pictures saved after the last checkpoint stay inside the run. Returns the completed
// files.
QStringList recoverUnfinishedRuns(const QString& taskRoot, const QDate& today,
    const StationSelection& selection, OperationRecorder* log,
    const QString& imageRoot = QString());

} // namespace k6
