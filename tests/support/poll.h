#pragma once
#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace k6::test {

// Runs the event loop until the condition holds or the deadline passes.
inline bool pollUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace k6::test
