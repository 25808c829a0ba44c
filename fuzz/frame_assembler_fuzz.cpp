// libFuzzer target for the frame cutting. The first input byte picks R, the following bytes
// pick read sizes and carry the stream, so the fuzzer explores cut points as well as
// contents. Every frame handed over must be well formed and nothing may be held beyond the
// capacity.
#include "common/wire/frame_assembler.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace k6;

namespace {

void require(bool ok)
{
    if (!ok)
        std::abort();
}

void checkFrame(const SensorFrame& f)
{
    require(f.size >= wire::kTextHeaderSize);
    if (f.kind == wire::FrameKind::Text) {
        require(wire::isTextSignature(f.data));
        require(f.size == wire::kTextHeaderSize + wire::readU16(f.data + wire::kTextLengthOffset));
        return;
    }
    require(wire::isImageSignature(f.data));
    wire::ImageHeader h;
    require(wire::parseImageHeader(f.data, f.size, h));
    require(h.dataLength > 0 && int64_t(f.size) == int64_t(h.headerSize) + h.dataLength);
    volatile uint8_t last = f.data[f.size - 1]; // the whole frame is readable
    (void)last;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int receiveSize = 1 + data[0] % 64; // small, so that the capacity is reached often
    FrameAssembler assembler(receiveSize);
    require(assembler.ok());
    const FrameAssembler::Sink sink = checkFrame;
    size_t at = 1;
    while (at < size) {
        const int want = 1 + data[at++] % receiveSize;
        const int n = int(std::min<size_t>(size_t(want), size - at));
        if (n <= 0)
            break;
        // Each read in its own allocation, so that the sanitizer sees any access past it.
        uint8_t* read = new uint8_t[size_t(n)];
        std::copy(data + at, data + at + n, read);
        assembler.feed(read, n, sink);
        delete[] read;
        at += size_t(n);
        require(assembler.held() >= 0 && assembler.held() < assembler.capacity());
    }
    return 0;
}
