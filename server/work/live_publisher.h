#pragma once
// The line's live state for the plant (Setting/live_state.json): what runs, for whom, and
// every station of the job with its counts. The main thread takes a snapshot at each tick of
// the 250 ms timer, which costs a copy of a few fields per station; turning it into JSON and
// writing the file happen on a worker of their own, so that a slow or full disk never holds up
// the units' data. A write still under way when the next tick comes lets that tick pass; a
// failed write is not repeated, the next tick writes what is current then.
#include "common/core/clock.h"
#include "common/core/live_state.h"

#include <QString>
#include <QThread>
#include <QTimer>

#include <array>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace k6 {

class StationTable;
struct StationSelection;
struct WorkInfo;
struct RunInfo;

struct LiveSources {
    const StationTable& table;
    const StationSelection& selection;
    const WorkInfo& work;
    const RunInfo& run;
    const Clock& clock;
};

class LivePublisher {
public:
    // Something changed: written at most this often. Only the stations' sheet counts changed
    // (a run of good sheets): at most this often, as these change with every sheet and a
    // write costs as much as a few pictures. Nothing changed: written again after this long, so
    // that the plant sees the line alive.
    static constexpr int kChangedGapMs = 250;
    static constexpr int kSheetsGapMs = 1000;
    static constexpr int kIdleGapMs = 10000;

    // Writes bytes to path; runs on the worker. The default writes atomically.
    using Writer = std::function<bool(const QString& path, const QByteArray& bytes)>;

    LivePublisher(LiveSources sources, QString path, Writer writer = {});
    // Waits for a write under way (a small file) and ends the worker.
    ~LivePublisher();
    LivePublisher(const LivePublisher&) = delete;
    LivePublisher& operator=(const LivePublisher&) = delete;

    // The 250 ms tick, on the main thread: hands the current state to the worker when due.
    void tick();
    // The newest NG picture of a station, by the name it was written under.
    void noteNgPicture(int station, const QString& fileName);

    // What the file would say now.
    LiveState snapshot() const;

    const QString& path() const { return m_path; }
    // Writes handed to the worker, and those that failed (as far as known).
    int writesStarted() const { return m_writesStarted; }
    int writesFailed() const { return m_writesFailed; }
    // Waits until no write is under way, at most timeoutMs; true when none is.
    bool waitUntilIdle(int timeoutMs);

private:
    enum class Result { None, Written, Failed };
    void work();
    // How long after the last write a state that differs from it so is due.
    static int gapFor(const LiveState& now, const LiveState& written);

    LiveSources m;
    QString m_path;
    Writer m_writer;

    // Main thread only.
    struct NgPicture {
        QString name;
        QDateTime runStart; // of the run it was taken in
    };
    std::array<NgPicture, 100> m_newestNg {};
    std::optional<LiveState> m_handedOver; // the last state given to the worker
    Tick m_handedOverAt = 0;
    bool m_lastFailed = false;
    int m_writesStarted = 0;
    int m_writesFailed = 0;
    // A tick that came a little early for a changed state: the write follows when it is due
    // instead of a whole tick later.
    QTimer m_dueTimer;

    // Shared with the worker, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::optional<LiveState> m_job;
    bool m_busy = false;
    bool m_stop = false;
    Result m_result = Result::None;
    // A thread of Qt's: it writes through Qt's file classes, whose state for a thread Qt did not
    // make was torn down at its end with a crash now and then under Windows.
    std::unique_ptr<QThread> m_worker;
};

} // namespace k6
