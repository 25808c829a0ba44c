#pragma once
// Cuts one station's byte stream into SensorFrames. No socket in here: each call of feed()
// is one read's worth of bytes, so the cutting can be tested and fuzzed on plain streams.
#include "common/wire/frame_format.h"

#include <functional>
#include <memory>

namespace k6 {

struct SensorFrame {
    wire::FrameKind kind;
    const uint8_t* data; // the whole frame, header included
    int size;
};

class FrameAssembler {
public:
    using Sink = std::function<void(const SensorFrame&)>;

    // receiveSize is R; the accumulation buffer holds 4 × R bytes and is allocated here,
    // once, zero-filled. ok() is false when that allocation failed.
    explicit FrameAssembler(int receiveSize);
    bool ok() const { return m_buffer != nullptr; }

    // One read's bytes; complete frames go to sink in arrival order. A frame's bytes are valid
    // only during the call of sink, which must not feed this assembler again.
    void feed(const uint8_t* data, int len, const Sink& sink);

    int held() const { return m_held; }
    int capacity() const { return m_capacity; }
    void clear() { m_held = 0; }

private:
    void continuePending(const uint8_t* data, int len, const Sink& sink);
    void takeFrames(const uint8_t* data, int len, int pos, const Sink& sink);
    void appendOrDrop(const uint8_t* data, int len);

    std::unique_ptr<uint8_t[]> m_buffer;
    int m_capacity = 0;
    int m_held = 0;
};

} // namespace k6
