#pragma once
// An inspection run: "検査開始" puts the job's stations into counting mode, zeroes the counters
// and writes the head of the run's task file; "検査終了" takes the stations out of counting mode
// and appends the end time and the counts. "検査OFF" stops counting without ending the run.
// The window passes its model, its command sink, its clock and its pump step, and applies the
// control changes reported through RunControls.
#include "common/core/clock.h"
#include "common/core/nested_wait.h"
#include "server/shell/control_ids.h"
#include "server/shell/operation_log.h"
#include "server/shell/run_state.h"
#include "server/work/run_checkpoint.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <vector>

namespace k6 {

class CommandSink;
class MessageHost;
class StationTable;
struct DataRoot;
struct StationSelection;
struct StationState;
struct WorkInfo;

// Identifiers of the main window's controls that a run enables, disables or relabels.
namespace run_control {
constexpr int kInspectOn = id(MainControl::InspectOn);
constexpr int kCloseButton = id(MainControl::CloseButton);
constexpr int kStationList = id(MainControl::StationList);
constexpr int kJudgeLevelEdit = id(MainControl::JudgeLevelEdit);
constexpr int kStopCountEdit = id(MainControl::StopCountEdit);
constexpr int kRotationEdit = id(MainControl::RotationEdit);
constexpr int kTriggerEdit = id(MainControl::TriggerEdit);
constexpr int kSearchFrameList = id(MainControl::SearchFrameList);
constexpr int kDirtSizeList = id(MainControl::DirtSizeList);
constexpr int kAuxFrameList = id(MainControl::AuxFrameList);
constexpr int kSettingsPage = id(MainControl::SettingsPage);
constexpr int kInspectOff = id(MainControl::InspectOff);
constexpr int kRunButton = id(MainControl::StartInspection);
} // namespace run_control

// What the run needs from the control buttons and the screen, and the changes it reports.
class RunControls {
public:
    virtual ~RunControls() = default;
    // Latches of the control buttons: clear allRemote, allInspect and inspectLit (the table's
    // inspectionOn is cleared by the run itself) ...
    virtual void clearAllLatches() = 0;
    // ... or only allInspect and inspectLit.
    virtual void clearInspectLatches() = 0;
    // After a run's start: the latches and faces that 検査ON for all stations leaves (all of
    // them set, 検査ON and リモート green, 検査OFF dim, ローカル face, 検査ON/OFF enabled), so
    // the screen shows what the units do and releasing a tile keeps them inspecting.
    virtual void setInspectionOnForAll() = 0;
    virtual bool allRemote() const = 0;
    // 検査ON and リモート wait until this tick.
    virtual void setHoldOffUntil(Tick t) = 0;
    // The station of the tile chosen on the operation screen, 0 when none is chosen.
    virtual int chosenStation() const = 0;

    virtual void setRunButtonText(const QString& text) = 0;
    virtual void setControlEnabled(int id, bool enabled) = 0;
    virtual void selectFirstEntry(int id) = 0; // drop-down list id
    virtual void updateButtonColours() = 0;
    virtual void repaint() = 0;
    // The operator of the job was emptied: edit 1205 shows it.
    virtual void operatorEmptied() = 0;
};

struct RunParts {
    StationTable& table;
    StationSelection& selection;
    RunInfo& run;
    WorkInfo& work;
    CommandSink& sink;
    const Clock& clock;
    MessageHost& messages;
    const DataRoot& dataRoot;
    RunControls& controls;
    // One nested wait step (the window's PumpOneMessage). Waits run it until the clock's tick
    // has advanced; without it nothing waits.
    std::function<void()> pump;
    // Makes sure Image/NN/YYYY/MM exists and sets monthFolderReady (prepareMonthFolder of the
    // picture files, bound to the image root).
    std::function<bool(int station, int year, int month, StationState& state)> prepareMonthFolder;
};

// Milliseconds between the commands of a run's start and of its end.
constexpr int kRunCommandSpacing = 100;
constexpr int kRunEndSettle = 1000;
// Pictures still count this long after the end.
constexpr int kRunEndGraceMs = 1500;
constexpr int kInspectOffHoldOff = 500;
constexpr int kInspectOffPause = 400;

// RunState values.
constexpr int kNoRunWritten = 0;
constexpr int kHeadWritten = 2;
constexpr int kTailWritten = 3;

class InspectionRun : public QObject {
    Q_OBJECT
public:
    explicit InspectionRun(RunParts parts);

    enum class Outcome { Ignored, Refused, Started, Ended };

    // Button 1210: the common checks, then StartInspection or EndInspection.
    Outcome pressRunButton();
    // Button 1209 "検査OFF".
    void pressInspectionOff();

    // The two halves, with T the local time the button was handled at.
    Outcome StartInspection(const QDateTime& t);
    void EndInspection(const QDateTime& t);

    // Keeps the running run's counts and the time in its checkpoint: saveCheckpoint at once
    // (every stop alarm), checkpointIfDue when checkpointPeriodMs have passed since the last.
    // checkpointIfDue (the window's 250 ms timer) also tries again, at the same period, the
    // ends of runs that could not be written, and shows the notices that waited for the box.
    void saveCheckpoint();
    void checkpointIfDue();
    // 0: no checkpoints at all (the benchmark's reference).
    int checkpointPeriodMs = kCheckpointPeriodMs;

    // A due NG picture of this run could not be saved: counted, the operator told once a run.
    void ngPictureNotSaved();
    int ngPicturesNotSaved() const { return m_ngNotSaved; }
    // Ends of runs held in memory until the disk has room for them.
    int recordsWaiting() const { return int(m_waiting.size()); }

    int runState() const { return m_runState; }
    // The current (or last) run's task file; empty before the first run.
    const QString& taskFilePath() const { return m_taskFilePath; }

    // Starts, ends and 検査OFF are written here.
    OperationRecorder* operationLog = nullptr;

signals:
    // A write of the run's files failed: the free disk space is read again at once.
    void diskWriteFailed();

private:
    QString missingWorkNotice() const;
    // The steps of StartInspection.
    QString startRefusal() const;
    void showRunStarting();
    bool prepareRunFolders(const QDateTime& start);
    void writeRunHead(const QDateTime& start, bool monthFolderAvailable);
    void clearRunCounts();
    void sendCountingMode();
    void showRunStarted(const QDateTime& start);
    bool eligible(int s) const;
    NestedWait wait() const { return { m.clock, m.pump }; }
    void setEnabled(std::initializer_list<int> ids, bool enabled);
    void recordRunEnd();
    void writeTail(const QDateTime& end);
    void retryWaitingRecords();
    void tell(const QString& notice);
    void showWaitingNotices();
    void writeFailed();

    // A run's end that the disk had no room for: the tail as it was at the end, and whether
    // the checkpoint already holds it (so a restart would complete the run exactly).
    struct WaitingRecord {
        QString path;
        QByteArray tail;
        bool checkpointed = false;
    };

    RunParts m;
    int m_runState = kNoRunWritten;
    QString m_taskFilePath;
    bool m_headWritten = false; // by the current run
    Tick m_lastCheckpoint = 0;
    Tick m_lastRetry = 0;
    std::vector<WaitingRecord> m_waiting;
    std::deque<QString> m_notices; // waiting for the message box to be free
    int m_ngNotSaved = 0; // in the current (or last) run
    bool m_pressing = false; // a start or end sequence is under way
};

} // namespace k6
