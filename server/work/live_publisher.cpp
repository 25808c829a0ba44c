/*
 * Publishes the state of the run and its stations as a JSON file, with the disk work kept off the
 * thread that calls tick(). Each tick() collects the last write's result, takes a snapshot and,
 * once the gap that suits the kind of change has passed, hands it to the worker thread. The two
 * sides share the job, the busy flag, the result and the stop flag under m_mutex. Only one state
 * is in hand at a time, so a slow disk makes updates rarer instead of building a queue.
 */
#include "server/work/live_publisher.h"

#include "common/core/safe_file.h"
#include "server/shell/run_state.h"
#include "server/shell/station_table.h"
#include "server/work/station_selection.h"
#include "server/work/work_info.h"

#include <chrono>
#include <utility>

namespace k6 {

LivePublisher::LivePublisher(LiveSources sources, QString path, Writer writer)
    : m(sources)
    , m_path(std::move(path))
    , m_writer(writer ? std::move(writer) : [](const QString& p, const QByteArray& bytes) {
        // Read by k6_sync within a second or so; flushing to the disk would gain nothing.
        return writeFileAtomically(p, bytes, FileSync::Cached);
    })
{
    m_dueTimer.setSingleShot(true);
    m_dueTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_dueTimer, &QTimer::timeout, [this] { tick(); });
    m_worker.reset(QThread::create([this] { work(); }));
    m_worker->start();
}

LivePublisher::~LivePublisher()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_worker->wait();
}

void LivePublisher::work()
{
    for (;;) {
        LiveState job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || m_job.has_value(); });
            // A job handed over before the stop is still written: the loop returns only when woken
            // with no job left.
            if (!m_job)
                return;
            job = std::move(*m_job);
            m_job.reset();
        }
        // Runs without the lock, so a slow write cannot hold up tick().
        const bool written = m_writer(m_path, liveStateJson(job));
        {
            std::lock_guard lock(m_mutex);
            m_result = written ? Result::Written : Result::Failed;
            m_busy = false;
        }
        m_idle.notify_all();
    }
}

// False on timeout. True means no write is under way, not that the last one succeeded.
bool LivePublisher::waitUntilIdle(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_idle.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_busy; });
}

// The sheet count is levelled before comparing: going from 120 to 121 sheets alone gives
// kSheetsGapMs, but a change of connection in the same snapshot gives kChangedGapMs.
int LivePublisher::gapFor(const LiveState& now, const LiveState& written)
{
    // The line's clock alone is no change.
    if (!(now.run == written.run) || now.stations.size() != written.stations.size())
        return kChangedGapMs;
    bool sheets = false;
    for (size_t i = 0; i < now.stations.size(); ++i) {
        LiveStation a = now.stations[i];
        const LiveStation& b = written.stations[i];
        sheets = sheets || a.sheets != b.sheets;
        a.sheets = b.sheets;
        if (!(a == b))
            return kChangedGapMs;
    }
    return sheets ? kSheetsGapMs : kIdleGapMs;
}

// The run's start time is kept with the name so that snapshot() can drop a picture left from an
// earlier run.
void LivePublisher::noteNgPicture(int station, const QString& fileName)
{
    if (isStationNumber(station))
        m_newestNg[size_t(station)] = { fileName, m.run.startTime };
}

LiveState LivePublisher::snapshot() const
{
    LiveState state;
    state.lineClock = m.clock.localNow();
    // Without an active run the run part stays unset, while the stations below still carry their
    // counts.
    if (m.table.runActive == 1) {
        state.run = LiveRun { m.work.customer, m.work.order, m.work.product, m.work.operatorName,
            m.work.copies, m.run.startTime };
    }
    for (int s = kFirstStation; s <= kLastStation; ++s) {
        if (!m.selection.isUsed(s))
            continue;
        const StationState& st = m.table[s];
        LiveStation live;
        live.station = s;
        live.connected = st.connection.connected;
        live.responding = st.noResponse == 0;
        live.remote = st.modeBit2 != 0;
        live.inspecting = (st.modeBit1 & 2) != 0;
        live.alarm = st.stopAlarm != 0;
        live.sheets = st.inspectedCount;
        live.ng = st.ngCount;
        live.consecutiveNg = st.consecutiveNg;
        // The counts are those of the current (or last) run; so is its newest NG picture.
        const NgPicture& newest = m_newestNg[size_t(s)];
        if (!newest.name.isEmpty() && newest.runStart == m.run.startTime)
            live.newestNgPicture = newest.name;
        state.stations.push_back(std::move(live));
    }
    return state;
}

void LivePublisher::tick()
{
    const Tick now = m.clock.tick();
    Result result;
    {
        std::lock_guard lock(m_mutex);
        // Still writing: this tick's state waits for the next tick rather than queueing up.
        if (m_busy)
            return;
        // Taking the result clears it, so one failure is counted once however many ticks follow.
        result = std::exchange(m_result, Result::None);
    }
    if (result == Result::Failed) {
        m_lastFailed = true;
        ++m_writesFailed;
    } else if (result == Result::Written) {
        m_lastFailed = false;
    }

    LiveState state = snapshot();
    if (m_handedOver) {
        const int since = tickDiff(now, m_handedOverAt);
        // m_handedOver may never have reached the file after a failure, so even an unchanged state
        // is tried again after the short gap.
        const int gap = m_lastFailed ? kChangedGapMs : gapFor(state, *m_handedOver);
        if (since < gap) {
            // Due before the next tick (which may come a little early or late): then.
            if (gap < kIdleGapMs && gap - since < kChangedGapMs && !m_dueTimer.isActive())
                m_dueTimer.start(std::max(1, gap - since));
            return;
        }
    }
    m_dueTimer.stop();
    m_handedOver = state;
    m_handedOverAt = now;
    ++m_writesStarted;
    {
        // Job and busy flag change together, so a waitUntilIdle() straight after this tick waits
        // for this write.
        std::lock_guard lock(m_mutex);
        m_job = std::move(state);
        m_busy = true;
    }
    m_wake.notify_one();
}

} // namespace k6
