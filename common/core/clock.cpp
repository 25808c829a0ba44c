#include "common/core/clock.h"

#include <QElapsedTimer>

namespace k6 {

Tick SystemClock::tick() const
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    // Start somewhere other than 0 so that nothing relies on small tick values.
    return static_cast<Tick>(static_cast<quint64>(timer.elapsed()) + 100000u);
}

QDateTime SystemClock::localNow() const
{
    return QDateTime::currentDateTime();
}

SystemClock& SystemClock::instance()
{
    static SystemClock clock;
    return clock;
}

} // namespace k6
