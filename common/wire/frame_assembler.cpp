#include "common/wire/frame_assembler.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

namespace k6 {

namespace {

enum class Cut {
    Complete, // the frame is held whole: hand it over
    Skip, // an ImageFrame without data: move past its header, nothing to hand over
    Incomplete, // more bytes needed (or a header that never becomes valid)
};

struct FrameCut {
    Cut cut;
    int64_t size; // frame length when known, else -1
};

// Looks at a frame that begins with a signature, given the avail bytes held of it.
FrameCut cutFrame(const uint8_t* p, int64_t avail)
{
    if (wire::isTextSignature(p)) {
        if (avail < wire::kTextLengthKnownAt)
            return { Cut::Incomplete, -1 };
        const int64_t size = wire::kTextHeaderSize + wire::readU16(p + wire::kTextLengthOffset);
        return { avail >= size ? Cut::Complete : Cut::Incomplete, size };
    }
    wire::ImageHeader h;
    if (!parseImageHeader(p, int(avail < INT_MAX ? avail : INT_MAX), h))
        return { Cut::Incomplete, -1 };
    if (h.dataLength == 0)
        return { Cut::Skip, h.headerSize };
    const int64_t size = int64_t(h.headerSize) + h.dataLength;
    return { avail >= size ? Cut::Complete : Cut::Incomplete, size };
}

wire::FrameKind kindOf(const uint8_t* p)
{
    return wire::isTextSignature(p) ? wire::FrameKind::Text : wire::FrameKind::Image;
}

// 1 to 3 bytes that may still grow into a signature.
bool isSignaturePrefix(const uint8_t* p, int n)
{
    if (p[0] != wire::kTextSignature[0])
        return false;
    if (n >= 2 && p[1] != wire::kTextSignature[1])
        return false;
    if (n >= 3 && p[2] != wire::kTextSignature[2] && p[2] != wire::kImageSignature[2])
        return false;
    return true;
}

// First position at or after pos where a signature begins, or where the data end in the
// beginning of one; len when there is none.
int findSync(const uint8_t* data, int len, int pos)
{
    while (pos < len) {
        const void* hit = std::memchr(data + pos, wire::kTextSignature[0], size_t(len - pos));
        if (!hit)
            return len;
        pos = int(static_cast<const uint8_t*>(hit) - data);
        const int rest = len - pos;
        if (rest >= wire::kSignatureSize ? wire::isSignature(data + pos)
                                         : isSignaturePrefix(data + pos, rest))
            return pos;
        ++pos;
    }
    return len;
}

} // namespace

FrameAssembler::FrameAssembler(int receiveSize)
{
    if (receiveSize <= 0 || receiveSize > INT_MAX / 4)
        return;
    const int capacity = receiveSize * 4;
    m_buffer.reset(new (std::nothrow) uint8_t[size_t(capacity)]());
    if (m_buffer)
        m_capacity = capacity;
}

void FrameAssembler::feed(const uint8_t* data, int len, const Sink& sink)
{
    if (!m_buffer || !data || len <= 0)
        return;
    if (m_held > 0)
        continuePending(data, len, sink);
    else
        takeFrames(data, len, 0, sink);
}

// The buffer holds the beginning of one frame (at least a piece of its signature); the new
// bytes continue it.
void FrameAssembler::continuePending(const uint8_t* data, int len, const Sink& sink)
{
    const int held = m_held;
    const uint8_t* buffer = m_buffer.get();
    // Whether the held bytes alone told the frame's length. Only such a length has to be
    // vouched for by what follows the frame; one learnt from this read is taken as it stands.
    const bool lengthWasKnown = held >= wire::kSignatureSize && wire::isSignature(buffer)
        && cutFrame(buffer, held).size >= 0;

    // The header as far as the held and the new bytes give it.
    uint8_t header[wire::kImageMaxHeaderSize];
    const int fromBuffer = held < wire::kImageMaxHeaderSize ? held : wire::kImageMaxHeaderSize;
    const int fromData = std::min(len, wire::kImageMaxHeaderSize - fromBuffer);
    std::memcpy(header, buffer, size_t(fromBuffer));
    std::memcpy(header + fromBuffer, data, size_t(fromData));
    const int headerBytes = fromBuffer + fromData;

    if (headerBytes < wire::kSignatureSize) {
        if (isSignaturePrefix(header, headerBytes))
            appendOrDrop(data, len);
        else {
            m_held = 0;
            takeFrames(data, len, 0, sink);
        }
        return;
    }
    if (!wire::isSignature(header)) {
        // A held piece of signature that the new bytes do not continue.
        m_held = 0;
        takeFrames(data, len, 0, sink);
        return;
    }

    const FrameCut cut = cutFrame(header, headerBytes);
    if (cut.size < 0) {
        // Header still incomplete, or one that never becomes valid: it stalls until the
        // buffer would reach its capacity.
        appendOrDrop(data, len);
        return;
    }
    const int64_t missing = cut.size - held;
    if (missing <= 0) {
        // Cannot come from our own holding; treat as corrupt rather than trust it.
        m_held = 0;
        takeFrames(data, len, 0, sink);
        return;
    }
    if (len < missing) {
        appendOrDrop(data, len);
        return;
    }
    const int rest = int(missing);
    if (lengthWasKnown && len - rest >= wire::kSignatureSize && !wire::isSignature(data + rest)) {
        // What follows the frame is no frame: its length was not to be trusted.
        m_held = 0;
        takeFrames(data, len, 0, sink);
        return;
    }
    m_held = 0;
    if (cut.size < m_capacity) {
        std::memcpy(m_buffer.get() + held, data, size_t(rest));
        if (cut.cut != Cut::Skip)
            sink(SensorFrame { kindOf(header), m_buffer.get(), int(cut.size) });
    }
    // A frame that does not fit the buffer is dropped; the frames after it are still taken.
    takeFrames(data, len, rest, sink);
}

// Takes the frames of the new bytes from pos on; the buffer is empty here.
void FrameAssembler::takeFrames(const uint8_t* data, int len, int pos, const Sink& sink)
{
    while (pos < len) {
        int rest = len - pos;
        if (rest < wire::kSignatureSize || !wire::isSignature(data + pos)) {
            pos = findSync(data, len, pos);
            rest = len - pos;
            if (rest == 0)
                return;
            if (rest < wire::kSignatureSize) {
                // The beginning of a signature whose rest comes with the next read.
                std::memcpy(m_buffer.get(), data + pos, size_t(rest));
                m_held = rest;
                return;
            }
        }
        const FrameCut cut = cutFrame(data + pos, rest);
        if (cut.cut == Cut::Incomplete) {
            if (rest < m_capacity) {
                std::memcpy(m_buffer.get(), data + pos, size_t(rest));
                m_held = rest;
            }
            return;
        }
        if (cut.cut == Cut::Complete)
            sink(SensorFrame { kindOf(data + pos), data + pos, int(cut.size) });
        pos += int(cut.size);
    }
}

void FrameAssembler::appendOrDrop(const uint8_t* data, int len)
{
    if (int64_t(m_held) + len >= m_capacity) {
        m_held = 0;
        return;
    }
    std::memcpy(m_buffer.get() + m_held, data, size_t(len));
    m_held += len;
}

} // namespace k6
