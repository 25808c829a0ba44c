#pragma once
// The page the main window shows (its ScreenMode). The values are the original's mode numbers.
#include <cstdint>

namespace k6 {

enum class Page : int32_t {
    Operation = 1,
    Settings = 2,
    History = 3,
    WorkRegistration = 4,
};

// The operation and settings pages show the live view; only there are the units supervised.
constexpr bool showsLiveView(Page p)
{
    return p == Page::Operation || p == Page::Settings;
}

// The page's bit in a set of pages: 1, 2, 4, 8.
constexpr unsigned pageBit(Page p)
{
    return 1u << (static_cast<int>(p) - 1);
}

} // namespace k6
