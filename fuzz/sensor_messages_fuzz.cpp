// libFuzzer target for the message handling. The input is a list of records: one control byte
// (station, run state, screen), a 16-bit length and that many frame bytes, each frame handed
// over in a heap block of exactly its size so that a read past it is caught.
#include "server/link/sensor_messages.h"

#include <QDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace k6;

namespace {

class FuzzClock final : public Clock {
public:
    Tick tick() const override { return now; }
    QDateTime localNow() const override
    {
        return QDateTime(QDate(2016, 7, 25), QTime(10, 30)).addMSecs(now % 86400000u);
    }
    Tick now = 0xfffff000u; // near the wrap
};

class CountingSink final : public CommandSink {
public:
    void sendCommand(int station, wire::Command code, const CommandValues& values) override
    {
        if (!isStationNumber(station) || code != wire::Command::MD || (values.value & 2))
            std::abort();
    }
};

struct World {
    World()
    {
        if (!slotSet.allocate(8192))
            std::abort();
    }
    StationTable table;
    SlotBufferSet slotSet;
    FuzzClock clock;
    CountingSink sink;
    RunInfo run { QDateTime(QDate(2016, 7, 25), QTime(8, 0)), "2016_0725_075959" };
};

constexpr int kStations[] = { 1, 2, 24, 96, 50, 0, 97 };

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World w;
    // The image root does not exist and no month folder is ready: names are built, nothing is
    // written, which keeps each run fast.
    static SensorMessages messages(
        w.table, w.slotSet, w.clock, w.sink, w.run, QStringLiteral("/nonexistent/k6-fuzz/Image"));
    w.table.reset(0);
    for (int s : { 1, 2, 24, 96 }) {
        w.table.addToActiveList(s);
        w.table[s].imageFolderReady = 1;
    }

    size_t pos = 0;
    while (pos + 3 <= size) {
        const uint8_t control = data[pos];
        const size_t len = std::min<size_t>(size - pos - 3, data[pos + 1] | (data[pos + 2] << 8));
        pos += 3;
        const int s = kStations[control % 7];
        w.table.runActive = (control >> 3) & 1;
        w.table.runEndGraceArmed = (control >> 4) & 1;
        w.table.runEndGrace = w.clock.now + 1000;
        w.table.screenMode = k6::Page(1 + ((control >> 5) & 3));
        if (isStationNumber(s))
            w.table[s].modeBit1 = (control & 0x80) ? 2 : 0;
        w.clock.now += control;

        std::unique_ptr<uint8_t[]> frame(new uint8_t[len ? len : 1]);
        std::copy(data + pos, data + pos + len, frame.get());
        pos += len;
        const auto kind = len >= 4 && frame[3] == wire::kTextSignature[3] ? wire::FrameKind::Text
                                                                          : wire::FrameKind::Image;
        messages.HandleFrame(s, w.table.slotOf(s), SensorFrame { kind, frame.get(), int(len) });
        if (isStationNumber(s) && w.table[s].minus2Pictures > 2)
            std::abort();
    }
    return 0;
}
