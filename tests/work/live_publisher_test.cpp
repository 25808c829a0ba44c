// The line's live state file: what it says through a run (byte for byte, on the test's clock),
// how often it is written, and that a write under way or a failed one never holds anything up.
#include "server/work/live_publisher.h"

#include "common/core/live_state.h"
#include "server/shell/run_state.h"
#include "server/shell/station_table.h"
#include "server/work/station_selection.h"
#include "server/work/work_info.h"
#include "support/fake_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

using namespace k6;
using namespace k6::test;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class LivePublisherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QString::fromLatin1(kLiveStateFileName));
        table.reset(clock.now);
        selection.used[3] = 1;
        selection.used[5] = 1;
        clock.setLocal(QDateTime(QDate(2027, 1, 3), QTime(14, 5, 9)));
        work.customer = QStringLiteral("顧客\"A\"");
        work.order = QStringLiteral("ORD-1");
        work.product = QStringLiteral("品名B");
        work.operatorName = QStringLiteral("担当C");
        work.copies = QStringLiteral("1,200");
    }

    LiveSources sources() { return { table, selection, work, run, clock }; }

    // Ticks and waits for a write it started.
    void tickAndSettle(LivePublisher& p)
    {
        p.tick();
        ASSERT_TRUE(p.waitUntilIdle(5000));
    }

    // The two stations of the job as the file shows them, before anything happened.
    static std::vector<LiveStation> freshStations()
    {
        LiveStation three;
        three.station = 3;
        three.responding = true;
        LiveStation five = three;
        five.station = 5;
        return { three, five };
    }

    QTemporaryDir dir;
    QString path;
    FakeClock clock;
    StationTable table;
    StationSelection selection;
    WorkInfo work;
    RunInfo run;
};

TEST_F(LivePublisherTest, TheFileFollowsARunByteForByte)
{
    LivePublisher publisher(sources(), path);
    LiveState expected;
    expected.lineClock = clock.localNow();
    expected.stations = freshStations();
    // Station 7 has connected but is not in the job: it is not shown.
    table[7].connection.connected = true;
    table[3].connection.connected = true;
    ASSERT_NO_FATAL_FAILURE(tickAndSettle(publisher));
    expected.stations[0].connected = true;
    EXPECT_EQ(readAll(path), liveStateJson(expected));

    // 検査開始: the run with its registration; station 3 remote and inspecting.
    const QDateTime start(QDate(2027, 1, 3), QTime(14, 5, 10));
    run.startTime = start;
    table.runActive = 1;
    table[3].modeBit0 = 0;
    table[3].modeBit1 = 2;
    table[3].modeBit2 = 4;
    clock.advance(1000);
    ASSERT_NO_FATAL_FAILURE(tickAndSettle(publisher));
    expected.lineClock = clock.localNow();
    expected.run = LiveRun { QStringLiteral("顧客\"A\""), QStringLiteral("ORD-1"),
        QStringLiteral("品名B"), QStringLiteral("担当C"), QStringLiteral("1,200"), start };
    expected.stations[0].remote = true;
    expected.stations[0].inspecting = true;
    EXPECT_EQ(readAll(path), liveStateJson(expected));

    // Sheets counted, one NG among them.
    table[3].inspectedCount = 1234567;
    table[3].ngCount = 1;
    publisher.noteNgPicture(3, QStringLiteral("error_03_1_2027_0103_140511_000.jpg"));
    clock.advance(250);
    ASSERT_NO_FATAL_FAILURE(tickAndSettle(publisher));
    expected.lineClock = clock.localNow();
    expected.stations[0].sheets = 1234567;
    expected.stations[0].ng = 1;
    expected.stations[0].newestNgPicture = QStringLiteral("error_03_1_2027_0103_140511_000.jpg");
    EXPECT_EQ(readAll(path), liveStateJson(expected));

    // A streak of three NG sheets raises the stop alarm; station 5's unit has gone silent.
    table[3].ngCount = 4;
    table[3].inspectedCount = 1234570;
    table[3].consecutiveNg = 3;
    table[3].stopAlarm = 1;
    table[5].noResponse = 1;
    publisher.noteNgPicture(3, QStringLiteral("error_03_1_2027_0103_140512_001.jpg"));
    clock.advance(250);
    ASSERT_NO_FATAL_FAILURE(tickAndSettle(publisher));
    expected.lineClock = clock.localNow();
    expected.stations[0].ng = 4;
    expected.stations[0].sheets = 1234570;
    expected.stations[0].consecutiveNg = 3;
    expected.stations[0].alarm = true;
    expected.stations[0].newestNgPicture = QStringLiteral("error_03_1_2027_0103_140512_001.jpg");
    expected.stations[1].responding = false;
    EXPECT_EQ(readAll(path), liveStateJson(expected));

    // 検査終了: no run; the counts of the run that ended stay until the next one starts.
    table.runActive = 0;
    table[3].modeBit0 = 1;
    table[3].modeBit1 = 0;
    table[3].modeBit2 = 0;
    table[3].stopAlarm = 0;
    table[3].consecutiveNg = 0;
    work.operatorName.clear();
    clock.advance(250);
    ASSERT_NO_FATAL_FAILURE(tickAndSettle(publisher));
    expected.lineClock = clock.localNow();
    expected.run.reset();
    expected.stations[0].remote = false;
    expected.stations[0].inspecting = false;
    expected.stations[0].alarm = false;
    expected.stations[0].consecutiveNg = 0;
    EXPECT_EQ(readAll(path), liveStateJson(expected));

    // The next run starts with its counts at 0 and no NG picture of its own yet.
    run.startTime = start.addSecs(600);
    table.runActive = 1;
    work.operatorName = QStringLiteral("担当D");
    table[3].inspectedCount = 0;
    table[3].ngCount = 0;
    clock.advance(250);
    ASSERT_NO_FATAL_FAILURE(tickAndSettle(publisher));
    LiveState parsed;
    QString error;
    ASSERT_TRUE(parseLiveState(readAll(path), &parsed, &error)) << error.toStdString();
    ASSERT_TRUE(parsed.run.has_value());
    EXPECT_EQ(parsed.run->startedAt, start.addSecs(600));
    EXPECT_EQ(parsed.run->operatorName, QStringLiteral("担当D"));
    EXPECT_EQ(parsed.stations[0].sheets, 0);
    EXPECT_EQ(parsed.stations[0].newestNgPicture, QString());
    EXPECT_EQ(publisher.writesFailed(), 0);
}

// Ticks every 50 ms on the test's clock; the write times are the ticks at which the publisher
// handed a state over. What changed decides the pace: a station's state at most every 250 ms,
// its sheet count alone (good sheets) every second, nothing every 10 s.
TEST_F(LivePublisherTest, ChangesAreWrittenAtTheirPaceAndAQuietLineEvery10S)
{
    LivePublisher publisher(sources(), path);
    std::vector<Tick> writes;
    auto step = [&](const std::function<void()>& change) {
        if (change)
            change();
        const int before = publisher.writesStarted();
        publisher.tick();
        ASSERT_TRUE(publisher.waitUntilIdle(5000));
        if (publisher.writesStarted() != before)
            writes.push_back(clock.now);
        clock.advance(50);
    };
    const auto gaps = [&] {
        std::vector<int> g;
        for (size_t i = 1; i < writes.size(); ++i)
            g.push_back(tickDiff(writes[i], writes[i - 1]));
        return g;
    };
    const Tick begin = clock.now;
    // Two seconds of NG sheets, one at every tick: every 250 ms.
    for (int i = 0; i < 40; ++i)
        ASSERT_NO_FATAL_FAILURE(step([&] { ++table[3].ngCount; }));
    EXPECT_EQ(writes.front(), begin);
    EXPECT_EQ(gaps(), std::vector<int>(7, LivePublisher::kChangedGapMs));

    // Three seconds of good sheets at every tick: the NG of the last 200 ms at the next due
    // tick, then the sheets once a second.
    writes.clear();
    for (int i = 0; i < 60; ++i)
        ASSERT_NO_FATAL_FAILURE(step([&] { ++table[5].inspectedCount; }));
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(tickDiff(writes.front(), begin), 2000);
    EXPECT_EQ(
        gaps(), std::vector<int>({ LivePublisher::kSheetsGapMs, LivePublisher::kSheetsGapMs }));
    // A stop alarm among the good sheets goes at the 250 ms pace again.
    writes.clear();
    ASSERT_NO_FATAL_FAILURE(step([&] { table[5].stopAlarm = 1; }));
    for (int i = 0; i < 4; ++i)
        ASSERT_NO_FATAL_FAILURE(step({}));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(tickDiff(writes[0], begin), 5000);

    // Nothing changes for the next 12 s: one write, 10 s after the last, with the new clock.
    const Tick last = writes.back();
    writes.clear();
    for (int i = 0; i < 240; ++i)
        ASSERT_NO_FATAL_FAILURE(step({}));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(tickDiff(writes[0], last), LivePublisher::kIdleGapMs);
    LiveState parsed;
    QString error;
    ASSERT_TRUE(parseLiveState(readAll(path), &parsed, &error)) << error.toStdString();
    EXPECT_EQ(parsed.stations[0].ng, 40);
    EXPECT_EQ(parsed.stations[1].sheets, 60);
    EXPECT_TRUE(parsed.stations[1].alarm);
    EXPECT_EQ(parsed.lineClock,
        QDateTime(QDate(2027, 1, 3), QTime(14, 5, 9)).addMSecs(tickDiff(writes[0], begin)));
    // The first change after the quiet time is written at once.
    writes.clear();
    ASSERT_NO_FATAL_FAILURE(step([&] { table[3].connection.connected = true; }));
    EXPECT_EQ(writes.size(), 1u);
}

// A writer that waits until the test lets it finish, as a slow disk would.
struct HeldWriter {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> calls { 0 };
    std::vector<QByteArray> written;

    LivePublisher::Writer writer()
    {
        return [this](const QString&, const QByteArray& bytes) {
            ++calls;
            std::unique_lock lock(mutex);
            cv.wait(lock, [this] { return open; });
            written.push_back(bytes);
            return true;
        };
    }
    void release()
    {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        cv.notify_all();
    }
};

TEST_F(LivePublisherTest, AWriteUnderWayLetsTheTicksPassInsteadOfQueueing)
{
    HeldWriter held;
    LivePublisher publisher(sources(), path, held.writer());
    publisher.tick();
    // Ten ticks with changes while the first write hangs: the main thread goes on, nothing
    // waits in line.
    for (int i = 0; i < 10; ++i) {
        clock.advance(250);
        table[3].inspectedCount = i + 1;
        publisher.tick();
    }
    EXPECT_EQ(publisher.writesStarted(), 1);
    held.release();
    ASSERT_TRUE(publisher.waitUntilIdle(5000));
    EXPECT_EQ(held.calls.load(), 1);
    // The next tick writes the state as it is then, not one of those in between.
    clock.advance(250);
    publisher.tick();
    ASSERT_TRUE(publisher.waitUntilIdle(5000));
    ASSERT_EQ(held.written.size(), 2u);
    LiveState parsed;
    QString error;
    ASSERT_TRUE(parseLiveState(held.written[1], &parsed, &error)) << error.toStdString();
    EXPECT_EQ(parsed.stations[0].sheets, 10);
}

TEST_F(LivePublisherTest, AFailedWriteIsSkippedAndTheNextTickTriesAgain)
{
    int calls = 0;
    std::vector<QByteArray> written;
    LivePublisher publisher(sources(), path, [&](const QString&, const QByteArray& bytes) {
        // Runs on the worker; the test reads these only once the worker is idle.
        if (++calls == 1)
            return false; // a full disk, say
        written.push_back(bytes);
        return true;
    });
    ASSERT_NO_FATAL_FAILURE(tickAndSettle(publisher));
    EXPECT_EQ(calls, 1);
    // Nothing changed, but what the plant has is nothing: written at the next due tick.
    clock.advance(100);
    ASSERT_NO_FATAL_FAILURE(tickAndSettle(publisher));
    EXPECT_EQ(calls, 1);
    clock.advance(150);
    ASSERT_NO_FATAL_FAILURE(tickAndSettle(publisher));
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(publisher.writesFailed(), 1);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0], liveStateJson(publisher.snapshot()));
    // Written now: a quiet line is not written again before its 10 s.
    clock.advance(250);
    ASSERT_NO_FATAL_FAILURE(tickAndSettle(publisher));
    EXPECT_EQ(calls, 2);
}

// The real file in a Setting folder that cannot take it (a folder has its name): every write
// fails, the ticks go on, and nothing is left behind.
TEST_F(LivePublisherTest, AnUnwritablePlaceOnlyCostsTheWrites)
{
    ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/blocked")));
    LivePublisher publisher(sources(), path);
    for (int i = 0; i < 8; ++i) {
        table[3].inspectedCount = i;
        ASSERT_NO_FATAL_FAILURE(tickAndSettle(publisher));
        clock.advance(250);
    }
    publisher.tick();
    ASSERT_TRUE(publisher.waitUntilIdle(5000));
    EXPECT_EQ(publisher.writesStarted(), 9);
    clock.advance(250);
    publisher.tick(); // collects the last result
    EXPECT_GE(publisher.writesFailed(), 9);
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

} // namespace
