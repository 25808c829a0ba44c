/*
 * Calls the borrowed pump repeatedly until a clock time or a condition ends the wait.
 */
#include "common/core/nested_wait.h"

namespace k6 {

void NestedWait::step() const
{
    if (m_pump)
        m_pump();
}

void NestedWait::forMs(int ms) const
{
    if (!m_pump)
        return;
    const Tick start = m_clock.tick();
    // The time is checked only between steps, so a long step ends the wait late.
    while (tickDiff(m_clock.tick(), start) < ms)
        m_pump();
}

void NestedWait::until(Tick t) const
{
    if (!m_pump)
        return;
    while (tickBefore(m_clock.tick(), t))
        m_pump();
}

void NestedWait::whilst(const std::function<bool()>& more) const
{
    if (!m_pump)
        return;
    while (more())
        m_pump();
}

} // namespace k6
