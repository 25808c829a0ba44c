#include "server/link/slot_buffers.h"

#include "server/link/gray_palette.h"
#include "server/link/half_picture.h"

#include <cstring>
#include <new>

namespace k6 {

void SlotBuffers::takePicture(bool reducedWanted)
{
    const std::array<uint32_t, 256>& palette = GrayPalette::units().opaque();
    if (reducedWanted && reduced.size() * 2 == tile.size()) {
        // Only the half-size tile is drawn at this scale: it is made from the bytes while they
        // are in the cache, and the full tile only when something needs it (see picture()).
        std::memcpy(latest.get(), image.get(), wire::kPicturePixels);
        tilePending = true;
        ++pictureSerial;
        halveUnitPicture(image.get(), wire::kPictureWidth, wire::kPictureHeight, palette, reduced);
        reducedKey = pictureKey();
    } else {
        unitPictureToRgb32(image.get(), wire::kPictureWidth, wire::kPictureHeight, palette, tile);
        tilePending = false;
    }
}

const QImage& SlotBuffers::picture()
{
    if (tilePending) {
        unitPictureToRgb32(latest.get(), wire::kPictureWidth, wire::kPictureHeight,
            GrayPalette::units().opaque(), tile);
        tilePending = false;
        // The half-size tile was made from the same bytes and stays valid.
        if (reducedKey == -2 - pictureSerial)
            reducedKey = tile.cacheKey();
    }
    return tile;
}

bool SlotBufferSet::allocate(int receiveSize)
{
    m_receiveSize = receiveSize;
    bool ok = true;
    try {
        for (int i = 1; i <= kMaxSlots; ++i) {
            m_slots[i] = std::make_unique<SlotBuffers>(receiveSize);
            ok = ok && m_slots[i]->ok();
        }
        m_discard.reset(new (std::nothrow) uint8_t[receiveSize]());
        ok = ok && m_discard != nullptr;
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    return ok;
}

SlotBuffers* SlotBufferSet::slot(int slot)
{
    if (slot < 1 || slot > kMaxSlots || !m_slots[slot] || !m_slots[slot]->ok())
        return nullptr;
    return m_slots[slot].get();
}

} // namespace k6
