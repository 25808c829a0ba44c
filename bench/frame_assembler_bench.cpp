// Throughput of the frame cutting on a stream like the units send during a run: 24 stations'
// pictures of 320 × 240 bytes in 8 parts each, some text frames and a little garbage, fed in
// reads of R = 65536 bytes. The assembler hands most frames over where they lie in the read and
// steps over their data by the length in the header, so the bytes counted are those of the
// frames handed over, and the sink does with each picture part what the message handling does:
// copies its pixels to their place in the station's picture. Frames that span two reads are
// joined in the assembler's buffer first (counter joined_bytes). The reference copies the same
// stream in the same reads with memcpy, so the ratio holds on a busy machine.
#include "common/wire/frame_assembler.h"
#include "server/link/commands.h"

#include <benchmark/benchmark.h>

#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace k6;

namespace {

constexpr int kReceiveSize = 65536;
constexpr int kStations = 24;
constexpr int kParts = 8;

struct Stream {
    QByteArray bytes;
    int frames = 0; // frames the assembler must hand over
};

const Stream& stream()
{
    static const Stream s = [] {
        Stream out;
        const int partSize = wire::kPicturePixels / kParts; // 9600
        QByteArray data(partSize, '\0');
        for (int i = 0; i < partSize; ++i)
            data[i] = char(i * 31 % 251);
        const QByteArray replies[]
            = { buildTextFrame("PM,80,1,2,5,0,1,0"), buildTextFrame("MG,5"), buildTextFrame("TS") };
        const QByteArray garbage("\x00\x13\x37\x01\x40\x00", 6);
        for (int station = 0; station < kStations; ++station) {
            for (int part = 1; part <= kParts; ++part) {
                wire::ImageHeader h;
                h.pictureId = uint16_t(station + 1);
                h.parts = kParts;
                h.part = uint16_t(part);
                h.sheetSerial = uint32_t(1000 + station);
                h.resultCode = int16_t(station % 5 == 0 ? 1 : 0);
                h.dataLength = uint32_t(partSize);
                out.bytes += buildImageFrame(h, reinterpret_cast<const uint8_t*>(data.constData()),
                    2 + (station + part) % 3);
                ++out.frames;
            }
            if (station % 4 == 0) {
                out.bytes += replies[station % 3];
                ++out.frames;
            }
            if (station % 8 == 7)
                out.bytes += garbage;
        }
        return out;
    }();
    return s;
}

void BM_FrameAssembler(benchmark::State& state)
{
    const Stream& s = stream();
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.bytes.constData());
    const int total = int(s.bytes.size());
    FrameAssembler assembler(kReceiveSize);
    std::vector<uint8_t> picture(wire::kPicturePixels);
    int64_t frames = 0;
    int64_t frameBytes = 0;
    int64_t joinedBytes = 0;
    const FrameAssembler::Sink sink = [&](const SensorFrame& f) {
        ++frames;
        frameBytes += f.size;
        if (f.data < bytes || f.data >= bytes + total)
            joinedBytes += f.size; // handed over from the assembler's own buffer
        wire::ImageHeader h;
        if (f.kind != wire::FrameKind::Image || !wire::parseImageHeader(f.data, f.size, h)
            || h.parts == 0 || h.part < 1 || h.part > h.parts)
            return;
        const int64_t first = (int64_t(h.part) - 1) * wire::kPicturePixels / h.parts;
        const int64_t count = std::min<int64_t>(
            { int64_t(h.dataLength), f.size - h.headerSize, wire::kPicturePixels - first });
        if (count > 0)
            std::memcpy(picture.data() + first, f.data + h.headerSize, size_t(count));
    };
    for (auto _ : state) {
        for (int at = 0; at < total; at += kReceiveSize)
            assembler.feed(bytes + at, std::min(kReceiveSize, total - at), sink);
        benchmark::ClobberMemory();
    }
    if (frames != int64_t(s.frames) * int64_t(state.iterations()))
        state.SkipWithError("frames lost");
    // The bytes of the frames actually handed over, not the bytes offered.
    state.SetBytesProcessed(frameBytes);
    state.counters["frames"] = double(s.frames);
    state.counters["joined_bytes"]
        = benchmark::Counter(double(joinedBytes), benchmark::Counter::kAvgIterations);
}

void BM_MemcpyReference(benchmark::State& state)
{
    const Stream& s = stream();
    const char* bytes = s.bytes.constData();
    const int total = int(s.bytes.size());
    std::vector<char> receive(kReceiveSize);
    for (auto _ : state) {
        for (int at = 0; at < total; at += kReceiveSize) {
            std::memcpy(receive.data(), bytes + at, size_t(std::min(kReceiveSize, total - at)));
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * total);
}

} // namespace

BENCHMARK(BM_FrameAssembler);
BENCHMARK(BM_MemcpyReference);

BENCHMARK_MAIN();
