/*
 * Keeps a tick count and a local time that stand still until a test moves them; local time is a
 * base plus the ticks passed since setLocal().
 */
#pragma once
#include "common/core/clock.h"

namespace k6::test {

// A clock the test drives by hand.
class FakeClock final : public Clock {
public:
    Tick tick() const override { return now; }
    QDateTime localNow() const override { return local.addMSecs(tickDiff(now, localBase)); }
    void advance(int ms) { now += static_cast<Tick>(ms); }
    void setLocal(const QDateTime& t)
    {
        local = t;
        localBase = now;
    }

    Tick now = 1000000;
    Tick localBase = 1000000;
    QDateTime local = QDateTime(QDate(2016, 7, 25), QTime(10, 30, 15, 42));
};

} // namespace k6::test
