#include "server/work/inspection_run.h"

#include "common/core/count_text.h"
#include "common/core/safe_file.h"
#include "common/core/task_record.h"
#include "server/link/command_sink.h"
#include "server/shell/data_root.h"
#include "server/shell/message_host.h"
#include "server/shell/station_table.h"
#include "server/shell/texts.h"
#include "server/work/run_checkpoint.h"
#include "server/work/station_selection.h"
#include "server/work/task_file.h"
#include "server/work/work_info.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>

namespace k6 {

namespace {
QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}
} // namespace

// Most parts are references, so the objects behind them must outlive this one.
InspectionRun::InspectionRun(RunParts parts)
    : m(std::move(parts))
{
}

// The answer holds only until the next pump step, which may change the connection or noResponse;
// ask again after each one.
bool InspectionRun::eligible(int s) const
{
    const StationState& st = m.table[s];
    return m.selection.isUsed(s) && st.connection.connected && !st.noResponse;
}

void InspectionRun::setEnabled(std::initializer_list<int> ids, bool enabled)
{
    for (int id : ids)
        m.controls.setControlEnabled(id, enabled);
}

InspectionRun::Outcome InspectionRun::pressRunButton()
{
    if (m.messages.messagePending())
        m.messages.pressMessageRight();
    if (m.table.activeList().count == 0)
        return Outcome::Ignored;
    // A press while the start or the end sequence waits would begin a run inside it, and the
    // ending run would never get its tail.
    if (m_pressing)
        return Outcome::Ignored;
    bool registering = false;
    // The loop runs through all entries even after finding a pending registration, because it also
    // resets minus2Pictures in each, including when the press is then ignored.
    for (int s = 0; s < kStationEntries; ++s) {
        m.table[s].minus2Pictures = 0;
        registering = registering || m.table[s].registrationPending;
    }
    if (registering)
        return Outcome::Ignored;
    const QDateTime t = m.clock.localNow();
    m_pressing = true;
    // Clears the flag on every way out, a refused start included; otherwise the button would stay
    // dead.
    const auto done = qScopeGuard([this] { m_pressing = false; });
    if (m.table.runActive == 1) {
        EndInspection(t);
        return Outcome::Ended;
    }
    return StartInspection(t);
}

// Counts the empty fields and remembers the last one. With only the order empty the notice is
// kOrderMissing; with order and copies empty it is the general kCreateWorkInfo. An empty result
// means the job is complete.
QString InspectionRun::missingWorkNotice() const
{
    const std::array<std::pair<const QString*, const char*>, 5> fields = { {
        { &m.work.customer, texts::kCustomerMissing },
        { &m.work.order, texts::kOrderMissing },
        { &m.work.product, texts::kProductMissing },
        { &m.work.operatorName, texts::kOperatorMissing },
        { &m.work.copies, texts::kCopiesMissing },
    } };
    int empty = 0;
    const char* notice = nullptr;
    for (const auto& [value, missing] : fields) {
        if (value->isEmpty()) {
            ++empty;
            notice = missing;
        }
    }
    if (empty == 0)
        return QString();
    return text(empty == 1 ? notice : texts::kCreateWorkInfo);
}

InspectionRun::Outcome InspectionRun::StartInspection(const QDateTime& t)
{
    if (const QString notice = startRefusal(); !notice.isEmpty()) {
        m.messages.showMessage(notice, kNotice);
        return Outcome::Refused;
    }
    showRunStarting();
    m.run.runStamp = makeRunStamp(t);
    // The start time and the stations' picture folders do not depend on the Task folder:
    // the run's NG pictures are filed under its start month either way.
    const QDateTime start = m.clock.localNow();
    const bool monthFolderAvailable = prepareRunFolders(start);
    writeRunHead(start, monthFolderAvailable);
    clearRunCounts();
    sendCountingMode();
    showRunStarted(start);
    return Outcome::Started;
}

QString InspectionRun::startRefusal() const
{
    if (QString notice = missingWorkNotice(); !notice.isEmpty())
        return notice;
    return runStartSelectionRefusal(m.selection);
}

void InspectionRun::showRunStarting()
{
    using namespace run_control;
    m.table.inspectionOn = 0;
    m.controls.clearAllLatches();
    setEnabled({ kInspectOn, kInspectOff }, false);
    m.controls.setRunButtonText(text(texts::kRunButtonEnd));
    m.controls.updateButtonColours();
    m.controls.repaint();
}

bool InspectionRun::prepareRunFolders(const QDateTime& start)
{
    const int year = start.date().year();
    const int month = start.date().month();
    bool monthFolderAvailable = false;
    if (m.dataRoot.taskRootReady) {
        monthFolderAvailable = ensureDirectory(taskYearFolder(m.dataRoot.task, year))
            && ensureDirectory(taskMonthFolder(m.dataRoot.task, year, month));
    }
    m.run.startTime = start;
    for (int s = 0; s < kStationEntries; ++s) {
        StationState& st = m.table[s];
        st.monthFolderReady = 0;
        if (isStationNumber(s) && st.slot > 0 && m.prepareMonthFolder)
            m.prepareMonthFolder(s, year, month, st);
    }
    return monthFolderAvailable;
}

void InspectionRun::writeRunHead(const QDateTime& start, bool monthFolderAvailable)
{
    m_headWritten = false;
    if (!m.dataRoot.taskRootReady)
        return;
    m_taskFilePath = k6::taskFilePath(
        m.dataRoot.task, start, m.work.customer, m.work.order, monthFolderAvailable);
    const bool firstRun = m_runState < kHeadWritten;
    m_headWritten = writeTaskHead(m_taskFilePath, encodeTaskHead(m.work, start, firstRun));
    if (m_headWritten)
        m_runState = kHeadWritten;
    else
        writeFailed();
}

void InspectionRun::clearRunCounts()
{
    for (int s = 0; s < kStationEntries; ++s) {
        StationState& st = m.table[s];
        st.inspectedCount = 0;
        st.ngCount = 0;
        st.consecutiveNg = 0;
        st.stopAlarm = 0;
    }
    m_ngNotSaved = 0;
}

void InspectionRun::sendCountingMode()
{
    // The pump step before each command may close a connection or mark a unit silent, so
    // eligibility is looked at again after it.
    auto each = [this](const std::function<void(int)>& send) {
        for (int s = kFirstStation; s <= kLastStation; ++s) {
            if (!eligible(s))
                continue;
            wait().step();
            if (eligible(s))
                send(s);
        }
    };
    each([this](int s) { m.sink.sendMD(s, 4); });
    wait().forMs(kRunCommandSpacing);
    each([this](int s) { m.sink.sendPlain(s, wire::Command::TG); });
    each([this](int s) { m.sink.sendMD(s, m.table[s].modeBit1 | m.table[s].modeBit2); });
    wait().forMs(kRunCommandSpacing);
    for (int s = kFirstStation; s <= kLastStation; ++s) {
        if (!m.selection.isUsed(s))
            continue;
        StationState& st = m.table[s];
        st.modeBit1 = 2;
        st.presetBit1 = 2;
        st.modeBit0 = 0;
        st.modeBit2 = 4;
        if (!eligible(s))
            continue;
        wait().step();
        if (eligible(s))
            m.sink.sendPB(s, 0);
        wait().step();
        if (eligible(s))
            m.sink.sendMD(s, 6);
    }
}

void InspectionRun::showRunStarted(const QDateTime& start)
{
    using namespace run_control;
    m.table.runActive = 1;
    m.controls.selectFirstEntry(kStationList);
    setEnabled({ kCloseButton, kJudgeLevelEdit, kStopCountEdit, kRotationEdit, kTriggerEdit,
                   kStationList, kSearchFrameList, kDirtSizeList, kAuxFrameList },
        false);
    // Every used station now inspects under remote control (MD 6): the latches say so too.
    m.table.inspectionOn = 1;
    m.controls.setInspectionOnForAll();
    m.controls.repaint();
    recordOperation(operationLog, kWholeMachine,
        oplog::runStarted(taskFileName(start, m.work.customer, m.work.order)));
    saveCheckpoint();
    // The run goes on without its record, but not silently.
    if (!m_headWritten)
        m.messages.showMessage(text(texts::kTaskFileNotCreated), kNotice);
}

void InspectionRun::EndInspection(const QDateTime& /*pressed*/)
{
    using namespace run_control;
    m.table.runEndGrace = m.clock.tick() + kRunEndGraceMs;
    m.table.runEndGraceArmed = true;
    m.table.runActive = 0;
    m.controls.clearInspectLatches();

    m.controls.setRunButtonText(text(texts::kRunButtonStart));
    setEnabled({ kInspectOn, kInspectOff }, false);
    m.controls.updateButtonColours();
    m.controls.repaint();

    const int remoteBit = m.controls.allRemote() ? 4 : 0;
    for (int s = kFirstStation; s <= kLastStation; ++s) {
        if (!m.selection.isUsed(s))
            continue;
        wait().step();
        StationState& st = m.table[s];
        st.modeBit1 = 0;
        st.presetBit1 = 0;
        st.modeBit2 = remoteBit;
        if (st.connection.connected && !st.noResponse) {
            m.sink.sendMD(s, st.modeWord());
            m.sink.sendPB(s, 2);
        }
    }
    wait().forMs(kRunEndSettle);
    for (int s = kFirstStation; s <= kLastStation; ++s) {
        if (!m.selection.isUsed(s))
            continue;
        wait().step();
        StationState& st = m.table[s];
        st.modeBit0 = 1;
        st.modeBit2 = remoteBit;
        if (st.connection.connected && !st.noResponse)
            m.sink.sendMD(s, st.modeWord());
    }

    // Sheets are still counted until the grace runs out. The end time and the counts are those
    // of the moment counting stopped, so that every counted sheet's picture lies inside the
    // run's range, where the history, the export and the deletion look for it.
    wait().until(m.table.runEndGrace);
    const QDateTime end = m.clock.localNow();

    // A streak completed by the sheets of the grace raises the alarm again: alarms and streaks
    // are cleared only once no sheet can be counted any more.
    for (int s = kFirstStation; s <= kLastStation; ++s) {
        if (!m.selection.isUsed(s))
            continue;
        m.table[s].stopAlarm = 0;
        m.table[s].consecutiveNg = 0;
    }

    recordRunEnd();
    writeTail(end);
    m_headWritten = false;

    setEnabled({ kCloseButton, kSettingsPage, kJudgeLevelEdit, kStopCountEdit, kRotationEdit,
                   kStationList, kSearchFrameList, kDirtSizeList, kAuxFrameList },
        true);
    m.work.operatorName.clear();
    m.controls.operatorEmptied();
    if (m_ngNotSaved > 0)
        tell(text(texts::kNgPicturesNotSavedCount).arg(groupedCount(m_ngNotSaved)));
}

void InspectionRun::writeTail(const QDateTime& end)
{
    // Only the file whose head this run wrote gets the tail; a tail alone would be no run.
    if (!m.dataRoot.taskRootReady || m_runState < 1 || !m_headWritten) {
        tell(text(texts::kTaskFileTailNotWritten));
        return;
    }
    const QByteArray tail = encodeTaskTail(end, m.table, m.selection);
    if (appendTaskTail(m_taskFilePath, tail)) {
        m_runState = kTailWritten;
        removeCheckpoint(m_taskFilePath);
        return;
    }
    writeFailed();
    // A head that is still there waits for room on the disk with the counts held here; one
    // that has gone (or was replaced by something else) cannot take a tail at all.
    const TaskRecord head = readTaskFile(m_taskFilePath);
    if (!head.readable || !head.hasStartSection || head.hasEndSection) {
        tell(text(texts::kTaskFileTailNotWritten));
        return;
    }
    // The checkpoint is far smaller than the whole file the tail needs: where it fits, a
    // restart before the disk has room still completes the run with these counts.
    const bool checkpointed = writeCheckpoint(m_taskFilePath, tail);
    m_waiting.push_back({ m_taskFilePath, tail, checkpointed });
    m_lastRetry = m.clock.tick();
    recordOperation(operationLog, kWholeMachine,
        oplog::entry(texts::kLogRecordWaiting).arg(QFileInfo(m_taskFilePath).fileName()));
    tell(text(texts::kRecordWaitingForDisk));
}

void InspectionRun::retryWaitingRecords()
{
    bool failed = false;
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        // Deleted from the history meanwhile: nothing to complete any more.
        if (!isRegularFile(it->path)) {
            removeCheckpoint(it->path);
            it = m_waiting.erase(it);
            continue;
        }
        if (appendTaskTail(it->path, it->tail)) {
            removeCheckpoint(it->path);
            if (it->path == m_taskFilePath && m.table.runActive == 0)
                m_runState = kTailWritten;
            recordOperation(operationLog, kWholeMachine,
                oplog::entry(texts::kLogRecordWritten).arg(QFileInfo(it->path).fileName()));
            tell(text(texts::kRecordWrittenLater));
            it = m_waiting.erase(it);
            continue;
        }
        failed = true;
        if (!it->checkpointed)
            it->checkpointed = writeCheckpoint(it->path, it->tail);
        ++it;
    }
    if (failed)
        writeFailed();
}

void InspectionRun::writeFailed()
{
    emit diskWriteFailed();
}

void InspectionRun::tell(const QString& notice)
{
    m_notices.push_back(notice);
    showWaitingNotices();
}

// One box serves every question and notice; a notice never replaces a box that is still
// waiting for the operator, it follows it.
void InspectionRun::showWaitingNotices()
{
    while (!m_notices.empty() && !m.messages.messagePending()) {
        const QString notice = m_notices.front();
        m_notices.pop_front();
        m.messages.showMessage(notice, kNotice);
    }
}

void InspectionRun::ngPictureNotSaved()
{
    if (m_ngNotSaved++ == 0) {
        recordOperation(operationLog, kWholeMachine, oplog::entry(texts::kLogNgPicturesNotSaving));
        tell(text(texts::kNgPicturesNotSaving));
    }
}

void InspectionRun::recordRunEnd()
{
    if (!operationLog)
        return;
    // The totals of the task file's station records, as the history list shows them.
    qint64 inspected = 0, ng = 0;
    for (int s = kFirstStation; s <= kLastStation; ++s) {
        if (!m.selection.isUsed(s))
            continue;
        inspected = std::max<qint64>(inspected, m.table[s].inspectedCount);
        ng += m.table[s].ngCount;
    }
    operationLog->record(kWholeMachine, oplog::runEnded(inspected, ng));
    // The task file's format has no place for it: the run's record of pictures not saved is
    // the log entry beside its end.
    if (m_ngNotSaved > 0)
        operationLog->record(kWholeMachine,
            oplog::entry(texts::kLogNgPicturesNotSaved).arg(groupedCount(m_ngNotSaved)));
}

void InspectionRun::pressInspectionOff()
{
    if (m.messages.messagePending())
        m.messages.pressMessageRight();
    if (m.table.runActive != 1)
        return;
    for (int s = 0; s < kStationEntries; ++s) {
        if (m.table[s].registrationPending)
            return;
    }
    m.controls.updateButtonColours();

    auto stopBits = [](StationState& st) {
        st.modeBit0 = 1;
        st.modeBit1 = 0;
        st.modeBit2 = 4;
        st.presetBit1 = 0;
    };
    auto responding
        = [this](int s) { return m.table[s].connection.connected && !m.table[s].noResponse; };
    auto pause = [this] {
        m.controls.setHoldOffUntil(m.clock.tick() + kInspectOffHoldOff);
        wait().forMs(kInspectOffPause);
    };

    const int chosen = m.controls.chosenStation();
    bool chosenActive = false;
    const ActiveList& list = m.table.activeList();
    for (int i = 0; i < list.count; ++i)
        chosenActive = chosenActive || (chosen > 0 && list.stations[i] == chosen);

    if (chosenActive) {
        if (!m.selection.isUsed(chosen))
            return;
        StationState& st = m.table[chosen];
        recordOperation(operationLog, chosen, oplog::entry(texts::kLogInspectOff));
        if (!st.connection.connected) {
            stopBits(st);
            return;
        }
        if (!st.noResponse)
            m.sink.sendMD(chosen, st.modeBit0 | st.modeBit2);
        pause();
        stopBits(m.table[chosen]);
        if (responding(chosen))
            m.sink.sendMD(chosen, 5);
        return;
    }

    m.controls.clearInspectLatches();
    recordOperation(operationLog, kWholeMachine, oplog::entry(texts::kLogInspectOff));
    for (int s = kFirstStation; s <= kLastStation; ++s) {
        if (m.selection.isUsed(s) && responding(s))
            m.sink.sendMD(s, m.table[s].modeBit0 | m.table[s].modeBit2);
    }
    pause();
    for (int s = kFirstStation; s <= kLastStation; ++s) {
        if (m.selection.isUsed(s))
            stopBits(m.table[s]);
    }
    for (int s = kFirstStation; s <= kLastStation; ++s) {
        if (m.selection.isUsed(s) && responding(s))
            m.sink.sendMD(s, 5);
    }
}

void InspectionRun::saveCheckpoint()
{
    if (!m.table.runActive || !m_headWritten || checkpointPeriodMs <= 0)
        return;
    m_lastCheckpoint = m.clock.tick();
    if (!writeCheckpoint(m_taskFilePath, encodeTaskTail(m.clock.localNow(), m.table, m.selection)))
        writeFailed();
}

void InspectionRun::checkpointIfDue()
{
    if (m.table.runActive && m_headWritten && checkpointPeriodMs > 0
        && tickDiff(m.clock.tick(), m_lastCheckpoint) >= checkpointPeriodMs)
        saveCheckpoint();
    if (!m_waiting.empty() && !m_pressing
        && tickDiff(m.clock.tick(), m_lastRetry) >= kCheckpointPeriodMs) {
        m_lastRetry = m.clock.tick();
        retryWaitingRecords();
    }
    if (!m_pressing)
        showWaitingNotices();
}

} // namespace k6
