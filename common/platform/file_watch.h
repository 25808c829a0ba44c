#pragma once
// Waits for one file to change. The file's folder is watched, not the file: a writer that
// renames a new file over the old one replaces the entry a watch on the file would follow.
// The system's notification (inotify on Linux, a change notification on Windows) may be
// missing or lost (no watches left, a network folder, the folder made or replaced later), so
// the file's size and change time are also looked at every pollMs: a change is seen either way,
// at the latest one poll interval after it. Made and waited on by one thread; wake() may be
// called from any thread.
#include <QString>

#include <chrono>
#include <cstdint>

namespace k6::platform {

class FileWatch {
public:
    enum class Use {
        SystemWatch, // the system's notification where it can be had, the poll besides
        PollOnly, // the poll alone
    };
    enum class Event {
        Changed, // the file may have changed: look at it again
        Woken, // wake() was called
        TimedOut,
    };

    explicit FileWatch(QString path, int pollMs = 1000, Use use = Use::SystemWatch);
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

    // True while the system's notification for the folder is in place.
    bool watching() const;

    // Waits until the file may have changed, wake() is called, or timeoutMs have passed.
    Event wait(int timeoutMs);

    // Ends a wait() under way at once, or the next one.
    void wake();

private:
    struct Seen {
        bool exists = false;
        qint64 size = -1;
        qint64 changed = -1; // the file system's own time count
        bool operator==(const Seen&) const = default;
    };
    Seen look() const;
    // Sets up the system's notification when it is not in place (it is tried again at polls).
    void arm();
    void disarm();
    // Waits up to ms for the system's notification or wake(). Changed: something in the folder
    // that may be the file; TimedOut: nothing.
    Event waitSystem(int ms);

    QString m_path;
    QString m_folder;
    QString m_name;
    int m_pollMs;
    Use m_use;
    Seen m_seen;
    std::chrono::steady_clock::time_point m_lastPoll = std::chrono::steady_clock::now();
    std::intptr_t m_watch = -1; // inotify descriptor / change notification handle
    std::intptr_t m_wake = -1; // eventfd / event handle
    int m_watchId = -1;
};

} // namespace k6::platform
