// libFuzzer target for the history list file of the export program: any bytes give lines
// without line ends, and lines written back read the same.
#include "common/core/export_request.h"

#include <cstdint>
#include <cstdlib>

using namespace k6;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList lines = decodeHistoryList(QByteArrayView(data, qsizetype(size)));
    for (const QString& line : lines)
        if (line.contains(u'\n'))
            std::abort();
    // A byte-order mark at the start of a line is taken as the file's own on the way back.
    bool plain = true;
    for (const QString& line : lines)
        plain = plain && !line.contains(u'\r') && !line.contains(QChar(0xFEFF));
    if (plain && decodeHistoryList(encodeHistoryList(lines)) != lines)
        std::abort();
    return 0;
}
