#include "server/link/slot_buffers.h"

#include "server/link/gray_palette.h"
#include "server/link/half_picture.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace k6 {

void SlotBuffers::writeImage(int first, const uint8_t* bytes, int count)
{
    if (count <= 0 || first < 0 || first + count > wire::kPicturePixels)
        return;
    if (imageBehind) {
        // [first, end) into the ordered list, merged with the ranges it touches or overlaps.
        std::array<std::pair<int, int>, 9> merged {};
        int n = 0;
        int begin = first, end = first + count;
        bool placed = false;
        for (int i = 0; i < writtenCount; ++i) {
            const auto [b, e] = written[size_t(i)];
            if (e < begin) {
                merged[size_t(n++)] = { b, e };
            } else if (b > end) {
                if (!placed)
                    merged[size_t(n++)] = { begin, end };
                placed = true;
                merged[size_t(n++)] = { b, e };
            } else {
                begin = std::min(begin, b);
                end = std::max(end, e);
            }
        }
        if (!placed)
            merged[size_t(n++)] = { begin, end };
        if (n > int(written.size())) {
            // More scattered parts than the list holds: image takes the rest from latest first.
            catchUpImage();
        } else {
            std::copy_n(merged.begin(), n, written.begin());
            writtenCount = n;
        }
    }
    std::memcpy(image.get() + first, bytes, size_t(count));
}

void SlotBuffers::catchUpImage()
{
    if (imageBehind) {
        int from = 0;
        for (int i = 0; i < writtenCount; ++i) {
            const auto [b, e] = written[size_t(i)];
            if (b > from)
                std::memcpy(image.get() + from, latest.get() + from, size_t(b - from));
            from = std::max(from, e);
        }
        if (from < wire::kPicturePixels)
            std::memcpy(
                image.get() + from, latest.get() + from, size_t(wire::kPicturePixels - from));
    }
    imageBehind = false;
    writtenCount = 0;
}

uint8_t SlotBuffers::imageByte(int i) const
{
    if (i < 0 || i >= wire::kPicturePixels)
        return 0;
    if (imageBehind) {
        for (int k = 0; k < writtenCount; ++k) {
            const auto [b, e] = written[size_t(k)];
            if (i >= b && i < e)
                return image[size_t(i)];
        }
        return latest[size_t(i)];
    }
    return image[size_t(i)];
}

void SlotBuffers::takePicture()
{
    // Parts left unsent keep the bytes of the picture before, as in one buffer.
    catchUpImage();
    // The bytes are kept by giving latest the buffer rather than copying them into it; nothing
    // is converted here, so a picture costs no more than its bytes until it is drawn or saved.
    std::swap(image, latest);
    imageBehind = true;
    writtenCount = 0;
    tilePending = true;
    ++pictureSerial;
}

const QImage& SlotBuffers::picture()
{
    if (tilePending) {
        unitPictureToRgb32(latest.get(), wire::kPictureWidth, wire::kPictureHeight,
            GrayPalette::units().opaque(), tile);
        tilePending = false;
        tileMadeKey = tile.cacheKey();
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
        m_sharedReceive.reset(new (std::nothrow) uint8_t[receiveSize]());
        ok = ok && m_sharedReceive != nullptr;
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
