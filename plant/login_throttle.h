#pragma once
// The back-off of failed logins per client address: how many password checks an address has
// waiting, how many of its checks failed in a row, and when its next check may start. Pure
// bookkeeping on an injected millisecond clock; the server runs the checks.
#include "plant/connection_limits.h"

#include <QHash>
#include <QString>

#include <functional>

namespace k6::plant {

class LoginThrottle {
public:
    explicit LoginThrottle(LoginLimits limits = {}, std::function<qint64()> nowMs = {});

    // A check asked for by the address: false (refuse at once) when it already has as many
    // waiting as allowed.
    bool enqueue(const QString& address);
    // Milliseconds until the address's next check may start (0: now).
    qint64 waitBeforeCheck(const QString& address) const;
    // One of its checks ended: a success clears the address's failures, a failure lengthens
    // its wait.
    void finished(const QString& address, bool succeeded);
    // A waiting check that was not run (its client went away): neither success nor failure.
    void cancelled(const QString& address);

    // The wait after n failures in a row: nothing after none, then doubling up to the cap.
    qint64 delayAfter(int failures) const;
    int failures(const QString& address) const;
    int queued(const QString& address) const;

private:
    struct Entry {
        int queued = 0;
        int failures = 0;
        qint64 notBefore = 0;
        qint64 lastSeen = 0;
    };
    void forgetQuiet();

    LoginLimits m_limits;
    std::function<qint64()> m_now;
    QHash<QString, Entry> m_entries;
};

} // namespace k6::plant
