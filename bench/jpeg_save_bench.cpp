// Cost of filing one NG picture: SavePicture (encode, write beside, rename) against encoding
// the same picture into memory, measured in the same run so that the ratio is what counts.
#include "server/link/picture_files.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

QImage samplePicture()
{
    QImage img(320, 240, QImage::Format_RGB32);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            const int v = (x * 7 + y * 3 + (x * y) % 23) % 251;
            img.setPixel(x, y, qRgb(v, v, v));
        }
    return img;
}

void BM_JpegToMemory(benchmark::State& state)
{
    const QImage picture = samplePicture();
    qint64 bytes = 0;
    for (auto _ : state) {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPG");
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["jpeg_bytes"] = double(bytes);
}
BENCHMARK(BM_JpegToMemory)->Unit(benchmark::kMicrosecond);

void BM_SavePictureToFile(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).filePath("Image");
    QDir().mkpath(root);
    k6::StationTable table;
    k6::RunInfo run;
    run.startTime = QDateTime(QDate(2016, 7, 25), QTime(8, 0));
    table.runActive = 1;
    k6::prepareStationFolders(root, 5, run.startTime.date(), table[5]);
    const QImage picture = samplePicture();
    QDateTime taken(QDate(2016, 7, 25), QTime(10, 30, 15, 42));
    int64_t failures = 0;
    for (auto _ : state) {
        // A new name each time, as NG pictures of a run get.
        taken = taken.addMSecs(1);
        failures += !k6::SavePicture(root, table, run, 5, picture, k6::PictureKind::Ng, 3, taken);
    }
    state.counters["failures"] = double(failures);
}
BENCHMARK(BM_SavePictureToFile)->Unit(benchmark::kMicrosecond);

void BM_QImageSaveToFile(benchmark::State& state)
{
    // The plain way, without the write-beside-and-rename step, for reference.
    QTemporaryDir dir;
    const QImage picture = samplePicture();
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            picture.save(QDir(dir.path()).filePath(QString::number(n++) + ".jpg")));
}
BENCHMARK(BM_QImageSaveToFile)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
