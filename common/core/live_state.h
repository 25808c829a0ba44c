#pragma once
// What a line is doing now, as K6_Server publishes it for the plant (Setting/live_state.json,
// only when the line has a plant database) and k6_sync sends it on: the line's clock, the run
// in progress with its registration, and every station of the job with its counts of the run.
// One writer (livePublishJson) and one reader (parseLiveState) so both programs agree.
#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

namespace k6 {

// The file under the data root's Setting folder, and the largest one a reader takes.
inline constexpr char kLiveStateFileName[] = "live_state.json";
inline constexpr qsizetype kLiveStateMaxBytes = 1024 * 1024;
inline constexpr int kLiveStateFormat = 1;

struct LiveRun {
    QString customer;
    QString orderNo;
    QString product;
    QString operatorName;
    QString copies; // as entered (may hold "," separators)
    QDateTime startedAt; // line-local
    bool operator==(const LiveRun&) const = default;
};

struct LiveStation {
    int station = 0; // 1-based station number
    bool connected = false;
    bool responding = false;
    bool remote = false;
    bool inspecting = false;
    bool alarm = false; // stop alarm
    qint64 sheets = 0; // inspected sheets of the run
    qint64 ng = 0; // NG of the run
    qint64 consecutiveNg = 0;
    QString newestNgPicture; // file name of the newest NG picture, empty when none
    bool operator==(const LiveStation&) const = default;
};

struct LiveState {
    QDateTime lineClock; // line-local
    std::optional<LiveRun> run; // none: no run active
    std::vector<LiveStation> stations; // the job's stations, by number
    bool operator==(const LiveState&) const = default;
};

// Compact UTF-8 JSON; times as ISO 8601 local time without offset ("2027-01-03T14:05:09"),
// like the line's other files.
QByteArray liveStateJson(const LiveState& state);

// False (error set) for anything that is not a whole live state of this format: oversize, not
// JSON, a missing or mistyped member, a station number out of 1..999, a time that is no time.
bool parseLiveState(const QByteArray& bytes, LiveState* state, QString* error);

} // namespace k6
