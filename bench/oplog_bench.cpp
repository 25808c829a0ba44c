// The operation log: listing a one-month period out of a year of logs (100 entries a day) as
// the history page does, against reading the same files' bytes; and writing one entry (open,
// look at the end, append, close) against a plain append of the same bytes. Each figure is
// printed with its reference and their ratio at the end.
#include "server/shell/operation_history.h"
#include "server/shell/operation_log.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <string>

using namespace k6;

namespace {

// Entries lie 30 seconds apart from 08:00, so the last of a day is at 08:49:30. QTime wraps at
// midnight: past 1,920 entries a day the times would start again at 00:00.
constexpr int kEntriesPerDay = 100;
// Year, month and day packed in one integer, both ends in June 2025. BM_ReadTheSameFilesBytes
// names that month by itself, so a change here must be made there too.
constexpr int kFrom = 20250601, kTo = 20250630;

// The date lies in June 2025, the month whose folder BM_WriteOneEntry makes beforehand, and
// 09:00:00 is also the time in the line that the plain append writes.
class FixedClock final : public Clock {
public:
    Tick tick() const override { return 0; }
    QDateTime localNow() const override { return QDateTime(QDate(2025, 6, 15), QTime(9, 0, 0)); }
};

const QString& yearOfLogs()
{
    // Static, because the directory is deleted with its object: a local one would take the files
    // away as soon as the path was returned.
    static QTemporaryDir dir;
    // Runs on the first call only, so the two reading benchmarks share one year of files, and both
    // ask for it before their timed loops.
    static const QString master = [] {
        const QString m = QDir(dir.path()).filePath("Master");
        const QString texts[] = { QString::fromUtf8("検査ON"), QString::fromUtf8("接続"),
            QString::fromUtf8(
                "作業登録 顧客名 山田印刷 受注番号 A-1 品名 会報 担当者 鈴木 部数 1,200"),
            QString::fromUtf8("設定 判定レベル 85 停止回数 3 サーチ枠サイズ 1 許容回転角 12 "
                              "汚れ判定サイズ 2 補助登録枠 7 トリガー位置 42") };
        for (QDate d(2025, 1, 1); d.year() == 2025; d = d.addDays(1)) {
            const QString folder = oplog::monthFolder(m, d.year(), d.month());
            QDir().mkpath(folder);
            QByteArray bytes("\xFF\xFE", 2);
            // The number and the text repeat together only after 100 entries (25 and 4 have no
            // common factor), so no pair of them occurs twice in a day.
            for (int i = 0; i < kEntriesPerDay; ++i)
                bytes += oplog::entryBytes(QTime(8, 0).addSecs(i * 30), i % 25, texts[i % 4]);
            QFile f(QDir(folder).filePath(oplog::fileName(d, 1)));
            if (f.open(QIODevice::WriteOnly))
                f.write(bytes);
        }
        return m;
    }();
    return master;
}

void BM_ListOneMonthOfAYear(benchmark::State& state)
{
    const QString& master = yearOfLogs();
    int lines = 0;
    for (auto _ : state) {
        // The month's files hold 30 × 100 = 3,000 entries between them.
        const OperationHistory h = oplog::buildHistory(master, { kFrom, kTo, 0, 80 });
        lines = h.lines.size();
        benchmark::DoNotOptimize(lines);
    }
    state.counters["lines"] = lines;
}
BENCHMARK(BM_ListOneMonthOfAYear)->Unit(benchmark::kMillisecond);

void BM_ReadTheSameFilesBytes(benchmark::State& state)
{
    // Reference: the files of the month read whole, nothing decoded.
    const QString& master = yearOfLogs();
    // Listed once, outside the timing: the loop then costs opening and reading alone.
    const QStringList names = QDir(oplog::monthFolder(master, 2025, 6)).entryList(QDir::Files);
    for (auto _ : state) {
        qint64 total = 0;
        for (const QString& n : names) {
            QFile f(QDir(oplog::monthFolder(master, 2025, 6)).filePath(n));
            if (f.open(QIODevice::ReadOnly))
                total += f.readAll().size();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadTheSameFilesBytes)->Unit(benchmark::kMillisecond);

void BM_WriteOneEntry(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString master = QDir(dir.path()).filePath("Master");
    QDir().mkpath(oplog::monthFolder(master, 2025, 6));
    FixedClock clock;
    OperationLog log(clock);
    // Opening the log and making the month folder stay outside the loop, so the figure is that of
    // record() alone.
    log.open(master, true);
    const QString text = QString::fromUtf8("アラームリセット");
    for (auto _ : state)
        log.record(7, text);
}
BENCHMARK(BM_WriteOneEntry)->Unit(benchmark::kMicrosecond);

void BM_PlainAppendOfTheSameBytes(benchmark::State& state)
{
    // Reference: open for appending, write the same line, close.
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("plain.txt");
    const QByteArray line
        = oplog::entryBytes(QTime(9, 0, 0), 7, QString::fromUtf8("アラームリセット"));
    for (auto _ : state) {
        // A new QFile in each round, since its destructor closes the file; that puts the opening
        // and the closing inside the measured time.
        QFile f(path);
        if (f.open(QIODevice::Append))
            f.write(line);
    }
}
BENCHMARK(BM_PlainAppendOfTheSameBytes)->Unit(benchmark::kMicrosecond);

// Keeps the times of the runs and prints each figure with its reference at the end.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            // Aggregates such as means are left out; with repetitions the last run of a name
            // stays. The adjusted time is in the benchmark's own unit and the multiplier is units
            // per second, so 12 ms becomes 12 / 1000 = 0.012 s.
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[r.benchmark_name()]
                    = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times; // seconds
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints nothing if either benchmark did not run, for instance when a filter left it out. The
    // names are looked up as registered, so renaming a function means changing its string below; a
    // goal of 0 prints no goal.
    auto show = [&](const char* what, const char* name, const char* reference, double goalMs) {
        const auto a = reporter.times.find(name), b = reporter.times.find(reference);
        if (a == reporter.times.end() || b == reporter.times.end() || b->second <= 0)
            return;
        std::printf("%s: %.3f ms, reference %.3f ms, ratio %.1f", what, a->second * 1e3,
            b->second * 1e3, a->second / b->second);
        if (goalMs > 0)
            std::printf(
                " (goal under %.0f ms: %s)", goalMs, a->second * 1e3 < goalMs ? "met" : "missed");
        std::printf("\n");
    };
    show("one month of a year of logs listed", "BM_ListOneMonthOfAYear", "BM_ReadTheSameFilesBytes",
        200);
    show("one entry written", "BM_WriteOneEntry", "BM_PlainAppendOfTheSameBytes", 0);
    benchmark::Shutdown();
    return 0;
}
