/*
 * Asks at each call whether the stream is a Windows console, and writes either straight to its
 * handle or as bytes through the stream.
 */
#include "common/platform/console_text.h"

#ifdef Q_OS_WIN
#include <windows.h>

#include <io.h>
#endif

namespace k6::platform {

void writeConsoleText(std::FILE* stream, const QString& text)
{
#ifdef Q_OS_WIN
    // WriteConsoleW bypasses the stream's buffer, so text buffered earlier must go out first to
    // keep its order.
    std::fflush(stream);
    const HANDLE h = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    if (h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode)) {
        DWORD written = 0;
        ::WriteConsoleW(h, reinterpret_cast<const wchar_t*>(text.utf16()), DWORD(text.size()),
            &written, nullptr);
        return;
    }
    const QByteArray bytes = text.toUtf8();
#else
    const QByteArray bytes = text.toLocal8Bit();
#endif
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace k6::platform
