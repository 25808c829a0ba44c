/*
 * Adds an entry to a window's title-bar menu on Windows and runs a callback when it is picked.
 * addSystemMenuEntry appends the entry and installs an application-wide event filter, which picks
 * out the WM_SYSCOMMAND of that one window and command. On other systems the call just returns
 * false.
 */
#include "common/platform/system_menu.h"

#include <QWindow>

#ifdef Q_OS_WIN
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>

#include <windows.h>
#endif

namespace k6::platform {

#ifdef Q_OS_WIN

namespace {

// Catches WM_SYSCOMMAND with the entry's identifier for one window.
class SystemCommandFilter final : public QAbstractNativeEventFilter {
public:
    SystemCommandFilter(HWND window, int command, std::function<void()> chosen)
        : m_window(window)
        , m_command(command)
        , m_chosen(std::move(chosen))
    {
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override
    {
        if (type != "windows_generic_MSG")
            return false;
        const MSG* msg = static_cast<const MSG*>(message);
        // The system uses the low four bits of wParam itself, so they are masked off: 0x1F13
        // matches command 0x1F10.
        if (msg->hwnd != m_window || msg->message != WM_SYSCOMMAND
            || (msg->wParam & 0xFFF0) != WPARAM(m_command))
            return false;
        if (m_chosen)
            m_chosen();
        if (result)
            *result = 0;
        // True ends the handling here, so the window procedure does not see the command.
        return true;
    }

private:
    HWND m_window;
    int m_command;
    std::function<void()> m_chosen;
};

} // namespace

bool addSystemMenuEntry(
    QWindow* window, int command, const QString& text, std::function<void()> chosen)
{
    // An identifier with low bits set could never match the filter's masked value, and the
    // system's own commands start at 0xF000.
    if (!window || (command & 0xF) != 0 || command <= 0 || command >= 0xF000)
        return false;
    const HWND hwnd = reinterpret_cast<HWND>(window->winId());
    // FALSE asks for the window's own copy of the menu, which may be changed; TRUE would reset it.
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    if (!menu)
        return false;
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    if (!AppendMenuW(menu, MF_STRING, UINT_PTR(command), reinterpret_cast<LPCWSTR>(text.utf16())))
        return false;
    // Lives as long as the application, as the window does.
    QCoreApplication::instance()->installNativeEventFilter(
        new SystemCommandFilter(hwnd, command, std::move(chosen)));
    return true;
}

#else

bool addSystemMenuEntry(QWindow*, int, const QString&, std::function<void()>)
{
    return false;
}

#endif

} // namespace k6::platform
