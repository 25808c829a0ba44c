// Inspection runs on the real main window with loopback units: the commands of a run's start
// and end in their order and spacing, the task file they leave, and the presses that are
// refused.
#include "common/core/task_record.h"
#include "server/history/run_list.h"
#include "server/screen/main_controls.h"
#include "server/screen/station_controls.h"
#include "server/shell/operation_history.h"
#include "server/shell/texts.h"
#include "server/work/inspection_run.h"
#include "server/work/latest_work_file.h"
#include "server/work/run_checkpoint.h"
#include "window_fixture.h"

#ifndef Q_OS_WIN
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>

using namespace k6;
using namespace k6::test;

namespace {

class RunsWireTest : public WindowFixture {
protected:
    // Registers a job on the work page with 作成する, answering every question with yes; the
    // return to the operation page re-sends each unit its mode and 作成する then sends it once
    // more; both are checked and taken off the record.
    void registerJob()
    {
        ASSERT_NO_FATAL_FAILURE(WindowFixture::registerJob());
        ASSERT_EQ(dlg->workInfo().operatorName, QStringLiteral("担当C"));
        for (auto& u : units) {
            ASSERT_TRUE(waitFrames(*u, 2)) << u->station();
            EXPECT_EQ(u->bytes().toHex(' '), (md(1) + md(1)).toHex(' ')) << u->payloads();
            u->clear();
        }
    }

    // Units 5 and 6 connected to a started window, with the job registered.
    std::pair<LoopbackUnit&, LoopbackUnit&> fiveAndSixRegistered()
    {
        writeJob({ 5, 6 });
        start();
        LoopbackUnit& five = connectUnit(5);
        LoopbackUnit& six = connectUnit(6);
        registerJob();
        return { five, six };
    }

    // 検査開始: the run is on, and each unit has had the five commands of its start.
    void startRun(LoopbackUnit& five, LoopbackUnit& six)
    {
        click(MainControl::StartInspection);
        ASSERT_EQ(dlg->table().runActive, 1);
        for (LoopbackUnit* u : { &five, &six })
            ASSERT_TRUE(waitFrames(*u, 5)) << u->station();
    }

    QString runButtonText() const
    {
        return dlg->controls().button(MainControl::StartInspection)->text();
    }

    // Earliest arrival of `later` minus the latest arrival of `earlier`, over all units.
    qint64 gap(const QByteArray& earlier, const QByteArray& later) const
    {
        qint64 last = -1, first = std::numeric_limits<qint64>::max();
        for (const auto& u : units) {
            last = std::max(last, u->arrival(earlier));
            first = std::min(first, u->arrival(later));
        }
        return first - last;
    }
};

TEST_F(RunsWireTest, StartAndEndSendTheirSequencesAndTheTaskFileRecordsBothStations)
{
    auto [five, six] = fiveAndSixRegistered();

    click(MainControl::StartInspection);
    EXPECT_EQ(dlg->table().runActive, 1);
    EXPECT_EQ(runButtonText(), QStringLiteral("検査終了"));
    // Counting mode first, the trigger, the current mode, then counter reset and inspection.
    const QByteArray started = md(4) + tg() + md(0) + pb(0) + md(6);
    for (LoopbackUnit* u : { &five, &six }) {
        ASSERT_TRUE(waitFrames(*u, 5)) << u->station();
        EXPECT_EQ(u->bytes().toHex(' '), started.toHex(' ')) << u->payloads();
    }
    EXPECT_GE(gap(md(4), tg()), 70);
    EXPECT_GE(gap(md(0), pb(0)), 70);
    const QString path = dlg->inspectionRun().taskFilePath();
    ASSERT_TRUE(QFile::exists(path)) << path.toStdString();

    // One NG sheet of station 6 during the run.
    six.send(sheetFrame(1, 1));
    ASSERT_TRUE(pollUntil([&] { return dlg->table()[6].ngCount == 1; }));

    click(MainControl::StartInspection);
    EXPECT_EQ(dlg->table().runActive, 0);
    EXPECT_EQ(runButtonText(), QStringLiteral("検査開始"));
    // The units stay under remote control, no longer inspecting.
    const QByteArray ended = started + md(4) + pb(2) + md(5);
    for (LoopbackUnit* u : { &five, &six }) {
        ASSERT_TRUE(waitFrames(*u, 8)) << u->station();
        EXPECT_EQ(u->bytes().toHex(' '), ended.toHex(' ')) << u->payloads();
    }
    EXPECT_GE(gap(pb(2), md(5)), 930);
    EXPECT_TRUE(dlg->controls().edit(MainControl::OperatorEdit)->text().isEmpty());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    ASSERT_TRUE(raw.startsWith("\xff\xfe"));
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(raw.constData() + 2), (raw.size() - 2) / 2);
    EXPECT_TRUE(
        text.startsWith(QStringLiteral("顧客A\u0003ORD-1\u0003品名B\u0003担当C\u00031200\u0003")))
        << text.left(40).toStdString();
    EXPECT_EQ(text.count(QChar(0x0005)), 1);
    EXPECT_EQ(text.count(QChar(0x0002)), 2);
    EXPECT_TRUE(text.endsWith(QStringLiteral("\u0002\u00035\u00030\u00030\u0003"
                                             "\u0002\u00036\u00031\u00031\u0003")))
        << text.right(24).toStdString();
}

TEST_F(RunsWireTest, RunButtonDuringARegistrationDoesNothing)
{
    auto [five, six] = fiveAndSixRegistered();

    click(MainControl::Register);
    ASSERT_EQ(dlg->table()[5].registrationPending, 1);
    click(MainControl::StartInspection);
    EXPECT_EQ(dlg->table().runActive, 0);
    EXPECT_EQ(runButtonText(), QStringLiteral("検査開始"));
    EXPECT_TRUE(dlg->inspectionRun().taskFilePath().isEmpty());

    // Whatever the run button had sent would arrive before the counter reset.
    click(MainControl::CounterReset);
    for (LoopbackUnit* u : { &five, &six }) {
        ASSERT_TRUE(waitFrames(*u, 2)) << u->station();
        EXPECT_EQ(u->bytes().toHex(' '), (pb(1) + pb(0)).toHex(' ')) << u->payloads();
    }
}

// After 検査開始 the screen says what the units do (inspecting under remote control), and a
// tile selected and released during the run puts them back to exactly that: MD 6.
TEST_F(RunsWireTest, RunStartShowsInspectionOnAndAReleasedTileKeepsTheUnitsInspecting)
{
    auto [five, six] = fiveAndSixRegistered();

    ASSERT_NO_FATAL_FAILURE(startRun(five, six));
    five.clear();
    six.clear();
    EXPECT_EQ(dlg->table().inspectionOn, 1);
    EXPECT_EQ(dlg->stationControls().allRemote(), 1);
    EXPECT_EQ(dlg->stationControls().allInspect(), 1);
    EXPECT_EQ(dlg->stationControls().inspectLit(), 1);
    MainControls& c = dlg->controls();
    EXPECT_EQ(c.face(MainControl::InspectOn), QColor(0, 255, 0));
    EXPECT_EQ(c.face(MainControl::Remote), QColor(0, 255, 0));
    EXPECT_EQ(c.face(MainControl::InspectOff), dimFaceColor());
    EXPECT_EQ(c.face(MainControl::Local), buttonFaceColor());
    EXPECT_TRUE(c.widget(MainControl::InspectOn)->isEnabled());
    EXPECT_TRUE(c.widget(MainControl::InspectOff)->isEnabled());

    const int tile = dlg->liveView()->tileMap().tileOf(5);
    clickTile(tile);
    ASSERT_EQ(dlg->tileSelection().station, 5);
    clickTile(tile); // released: every unit back to the all-stations mode
    EXPECT_FALSE(dlg->tileSelection().any());
    for (LoopbackUnit* u : { &five, &six }) {
        ASSERT_TRUE(waitFrames(*u, 1)) << u->station();
        EXPECT_EQ(u->bytes().toHex(' '), md(6).toHex(' ')) << u->payloads();
    }
    EXPECT_EQ(c.face(MainControl::Remote), QColor(0, 255, 0));
    EXPECT_EQ(c.face(MainControl::InspectOn), QColor(0, 255, 0));
}

// From 検査開始 to the end of 検査終了's sequence nothing ends the program: 閉じる stays
// disabled on every page shown in between, and the window's close request (its close button,
// Alt+F4) and Escape ask nothing; after the end they ask "終了しますか？" again.
TEST_F(RunsWireTest, NothingEndsTheProgramDuringARun)
{
    writeJob({ 5 });
    start();
    connectUnit(5);
    registerJob();
    QWidget* close = dlg->controls().widget(MainControl::CloseButton);
    ASSERT_TRUE(close->isEnabled());

    click(MainControl::StartInspection);
    ASSERT_EQ(dlg->table().runActive, 1);
    // Answered no whenever it is asked at all.
    answers.assign(64, false);
    asked.clear();
    auto triesToEnd = [this](const char* where) {
        EXPECT_FALSE(dlg->controls().widget(MainControl::CloseButton)->isEnabled()) << where;
        EXPECT_FALSE(dlg->close()) << where;
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        EXPECT_FALSE(dlg->requestExit()) << where;
        EXPECT_TRUE(asked.isEmpty()) << where << ": " << asked.join(' ').toStdString();
    };
    triesToEnd("operation page");
    for (const auto& [page, name] : { std::pair { MainControl::SettingsPage, "settings page" },
             std::pair { MainControl::History, "history page" },
             std::pair { MainControl::WorkPage, "work page" },
             std::pair { MainControl::OperationPage, "back on the operation page" } }) {
        click(page);
        triesToEnd(name);
    }

    // In the middle of the end sequence, which waits for the units' last sheets.
    bool triedDuringTheEnd = false;
    QTimer::singleShot(200, dlg.get(), [&] {
        triedDuringTheEnd = dlg->table().runActive == 0;
        triesToEnd("end sequence");
    });
    click(MainControl::StartInspection);
    ASSERT_EQ(dlg->table().runActive, 0);
    EXPECT_TRUE(triedDuringTheEnd);
    EXPECT_EQ(dlg->table().shuttingDown, 0);

    EXPECT_TRUE(close->isEnabled());
    EXPECT_FALSE(dlg->close());
    EXPECT_EQ(asked, QStringList { QStringLiteral("終了しますか？") });
}

// A unit that answers the end's alarm reset with a mode message without the inspection bit
// gets modeBit1 = 1; the mode sent next is the OR of the bits (MD 1), never their sum (MD 2,
// inspecting while local).
TEST_F(RunsWireTest, EndAfterAnMgReplySendsTheOrOfTheModeBits)
{
    auto [five, six] = fiveAndSixRegistered();
    click(MainControl::StartInspection);
    ASSERT_EQ(dlg->table().runActive, 1);
    click(MainControl::Local); // the operator took the line to local control during the run
    for (LoopbackUnit* u : { &five, &six }) {
        ASSERT_TRUE(waitFrames(*u, 7)) << u->station();
        EXPECT_TRUE(u->bytes().endsWith(md(4) + md(1))) << u->payloads();
        u->clear();
    }

    // Within the end's second of waiting both units report "MG,1".
    QTimer::singleShot(300, [&] {
        five.sendText("MG,1");
        six.sendText("MG,1");
    });
    click(MainControl::StartInspection);
    ASSERT_EQ(dlg->table().runActive, 0);
    for (LoopbackUnit* u : { &five, &six }) {
        ASSERT_TRUE(waitFrames(*u, 4)) << u->station();
        // The mode of the end, the alarm reset, the answer to MG,1, the final mode.
        EXPECT_EQ(u->bytes().toHex(' '), (md(1) + pb(2) + md(1) + md(1)).toHex(' '))
            << u->payloads();
    }
}

TEST_F(RunsWireTest, AnIncompleteJobIsNamedAndNothingIsSent)
{
    struct Case {
        bool latestWorkFile; // restored at start-up without its operator
        const char* notice;
    };
    const Case cases[] = {
        { false, "作業情報を作成して下さい。" },
        { true, "担当者が未入力です。作業情報を作成して下さい。" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        units.clear();
        dlg.reset();
        asked.clear();
        const QString task = base + QStringLiteral("/ORVEL/TM35K6/Task");
        QDir().mkpath(task);
        QFile::remove(latestWorkFilePath(task));
        if (c.latestWorkFile) {
            WorkInfo work;
            work.customer = QStringLiteral("顧客A");
            work.order = QStringLiteral("ORD-1");
            work.product = QStringLiteral("品名B");
            work.copies = QStringLiteral("1200");
            ASSERT_TRUE(writeLatestWorkFile(latestWorkFilePath(task), work));
        }
        writeJob({ 5 });
        start();
        LoopbackUnit& five = connectUnit(5);

        click(MainControl::StartInspection);
        ASSERT_TRUE(dlg->messageBox().pending());
        EXPECT_EQ(messageText(), QString::fromUtf8(c.notice));
        EXPECT_EQ(dlg->table().runActive, 0);
        EXPECT_EQ(runButtonText(), QStringLiteral("検査開始"));

        // The counter reset closes the notice; nothing was sent before it.
        click(MainControl::CounterReset);
        EXPECT_FALSE(dlg->messageBox().pending());
        ASSERT_TRUE(waitFrames(five, 1));
        EXPECT_EQ(five.bytes().toHex(' '), pb(0).toHex(' ')) << five.payloads();
    }
}

// The program dies during a run (no end, no exit sequence): its counts were kept beside the
// task file, and the next start completes the file from them, says so in the operation log,
// and the run is in the history.
TEST_F(RunsWireTest, ARunCutShortByACrashIsInTheHistoryAfterTheNextStart)
{
    writeJob({ 5, 6 });
    start();
    connectUnit(5);
    LoopbackUnit& six = connectUnit(6);
    registerJob();
    click(MainControl::StartInspection);
    ASSERT_EQ(dlg->table().runActive, 1);
    const QString path = dlg->inspectionRun().taskFilePath();
    ASSERT_TRUE(QFile::exists(checkpointPath(path)));
    auto keptNg = [&] {
        const TaskRecord kept = readTaskFile(checkpointPath(path));
        return kept.stations.size() == 2 ? kept.stations[1].ng : -1;
    };
    // The first NG sheet raises the stop alarm (stop count 0), which keeps the counts at
    // once, long before the next period.
    sendNgSheet(six, 1);
    ASSERT_EQ(dlg->table()[6].stopAlarm, 1);
    EXPECT_TRUE(pollUntil([&] { return keptNg() == 1; }, kCheckpointPeriodMs / 4));
    for (int serial = 2; serial <= 3; ++serial)
        sendNgSheet(six, serial);
    // The next period keeps the later ones.
    ASSERT_TRUE(pollUntil([&] { return keptNg() == 3; }, kCheckpointPeriodMs * 2));
    EXPECT_FALSE(readTaskFile(path).hasEndSection);

    dlg.reset(); // gone without a word, as after kill -9
    units.clear();
    start();
    const TaskRecord record = readTaskFile(path);
    ASSERT_TRUE(record.hasEndSection);
    ASSERT_EQ(record.stations.size(), 2u);
    EXPECT_EQ(record.stations[1].station, 6);
    EXPECT_EQ(record.stations[1].inspected, 3);
    EXPECT_EQ(record.stations[1].ng, 3);
    EXPECT_FALSE(QFile::exists(checkpointPath(path)));

    const QString master = base + QStringLiteral("/ORVEL/TM35K6/Log/Master");
    const int today = QDate::currentDate().year() * 10000 + QDate::currentDate().month() * 100
        + QDate::currentDate().day();
    const OperationHistory log = oplog::buildHistory(master, { today - 1, today, 0, 0 });
    EXPECT_TRUE(log.lines.join('\n').contains(
        QStringLiteral("検査記録を復旧しました ") + QFileInfo(path).fileName()))
        << log.lines.join('\n').toStdString();

    RunList list(base + QStringLiteral("/ORVEL/TM35K6/Task"),
        base + QStringLiteral("/ORVEL/TM35K6/Task/Corporation"));
    list.rebuildCustomers(today - 1, today);
    list.selectCustomer(-1);
    list.build(today - 1, today);
    EXPECT_EQ(list.rowCount(), 1);
}

// A streak of NG sheets that goes on across 検査終了: its last sheet, counted in the grace
// after the end, raises the stop alarm once more, and the end clears it with the others; no
// station is left red for アラームリセット.
TEST_F(RunsWireTest, AnNgStreakAcrossTheEndLeavesNoAlarmAfterTheEnd)
{
    auto [five, six] = fiveAndSixRegistered();
    ASSERT_NO_FATAL_FAILURE(startRun(five, six));
    sendNgSheet(six, 1);
    ASSERT_EQ(dlg->table()[6].stopAlarm, 1);
    click(MainControl::AlarmReset);
    ASSERT_TRUE(pollUntil([&] { return dlg->table()[6].stopAlarm == 0; }));
    const int before = dlg->table()[6].ngCount;

    // The streak's next sheet arrives 1.2 s after the press, inside the grace.
    QTimer::singleShot(1200, [&] { six.send(sheetFrame(2, 1)); });
    click(MainControl::StartInspection);
    ASSERT_EQ(dlg->table().runActive, 0);
    EXPECT_EQ(dlg->table()[6].ngCount, before + 1); // counted: it came within the grace
    for (int s : { 5, 6 }) {
        EXPECT_EQ(dlg->table()[s].stopAlarm, 0) << s;
        EXPECT_EQ(dlg->table()[s].consecutiveNg, 0u) << s;
    }
    const TaskRecord r = readTaskFile(dlg->inspectionRun().taskFilePath());
    ASSERT_EQ(r.stations.size(), 2u);
    EXPECT_EQ(r.stations[1].ng, before + 1);
}

// A task file of this month without an end whose last byte is half a character: ten starts
// of the program leave it exactly as it was and log no recovery.
TEST_F(RunsWireTest, AnOddLengthTaskFileIsLeftAsItIsOverTenStarts)
{
    writeJob({ 5 });
    const QDateTime now = QDateTime::currentDateTime();
    const QString folder = base
        + QStringLiteral("/ORVEL/TM35K6/Task/%1/%2")
              .arg(now.date().year(), 4, 10, QLatin1Char('0'))
              .arg(now.date().month(), 2, 10, QLatin1Char('0'));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder
        + QStringLiteral("/%1_%2_X_1.txt")
              .arg(now.date().toString(QStringLiteral("yyyyMMdd")), QStringLiteral("000001"));
    QByteArray bytes("\xFF\xFE", 2);
    for (QChar c : QStringLiteral("X\u00031\u0003P\u0003O\u00031\u00032026\u00031\u00031\u0003"
                                  "\u0004\u00032026\u00031\u00031\u00030\u00030\u00031\u0003"))
        bytes.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    bytes.append('A');
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    for (int i = 0; i < 10; ++i) {
        start();
        dlg.reset();
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    const QString master = base + QStringLiteral("/ORVEL/TM35K6/Log/Master");
    const int today = now.date().year() * 10000 + now.date().month() * 100 + now.date().day();
    const QString log = oplog::buildHistory(master, { today - 1, today, 0, 0 }).lines.join('\n');
    EXPECT_EQ(log.count(QStringLiteral("起動")), 10) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("検査記録を復旧しました"))) << log.toStdString();
}

#ifndef Q_OS_WIN
// The data folder on a small tmpfs that is full at 検査終了 and freed after: the end waits in
// memory and arrives in the task file with exactly the counts of the end; the operator hears
// that NG pictures are not being saved, that the record waits, how many pictures were lost
// and that the record was written; the operation log has it all; and the free-space line
// shows the full disk at the first failed write, not five minutes later.
TEST_F(RunsWireTest, AFullDiskAtTheEndWaitsForRoomAndTheCountsArriveExactly)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs for the data folder needs root";
    ASSERT_TRUE(QDir().mkpath(base));
    if (::mount("tmpfs", QFile::encodeName(base).constData(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const auto unmount = qScopeGuard([&] {
        units.clear();
        dlg.reset();
        ::umount2(QFile::encodeName(base).constData(), MNT_DETACH);
    });
    auto [five, six] = fiveAndSixRegistered();
    answers.assign(20, true); // every notice answered with OK, its text kept
    ASSERT_NO_FATAL_FAILURE(startRun(five, six));
    auto goodSheet = [&](int serial) {
        const int was = dlg->table()[5].inspectedCount;
        five.send(sheetFrame(serial, 0));
        ASSERT_TRUE(pollUntil([&] { return dlg->table()[5].inspectedCount == was + 1; }));
    };
    for (int serial = 1; serial <= 3; ++serial) {
        goodSheet(serial);
        sendNgSheet(six, serial);
    }
    const QString image = base + QStringLiteral("/ORVEL/TM35K6/Image/06");
    auto pictures = [&] {
        int n = 0;
        QDirIterator it(
            image, { QStringLiteral("error_*.jpg") }, QDir::Files, QDirIterator::Subdirectories);
        for (; it.hasNext(); it.next())
            ++n;
        return n;
    };
    ASSERT_TRUE(pollUntil([&] { return pictures() == 3; }));
    const quint64 freeBefore = dlg->freeDisk();
    ASSERT_GT(freeBefore, 1024u * 1024u);

    // The disk fills up.
    const QString filler = base + QStringLiteral("/filler");
    {
        QFile f(filler);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const QByteArray block(64 * 1024, 'x');
        while (f.write(block) == block.size() && f.flush()) { }
        f.close();
    }
    for (int serial = 4; serial <= 8; ++serial) {
        goodSheet(serial);
        sendNgSheet(six, serial);
    }
    EXPECT_EQ(pictures(), 3);
    EXPECT_LT(dlg->freeDisk(), 64u * 1024u); // read again at the failed write
    EXPECT_TRUE(
        pollUntil([&] { return asked.contains(QString::fromUtf8(texts::kNgPicturesNotSaving)); }));

    click(MainControl::StartInspection);
    ASSERT_EQ(dlg->table().runActive, 0);
    const std::vector<std::array<int, 3>> counts {
        { 5, int(dlg->table()[5].inspectedCount), int(dlg->table()[5].ngCount) },
        { 6, int(dlg->table()[6].inspectedCount), int(dlg->table()[6].ngCount) },
    };
    EXPECT_EQ(counts[0][1], 8);
    EXPECT_EQ(counts[1][2], 8);
    const QString path = dlg->inspectionRun().taskFilePath();
    ASSERT_TRUE(
        pollUntil([&] { return asked.contains(QString::fromUtf8(texts::kRecordWaitingForDisk)); }));
    // The count follows once the box is free.
    EXPECT_TRUE(pollUntil([&] {
        return asked.contains(QString::fromUtf8(texts::kNgPicturesNotSavedCount).arg(5));
    })) << asked.join('\n').toStdString();
    EXPECT_FALSE(readTaskFile(path).hasEndSection);
    EXPECT_EQ(dlg->inspectionRun().recordsWaiting(), 1);

    // Room again: the end arrives, with the counts of the end.
    ASSERT_TRUE(QFile::remove(filler));
    ASSERT_TRUE(
        pollUntil([&] { return readTaskFile(path).hasEndSection; }, 3 * kCheckpointPeriodMs));
    const TaskRecord r = readTaskFile(path);
    ASSERT_EQ(r.stations.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(r.stations[i].station, counts[i][0]);
        EXPECT_EQ(r.stations[i].inspected, counts[i][1]);
        EXPECT_EQ(r.stations[i].ng, counts[i][2]);
    }
    EXPECT_FALSE(QFile::exists(checkpointPath(path)));
    EXPECT_TRUE(
        pollUntil([&] { return asked.contains(QString::fromUtf8(texts::kRecordWrittenLater)); }));
    EXPECT_EQ(asked.count(QString::fromUtf8(texts::kRecordWaitingForDisk)), 1);
    EXPECT_EQ(asked.count(QString::fromUtf8(texts::kNgPicturesNotSaving)), 1);

    const QString master = base + QStringLiteral("/ORVEL/TM35K6/Log/Master");
    const int today = QDate::currentDate().year() * 10000 + QDate::currentDate().month() * 100
        + QDate::currentDate().day();
    const QString log = oplog::buildHistory(master, { today - 1, today, 0, 0 }).lines.join('\n');
    const QString name = QFileInfo(path).fileName();
    for (const QString& entry : { QString::fromUtf8(texts::kLogNgPicturesNotSaving),
             QStringLiteral("検査終了 検査数 8 NG 8"),
             QString::fromUtf8(texts::kLogNgPicturesNotSaved).arg(5),
             QString::fromUtf8(texts::kLogRecordWaiting).arg(name),
             QString::fromUtf8(texts::kLogRecordWritten).arg(name) })
        EXPECT_TRUE(log.contains(entry)) << entry.toStdString() << "\n" << log.toStdString();
}
#endif

} // namespace
