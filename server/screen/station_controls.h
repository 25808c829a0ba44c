#pragma once
// The seven control buttons of the operation and settings pages (カウンターリセット,
// アラームリセット, 登録, 検査ON, リモート, ローカル, 更新/登録する), the values of the settings
// panel, and the selection of a station tile that decides whether they act on one station or on
// all. No widgets here: the window shows what this class decides through ControlsView, and passes
// its model, command sink, clock, message box and pump step.
#include "common/core/clock.h"
#include "common/core/nested_wait.h"
#include "server/screen/tile_map.h"
#include "server/shell/control_ids.h"
#include "server/shell/operation_log.h"

#include <QColor>
#include <QString>

#include <array>
#include <functional>

namespace k6 {

class CommandSink;
class MessageHost;
class StationTable;
struct DataRoot;
struct StationSelection;
struct StationState;

// What the control logic needs from the window's controls.
class ControlsView {
public:
    virtual ~ControlsView() = default;
    // Face of a coloured button (1000, 1134, 1209, 1225); shown at the next repaint.
    virtual void setButtonFace(MainControl button, const QColor& face) = 0;
    virtual void enableControl(MainControl control, bool enabled) = 0;
    // Label 1217: "     駒%02d" or "　一括操作".
    virtual void setStationLabel(const QString& text) = 0;
    // The トリガー位置 row of the panel: label 1146 and field 1151.
    virtual void showTriggerRow(bool shown) = 0;
    // Panel fields: the texts of the edits 1148, 1149, 1150, 1151 and the selected indexes of
    // the lists 1152, 1153, 1155 (-1 when nothing is selected).
    virtual QString fieldText(MainControl edit) const = 0;
    virtual void setFieldText(MainControl edit, const QString& text) = 0;
    virtual int listIndex(MainControl list) const = 0;
    virtual void setListIndex(MainControl list, int index) = 0;
    // The whole window again (every button face), and the live view again.
    virtual void repaintWindow() = 0;
    virtual void redrawLiveView() = 0;
};

struct ControlsParts {
    StationTable& table;
    const StationSelection& selection;
    // The selected tile, shared with the live view and the page layout.
    TileSelection& tile;
    CommandSink& sink;
    const Clock& clock;
    MessageHost& messages;
    // Image root and its ready flag, for the month folder of 登録.
    const DataRoot& dataRoot;
    ControlsView& view;
    // One nested wait step (the window's PumpOneMessage); runs before every command and
    // during the waits. Without it nothing waits.
    std::function<void()> pump;
};

// Faces of the coloured buttons.
namespace faces {
inline QColor green()
{
    return QColor(0, 255, 0);
}
inline QColor red()
{
    return QColor(255, 0, 0);
}
inline QColor yellow()
{
    return QColor(255, 255, 0);
}
QColor buttonFace();
QColor dim();
} // namespace faces

// ローカル and 検査OFF: 検査ON and リモート hold back this long after the first of their two MD
// commands, and the second follows this long after the first.
constexpr int kHoldOffMs = 500;
constexpr int kLocalPauseMs = 400;
// Silence allowance after a register request and after a parameter set.
constexpr int kRegisterDeadlineMs = 10000;
constexpr int kRegisterPendingMs = 1000;
constexpr int kParameterDeadlineMs = 5000;

class StationControls {
public:
    explicit StationControls(ControlsParts parts);

    // ---- Click handlers. Each first closes a pending message box as if its right button was
    // pressed. They return false when the button did nothing else (no station connected, a
    // registration under way, no run, ...).
    bool CounterReset(); // 1135
    bool AlarmReset(); // 1136
    bool Register(); // 1137
    bool InspectOn(); // 1000
    bool Remote(); // 1134
    bool Local(); // 1225
    bool UpdateRegister(); // 1001

    // ---- Settings panel.
    // The limit of a field while typing (1148 up to 100, 1149 up to 9, 1150 up to 15, 1151 up
    // to 99): the replacement text, or the text itself when it stands. Empty texts stand. A
    // value below 判定レベル's minimum of 70 stands too, or 71 to 99 could not be typed ...
    static QString limitField(MainControl field, const QString& text);
    // ... and is raised to 70 once the value is complete (settleField).
    static QString settleField(MainControl field, const QString& text);
    // Text-change handler of 1148..1151: writes the replacement back into the field.
    void onFieldTextChanged(MainControl field, const QString& text);
    // The field was left, Enter was pressed in it or its spin stepped: the whole limit is
    // applied and written back. 更新/登録する does the same before it reads the panel.
    void settleFieldText(MainControl field);
    // Fills the panel from parameter entry `index` (0 = the bulk entry, else a station); for a
    // station also トリガー位置, whose row is shown; for the bulk entry the row is hidden.
    void ShowPanelValues(int index);

    // ---- Tile selection on pages 1 and 2.
    enum class Press { Ignored, Selected, Released };
    // A press on tile `tile` showing `station` (the live view's tilePressed).
    Press onTilePressed(int tile, int station);
    // Releases the selection and puts every connected station of the job back into the
    // all-stations mode.
    void ReleaseSelection();

    // ---- Latches, shared with the inspection run (its RunControls reads and clears them).
    int allRemote() const { return m_allRemote; }
    int allInspect() const { return m_allInspect; }
    int inspectLit() const { return m_inspectLit; }
    Tick holdOffUntil() const { return m_holdOffUntil; }
    void setHoldOffUntil(Tick t) { m_holdOffUntil = t; }
    // At a run's start: allRemote, allInspect and inspectLit.
    void clearAllLatches() { m_allRemote = m_allInspect = m_inspectLit = 0; }
    // At a run's end and 検査OFF for all stations: allInspect and inspectLit.
    void clearInspectLatches() { m_allInspect = m_inspectLit = 0; }
    // After a run's start, whose stations all inspect under remote control: the latches,
    // the bulk entry's mode and the faces that 検査ON for all stations leaves, without its
    // commands (the run has sent them).
    void setInspectionOnForAll();
    // The selected station, 0 when none.
    int chosenStation() const;
    // The faces a run change leaves: during a run (検査OFF) 検査ON dim and 検査OFF red; outside
    // one (its start and end) both dim and リモート/ローカル by allRemote.
    void updateButtonColours();

    // The station the buttons act on while one is selected: the station of the ActiveList
    // whose Slot is the selected slot + 1; 0 when there is none or nothing is selected.
    int targetStation() const;
    // The トリガー位置 of the most recent PM sent; the bulk entry takes it on 更新/登録する.
    int lastPmTriggerPosition() const { return m_lastPmTrigger; }

    // Every button that acts is written here: the station it acted on, or 0 for all.
    OperationRecorder* operationLog = nullptr;

private:
    void closePendingMessage();
    void note(int station, const char* text);
    bool eligible(int s) const;
    bool anyConnected() const;
    bool anyRegistrationPending() const;
    // One pump step, then the command when s is (still) eligible.
    bool sendMD(int s, int mode);
    bool sendPB(int s, int button);
    bool sendPM(int s, const std::array<int, 7>& values);
    NestedWait wait() const { return { m.clock, m.pump }; }
    void waitForHoldOff();
    void registerStation(int s);
    void updateStation(int s, const std::array<int, 7>& values);
    void setInspectionFaces(bool on);
    void setRemoteFaces(bool remote);
    void enableInspectionButtons(bool enabled);
    void selectStation(int s);
    void latchInspectionOnForAll();

    ControlsParts m;
    int m_allRemote = 0;
    int m_allInspect = 0;
    int m_inspectLit = 0;
    Tick m_holdOffUntil = 0;
    int m_lastPmTrigger = 0;
};

} // namespace k6
