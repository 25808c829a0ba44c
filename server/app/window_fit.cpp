#include "server/app/window_fit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace k6 {

QRect clientAreaInside(const QRect& available, const QMargins& frame)
{
    return available.marginsRemoved(frame);
}

ScreenMetrics metricsOfClientArea(const QSize& client, const QMargins& frame, int fallbackCaption)
{
    ScreenMetrics m;
    m.H = client.height();
    m.W = client.width();
    m.Hc = frame.top() > 0 ? frame.top() : fallbackCaption;
    return m;
}

namespace {

// Events until the window is on the screen or the time is up; a timer wakes the wait.
void waitUntilExposed(QWidget* window, int timeoutMs)
{
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer wake;
    wake.start(10);
    auto exposed = [window] {
        const QWindow* w = window->windowHandle();
        return w && w->isExposed();
    };
    while (!exposed() && elapsed.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

} // namespace

ScreenMetrics fitMainWindow(QWidget* window, int fallbackCaption, int timeoutMs)
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Without a window manager the window stays where it is put: on the available area.
    window->setGeometry(available);
    window->showMaximized();
    waitUntilExposed(window, timeoutMs);

    const QWindow* handle = window->windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    QRect client = window->geometry();
    const QRect onScreen(window->mapToGlobal(QPoint(0, 0)), client.size());
    // A maximised window's borders may lie off the screen (Windows); its client area may not.
    if (!(window->windowState() & Qt::WindowMaximized) || !available.contains(onScreen)) {
        // Not maximised by the window manager, or not inside the area: the frame is put
        // inside the available area instead.
        client = clientAreaInside(available, frame);
        window->setGeometry(client);
    }
    window->setMaximumSize(client.size());
    return metricsOfClientArea(client.size(), frame, fallbackCaption);
}

} // namespace k6
