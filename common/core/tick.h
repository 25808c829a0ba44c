#pragma once
// Millisecond ticks are 32 bits wide, like the system tick of the target platform, and wrap
// after about 49.7 days. Every comparison goes through these helpers so that supervision keeps
// working on a PC that runs for months.
#include <cstdint>

namespace k6 {

using Tick = uint32_t;

// True when a lies strictly after b.
inline bool tickAfter(Tick a, Tick b)
{
    return static_cast<int32_t>(a - b) > 0;
}
inline bool tickBefore(Tick a, Tick b)
{
    return static_cast<int32_t>(a - b) < 0;
}
// Milliseconds from earlier to later (negative when "later" is in fact earlier).
inline int32_t tickDiff(Tick later, Tick earlier)
{
    return static_cast<int32_t>(later - earlier);
}
inline Tick tickLater(Tick a, Tick b)
{
    return tickAfter(a, b) ? a : b;
}

} // namespace k6
