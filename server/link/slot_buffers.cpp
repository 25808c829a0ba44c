#include "server/link/slot_buffers.h"

#include <new>

namespace k6 {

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
