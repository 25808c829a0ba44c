// libFuzzer target for the settings file: any bytes give parameters that the writer can store,
// and what it stores reads back the same.
#include "server/shell/settings_file.h"

#include <cstdint>
#include <cstdlib>

using namespace k6;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const StationParameters read = decodeSettings(bytes);
    const QByteArray written = encodeSettings(read);
    if (written.size() != kSettingsFileBytes)
        std::abort();
    if (encodeSettings(decodeSettings(written)) != written)
        std::abort();
    return 0;
}
