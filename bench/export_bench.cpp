// The export program's two heavy jobs, each beside a reference measured in the same run:
// - CMD2 record export of one month (300 runs, 24 stations, 30,000 NG pictures) against
//   copying the same picture files with a plain loop (goal: at least half that rate);
// - CMD1 NG picture sheets of a run with 1,000 NG pictures: time per sheet against one JPEG
//   decode and encode of a sheet.
#include "common/core/job_host.h"
#include "common/core/utf16_fields.h"
#include "export/ng_sheet_composer.h"
#include "export/ng_sheets.h"
#include "export/record_export.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>

using namespace k6;
using namespace k6::cmdproc;

namespace {

constexpr int kRuns = 300;
constexpr int kStations = 24;
// 4 NG pictures per run and station, 5 for every sixth: 30,000 in all.
int picturesOf(int run, int station)
{
    // run * 24 is always divisible by 6, so the run has no influence: stations 6, 12, 18 and 24
    // have 5 pictures and the other twenty have 4. That makes 4 * 5 + 20 * 4 = 100 pictures a run,
    // and 300 runs give the 30,000.
    return (run * kStations + station) % 6 == 0 ? 5 : 4;
}

// A sheet-like grey picture: paper, print and noise, about the size the units' pictures have.
QByteArray realisticJpeg(int seed)
{
    QImage img(320, 240, QImage::Format_RGB32);
    // Start value of a xorshift generator. It must not be 0, since the shifts below would then
    // yield 0 forever. The same seed gives the same picture in every run of the program.
    quint32 r = 2463534242u + seed;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            r ^= r << 13;
            r ^= r >> 17;
            r ^= r << 5;
            // Print is made of cells 6 wide and 9 high: every fifth cell along a row is dark in
            // its upper six lines, and each row of cells shifts the pattern by one. Cell (0, 0) is
            // dark, and in the next row cell (4, 1).
            int v = ((x / 6 + y / 9) % 5 == 0 && y % 9 < 6) ? 40 : 200;
            // The noise is -12 to 11, so v stays within 28 to 211 and needs no clamping before
            // qRgb.
            v += int(r % 24) - 12;
            img.setPixel(x, y, qRgb(v, v, v));
        }
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPG");
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

QByteArray taskBytes(const QString& order, int run, int day, int hour)
{
    Utf16FieldWriter w;
    w.field(QStringLiteral("顧客")).field(order).field(QStringLiteral("品名"));
    w.field(QStringLiteral("担当")).field(1000).field(2014).field(3).field(day);
    // The start time is written twice, here and again behind the start section mark; the end time
    // follows the end section mark. The order of the fields is the file format, so nothing here
    // can be swapped.
    for (int v : { 2014, 3, day, hour, 0, 0 })
        w.field(v);
    w.mark(kStartSection).mark(kFieldEnd);
    for (int v : { 2014, 3, day, hour, 0, 0 })
        w.field(v);
    w.mark(kEndSection).mark(kFieldEnd);
    // A run ends one second before the next full hour, so the run that starts at 9:00:00 does not
    // overlap the one from 8:00:00 to 8:59:59.
    for (int v : { 2014, 3, day, hour, 59, 59 })
        w.field(v);
    // The last field takes its value from picturesOf, as the loop that writes the picture files
    // does, so the record and the files on disk agree.
    for (int s = 1; s <= kStations; ++s)
        w.mark(kStationRecordStart).mark(kFieldEnd).field(s).field(1000).field(picturesOf(run, s));
    return w.bytes();
}

// Builds the whole folder tree in its constructor and owns it through dir, which deletes it when
// the object goes. The paths are valid only as long as the object lives.
struct MonthData {
    QTemporaryDir dir;
    QString taskRoot, imageRoot, corporation;
    QStringList pictures; // every picture file, for the plain loop
    qint64 bytes = 0;

    MonthData()
    {
        const QString root = dir.filePath(QStringLiteral("ORVEL/TM35K6"));
        taskRoot = root + QStringLiteral("/Task");
        imageRoot = root + QStringLiteral("/Image");
        corporation = taskRoot + QStringLiteral("/Corporation");
        QDir().mkpath(corporation);
        QDir().mkpath(taskRoot + QStringLiteral("/2014/03"));
        writeFile(corporation + QStringLiteral("/顧客.txt"), utf16Bom());
        // Eight pictures are encoded once and shared out among the 30,000 files, so building the
        // month costs mostly file writing.
        QList<QByteArray> jpegs;
        for (int i = 0; i < 8; ++i)
            jpegs.append(realisticJpeg(i));
        // QFile does not create folders, so every station's month folder has to exist before the
        // first picture is written.
        for (int s = 1; s <= kStations; ++s)
            QDir().mkpath(QString::asprintf("%s/%02d/2014/03", qPrintable(imageRoot), s));
        for (int run = 0; run < kRuns; ++run) {
            // Ten runs a day from 8:00 to 17:00 on days 1 to 30, so no two runs share a start
            // time. Run 127 falls on day 13 at 15:00.
            const int day = 1 + run / 10, hour = 8 + run % 10;
            const QString order = QString::asprintf("R%03d", run);
            writeFile(taskRoot + QString::asprintf("/2014/03/201403%02d_%02d0000_顧客_", day, hour)
                    + order + QStringLiteral(".txt"),
                taskBytes(order, run, day, hour));
            for (int s = 1; s <= kStations; ++s)
                for (int k = 0; k < picturesOf(run, s); ++k) {
                    // Minute 10 + k and second k * 7 keep each picture inside its run's hour, and
                    // k makes the name unique within run and station. Run 127, station 6, k = 4
                    // gives error_06_2_2014_0313_151428_004.jpg.
                    const QString path = QString::asprintf(
                        "%s/%02d/2014/03/error_%02d_%d_2014_03%02d_%02d%02d%02d_%03d.jpg",
                        qPrintable(imageRoot), s, s, 1 + k % 3, day, hour, 10 + k, k * 7, k);
                    const QByteArray& jpeg = jpegs[(run + s + k) % jpegs.size()];
                    writeFile(path, jpeg);
                    pictures.append(path);
                    bytes += jpeg.size();
                }
        }
    }
};

// Built on the first call and then shared, so the plain loop and the export work on the same
// files. Callers fetch it before their timing loop, which keeps the building out of the figures.
MonthData& monthData()
{
    static MonthData data;
    return data;
}

// Filled by RateReporter while the benchmarks run and read by main afterwards. 0 means that the
// benchmark gave no figure, for instance because a filter left it out.
double g_plainRate = 0, g_exportRate = 0, g_sheetMs = 0, g_codecMs = 0;

void BM_PlainCopyLoop(benchmark::State& state)
{
    MonthData& data = monthData();
    QTemporaryDir out;
    const std::filesystem::path target(out.path().toStdString());
    qint64 copied = 0;
    for (auto _ : state) {
        // Deleting the previous round's 30,000 copies is not part of the copying, so the clock
        // stands still meanwhile.
        state.PauseTiming();
        std::filesystem::remove_all(target / "copy");
        std::filesystem::create_directory(target / "copy");
        state.ResumeTiming();
        int n = 0;
        for (const QString& p : data.pictures) {
            // The sources come from many folders but land in one, so a running number serves as
            // the name.
            std::filesystem::copy_file(p.toStdString(),
                target / "copy" / (std::to_string(n++) + ".jpg"),
                std::filesystem::copy_options::overwrite_existing);
        }
        copied += n;
    }
    // The library divides this total by the measured time and reports it as items_per_second, the
    // counter that RateReporter picks up.
    state.SetItemsProcessed(copied);
    state.counters["pictures"] = double(data.pictures.size());
    state.counters["MB"] = double(data.bytes) / 1e6;
}

void BM_RecordExportMonth(benchmark::State& state)
{
    MonthData& data = monthData();
    QTemporaryDir out;
    const QString folder = out.filePath(QStringLiteral("作業記録"));
    qint64 copied = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Each round exports into an empty folder, as the plain loop copies into one; clearing it
        // is not timed.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        state.ResumeTiming();
        SilentJobHost host;
        const RecordExportResult r = exportRecords(
            { data.taskRoot, data.corporation, data.imageRoot, folder, 20140301, 20140331, {} },
            host);
        // Counts the pictures the export reports, not those that were generated, so the rate
        // follows what it says it has done.
        copied += r.pictures;
        state.counters["runs"] = r.runs;
    }
    state.SetItemsProcessed(copied);
}

void BM_NgSheets1000(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString imageRoot = dir.filePath(QStringLiteral("Image"));
    const QString folder = dir.filePath(QStringLiteral("作業記録"));
    QDir().mkpath(folder);
    RunStationTable table;
    const QByteArray jpeg = realisticJpeg(1);
    // Ten stations with 100 NG pictures each make the 1,000. The ng entry in the table has to
    // match the number of files written below.
    for (int s = 1; s <= 10; ++s) {
        const QString month = QString::asprintf("%s/%02d/2014/03", qPrintable(imageRoot), s);
        QDir().mkpath(month);
        table.used[s] = 1;
        table.inspected[s] = 5000;
        table.ng[s] = 100;
        writeFile(month + QString::asprintf("/touroku_%02d_-8_2014_0301_080000.jpg", s), jpeg);
        // Picture times run from 9:00:01 to 10:39:10, all within the job's range of 90000 to
        // 120000 (hhmmss). Station 3, k = 75 is taken at 10:15:03.
        for (int k = 0; k < 100; ++k)
            writeFile(month
                    + QString::asprintf("/error_%02d_1_2014_0301_%02d%02d%02d_%03d.jpg", s,
                        9 + k / 60, k % 60, s, k),
                jpeg);
    }
    qint64 sheets = 0;
    for (auto _ : state) {
        SilentJobHost host;
        sheets += makeNgSheets(
            table, { imageRoot, folder, { 20140301, 90000, 20140301, 120000 }, 0 }, host)
                      .size();
    }
    state.counters["sheets_per_job"] = double(sheets) / double(state.iterations());
    state.SetItemsProcessed(sheets);
}

void BM_SheetDecodeEncode(benchmark::State& state)
{
    // A sheet as the job writes it, fully drawn.
    QImage sheet(NgSheetComposer::kWidth, NgSheetComposer::kHeight, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    const QImage picture = QImage::fromData(realisticJpeg(1), "JPG");
    // Three columns at a pitch of 340 and five rows at 280, from an edge of 40: the last picture
    // covers x 720 to 1039 and y 1160 to 1399.
    for (int row = 0; row < 5; ++row)
        for (int col = 0; col < 3; ++col) {
            for (int y = 0; y < 240; ++y)
                for (int x = 0; x < 320; ++x)
                    sheet.setPixel(40 + col * 340 + x, 40 + row * 280 + y, picture.pixel(x, y));
        }
    // Encoded once before the loop, so that each round does exactly one decode and one encode of
    // the same sheet.
    const QByteArray bytes = encodeSheet(sheet);
    qint64 n = 0;
    for (auto _ : state) {
        QImage decoded = QImage::fromData(bytes, "JPG");
        benchmark::DoNotOptimize(encodeSheet(decoded).size());
        ++n;
    }
    state.SetItemsProcessed(n);
}

// Takes the rates out of the results on their way to the console. It then passes them on
// unchanged, so the usual table still appears.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            const double perSecond = r.counters.count("items_per_second")
                ? double(r.counters.at("items_per_second"))
                : 0.0;
            // Compares only the start of the name, because the library appends the settings to it,
            // as in BM_PlainCopyLoop/iterations:2/real_time.
            if (r.benchmark_name().rfind("BM_PlainCopyLoop", 0) == 0)
                g_plainRate = perSecond;
            else if (r.benchmark_name().rfind("BM_RecordExportMonth", 0) == 0)
                g_exportRate = perSecond;
            else if (r.benchmark_name().rfind("BM_NgSheets1000", 0) == 0 && perSecond > 0)
                g_sheetMs = 1000.0 / perSecond;
            else if (r.benchmark_name().rfind("BM_SheetDecodeEncode", 0) == 0 && perSecond > 0)
                g_codecMs = 1000.0 / perSecond;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

// Wall clock time is used because CPU time would leave out the waiting for the disk. The count is
// fixed at two rounds, as each one handles the whole month.
BENCHMARK(BM_PlainCopyLoop)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_RecordExportMonth)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_NgSheets1000)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_SheetDecodeEncode)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin in the QApplication constructor, so this must come first.
    // With offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratio needs both figures, so nothing is printed when a filter has dropped one of the
    // two. 6,000 against 10,000 pictures a second would print 0.60.
    if (g_plainRate > 0 && g_exportRate > 0)
        std::printf("CMD2 month export: %.0f pictures/s, plain copy loop %.0f pictures/s, ratio "
                    "%.2f (goal >= 0.50)\n",
            g_exportRate, g_plainRate, g_exportRate / g_plainRate);
    if (g_sheetMs > 0 && g_codecMs > 0)
        std::printf("CMD1 NG sheets: %.1f ms per sheet, one sheet JPEG decode + encode %.1f ms, "
                    "ratio %.2f\n",
            g_sheetMs, g_codecMs, g_sheetMs / g_codecMs);
    benchmark::Shutdown();
    return 0;
}
