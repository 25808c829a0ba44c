#pragma once
// Long work of k6_sync (a first fill, a restore) shows how far it is, as an operator's program
// does: on a terminal one line, rewritten at most once a second, with what is done and what
// remains (files, rows, MB, rate, time left); elsewhere (a log, a pipe) one plain line per
// step, so that nothing fills a log with carriage returns.
#include <QByteArray>
#include <QString>

#include <functional>

namespace k6::sync {

struct ProgressFigures {
    qint64 files = 0, rows = 0, bytes = 0; // done so far
    qint64 totalFiles = -1, totalBytes = -1; // what there is in all, -1 when not known
    qint64 elapsedMs = 0;
};

// What a DataRoot holds for k6_sync to look at: its task files, its pictures (and their bytes),
// its operation-log day files (and theirs). Listing only, nothing is read.
struct DataRootTotals {
    qint64 files = 0, bytes = 0;
};
DataRootTotals dataRootTotals(const QString& dataRoot);

// "1,234 of 5,678 files, 9,876 rows, 12.5 of 40.0 MB, 3.1 MB/s, 0:09 left"; the parts not
// known are left out.
QString progressText(const ProgressFigures& f);

class SyncProgress {
public:
    using Writer = std::function<void(const QByteArray&)>;
    using Clock = std::function<qint64()>; // milliseconds, monotonic

    // prefix: "k6_sync: restore" and the like. Without a clock, the process's own.
    SyncProgress(QString prefix, bool terminal, Writer write, Clock clock = {});
    // Writes to standard output; a terminal when it is one.
    static SyncProgress toStandardOutput(const QString& prefix);

    void setTotal(qint64 files, qint64 bytes);
    // A new step ("task files", "pictures of 2026-01"); the one before is closed.
    void step(const QString& name);
    void add(qint64 files, qint64 rows, qint64 bytes);
    // Closes the last step and ends the terminal's line.
    void finish();

private:
    void closeStep();
    QString terminalLine() const;
    ProgressFigures figures() const;

    QString m_prefix;
    bool m_terminal;
    Writer m_write;
    Clock m_clock;
    qint64 m_startMs = 0;
    qint64 m_lastShownMs = -1;
    bool m_lineOpen = false; // the terminal's line holds a progress text
    QString m_step;
    qint64 m_stepFiles = 0, m_stepRows = 0, m_stepBytes = 0;
    ProgressFigures m_done;
};

} // namespace k6::sync
