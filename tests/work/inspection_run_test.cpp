#include "server/work/inspection_run.h"
#include "server/work/run_checkpoint.h"
#include "support/recording_log.h"

#include "common/core/calendar.h"
#include "common/core/name_sanitiser.h"
#include "common/core/picture_stamp.h"
#include "common/core/task_record.h"
#include "server/link/command_sink.h"
#include "server/shell/data_root.h"
#include "server/shell/station_table.h"
#include "server/shell/texts.h"
#include "server/work/customer_file.h"
#include "server/work/station_selection.h"
#include "server/work/task_file.h"
#include "server/work/work_info.h"
#include "support/fake_clock.h"
#include "support/fake_message_host.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

#include "support/file_helpers.h"
#include <gtest/gtest.h>

namespace k6 {
namespace {

using namespace k6::test;

using wire::Command;

struct Sent {
    int station;
    Command code;
    int value;
    bool operator==(const Sent&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Sent& s)
{
    return os << "{" << s.station << "," << int(s.code) << "," << s.value << "}";
}

// Notes every command with the fake-clock time it was sent at.
class RecordingSink final : public CommandSink {
public:
    explicit RecordingSink(const Clock& clock)
        : m_clock(clock)
    {
    }
    void sendCommand(int station, Command code, const CommandValues& values) override
    {
        sent.push_back({ station, code, code == Command::TG ? 0 : values.value });
        at.push_back(m_clock.tick());
    }
    std::vector<Sent> sent;
    std::vector<Tick> at;

private:
    const Clock& m_clock;
};

class FakeControls final : public RunControls {
public:
    void clearAllLatches() override { events << "clearAll"; }
    void clearInspectLatches() override { events << "clearInspect"; }
    void setInspectionOnForAll() override
    {
        events << "inspectionOnForAll";
        remote = true;
    }
    bool allRemote() const override { return remote; }
    void setHoldOffUntil(Tick tick) override { holdOff = tick; }
    int chosenStation() const override { return chosen; }
    void setRunButtonText(const QString& text) override { events << "text " + text; }
    void setControlEnabled(int id, bool enabled) override
    {
        events << QString::asprintf("%s %d", enabled ? "enable" : "disable", id);
    }
    void selectFirstEntry(int id) override { events << QString::asprintf("first %d", id); }
    void updateButtonColours() override { events << "colours"; }
    void repaint() override { events << "repaint"; }
    void operatorEmptied() override { events << "operator"; }

    QStringList events;
    bool remote = false;
    int chosen = 0;
    Tick holdOff = 0;
};

class Run : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root.setBase(dir.path());
        root.prepare(QDate(2016, 7, 25), {});
        ASSERT_TRUE(root.taskRootReady);
        clock.setLocal(QDateTime(QDate(2016, 7, 25), QTime(10, 30, 15)));
        for (int s = 0; s < kStationEntries; ++s)
            table[s].modeBit0 = 1;
        for (int s : { 5, 3, 9 }) {
            table[s].connection.connected = true;
            table.addToActiveList(s);
        }
        for (int s : { 3, 5, 7 })
            selection.used[s] = 1;
        work.customer = u(u"山田");
        work.order = u(u"A1");
        work.product = u(u"会報");
        work.operatorName = u(u"佐藤");
        work.copies = u(u"12,345");
        work.workYear = 2016;
        work.workMonth = 7;
        work.workDay = 25;
        work.RegistrationTime = { 2016, 7, 24, 9, 5, 1 };
    }

    RunParts parts()
    {
        return { table, selection, runInfo, work, sink, clock, host, root, controls,
            [this] {
                ++pumps;
                clock.advance(10);
            },
            [this](int s, int, int, StationState& st) {
                prepared.push_back(s);
                st.monthFolderReady = 1;
                return true;
            } };
    }

    QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    DataRoot root;
    StationTable table;
    StationSelection selection;
    RunInfo runInfo;
    WorkInfo work;
    test::FakeClock clock;
    RecordingSink sink { clock };
    test::FakeMessageHost host;
    FakeControls controls;
    std::vector<int> prepared;
    int pumps = 0;
};

TEST_F(Run, StartSendsTheCountingSequenceWithItsPauses)
{
    // Used and connected but silent: no command.
    selection.used[6] = 1;
    table[6].connection.connected = true;
    table[6].noResponse = 1;
    table.addToActiveList(6);
    table[3].inspectedCount = 5;
    table[3].stopAlarm = 1;
    table.inspectionOn = 1;

    InspectionRun run(parts());
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);

    const std::vector<Sent> expected = { { 3, Command::MD, 4 }, { 5, Command::MD, 4 },
        { 3, Command::TG, 0 }, { 5, Command::TG, 0 }, { 3, Command::MD, 0 }, { 5, Command::MD, 0 },
        { 3, Command::PB, 0 }, { 3, Command::MD, 6 }, { 5, Command::PB, 0 },
        { 5, Command::MD, 6 } };
    EXPECT_EQ(sink.sent, expected);
    ASSERT_EQ(sink.at.size(), expected.size());
    EXPECT_GE(tickDiff(sink.at[2], sink.at[1]), kRunCommandSpacing);
    EXPECT_GE(tickDiff(sink.at[6], sink.at[5]), kRunCommandSpacing);

    EXPECT_EQ(table.runActive, 1);
    // Every used station inspects under remote control, and the latches say so.
    EXPECT_EQ(table.inspectionOn, 1);
    EXPECT_TRUE(controls.remote);
    EXPECT_EQ(table[3].inspectedCount, 0);
    EXPECT_EQ(table[3].stopAlarm, 0);
    for (int s : { 3, 5, 6, 7 }) {
        EXPECT_EQ(table[s].modeWord(), 6) << s;
        EXPECT_EQ(table[s].presetBit1, 2) << s;
    }
    EXPECT_EQ(table[9].modeWord(), 1); // not in the job
    EXPECT_EQ(runInfo.runStamp, QStringLiteral("2016_0725_103014"));
    EXPECT_EQ(runInfo.startTime, QDateTime(QDate(2016, 7, 25), QTime(10, 30, 15)));
    // Every station with a Slot gets its picture month folder, in the job or not.
    EXPECT_EQ(prepared, (std::vector<int> { 3, 5, 6, 9 }));
    EXPECT_EQ(controls.events,
        QStringList({ "clearAll", "disable 1000", "disable 1209", "text " + t(texts::kRunButtonEnd),
            "colours", "repaint", "first 1147", "disable 1132", "disable 1148", "disable 1149",
            "disable 1150", "disable 1151", "disable 1147", "disable 1152", "disable 1153",
            "disable 1155", "inspectionOnForAll", "repaint" }));
    EXPECT_EQ(run.runState(), kHeadWritten);
    EXPECT_TRUE(host.shown.isEmpty());
}

TEST_F(Run, EndSendsTheEndSequenceAndWaitsASecond)
{
    for (bool remote : { false, true }) {
        table.runActive = 0;
        InspectionRun run(parts());
        ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
        sink.sent.clear();
        sink.at.clear();
        controls.events.clear();
        controls.remote = remote;
        const Tick pressed = clock.tick();
        ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Ended);

        const int r = remote ? 4 : 0;
        const std::vector<Sent> expected
            = { { 3, Command::MD, r }, { 3, Command::PB, 2 }, { 5, Command::MD, r },
                  { 5, Command::PB, 2 }, { 3, Command::MD, 1 + r }, { 5, Command::MD, 1 + r } };
        EXPECT_EQ(sink.sent, expected);
        ASSERT_EQ(sink.at.size(), expected.size());
        EXPECT_GE(tickDiff(sink.at[4], sink.at[3]), kRunEndSettle);
        EXPECT_EQ(table.runActive, 0);
        EXPECT_TRUE(table.runEndGraceArmed);
        EXPECT_EQ(table.runEndGrace, pressed + kRunEndGraceMs);
        EXPECT_EQ(table[7].modeWord(), 1 + r); // used, never connected: bits set all the same
        EXPECT_EQ(table[7].presetBit1, 0);
        EXPECT_EQ(controls.events,
            QStringList({ "clearInspect", "text " + t(texts::kRunButtonStart), "disable 1000",
                "disable 1209", "colours", "repaint", "enable 1132", "enable 1189", "enable 1148",
                "enable 1149", "enable 1150", "enable 1147", "enable 1152", "enable 1153",
                "enable 1155", "operator" }));
        EXPECT_TRUE(work.operatorName.isEmpty());
        work.operatorName = u(u"佐藤");
    }
}

TEST_F(Run, WritesTheWholeTaskFileAndTheLaterRunsHead)
{
    InspectionRun run(parts());
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
    const QString path = QDir(root.task).filePath(u(u"2016/07/20160725_103015_山田_A1.txt"));
    EXPECT_EQ(QDir::cleanPath(run.taskFilePath()), QDir::cleanPath(path));
    table[3].inspectedCount = 100;
    table[3].ngCount = 2;
    table[5].inspectedCount = 98;
    // Pressed at 11:00:09; counting stops 1.5 s later, which is the end written.
    clock.setLocal(QDateTime(QDate(2016, 7, 25), QTime(11, 0, 9)));
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Ended);

    EXPECT_EQ(readAll(path),
        kBom
            + le(u"山田\u0003A1\u0003会報\u0003佐藤\u000312345\u00032016\u00037\u000325\u0003"
                 u"2016\u00037\u000324\u00039\u00035\u00031\u0003"
                 u"\u0004\u00032016\u00037\u000325\u000310\u000330\u000315\u0003"
                 u"\u0005\u00032016\u00037\u000325\u000311\u00030\u000310\u0003"
                 u"\u0002\u00033\u0003100\u00032\u0003"
                 u"\u0002\u00035\u000398\u00030\u0003"
                 u"\u0002\u00037\u00030\u00030\u0003"));
    EXPECT_EQ(run.runState(), kTailWritten);

    // The second run writes the copies text as stored and its start time.
    work.operatorName = u(u"鈴木");
    clock.setLocal(QDateTime(QDate(2016, 7, 25), QTime(13, 0, 0)));
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
    const QByteArray second = readAll(run.taskFilePath());
    EXPECT_EQ(second,
        kBom
            + le(u"山田\u0003A1\u0003会報\u0003鈴木\u000312,345\u00032016\u00037\u000325\u0003"
                 u"2016\u00037\u000325\u000313\u00030\u00030\u0003"
                 u"\u0004\u00032016\u00037\u000325\u000313\u00030\u00030\u0003"));
    EXPECT_EQ(runInfo.runStamp, QStringLiteral("2016_0725_125959"));
}

// A sheet counted in the last part of the end sequence, after the second of waiting, is in
// the tail's counts, and the tail's end lies at or after the moment it was counted; a press of
// the button in the middle of the sequence starts nothing.
TEST_F(Run, TheTailIsWrittenWhenCountingHasStopped)
{
    RunParts p = parts();
    InspectionRun* running = nullptr;
    Tick pressed = 0;
    QDateTime countedAt;
    int nestedPresses = 0;
    p.pump = [&] {
        clock.advance(10);
        if (!running || table.runActive || countedAt.isValid())
            return;
        const int32_t since = tickDiff(clock.tick(), pressed);
        if (since >= kRunEndGraceMs - 100 && table.inRunEndGrace(clock.tick())) {
            table[3].ngCount += 1; // as the sensor messages count it
            table[3].inspectedCount += 1;
            countedAt = clock.localNow();
            ++nestedPresses;
            EXPECT_EQ(running->pressRunButton(), InspectionRun::Outcome::Ignored);
        }
    };
    InspectionRun run(p);
    running = &run;
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
    table[3].inspectedCount = 10;
    table[3].ngCount = 4;
    clock.setLocal(QDateTime(QDate(2016, 7, 25), QTime(11, 0, 9, 700)));
    pressed = clock.tick();
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Ended);
    ASSERT_TRUE(countedAt.isValid());
    EXPECT_EQ(nestedPresses, 1);
    EXPECT_EQ(table.runActive, 0);

    const TaskRecord r = readTaskFile(run.taskFilePath());
    ASSERT_TRUE(r.readable);
    ASSERT_FALSE(r.stations.empty());
    EXPECT_EQ(r.stations[0].station, 3);
    EXPECT_EQ(r.stations[0].inspected, 11);
    EXPECT_EQ(r.stations[0].ng, 5);
    const qint64 counted = momentKey(
        countedAt.date().year() * 10000 + countedAt.date().month() * 100 + countedAt.date().day(),
        countedAt.time().hour() * 10000 + countedAt.time().minute() * 100
            + countedAt.time().second());
    EXPECT_GE(momentKey(r.end.date(), r.end.time()), counted);
    EXPECT_EQ(run.runState(), kTailWritten);
}

TEST_F(Run, IncompleteJobOrNoStationIsRefusedWithItsNotice)
{
    struct Case {
        QString WorkInfo::*first;
        QString WorkInfo::*second;
        const char* notice;
    };
    const Case cases[] = {
        { &WorkInfo::customer, nullptr, texts::kCustomerMissing },
        { &WorkInfo::order, nullptr, texts::kOrderMissing },
        { &WorkInfo::product, nullptr, texts::kProductMissing },
        { &WorkInfo::operatorName, nullptr, texts::kOperatorMissing },
        { &WorkInfo::copies, nullptr, texts::kCopiesMissing },
        { &WorkInfo::customer, &WorkInfo::copies, texts::kCreateWorkInfo },
        { &WorkInfo::order, &WorkInfo::product, texts::kCreateWorkInfo },
        { nullptr, nullptr, texts::kSetStationsBeforeRun },
    };
    const WorkInfo complete = work;
    for (const Case& c : cases) {
        work = complete;
        selection.used.fill(0);
        if (c.first) {
            for (int s : { 3, 5, 7 })
                selection.used[s] = 1;
            work.*c.first = QString();
        }
        if (c.second)
            work.*c.second = QString();
        host.shown.clear();
        InspectionRun run(parts());
        EXPECT_EQ(run.pressRunButton(), InspectionRun::Outcome::Refused);
        EXPECT_EQ(host.shown, QStringList { t(c.notice) });
        EXPECT_EQ(host.lastButtons, kNotice);
        EXPECT_EQ(table.runActive, 0);
        EXPECT_TRUE(sink.sent.empty());
        EXPECT_TRUE(controls.events.isEmpty());
        EXPECT_TRUE(run.taskFilePath().isEmpty());
    }
    // The next press closes the notice still showing.
    InspectionRun run(parts());
    run.pressRunButton();
    EXPECT_GE(host.rightPresses, 1);
}

TEST_F(Run, PressIsIgnoredWhileRegisteringOrBeforeAnyConnection)
{
    table[9].registrationPending = 1;
    table[3].minus2Pictures = 2;
    InspectionRun run(parts());
    EXPECT_EQ(run.pressRunButton(), InspectionRun::Outcome::Ignored);
    EXPECT_EQ(table[3].minus2Pictures, 0);

    StationTable fresh;
    std::swap(table, fresh);
    InspectionRun idle(parts());
    EXPECT_EQ(idle.pressRunButton(), InspectionRun::Outcome::Ignored);
    EXPECT_TRUE(sink.sent.empty());
    EXPECT_EQ(table.runActive, 0);
}

TEST_F(Run, WithoutTheTaskFolderTheRunStartsAndEndsWithoutAFile)
{
    root.taskRootReady = 0;
    InspectionRun run(parts());
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
    EXPECT_EQ(host.shown, QStringList { t(texts::kTaskFileNotCreated) });
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Ended);
    EXPECT_EQ(run.runState(), kNoRunWritten);
    EXPECT_EQ(QDir(root.task).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
        QStringList { QStringLiteral("Corporation") });
    EXPECT_TRUE(runInfo.startTime.isValid());
    EXPECT_EQ(host.shown,
        QStringList({ t(texts::kTaskFileNotCreated), t(texts::kTaskFileTailNotWritten) }));
}

// A task file that cannot be written is no reason to stop the machine, but the operator is
// told: at the start when the head fails, at the end when the tail fails.
TEST_F(Run, ATaskFileThatCannotBeWrittenIsToldAndTheRunGoesOn)
{
    const QString path = QDir(root.task).filePath(u(u"2016/07/20160725_103015_山田_A1.txt"));
    enum class Block { ReadOnlyFolder, FolderInTheWay };
    for (Block block : { Block::ReadOnlyFolder, Block::FolderInTheWay }) {
        SCOPED_TRACE(int(block));
        QDir(root.task).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        if (block == Block::ReadOnlyFolder) {
#ifdef Q_OS_WIN
            continue; // Windows ignores a folder's read-only attribute; the other case still runs
#else
            if (geteuid() == 0)
                continue; // root writes into read-only folders; the other case still runs
#endif
            ASSERT_TRUE(QFile::setPermissions(QFileInfo(path).path(),
                QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
        } else {
            ASSERT_TRUE(QDir().mkpath(path + QStringLiteral("/x")));
        }
        host.shown.clear();
        sink.sent.clear();
        table.runActive = 0;
        work.operatorName = u(u"佐藤"); // emptied by the run before
        clock.setLocal(QDateTime(QDate(2016, 7, 25), QTime(10, 30, 15)));
        InspectionRun run(parts());
        ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
        EXPECT_EQ(table.runActive, 1);
        EXPECT_EQ(sink.sent.size(), 10u); // the whole counting sequence went out
        EXPECT_EQ(host.shown, QStringList { t(texts::kTaskFileNotCreated) });
        EXPECT_EQ(host.lastButtons, kNotice);
        EXPECT_FALSE(QFileInfo(path).isFile());
        ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Ended);
        EXPECT_EQ(host.shown.back(), t(texts::kTaskFileTailNotWritten));
        EXPECT_FALSE(QFileInfo(path).isFile()); // no tail without its head
        QFile::setPermissions(
            QFileInfo(path).path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The head was written, then the file went: there is nothing to give the tail to.
    QDir(root.task).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    host.shown.clear();
    table.runActive = 0;
    work.operatorName = u(u"佐藤");
    clock.setLocal(QDateTime(QDate(2016, 7, 25), QTime(10, 30, 15)));
    InspectionRun run(parts());
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
    EXPECT_TRUE(host.shown.isEmpty());
    ASSERT_EQ(QDir::cleanPath(run.taskFilePath()), QDir::cleanPath(path));
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Ended);
    EXPECT_EQ(host.shown, QStringList { t(texts::kTaskFileTailNotWritten) });
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(run.recordsWaiting(), 0);
    EXPECT_EQ(run.runState(), kHeadWritten);
}

// The disk is full at 検査終了: the tail waits in memory (and in the checkpoint, which is small
// enough to fit where the whole file does not) and is written by the next attempt after the
// disk has room, with exactly the counts of the end. The operator is told once that it waits
// and once that it was written; the log has both.
TEST_F(Run, AFullDiskAtTheEndKeepsTheCountsUntilTheTailIsWritten)
{
    if (!FileSizeLimit::kWorks)
        GTEST_SKIP() << FileSizeLimit::kMissing;
    test::RecordingLog log;
    int failures = 0;
    InspectionRun run(parts());
    run.operationLog = &log;
    QObject::connect(&run, &InspectionRun::diskWriteFailed, [&] { ++failures; });
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
    const QString path = run.taskFilePath();
    const QByteArray head = readAll(path);
    table[3].inspectedCount = 959;
    table[3].ngCount = 31;
    table[5].inspectedCount = 958;
    QByteArray kept;
    {
        const FileSizeLimit full(head.size());
        ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Ended);
        EXPECT_EQ(host.shown, QStringList { t(texts::kRecordWaitingForDisk) });
        EXPECT_EQ(readAll(path), head);
        EXPECT_EQ(run.recordsWaiting(), 1);
        EXPECT_GE(failures, 1);
        // A restart now would complete the run from the end's own counts.
        kept = readAll(checkpointPath(path));
        const TaskRecord checkpoint = parseTaskBytes(kept);
        ASSERT_TRUE(checkpoint.hasEndSection);
        ASSERT_EQ(checkpoint.stations.size(), 3u);
        EXPECT_EQ(checkpoint.stations[0].inspected, 959);
        EXPECT_EQ(checkpoint.stations[0].ng, 31);
        // Counts that change after the end (a new run) are not the ended run's.
        table[3].inspectedCount = 0;
        // Still full: the attempts go on without a word.
        host.pressMessageRight();
        for (int i = 0; i < 3; ++i) {
            clock.advance(kCheckpointPeriodMs);
            run.checkpointIfDue();
        }
        EXPECT_EQ(host.shown.size(), 1);
        EXPECT_EQ(readAll(path), head);
        EXPECT_GE(failures, 4);
    }
    // Not due before the period has passed.
    clock.advance(kCheckpointPeriodMs / 2);
    run.checkpointIfDue();
    EXPECT_EQ(run.recordsWaiting(), 1);
    clock.advance(kCheckpointPeriodMs / 2);
    run.checkpointIfDue();
    EXPECT_EQ(run.recordsWaiting(), 0);
    EXPECT_EQ(readAll(path), head + kept.mid(2));
    EXPECT_EQ(parseTaskBytes(readAll(path)).stations.size(), 3u);
    EXPECT_EQ(parseTaskBytes(readAll(path)).stations[0].inspected, 959);
    EXPECT_FALSE(QFile::exists(checkpointPath(path)));
    EXPECT_EQ(run.runState(), kTailWritten);
    EXPECT_EQ(host.shown,
        QStringList({ t(texts::kRecordWaitingForDisk), t(texts::kRecordWrittenLater) }));
    const QString name = QFileInfo(path).fileName();
    ASSERT_EQ(log.entries.size(), 4u);
    EXPECT_TRUE(log.entries[1].text.startsWith(t("検査終了")));
    EXPECT_EQ(log.entries[2].text, t(texts::kLogRecordWaiting).arg(name));
    EXPECT_EQ(log.entries[3].text, t(texts::kLogRecordWritten).arg(name));
    // Nothing more to do, nothing more said.
    clock.advance(kCheckpointPeriodMs * 3);
    run.checkpointIfDue();
    EXPECT_EQ(host.shown.size(), 2);
    EXPECT_EQ(readAll(path), head + kept.mid(2));
    EXPECT_TRUE(recoverUnfinishedRuns(root.task, QDate(2016, 7, 25), selection, nullptr).isEmpty());
}

// A notice never takes the place of a question the operator has not answered yet: it follows
// once the box is free.
TEST_F(Run, ANoticeWaitsForTheQuestionShowing)
{
    InspectionRun run(parts());
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
    host.showMessage(t(texts::kAskExit), kYesNo);
    run.ngPictureNotSaved();
    EXPECT_EQ(host.shown, QStringList { t(texts::kAskExit) });
    EXPECT_EQ(host.lastButtons, kYesNo);
    clock.advance(250);
    run.checkpointIfDue();
    EXPECT_EQ(host.shown.size(), 1);
    host.pressMessageRight();
    run.checkpointIfDue();
    EXPECT_EQ(host.shown, QStringList({ t(texts::kAskExit), t(texts::kNgPicturesNotSaving) }));
}

// NG pictures that the full disk cannot take: the operator hears of it once a run, and the
// run's end says how many, in the notice and in the log entry after its end.
TEST_F(Run, NgPicturesNotSavedAreToldOnceAndCountedAtTheEnd)
{
    test::RecordingLog log;
    InspectionRun run(parts());
    run.operationLog = &log;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        host.shown.clear();
        log.entries.clear();
        work.operatorName = u(u"佐藤");
        ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
        const int lost = round == 0 ? 1234 : 2;
        for (int i = 0; i < lost; ++i)
            run.ngPictureNotSaved();
        EXPECT_EQ(run.ngPicturesNotSaved(), lost);
        EXPECT_EQ(host.shown, QStringList { t(texts::kNgPicturesNotSaving) });
        ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Ended);
        const QString count = round == 0 ? QStringLiteral("1,234") : QStringLiteral("2");
        EXPECT_EQ(host.shown,
            QStringList(
                { t(texts::kNgPicturesNotSaving), t(texts::kNgPicturesNotSavedCount).arg(count) }));
        ASSERT_EQ(log.entries.size(), 4u);
        EXPECT_EQ(log.entries[1].text, t(texts::kLogNgPicturesNotSaving));
        EXPECT_TRUE(log.entries[2].text.startsWith(t("検査終了")));
        EXPECT_EQ(log.entries[3].text, t(texts::kLogNgPicturesNotSaved).arg(count));
    }
    // A run that saved them all says nothing of it.
    host.shown.clear();
    log.entries.clear();
    work.operatorName = u(u"佐藤");
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Ended);
    EXPECT_TRUE(host.shown.isEmpty());
    EXPECT_EQ(log.entries.size(), 2u);
}

// A streak of NG sheets that goes on across 検査終了 completes during the grace, while the
// sheets still count: the alarm it raises is cleared with the end, not left standing.
TEST_F(Run, AStreakCompletedDuringTheGraceLeavesNoAlarmAfterTheEnd)
{
    RunParts p = parts();
    bool raised = false;
    p.pump = [&] {
        clock.advance(10);
        if (table.runActive || raised || !table.inRunEndGrace(clock.tick()))
            return;
        if (tickDiff(table.runEndGrace, clock.tick()) < 200) {
            // As the sensor messages do it with the streak's last sheet.
            table[3].consecutiveNg += 1;
            table[3].ngCount += 1;
            table[3].stopAlarm = 1;
            raised = true;
        }
    };
    InspectionRun run(p);
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
    table[3].consecutiveNg = 2;
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Ended);
    ASSERT_TRUE(raised);
    EXPECT_EQ(table[3].stopAlarm, 0);
    EXPECT_EQ(table[3].consecutiveNg, 0);
    EXPECT_EQ(readTaskFile(run.taskFilePath()).stations[0].ng, 1);
}

// Names of any length give files that exist and are found again: a customer and an order
// number of 200 Japanese characters each (600 bytes of UTF-8 apiece) still make a customer
// file and a task file, and the history's search by the customer file's name finds the run.
TEST_F(Run, LongJapaneseNamesStillWriteTheRunsFilesUnderTheirCutNames)
{
    work.customer = QString::fromUtf16(u"\u5C71\u7530").repeated(100); // 山田 × 100
    work.order = QString::fromUtf16(u"\u6CE8").repeated(200); // 注 × 200
    ASSERT_TRUE(writeCustomerFile(root.customer, work.customer));
    InspectionRun run(parts());
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
    EXPECT_TRUE(host.shown.isEmpty()) << host.shown.join(' ').toStdString();
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Ended);
    EXPECT_EQ(run.runState(), kTailWritten);
    ASSERT_TRUE(QFileInfo(run.taskFilePath()).isFile());
    EXPECT_LE(QFileInfo(run.taskFilePath()).fileName().toUtf8().size(), 255);

    // The history lists customers by their file names and searches "*_<name>_*.txt".
    const QStringList customers = QDir(root.customer).entryList({ "*.txt" }, QDir::Files);
    ASSERT_EQ(customers.size(), 1);
    const QString listed = customers.first().chopped(4);
    EXPECT_TRUE(work.customer.startsWith(listed));
    EXPECT_EQ(sanitiseNamePart(listed), listed);
    const QStringList found
        = QDir(QDir(root.task).filePath(u(u"2016/07")))
              .entryList({ QStringLiteral("*_") + listed + QStringLiteral("_*.txt") }, QDir::Files);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first(), QFileInfo(run.taskFilePath()).fileName());
    EXPECT_TRUE(readAll(run.taskFilePath()).startsWith(kBom + le(u"\u5C71\u7530\u5C71")));
}

// After a unit's MG reply has set modeBit1 to 1, the mode sent is the OR of the bits: 1, not
// the sum 2 (inspecting while local).
TEST_F(Run, EndSendsTheOrOfTheModeBitsAfterAnMgReply)
{
    for (bool remote : { false, true }) {
        SCOPED_TRACE(remote);
        table.runActive = 0;
        work.operatorName = u(u"佐藤");
        InspectionRun run(parts());
        ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
        sink.sent.clear();
        controls.remote = remote;
        // During the end's second of waiting the units answer with a mode without bit 1.
        RunParts withReplies = parts();
        withReplies.pump = [this] {
            clock.advance(10);
            if (!sink.sent.empty() && sink.sent.back().code == Command::PB)
                for (int s : { 3, 5 })
                    table[s].modeBit1 = 1;
        };
        InspectionRun ending(withReplies);
        ending.EndInspection(clock.localNow());
        const int r = remote ? 4 : 0;
        const std::vector<Sent> expected
            = { { 3, Command::MD, r }, { 3, Command::PB, 2 }, { 5, Command::MD, r },
                  { 5, Command::PB, 2 }, { 3, Command::MD, 1 | r }, { 5, Command::MD, 1 | r } };
        EXPECT_EQ(sink.sent, expected);
    }
}

TEST_F(Run, InspectionOffForAllStations)
{
    InspectionRun run(parts());
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
    sink.sent.clear();
    sink.at.clear();
    controls.events.clear();
    const Tick pressed = clock.tick();
    run.pressInspectionOff();
    const std::vector<Sent> expected = { { 3, Command::MD, 4 }, { 5, Command::MD, 4 },
        { 3, Command::MD, 5 }, { 5, Command::MD, 5 } };
    EXPECT_EQ(sink.sent, expected);
    ASSERT_EQ(sink.at.size(), expected.size());
    EXPECT_GE(tickDiff(sink.at[2], sink.at[1]), kInspectOffPause);
    EXPECT_EQ(controls.holdOff, pressed + kInspectOffHoldOff);
    EXPECT_EQ(controls.events, QStringList({ "colours", "clearInspect" }));
    for (int s : { 3, 5, 7 }) {
        EXPECT_EQ(table[s].modeWord(), 5) << s;
        EXPECT_EQ(table[s].presetBit1, 0) << s;
    }
    EXPECT_EQ(table.runActive, 1);
}

TEST_F(Run, InspectionOffForTheChosenStation)
{
    InspectionRun run(parts());
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);

    struct Case {
        int chosen;
        std::vector<Sent> sent;
        std::vector<int> stopped;
    };
    const Case cases[] = {
        { 5, { { 5, Command::MD, 4 }, { 5, Command::MD, 5 } }, { 5 } },
        { 9, {}, {} }, // connected, but not in the job
    };
    for (const Case& c : cases) {
        sink.sent.clear();
        for (int s : { 3, 5, 7 }) {
            table[s].modeBit0 = 0;
            table[s].modeBit1 = 2;
            table[s].modeBit2 = 4;
        }
        controls.chosen = c.chosen;
        run.pressInspectionOff();
        EXPECT_EQ(sink.sent, c.sent) << c.chosen;
        for (int s : { 3, 5, 7 }) {
            const bool stopped
                = std::find(c.stopped.begin(), c.stopped.end(), s) != c.stopped.end();
            EXPECT_EQ(table[s].modeWord(), stopped ? 5 : 6) << c.chosen << " " << s;
        }
    }

    // Outside a run nothing happens.
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Ended);
    sink.sent.clear();
    controls.chosen = 0;
    run.pressInspectionOff();
    EXPECT_TRUE(sink.sent.empty());
}

// Counts of a run kept beside its task file while it runs; after a crash the next start
// completes the task file from them.
TEST_F(Run, ACrashedRunIsCompletedFromItsCheckpointAtTheNextStart)
{
    InspectionRun run(parts());
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
    const QString task = run.taskFilePath();
    const QByteArray head = readAll(task);
    ASSERT_TRUE(QFile::exists(checkpointPath(task)));

    table[3].inspectedCount = 100;
    table[3].ngCount = 2;
    table[5].inspectedCount = 99;
    clock.advance(kCheckpointPeriodMs - 1000);
    run.checkpointIfDue(); // not yet due
    EXPECT_EQ(parseTaskBytes(readAll(checkpointPath(task))).stations.front().inspected, 0);
    clock.advance(1000);
    run.checkpointIfDue();
    const QDateTime saved = clock.localNow();
    // Counted after the last checkpoint: lost with the crash.
    table[3].inspectedCount = 150;
    clock.advance(3000);
    // The program dies here: the task file has its head only.
    EXPECT_EQ(readAll(task), head);

    test::RecordingLog log;
    const QStringList done = recoverUnfinishedRuns(root.task, QDate(2016, 8, 1), selection, &log);
    EXPECT_EQ(done, QStringList { task });
    const std::vector<TaskStation> counts { { 3, 100, 2 }, { 5, 99, 0 }, { 7, 0, 0 } };
    EXPECT_EQ(readAll(task), head + encodeTaskTail(saved, counts));
    EXPECT_FALSE(QFile::exists(checkpointPath(task)));
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0],
        (test::LoggedEntry { 0, t("検査記録を復旧しました ") + QFileInfo(task).fileName() }));
    // A finished file is left alone.
    EXPECT_TRUE(recoverUnfinishedRuns(root.task, QDate(2016, 8, 1), selection, &log).isEmpty());
    EXPECT_EQ(readAll(task), head + encodeTaskTail(saved, counts));
}

TEST_F(Run, AStopAlarmCheckpointsAtOnceAndTheEndRemovesTheCheckpoint)
{
    InspectionRun run(parts());
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
    const QString task = run.taskFilePath();
    table[5].inspectedCount = 7;
    table[5].ngCount = 7;
    clock.advance(500);
    run.saveCheckpoint();
    const TaskRecord kept = parseTaskBytes(readAll(checkpointPath(task)));
    ASSERT_EQ(kept.stations.size(), 3u);
    EXPECT_EQ(kept.stations[1].inspected, 7);
    EXPECT_EQ(kept.stations[1].ng, 7);

    run.pressRunButton();
    EXPECT_TRUE(readTaskFile(task).hasEndSection);
    EXPECT_FALSE(QFile::exists(checkpointPath(task)));
}

// Without a checkpoint (a crash before the first one could be written) the run ends at its
// start with zero counts for the job's stations; only the last two months are looked at.
TEST_F(Run, WithoutACheckpointTheRunEndsAtItsStartWithZeroCounts)
{
    const QDateTime start(QDate(2016, 6, 30), QTime(23, 0, 0));
    const QDateTime old(QDate(2016, 4, 30), QTime(8, 0, 0));
    QDir().mkpath(taskMonthFolder(root.task, 2016, 6));
    QDir().mkpath(taskMonthFolder(root.task, 2016, 4));
    const QString recent = k6::taskFilePath(root.task, start, work.customer, work.order, true);
    const QString earlier = k6::taskFilePath(root.task, old, work.customer, work.order, true);
    const QByteArray head = encodeTaskHead(work, start, false);
    ASSERT_TRUE(writeTaskHead(recent, head));
    ASSERT_TRUE(writeTaskHead(earlier, encodeTaskHead(work, old, false)));
    // A checkpoint that is not a whole one counts as none.
    ASSERT_TRUE(writeRaw(checkpointPath(recent), kBom + le(u"\u0005\u00032016\u0003")));

    const QStringList done
        = recoverUnfinishedRuns(root.task, QDate(2016, 7, 25), selection, nullptr);
    EXPECT_EQ(done, QStringList { recent });
    EXPECT_EQ(
        readAll(recent), head + encodeTaskTail(start, { { 3, 0, 0 }, { 5, 0, 0 }, { 7, 0, 0 } }));
    EXPECT_FALSE(QFile::exists(checkpointPath(recent)));
    EXPECT_FALSE(readTaskFile(earlier).hasEndSection);
}

// A crash after NG pictures were saved past the last checkpoint: the recovered run reaches
// to the newest picture of its stations (NG or registration) since its start, and no station
// has fewer NG sheets than NG pictures in the run. Pictures before the start or from the next
// run's time are not the run's.
TEST_F(Run, ARecoveredRunTakesInThePicturesSavedAfterItsLastCheckpoint)
{
    const QString image = QDir(dir.path()).filePath(QStringLiteral("Image"));
    InspectionRun run(parts());
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started); // 10:30:15
    const QString task = run.taskFilePath();
    const QByteArray head = readAll(task);
    table[3].inspectedCount = 40;
    table[3].ngCount = 2;
    table[5].inspectedCount = 40;
    clock.advance(kCheckpointPeriodMs);
    run.checkpointIfDue(); // 10:30:17
    ASSERT_EQ(parseTaskBytes(readAll(checkpointPath(task))).stations[0].ng, 2);

    auto picture = [&](int station, const QString& name) {
        const QString folder = QDir(image).filePath(QString::asprintf("%02d/2016/07", station));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(writeRaw(QDir(folder).filePath(name), QByteArray("\xFF\xD8", 2)));
    };
    picture(3, QStringLiteral("error_03_1_2016_0725_103010_000.jpg")); // before the start
    for (const char* at : { "103016_100", "103016_900", "103019_000", "103021_500" })
        picture(3, QStringLiteral("error_03_1_2016_0725_%1.jpg").arg(QLatin1String(at)));
    picture(5, QStringLiteral("touroku_05_-8_2016_0725_103024.jpg"));
    picture(7, QStringLiteral("error_07_-1_2016_0725_103022_001.jpg"));
    // Station 9 is not the run's; 11:00:00 is the next run's.
    picture(9, QStringLiteral("error_09_1_2016_0725_103059_000.jpg"));
    picture(3, QStringLiteral("error_03_1_2016_0725_110000_000.jpg"));
    const QString next = k6::taskFilePath(
        root.task, QDateTime(QDate(2016, 7, 25), QTime(11, 0, 0)), work.customer, work.order, true);
    ASSERT_TRUE(writeTaskHead(next,
        encodeTaskHead(work, QDateTime(QDate(2016, 7, 25), QTime(11, 0, 0)), false)
            + encodeTaskTail(QDateTime(QDate(2016, 7, 25), QTime(11, 5, 0)),
                std::vector<TaskStation> { { 3, 0, 0 } })));

    // kill -9 here.
    const QStringList done
        = recoverUnfinishedRuns(root.task, QDate(2016, 7, 25), selection, nullptr, image);
    ASSERT_EQ(done, QStringList { task });
    const std::vector<TaskStation> counts { { 3, 42, 4 }, { 5, 40, 0 }, { 7, 1, 1 } };
    EXPECT_EQ(readAll(task),
        head + encodeTaskTail(QDateTime(QDate(2016, 7, 25), QTime(10, 30, 24)), counts));

    // Every picture of the run's stations from its start on lies in its range.
    const TaskRecord r = readTaskFile(task);
    const qint64 from = momentKey(r.start.date(), r.start.time());
    const qint64 to = momentKey(r.end.date(), r.end.time());
    PictureFolderIndex index;
    for (int s : { 3, 5, 7 }) {
        for (const FolderPicture& p : index.pictures(monthPictureFolder(image, s, 2016, 7))) {
            if (p.stamp.moment() >= from && p.stamp.moment() < momentKey(20160725, 110000))
                EXPECT_LE(p.stamp.moment(), to) << p.name.toStdString();
        }
    }
}

// A checkpoint that is ahead of every picture stays the end; fewer pictures than NG sheets
// (pictures are not saved without a folder, or on a full disk) leave the counts as they were.
TEST_F(Run, ARecoveredRunKeepsACheckpointAheadOfItsPictures)
{
    const QString image = QDir(dir.path()).filePath(QStringLiteral("Image"));
    InspectionRun run(parts());
    ASSERT_EQ(run.pressRunButton(), InspectionRun::Outcome::Started);
    const QString task = run.taskFilePath();
    const QByteArray head = readAll(task);
    table[3].inspectedCount = 40;
    table[3].ngCount = 9;
    clock.advance(30000);
    run.saveCheckpoint(); // 10:30:45
    const QByteArray kept = readAll(checkpointPath(task));
    const QString folder = QDir(image).filePath(QStringLiteral("03/2016/07"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(
        writeRaw(QDir(folder).filePath(QStringLiteral("error_03_1_2016_0725_103020_000.jpg")),
            QByteArray("\xFF\xD8", 2)));
    EXPECT_EQ(recoverUnfinishedRuns(root.task, QDate(2016, 7, 25), selection, nullptr, image),
        QStringList { task });
    EXPECT_EQ(readAll(task), head + kept.mid(2));
}

// Recovery appends only to a head it reads whole, and only once: an odd byte at the end, a
// line break, a field cut short, no byte-order mark or a start without its time are left
// untouched however often the program starts.
TEST_F(Run, AFileRecoveryCannotReadWholeIsLeftUntouchedAtEveryStart)
{
    const QDateTime start(QDate(2016, 7, 25), QTime(9, 0, 0));
    const QByteArray head = encodeTaskHead(work, start, false);
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "odd length", head + QByteArray("\x41", 1) },
        { "line break", head.left(20) + le(u"\n") + head.mid(20) },
        { "last field cut short", head + le(u"12") },
        { "no byte-order mark", head.mid(2) },
        { "start without its time",
            kBom
                + le(u"山田\u0003A1\u0003会報\u0003佐藤\u00031\u00032016\u00037\u000325\u0003"
                     u"\u0004\u00032016\u00037\u0003") },
    };
    QDir().mkpath(taskMonthFolder(root.task, 2016, 7));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = k6::taskFilePath(root.task, start, work.customer, work.order, true);
        ASSERT_TRUE(writeRaw(path, c.bytes));
        test::RecordingLog log;
        for (int starts = 0; starts < 10; ++starts)
            EXPECT_TRUE(
                recoverUnfinishedRuns(root.task, QDate(2016, 7, 25), selection, &log).isEmpty());
        EXPECT_EQ(readAll(path), c.bytes);
        EXPECT_TRUE(log.entries.empty());
        QFile::remove(path);
    }
    // The whole head is completed, once.
    const QString path = k6::taskFilePath(root.task, start, work.customer, work.order, true);
    ASSERT_TRUE(writeRaw(path, head));
    test::RecordingLog log;
    for (int starts = 0; starts < 10; ++starts)
        recoverUnfinishedRuns(root.task, QDate(2016, 7, 25), selection, &log);
    EXPECT_EQ(
        readAll(path), head + encodeTaskTail(start, { { 3, 0, 0 }, { 5, 0, 0 }, { 7, 0, 0 } }));
    EXPECT_EQ(log.entries.size(), 1u);
}

} // namespace
} // namespace k6
