// libFuzzer target for the station selection file: any bytes give a selection of stations
// 1..96 only, and a selection read from a file is written back to the same selection.
#include "server/work/selection_file.h"

#include <cstdint>
#include <cstdlib>

using namespace k6;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const StationSelection read = decodeSelectionFile(bytes);
    const QByteArray written = encodeSelectionFile(read);
    if (written.size() != 2 + 2 * kSelectionFileChars)
        std::abort();
    const StationSelection again = decodeSelectionFile(written);
    if (encodeSelectionFile(again) != written)
        std::abort();
    return 0;
}
