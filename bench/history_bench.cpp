// The history page against the files it reads: ten years of task files (10 runs a day, 100
// customers, about 36,500 files) and one month of NG pictures (24 stations × 1,000). Each
// figure stands beside a reference measured in the same run: listing the same folders and
// reading the same files with a plain loop.
#include "common/core/calendar.h"
#include "common/core/task_paths.h"
#include "common/core/utf16_fields.h"
#include "server/history/ng_pictures.h"
#include "server/history/ng_strip_view.h"
#include "server/history/run_list.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

using namespace k6;

// 2016 to 2025 has 3,653 days, three of them leap days, which gives 36,530 task files at 10 a day.
constexpr int kFirstYear = 2016;
constexpr int kYears = 10;
constexpr int kRunsPerDay = 10;
constexpr int kCustomers = 100;
constexpr int kStations = 24;
constexpr int kPicturesPerStation = 1000;
const QDate kLastDay(kFirstYear + kYears - 1, 12, 31);
// The month of the pictures and the run that spans 2,000 of them.
constexpr int kPictureYear = 2025, kPictureMonth = 6;

// The generated files and what the benchmarks need to find them. bigRun is the time range whose
// pictures the strip benchmarks open.
struct History {
    QTemporaryDir dir;
    QString task, customers, image;
    int files = 0;
    int pictures = 0;
    RunRange bigRun;
};

// n is the running number of the task file and varies its contents. n = 1234 gives order ORD-1234,
// the value 2234, and 5237 and 2 in each of the four station records.
QByteArray taskBytes(const QString& customer, const QDateTime& start, const QDateTime& end, int n)
{
    Utf16FieldWriter w;
    w.field(customer).field(QStringLiteral("ORD-%1").arg(n)).field(QStringLiteral("品名"));
    w.field(QStringLiteral("担当")).field(1000 + n % 5000);
    w.field(start.date().year()).field(start.date().month()).field(start.date().day());
    // Writes one point in time as six fields. It is used for the start, before and after the start
    // section mark, and for the end.
    auto time = [&w](const QDateTime& t) {
        w.field(t.date().year()).field(t.date().month()).field(t.date().day());
        w.field(t.time().hour()).field(t.time().minute()).field(t.time().second());
    };
    time(start);
    w.mark(kStartSection).mark(kFieldEnd);
    time(start);
    w.mark(kEndSection).mark(kFieldEnd);
    time(end);
    for (int s = 1; s <= 4; ++s) {
        w.mark(kStationRecordStart).mark(kFieldEnd);
        w.field(s).field(5000 + n % 997).field(n % 7);
    }
    return w.bytes();
}

// All benchmarks share this one set of files. The first call generates it, which takes long, so
// main makes that call before any benchmark is timed.
History& history()
{
    static History* h = [] {
        auto* h = new History;
        const QString root = h->dir.path();
        h->task = root + QStringLiteral("/Task");
        h->customers = h->task + QStringLiteral("/Corporation");
        h->image = root + QStringLiteral("/Image");
        QDir().mkpath(h->customers);
        QElapsedTimer made;
        made.start();
        for (int c = 0; c < kCustomers; ++c) {
            QFile f(h->customers + QStringLiteral("/顧客%1.txt").arg(c, 3, 10, QLatin1Char('0')));
            f.open(QIODevice::WriteOnly);
            f.write(Utf16FieldWriter()
                        .field(QStringLiteral("顧客%1").arg(c, 3, 10, QLatin1Char('0')))
                        .bytes());
        }
        int n = 0;
        // n runs on across the days, so customers take turns and each has one run every tenth day.
        // n = 1234 is the fifth run of 3 May 2016, at 11:00, for customer 034.
        for (QDate d(kFirstYear, 1, 1); d <= kLastDay; d = d.addDays(1)) {
            QDir().mkpath(taskMonthFolder(h->task, d.year(), d.month()));
            for (int r = 0; r < kRunsPerDay; ++r, ++n) {
                const QString customer
                    = QStringLiteral("顧客%1").arg(n % kCustomers, 3, 10, QLatin1Char('0'));
                // Starts lie an hour apart from 7:00 to 16:00 and each run lasts 45 minutes, so
                // runs never overlap.
                const QDateTime start(d, QTime(7 + r, 0, 0));
                const QDateTime end(d, QTime(7 + r, 45, 0));
                // The customer and order number in the file name are the same as those taskBytes
                // writes into the file.
                QFile f(
                    taskFilePath(h->task, start, customer, QStringLiteral("ORD-%1").arg(n), true));
                f.open(QIODevice::WriteOnly);
                f.write(taskBytes(customer, start, end, n));
                ++h->files;
            }
        }
        // One grey picture is encoded once and written to all 24,000 files; only names and folders
        // differ.
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "JPG");
        for (int s = 1; s <= kStations; ++s) {
            const QString folder
                = h->image + QString::asprintf("/%02d/%04d/%02d", s, kPictureYear, kPictureMonth);
            QDir().mkpath(folder);
            // 1,000 pictures a station over the first ten days of the month, one every 864 s.
            for (int i = 0; i < kPicturesPerStation; ++i) {
                // Picture 100 falls on 2 June at 0:00:00 and the last one, 999, on 10 June at
                // 23:45:36. All stations use the same times; folder and name keep them apart.
                const QDateTime t = QDateTime(QDate(kPictureYear, kPictureMonth, 1), QTime(0, 0))
                                        .addSecs(864LL * i);
                QFile f(folder
                    + QString::asprintf("/error_%02d_1_%04d_%02d%02d_%02d%02d%02d_%03d.jpg", s,
                        t.date().year(), t.date().month(), t.date().day(), t.time().hour(),
                        t.time().minute(), t.time().second(), s));
                f.open(QIODevice::WriteOnly);
                f.write(jpeg);
                ++h->pictures;
            }
        }
        // 24 stations × 1,000 pictures over 864,000 s: a run of 72,000 s holds 2,000.
        const QDateTime from(QDate(kPictureYear, kPictureMonth, 2), QTime(0, 0));
        // The range ends at 19:59:59. It takes in pictures 100 to 183 of each station, 84 * 24 =
        // 2,016 in all.
        const QDateTime to = from.addSecs(72000 - 1);
        // Dates are packed as yyyymmdd and times as hhmmss: 20250602, 0, 20250602 and 195959.
        h->bigRun = { from.date().year() * 10000LL + from.date().month() * 100 + from.date().day(),
            from.time().hour() * 10000LL + from.time().minute() * 100 + from.time().second(),
            to.date().year() * 10000LL + to.date().month() * 100 + to.date().day(),
            to.time().hour() * 10000LL + to.time().minute() * 100 + to.time().second() };
        // Goes to stderr so that the benchmark table on stdout stays free of it.
        std::fprintf(stderr, "generated %d task files and %d pictures in %lld ms\n", h->files,
            h->pictures, qint64(made.elapsed()));
        return h;
    }();
    return *h;
}

qint64 dateOf(const QDate& d)
{
    // Packs a date into the yyyymmdd number the period functions take: 31 December 2025 becomes
    // 20251231.
    return d.year() * 10000LL + d.month() * 100 + d.day();
}

// The page: customers of the period, then the rows of all customers.
void listPeriod(benchmark::State& state, qint64 from, qint64 to)
{
    History& h = history();
    int rows = 0;
    for (auto _ : state) {
        // A new list in every round, so that no round profits from what an earlier list object
        // holds.
        RunList list(h.task, h.customers);
        list.rebuildCustomers(from, to);
        list.build(from, to);
        rows = list.rowCount();
    }
    state.counters["rows"] = rows;
}

// The reference: list the period's month folders once and read every task file in them
// (or as many as the page reads at most), without parsing.
void readPeriodPlain(benchmark::State& state, qint64 from, qint64 to, int limit)
{
    History& h = history();
    qint64 bytes = 0;
    for (auto _ : state) {
        // Counts across all months of the period, so the limit applies to the whole round and not
        // to each folder.
        int read = 0;
        for (const YearMonth& ym : periodMonths(from, to)) {
            const QDir dir(taskMonthFolder(h.task, ym.year, ym.month));
            for (const QString& name :
                dir.entryList({ QStringLiteral("*.txt") }, QDir::Files, QDir::Name)) {
                // Leaves only the loop over names. The remaining month folders are still listed,
                // but no more files are read from them.
                if (read++ >= limit)
                    break;
                QFile f(dir.filePath(name));
                if (f.open(QIODevice::ReadOnly))
                    bytes += f.readAll().size();
            }
        }
    }
    // Uses the sum, so that the compiler cannot drop the reading as having no effect.
    benchmark::DoNotOptimize(bytes);
}

void BM_EnterPageDefaultPeriod(benchmark::State& s)
{
    // Both ends count, so the period is the four days from 28 to 31 December, for which 40 runs
    // were generated.
    listPeriod(s, dateOf(kLastDay.addDays(-3)), dateOf(kLastDay));
}
void BM_EnterPageDefaultPeriod_Reference(benchmark::State& s)
{
    // The limit of 1 << 30 is far above the number of files and so means none. The loop does not
    // filter by day: it reads all 310 files of December.
    readPeriodPlain(s, dateOf(kLastDay.addDays(-3)), dateOf(kLastDay), 1 << 30);
}
void BM_OneMonthAllCustomers(benchmark::State& s)
{
    listPeriod(s, 20250601, 20250630);
}
void BM_OneMonthAllCustomers_Reference(benchmark::State& s)
{
    readPeriodPlain(s, 20250601, 20250630, 1 << 30);
}
void BM_TenYearsRowLimit(benchmark::State& s)
{
    // Spans 120 month folders.
    listPeriod(s, dateOf(QDate(kFirstYear, 1, 1)), dateOf(kLastDay));
}
void BM_TenYearsRowLimit_Reference(benchmark::State& s)
{
    // The page lists every customer's months until the limit; the plain loop lists every
    // month folder and reads the first 1,001 files plus one file per customer.
    readPeriodPlain(
        s, dateOf(QDate(kFirstYear, 1, 1)), dateOf(kLastDay), kRowLimit + 1 + kCustomers);
}

void BM_OpenNgStrip2000(benchmark::State& state)
{
    History& h = history();
    int count = 0;
    for (auto _ : state) {
        // The view is made anew in each round, so the time covers creating it, finding the
        // pictures and the first drawing.
        NgStripView strip(nullptr);
        strip.resize(320, 960);
        strip.setVisibleHeight(960);
        strip.setPictures(findNgPictures(h.image, h.bigRun, 0));
        count = int(strip.pictures().size());
        strip.DrawNgStrip();
    }
    state.counters["pictures"] = count;
}
void BM_OpenNgStrip2000_Reference(benchmark::State& state)
{
    // Listing the month folder of every station and decoding the four pictures shown.
    History& h = history();
    for (auto _ : state) {
        QStringList first;
        // Goes through 99 station numbers although only 24 have folders; entryList gives an empty
        // list for a folder that does not exist.
        for (int s = 1; s <= 99; ++s) {
            const QDir dir(
                h.image + QString::asprintf("/%02d/%04d/%02d", s, kPictureYear, kPictureMonth));
            const QStringList names
                = dir.entryList({ QStringLiteral("error_*.jpg") }, QDir::Files, QDir::Name);
            // Station 1 already supplies the four pictures. The later folders are still listed,
            // since the listing is part of the reference.
            for (int i = 0; i < names.size() && first.size() < 4; ++i)
                first << dir.filePath(names[i]);
        }
        for (const QString& p : first)
            benchmark::DoNotOptimize(QImage(p).bits());
    }
}

void BM_NgStripScrollStep(benchmark::State& state)
{
    History& h = history();
    // View and picture list are prepared once outside the loop, so only the scroll steps are
    // timed.
    NgStripView strip(nullptr);
    strip.resize(320, 960);
    strip.setVisibleHeight(960);
    strip.setPictures(findNgPictures(h.image, h.bigRun, 0));
    strip.DrawNgStrip();
    int direction = -1;
    for (auto _ : state) {
        // Turns round at either end, so that the steps keep moving however many rounds the library
        // runs. This relies on a negative step raising the offset.
        if (strip.offset() >= strip.bar().maximum())
            direction = 1;
        else if (strip.offset() == 0)
            direction = -1;
        strip.scrollBy(direction);
    }
}
void BM_NgStripScrollStep_Reference(benchmark::State& state)
{
    // Decoding the five pictures that a 960-pixel window between bands touches.
    History& h = history();
    // The search happens before the loop, so only the decoding is timed. The fixed five need a
    // range with at least that many pictures; bigRun has 2,016.
    const std::vector<NgPicture> pictures = findNgPictures(h.image, h.bigRun, 0);
    for (auto _ : state) {
        for (int i = 0; i < 5; ++i)
            benchmark::DoNotOptimize(QImage(pictures[i].path).bits());
    }
}

// Benchmarks run in the order they are registered here, so each one's reference stands directly
// below it in the table.
BENCHMARK(BM_EnterPageDefaultPeriod)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnterPageDefaultPeriod_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneMonthAllCustomers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneMonthAllCustomers_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenYearsRowLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TenYearsRowLimit_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenNgStrip2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenNgStrip2000_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NgStripScrollStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NgStripScrollStep_Reference)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication is constructed, which is when Qt picks its platform plugin.
    // NgStripView in turn needs the application object to exist.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Generates the files now, ahead of the first benchmark. Without this call they would be made
    // inside whichever benchmark runs first.
    history();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
