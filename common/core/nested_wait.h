#pragma once
// The one nested wait: steps of the event loop (the injected pump) until a time on the clock.
// Socket events, timer ticks and clicks run inside it, so a caller re-reads its state afterwards.
#include "common/core/clock.h"

#include <functional>

namespace k6 {

class NestedWait {
public:
    using Pump = std::function<void()>;

    // Both are borrowed for the wait's lifetime; an empty pump makes every wait return at once.
    NestedWait(const Clock& clock, const Pump& pump)
        : m_clock(clock)
        , m_pump(pump)
    {
    }

    bool canWait() const { return bool(m_pump); }
    // One step.
    void step() const;
    // Steps until ms milliseconds have passed since the call.
    void forMs(int ms) const;
    // Steps while the clock is before t (wrap-safe).
    void until(Tick t) const;
    // Steps while more() holds; more() is asked before every step.
    void whilst(const std::function<bool()>& more) const;

    const Clock& clock() const { return m_clock; }

private:
    const Clock& m_clock;
    const Pump& m_pump;
};

} // namespace k6
