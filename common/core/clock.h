#pragma once
// Time source of the programs. Logic takes a Clock so that tests can drive time.
#include "common/core/tick.h"

#include <QDateTime>

namespace k6 {

class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds, truncated to 32 bits.
    virtual Tick tick() const = 0;
    // Local wall-clock time (dates in file names, the clock text).
    virtual QDateTime localNow() const = 0;
};

class SystemClock final : public Clock {
public:
    Tick tick() const override;
    QDateTime localNow() const override;
    static SystemClock& instance();
};

} // namespace k6
