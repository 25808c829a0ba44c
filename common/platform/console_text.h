#pragma once
// Text for a console program's standard output and error: what a console shows as written, and
// the same characters in a log or a pipe. On Linux that is the locale's encoding (UTF-8); on
// Windows a console takes UTF-16 (WriteConsoleW), and anything else gets UTF-8: the ANSI code
// page would turn a file name such as 顧客A.txt into question marks.
#include <QString>

#include <cstdio>

namespace k6::platform {

// Writes text as it stands (add the line break yourself) and flushes the stream.
void writeConsoleText(std::FILE* stream, const QString& text);

} // namespace k6::platform
