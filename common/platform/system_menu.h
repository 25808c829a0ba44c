#pragma once
// The system menu of a window: the menu of its title bar (Alt+Space) on Windows. Elsewhere
// that menu belongs to the window manager, which offers no way to extend it.
#include <QString>

#include <functional>

class QWindow;

namespace k6::platform {

// Appends a separator and the entry `text` to the window's system menu; `chosen` runs on the
// main thread when the operator picks it. `command` is the entry's command identifier (a
// multiple of 16 below 0xF000, as system commands keep the low four bits for themselves).
// Returns false where windows have no system menu of their own (not Windows).
bool addSystemMenuEntry(
    QWindow* window, int command, const QString& text, std::function<void()> chosen);

} // namespace k6::platform
