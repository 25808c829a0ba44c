// Cost of drawing the live view on a 1920 × 1080 screen (area 1550 × 934) with 24 stations
// sending pictures: the whole view at both scales, and one tile after a new picture. Each is
// measured beside the plain work it cannot avoid, in the same run: drawing the same 24
// pictures with QPainter::drawImage, and copying one picture's pixels.
#include "server/link/half_picture.h"
#include "server/link/slot_buffers.h"
#include "server/screen/live_view.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

using namespace k6;

namespace {

constexpr int kFirst = 25; // the job: stations 25 to 48, all connected

struct Scene {
    StationTable table;
    StationSelection selection;
    SlotBufferSet buffers;
    TileSelection chosen;
    std::unique_ptr<LiveView> view;
    QImage nextPicture;

    Scene()
    {
        buffers.allocate(65536);
        for (int s = kFirst; s < kFirst + kTileCount; ++s) {
            selection.used[s] = 1;
            table.addToActiveList(s);
            table[s].connection.connected = true;
            table[s].modeBit2 = (s % 3) ? 4 : 0;
            QImage& pic = buffers.slot(table.slotOf(s))->tile;
            for (int y = 0; y < pic.height(); ++y) {
                auto* line = reinterpret_cast<uint32_t*>(pic.scanLine(y));
                for (int x = 0; x < pic.width(); ++x) {
                    const int g = (x * 7 + y * 13 + s * 31) & 255;
                    line[x] = qRgb(g, g, g);
                }
            }
        }
        table[kFirst + 3].stopAlarm = 1;
        selection.AllSelectedMarker = 1;
        chosen.slot = table.slotOf(kFirst + 7) - 1;
        chosen.station = kFirst + 7;
        view = std::make_unique<LiveView>(table, selection, buffers, chosen);
        view->applyGeometry(LiveViewGeometry::compute(1920, 1050, 24));
        nextPicture = buffers.slot(1)->tile.copy();
        nextPicture.invertPixels();
    }
};

Scene& scene()
{
    static Scene s;
    return s;
}

void BM_FullRedraw(benchmark::State& state)
{
    Scene& sc = scene();
    sc.view->setViewScale(int(state.range(0)));
    QImage target;
    sc.view->renderTo(target);
    for (auto _ : state) {
        sc.view->renderTo(target);
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_FullRedraw)->Arg(kFullScale)->Arg(kReducedScale)->Unit(benchmark::kMillisecond);

// Reference: the 24 pictures drawn into an image of the view's size, nothing else.
void BM_Reference_DrawImage24(benchmark::State& state)
{
    Scene& sc = scene();
    const bool reduced = state.range(0) == kReducedScale;
    const TileGeometry g = TileGeometry::forScale(int(state.range(0)));
    QImage target(sc.view->size(), QImage::Format_RGB32);
    std::array<QImage, kTileCount> pictures;
    for (int t = 0; t < kTileCount; ++t) {
        const QImage& pic = sc.buffers.slot(t + 1)->tile;
        pictures[t] = reduced ? pic.scaled(g.tileWidth, g.tileHeight) : pic;
    }
    for (auto _ : state) {
        QPainter p(&target);
        p.setClipRect(QRect(QPoint(0, 0), sc.view->drawingSize()));
        for (int t = 0; t < kTileCount; ++t)
            p.drawImage(g.tileRect(t, {}).topLeft(), pictures[t]);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_Reference_DrawImage24)
    ->Arg(kFullScale)
    ->Arg(kReducedScale)
    ->Unit(benchmark::kMillisecond);

// A new picture of a station arrives: taken into its slot from the unit's bytes as the message
// handling takes it, its tile repainted through the widget's own paint path (offscreen
// platform, backing store included).
void BM_DrawOneTile(benchmark::State& state)
{
    Scene& sc = scene();
    sc.view->setViewScale(int(state.range(0)));
    sc.view->show();
    QCoreApplication::processEvents();
    const int station = kFirst + 1; // tile 1, fully visible at both scales
    SlotBuffers& slot = *sc.buffers.slot(sc.table.slotOf(station));
    std::vector<uint8_t> bytes[2];
    for (int k = 0; k < 2; ++k) {
        const QImage& src = k ? sc.nextPicture : sc.buffers.slot(2)->tile;
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x)
                bytes[k].push_back(uint8_t(std::min(250, qGray(src.pixel(x, y)))));
    }
    bool flip = false;
    for (auto _ : state) {
        // As the message handling takes a complete picture from the unit's bytes.
        std::memcpy(slot.image.get(), bytes[flip].data(), bytes[flip].size());
        slot.takePicture();
        flip = !flip;
        sc.view->DrawOneTile(station);
        QCoreApplication::processEvents();
    }
    sc.view->hide();
}
BENCHMARK(BM_DrawOneTile)->Arg(kFullScale)->Arg(kReducedScale)->Unit(benchmark::kMicrosecond);

// Reference: the picture's pixels copied, and drawn once at full size.
void BM_Reference_CopyAndDrawOnePicture(benchmark::State& state)
{
    Scene& sc = scene();
    QImage target(sc.view->size(), QImage::Format_RGB32);
    QImage tile = sc.buffers.slot(2)->tile.copy();
    for (auto _ : state) {
        std::memcpy(tile.bits(), sc.nextPicture.constBits(), size_t(tile.sizeInBytes()));
        QPainter p(&target);
        p.drawImage(QPoint(332, 4), tile);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_Reference_CopyAndDrawOnePicture)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
