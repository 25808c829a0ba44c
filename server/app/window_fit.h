#pragma once
// The screen metrics of the main window as the window manager really gives it. A window
// manager's title bar and borders take their share of the available screen area, so the
// client area of the maximised window, not the available area, is what every position of the
// layout must fit into. Without a window manager both are the same.
#include "server/screen/layout_metrics.h"

#include <QMargins>
#include <QRect>

class QWidget;

namespace k6 {

// The client area that a window with this frame can have inside the available area.
QRect clientAreaInside(const QRect& available, const QMargins& frame);

// H and W from the client area; Hc from the frame's top (title bar and border), or
// fallbackCaption when there is no frame (no window manager).
ScreenMetrics metricsOfClientArea(const QSize& client, const QMargins& frame, int fallbackCaption);

// Shows the window maximised on the primary screen, waits (at most timeoutMs, handling
// events) until the window system has shown it (a window manager still starting up on a busy
// machine can take seconds to map it, and only then is its frame known), and returns the metrics of
// its client area. A window manager that did not maximise the window gets it moved and sized so
// that its frame lies inside the available area. The window's size is then capped at that client
// area, so that a restored window is never larger than the available screen area.
ScreenMetrics fitMainWindow(QWidget* window, int fallbackCaption, int timeoutMs = 15000);

} // namespace k6
