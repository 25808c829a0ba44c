#pragma once
// Maps the one-byte pixels the units send to screen pixels: 0..250 are grey levels, the top
// five values are the marking colours the unit draws into its pictures.
#include <array>
#include <cstdint>

namespace k6 {

class GrayPalette {
public:
    GrayPalette();
    // 0x00RRGGBB
    uint32_t operator[](uint8_t v) const { return m_entries[v]; }
    const std::array<uint32_t, 256>& entries() const { return m_entries; }
    // The same colours as opaque RGB32 pixels (the unused top byte set), as the tiles want them.
    const std::array<uint32_t, 256>& opaque() const { return m_opaque; }
    // The one palette of the units, made once.
    static const GrayPalette& units();

    static constexpr uint32_t rgb(uint32_t r, uint32_t g, uint32_t b)
    {
        return (r << 16) | (g << 8) | b;
    }
    static constexpr int kLastGrey = 250;

private:
    std::array<uint32_t, 256> m_entries {};
    std::array<uint32_t, 256> m_opaque {};
};

} // namespace k6
