#pragma once
// K6_cmd_proc holds a lock on a file in the settings folder from its start to its end. The
// system releases it when the process ends in any way, so a request file that outlives
// every K6_cmd_proc (one killed or crashed mid-job) can be told from one still being worked
// on, whatever its age.
#include <QString>

namespace k6::platform {

class ProcessLock {
public:
    ProcessLock() = default;
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    // Takes the lock on path (creating the file) without waiting. False when another process
    // holds it or the file cannot be opened.
    bool tryLock(const QString& path);
    bool locked() const { return m_handle != kNone; }
    void unlock();

private:
    static constexpr qintptr kNone = -1;
    qintptr m_handle = kNone;
};

// The lock that a running K6_cmd_proc holds (…/Setting/cmd_proc.lock).
QString cmdProcLockPath(const QString& dataBase);

// Start-up of K6_Server: removes a request file that no running K6_cmd_proc holds. True when
// one was removed.
bool removeOrphanedRequest(const QString& dataBase);

} // namespace k6::platform
