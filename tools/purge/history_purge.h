#pragma once
// The purge walk: every month from January 2013 to the last month to delete, every station
// 1 to 100, the image and log month folders of the station and the task month folder, and the
// operation log's month folder, go to the trash; then the trash entries that came from the data
// root are removed for good. The walk keeps the window responsive by one event-loop pass at every
// step, and stops at the next step once it is cancelled.
#include "tools/purge/purge_periods.h"

#include <QString>

#include <functional>

namespace k6::purge {

inline constexpr int kFirstPurgeYear = 2013;
inline constexpr int kPurgeStations = 100;

class HistoryPurge {
public:
    struct Hooks {
        std::function<void()> pumpOne; // one pass of the event loop
        std::function<void(int)> setProgress; // 0 to 100
        // Moves a real folder to the trash; default platform::moveToTrash.
        std::function<bool(const QString&)> moveToTrash;
        // Removes for good what the trash holds from under the data root.
        std::function<void(const QString&)> emptyTrash;
    };

    enum class Outcome {
        Completed, // the whole walk ran
        Cancelled, // stopped at a step after cancel()
        Ignored, // a walk was already running
    };

    // dataRoot is the folder holding Image, Log and Task.
    explicit HistoryPurge(const QString& dataRoot, Hooks hooks = {});

    // Runs the walk up to and including `last`: progress 100 at the start, then each month's
    // share, and 0 when cancelled or 100 when done. The trash is emptied only when something
    // was deleted. A call made while a walk runs (from inside its event-loop passes) is
    // ignored.
    Outcome run(const YearMonth& last);

    void cancel() { m_cancel = 1; }
    bool running() const { return m_running; }
    int deletions() const { return m_deletions; }
    // Bytes of the files in the folders deleted by the last run (links not followed).
    qint64 freedBytes() const { return m_freedBytes; }

    // "850 KB", "12.3 MB", "1.2 GB": an amount of bytes for the operator.
    static QString sizeText(qint64 bytes);

    // The progress divisor m for a walk up to `last`.
    static int progressDivisor(const YearMonth& last);

private:
    bool step(); // one pass of the event loop; true when the walk must stop
    // path is a month folder `levels` folders below the data root.
    void purgeMonthFolder(const QString& path, int levels);

    QString m_root;
    Hooks m_hooks;
    int m_cancel = 0;
    int m_deletions = 0;
    qint64 m_freedBytes = 0;
    bool m_running = false;
};

} // namespace k6::purge
