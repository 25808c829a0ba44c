// The line's live state file as the real main window keeps it, with loopback units: only on a
// line with a plant database, following a run through its NG streak to its end, and a file
// that cannot be written costs the run nothing.
#include "common/core/live_state.h"
#include "common/core/task_record.h"
#include "server/work/inspection_run.h"
#include "server/work/live_publisher.h"
#include "window_fixture.h"

#include <QFile>
#include <QFileInfo>


using namespace k6;
using namespace k6::test;

namespace {

class LiveStateWindowTest : public WindowFixture {
protected:
    // The plant feeder's start is only counted: the live file is the window's.
    void SetUp() override
    {
        WindowFixture::SetUp();
        startPlantFeeder = [this] { ++feederStarts; };
    }

    void givePlantDatabase()
    {
        QDir().mkpath(setting(QString()));
        QFile conf(setting(QStringLiteral("plant.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("line = L01\nconninfo = host=/nonexistent-k6 dbname=k6\n");
    }


    QString liveFile() const
    {
        return setting(QString::fromLatin1(kLiveStateFileName));
    }

    // The live file as it is now; false while there is none or it does not parse.
    bool readLive(LiveState* state) const
    {
        QFile f(liveFile());
        if (!f.open(QIODevice::ReadOnly))
            return false;
        QString error;
        return parseLiveState(f.readAll(), state, &error);
    }

    // Polls until the live file satisfies the condition; the last state read is kept.
    bool liveUntil(const std::function<bool(const LiveState&)>& condition)
    {
        return pollUntil([&] { return readLive(&live) && condition(live); });
    }

    static const LiveStation* station(const LiveState& s, int n)
    {
        for (const LiveStation& st : s.stations) {
            if (st.station == n)
                return &st;
        }
        return nullptr;
    }

    int feederStarts = 0;
    LiveState live;
};

TEST_F(LiveStateWindowTest, ALineWithoutAPlantDatabaseWritesNoLiveFile)
{
    writeJob({ 5 });
    start();
    connectUnit(5);
    EXPECT_EQ(dlg->livePublisher(), nullptr);
    EXPECT_EQ(feederStarts, 0);
    // Several ticks of timer 1 pass.
    pollUntil([] { return false; }, 800);
    EXPECT_FALSE(QFileInfo::exists(liveFile()));
}

TEST_F(LiveStateWindowTest, TheLiveFileFollowsARunThroughAnNgStreakToItsEnd)
{
    ASSERT_NO_FATAL_FAILURE(givePlantDatabase());
    writeJob({ 5, 6 });
    start();
    ASSERT_NE(dlg->livePublisher(), nullptr);
    EXPECT_EQ(feederStarts, 1);
    LoopbackUnit& five = connectUnit(5);
    LoopbackUnit& six = connectUnit(6);
    ASSERT_TRUE(liveUntil([](const LiveState& s) {
        return !s.run && s.stations.size() == 2 && s.stations[0].station == 5
            && s.stations[0].connected && s.stations[1].connected;
    })) << liveStateJson(live).toStdString();
    registerJob();
    dlg->table()[6].params.stopCount = 3;

    click(MainControl::StartInspection);
    ASSERT_EQ(dlg->table().runActive, 1);
    ASSERT_TRUE(liveUntil([](const LiveState& s) { return s.run.has_value(); }));
    EXPECT_EQ(live.run->customer, QStringLiteral("顧客A"));
    EXPECT_EQ(live.run->orderNo, QStringLiteral("ORD-1"));
    EXPECT_EQ(live.run->product, QStringLiteral("品名B"));
    EXPECT_EQ(live.run->operatorName, QStringLiteral("担当C"));
    EXPECT_EQ(live.run->copies, QStringLiteral("1,200"));
    EXPECT_EQ(live.run->startedAt.toSecsSinceEpoch(), dlg->runInfo().startTime.toSecsSinceEpoch());
    for (int s : { 5, 6 }) {
        EXPECT_TRUE(station(live, s)->remote) << s;
        EXPECT_TRUE(station(live, s)->inspecting) << s;
    }

    // One good sheet at 5; a good one at 6, then three NG in a row: the stop alarm.
    five.send(sheetFrame(1, 0));
    six.send(sheetFrame(1, 0));
    for (int serial = 2; serial <= 4; ++serial)
        sendNgSheet(six, serial);
    ASSERT_EQ(dlg->table()[6].stopAlarm, 1);
    ASSERT_TRUE(liveUntil([](const LiveState& s) {
        const LiveStation* st = station(s, 6);
        return st && st->alarm && station(s, 5)->sheets == 1;
    })) << liveStateJson(live).toStdString();
    const LiveStation& six_ = *station(live, 6);
    EXPECT_EQ(six_.sheets, 4);
    EXPECT_EQ(six_.ng, 3);
    EXPECT_EQ(six_.consecutiveNg, 3);
    EXPECT_FALSE(station(live, 5)->alarm);
    EXPECT_EQ(station(live, 5)->newestNgPicture, QString());
    // The newest NG picture by the name it has in the station's picture folder.
    const QDate month = dlg->runInfo().startTime.date();
    const QString pictures = base
        + QStringLiteral("/ORVEL/TM35K6/Image/06/%1/%2")
              .arg(month.year(), 4, 10, QLatin1Char('0'))
              .arg(month.month(), 2, 10, QLatin1Char('0'));
    QStringList saved
        = QDir(pictures).entryList({ QStringLiteral("error_06_*.jpg") }, QDir::Files, QDir::Name);
    ASSERT_EQ(saved.size(), 3) << pictures.toStdString();
    EXPECT_EQ(six_.newestNgPicture, saved.last());

    // 検査終了: no run, the alarm cleared by the end; the stations' counts of the run stay.
    click(MainControl::StartInspection);
    ASSERT_EQ(dlg->table().runActive, 0);
    ASSERT_TRUE(liveUntil([](const LiveState& s) { return !s.run && !station(s, 6)->alarm; }))
        << liveStateJson(live).toStdString();
    EXPECT_EQ(station(live, 6)->ng, 3);
    EXPECT_EQ(station(live, 6)->consecutiveNg, 0);
    EXPECT_FALSE(station(live, 6)->inspecting);
    EXPECT_EQ(station(live, 6)->newestNgPicture, saved.last());
}

// A folder holds the live file's name, so that no write of it can succeed: the run starts,
// counts and ends as on any line, and its task file has the counts.
TEST_F(LiveStateWindowTest, ALiveFileThatCannotBeWrittenLeavesTheRunAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(givePlantDatabase());
    ASSERT_TRUE(QDir().mkpath(liveFile() + QStringLiteral("/blocked")));
    writeJob({ 5, 6 });
    start();
    LoopbackUnit& six = connectUnit(6);
    connectUnit(5);
    registerJob();
    click(MainControl::StartInspection);
    ASSERT_EQ(dlg->table().runActive, 1);
    for (int serial = 1; serial <= 3; ++serial)
        sendNgSheet(six, serial);
    ASSERT_TRUE(pollUntil([&] { return dlg->livePublisher()->writesFailed() >= 2; }));
    click(MainControl::StartInspection);
    ASSERT_EQ(dlg->table().runActive, 0);
    const TaskRecord r = readTaskFile(dlg->inspectionRun().taskFilePath());
    ASSERT_TRUE(r.hasEndSection);
    ASSERT_EQ(r.stations.size(), 2u);
    EXPECT_EQ(r.stations[1].station, 6);
    EXPECT_EQ(r.stations[1].ng, 3);
    EXPECT_TRUE(QFileInfo(liveFile()).isDir());
}

} // namespace
