#pragma once
// The operation log: one UTF-16LE line per operator action or unit event, in daily files under
// Log/Master, so that a supervisor can see who did what to which station and when. The parts
// that cause an event call an OperationRecorder; K6_Server gives them the OperationLog.
#include "common/core/clock.h"
#include "common/core/operation_log_names.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QTime>

#include <array>
#include <deque>

namespace k6 {

// The station field of an entry for the whole machine or for every station at once.
inline constexpr int kWholeMachine = 0;

class OperationRecorder {
public:
    virtual ~OperationRecorder() = default;
    // One entry, stamped with the current local time.
    virtual void record(int station, const QString& text) = 0;
};

// For parts that may run without a log (tests of other behaviour).
inline void recordOperation(OperationRecorder* log, int station, const QString& text)
{
    if (log)
        log->record(station, text);
}

// File names and folders of the log, shared by the writer and the reader.
namespace oplog {

// The highest file number of the day among the files in folder (regular files only); 0 when
// the day has none.
int lastFileNumber(const QString& folder, const QDate& day);

// Entry texts, with the values as the operator sees them.
QString entry(const char* utf8); // a fixed text of the catalogue
QString workRegistered(const QString& customer, const QString& order, const QString& product,
    const QString& operatorName, const QString& copies);
QString runStarted(const QString& taskFileName);
// The run's totals as the history list shows them: the largest inspected count of the
// stations (every station sees every sheet) and the sum of their NG counts.
QString runEnded(qint64 inspected, qint64 ng);
// judgeLevel .. triggerPosition, in the order of the station parameters.
QString parametersSent(const std::array<int, 7>& values);
QString runDeleted(const QString& taskFileName);
} // namespace oplog

class OperationLog final : public OperationRecorder {
public:
    explicit OperationLog(const Clock& clock);

    // Start-up: the master folder and whether it is ready (when it is not, nothing is ever
    // written), then the look-up of today's files.
    void open(const QString& masterFolder, bool masterReady);

    // Appends the entry in one write, the file opened and closed around it. Failures are
    // silent: the log must never disturb the operation. An entry that cannot be written (a
    // full disk) is kept, with its time, and written before the next one of the same day.
    void record(int station, const QString& text) override;
    // Entries kept for want of room.
    int waitingEntries() const { return int(m_waiting.size()); }

    // The file the next entry of the current day goes to (empty before open or when off).
    QString currentFile() const;

private:
    void startDay(const QDate& day);
    bool appendTo(const QString& path, const QByteArray& line, bool* retry);
    bool write(const QByteArray& line);

    struct Waiting {
        QDate day;
        QByteArray line;
    };
    std::deque<Waiting> m_waiting;

    const Clock& m_clock;
    QString m_master;
    bool m_ready = false;
    QDate m_day;
    QString m_folder; // month folder, or the master folder when that could not be made
    int m_number = 1;
};

} // namespace k6
