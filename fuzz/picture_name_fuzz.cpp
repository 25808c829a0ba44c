// libFuzzer target for the NG picture-name splitter: a name it accepts has its numbers within
// their fields, and the name rebuilt from them splits into the same numbers.
#include "common/core/picture_name.h"

#include <cstdint>
#include <cstdlib>

using namespace k6;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto split = splitNgPictureName(name);
    if (!split)
        return 0;
    if (split->station < 0 || split->station > 99 || split->year < 0 || split->year > 9999
        || split->monthDay < 0 || split->monthDay > 9999 || split->time < 0 || split->time > 999999
        || split->millisecond < 0 || split->millisecond > 999)
        std::abort();
    const auto again = splitNgPictureName(ngPictureFileName(*split));
    if (!again || again->station != split->station || again->resultCode != split->resultCode
        || again->year != split->year || again->monthDay != split->monthDay
        || again->time != split->time || again->millisecond != split->millisecond)
        std::abort();
    return 0;
}
