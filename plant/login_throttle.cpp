/*
 * Keeps one entry per client address and turns failures in a row into a wait. A check passes
 * enqueue(), which counts it as waiting, then waitBeforeCheck(), and ends in either finished() or
 * cancelled(), which take it off the count again. All times are milliseconds of the one clock
 * m_now, and forgetQuiet() makes room when a new address meets a full table.
 */
#include "plant/login_throttle.h"

#include <QDateTime>

#include <algorithm>

namespace k6::plant {

LoginThrottle::LoginThrottle(LoginLimits limits, std::function<qint64()> nowMs)
    : m_limits(limits)
    , m_now(std::move(nowMs))
{
    if (!m_now)
        m_now = [] { return QDateTime::currentMSecsSinceEpoch(); };
}

qint64 LoginThrottle::delayAfter(int failures) const
{
    if (failures <= 0)
        return 0;
    const qint64 cap = m_limits.maxDelay.count();
    qint64 delay = m_limits.firstDelay.count();
    // Stops doubling once the cap is reached, so a high count cannot overflow. With a first delay
    // of 1000 and a cap of 30000, three failures give 4000, and six give 32000, cut to 30000.
    for (int i = 1; i < failures && delay < cap; ++i)
        delay *= 2;
    return std::min(delay, cap);
}

bool LoginThrottle::enqueue(const QString& address)
{
    const qint64 now = m_now();
    if (!m_entries.contains(address) && m_entries.size() >= m_limits.maxAddresses)
        forgetQuiet();
    Entry& e = m_entries[address];
    // An old failure count lapses only while nothing is queued; a reset with checks waiting would
    // lose their count.
    if (e.failures > 0 && now - e.lastSeen > m_limits.forgetAfter.count() && e.queued == 0)
        e = Entry {};
    e.lastSeen = now;
    if (e.queued >= m_limits.maxQueuedPerAddress)
        return false;
    ++e.queued;
    return true;
}

qint64 LoginThrottle::waitBeforeCheck(const QString& address) const
{
    const auto it = m_entries.constFind(address);
    if (it == m_entries.cend())
        return 0;
    return std::max<qint64>(0, it->notBefore - m_now());
}

void LoginThrottle::finished(const QString& address, bool succeeded)
{
    const auto it = m_entries.find(address);
    if (it == m_entries.end())
        return;
    const qint64 now = m_now();
    Entry& e = *it;
    e.queued = std::max(0, e.queued - 1);
    e.lastSeen = now;
    if (succeeded) {
        e.failures = 0;
        e.notBefore = 0;
        // With other checks still queued the entry stays, so that their finished() or cancelled()
        // finds it.
        if (e.queued == 0)
            m_entries.erase(it);
        return;
    }
    e.failures = std::min(e.failures + 1, 64);
    // The wait runs from the end of the failed check, not from when it was asked for.
    e.notBefore = now + delayAfter(e.failures);
}

void LoginThrottle::cancelled(const QString& address)
{
    const auto it = m_entries.find(address);
    if (it != m_entries.end())
        it->queued = std::max(0, it->queued - 1);
}

int LoginThrottle::failures(const QString& address) const
{
    // value() gives a default entry for an unknown address and adds none to the table.
    return m_entries.value(address).failures;
}

int LoginThrottle::queued(const QString& address) const
{
    return m_entries.value(address).queued;
}

void LoginThrottle::forgetQuiet()
{
    // First whoever has been quiet long enough; when that frees nothing, the quiet one seen
    // longest ago. An address with checks waiting is never forgotten.
    const qint64 now = m_now();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->queued == 0 && now - it->lastSeen > m_limits.forgetAfter.count())
            it = m_entries.erase(it);
        else
            ++it;
    }
    if (m_entries.size() < m_limits.maxAddresses)
        return;
    auto oldest = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->queued == 0 && (oldest == m_entries.end() || it->lastSeen < oldest->lastSeen))
            oldest = it;
    }
    if (oldest != m_entries.end())
        m_entries.erase(oldest);
}

} // namespace k6::plant
