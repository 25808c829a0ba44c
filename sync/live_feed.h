#pragma once
// The line's live state (Setting/live_state.json, written by K6_Server) sent to the plant
// database as it changes: the file's folder is watched (with a poll besides), a state that
// parses is sent as the file held it through k6_store.put_live_state, which overwrites the
// line's one row and notifies the plant view. It runs on a thread and a connection of its own,
// so that a long pass over the line's history never holds it up; only the newest state is ever
// sent, also after the database was away. A file that is missing, unreadable or no live state
// is left out with one line naming the problem (once until the problem changes) and looked at
// again when it changes.
//
// The NG pictures the state names are looked for in the database; one it does not hold yet
// makes the sender of the history look at the pictures now (waitForPictures) rather than at
// its next pass.
#include <QString>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace k6::sync {

struct LiveFeedSettings {
    QString dataRoot;
    QString line; // as plant.conf names it
    QString identity; // the DataRoot's
    QString renameFrom;
    QString conninfo;
    int pollMs = 1000; // the look at the file beside the system's watch
    bool pollOnly = false; // without the system's watch (tests)
};

class LiveFeed {
public:
    using Reporter = std::function<void(const QString&)>;

    LiveFeed(LiveFeedSettings settings, Reporter report);
    ~LiveFeed(); // stops the thread
    LiveFeed(const LiveFeed&) = delete;
    LiveFeed& operator=(const LiveFeed&) = delete;

    void start();

    // Waits up to ms; returns early (true) when a state names an NG picture the database does
    // not hold yet. Called by the thread that sends the history, between its passes.
    bool waitForPictures(int ms);

private:
    struct Worker;
    void requestPictures();

    LiveFeedSettings m_settings;
    Reporter m_report;
    // A thread of Qt's: it reads the live file through Qt's file classes (see PictureReadAhead).
    std::unique_ptr<QThread> m_thread;
    std::atomic<bool> m_stop { false };
    std::unique_ptr<Worker> m_worker;

    std::mutex m_mutex;
    std::condition_variable m_picturesWanted;
    bool m_pictures = false;
};

} // namespace k6::sync
