#pragma once
// A lock on a file that a program holds from its start to its end. The system releases it
// when the process ends in any way (kill -9, a crash), so the lock, unlike any file left
// behind, tells whether the program is still running, whatever its age. K6_Server holds one
// in its data root (one K6_Server per data root); K6_cmd_proc holds one in the settings
// folder, so that a request file that outlives every K6_cmd_proc (one killed or crashed
// mid-job) can be told from one still being worked on.
#include <QByteArray>
#include <QString>

namespace k6::platform {

enum class LockResult {
    Taken,
    Busy, // another process (or another lock of this one) holds it
    Unavailable, // the lock file cannot be opened: nobody can hold it
};

class ProcessLock {
public:
    ProcessLock() = default;
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    // Takes the lock on path (creating the file) without waiting.
    LockResult take(const QString& path);
    // take() until it is not Busy any more or waitMs have passed.
    LockResult takeWithin(const QString& path, int waitMs);
    bool tryLock(const QString& path) { return take(path) == LockResult::Taken; }
    // Replaces what the held lock file says (the holder's process id, for people and tests
    // that look), through the lock's own handle. False when no lock is held or writing failed.
    bool note(const QByteArray& text);
    bool locked() const { return m_handle != kNone; }
    void unlock();

private:
    static constexpr qintptr kNone = -1;
    qintptr m_handle = kNone;
};

// The lock that a running K6_Server holds (…/ORVEL/TM35K6/server.lock): in the data root
// itself, which exists whenever anything below it can be written.
QString serverLockPath(const QString& dataBase);

// The lock that a running K6_cmd_proc holds (…/Setting/cmd_proc.lock).
QString cmdProcLockPath(const QString& dataBase);

// Whether a live K6_cmd_proc holds its lock (false too when the lock file cannot be opened).
bool cmdProcRunning(const QString& dataBase);

// Removes a request file that no running K6_cmd_proc holds. True when one was removed.
bool removeOrphanedRequest(const QString& dataBase);

// Whether the request file is still in the hand of a running K6_cmd_proc, so that a new
// request must wait. A request file that no K6_cmd_proc holds is an orphan of one that died:
// it is removed, and false is returned, unless it could not be removed.
bool requestInHand(const QString& dataBase);

} // namespace k6::platform
