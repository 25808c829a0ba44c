/*
 * Fills two 256-entry colour tables in the constructor, the opaque one derived from the plain one,
 * and shares a single instance.
 */
#include "server/link/gray_palette.h"

#include <cstddef>

namespace k6 {

GrayPalette::GrayPalette()
{
    for (uint32_t v = 0; v <= kLastGrey; ++v)
        m_entries[v] = rgb(v, v, v);
    m_entries[251] = rgb(252, 0, 0); // red
    m_entries[252] = rgb(0, 252, 0); // green
    m_entries[253] = rgb(0, 0, 64); // dark blue
    m_entries[254] = rgb(252, 252, 0); // yellow
    m_entries[255] = rgb(0, 252, 252); // cyan
    // Runs last, so that the marking colours are copied too.
    for (std::size_t v = 0; v < m_entries.size(); ++v)
        m_opaque[v] = m_entries[v] | 0xff000000u;
}

const GrayPalette& GrayPalette::units()
{
    static const GrayPalette palette;
    return palette;
}

} // namespace k6
