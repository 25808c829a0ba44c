#pragma once
// The main window of K6_Server. It owns the model and the parts, runs the start-up sequence,
// the three timers and the exit sequence, and wires the parts together; their logic lives in
// their own classes.
#include "common/controls/message_box_owner.h"
#include "common/core/clock.h"
#include "server/app/key_router.h"
#include "server/link/sensor_link.h"
#include "server/link/sensor_messages.h"
#include "server/screen/layout_metrics.h"
#include "server/screen/tile_map.h"
#include "server/shell/data_root.h"
#include "server/shell/message_host.h"
#include "server/shell/operation_log.h"
#include "server/shell/run_state.h"
#include "server/shell/station_table.h"
#include "server/work/station_selection.h"
#include "server/work/work_info.h"

#include <QDialog>
#include <QImage>

#include <functional>
#include <memory>

class QMenu;
class QPushButton;
class QTimer;

namespace k6 {

class HeaderBar;
class HistoryPage;
class InspectionRun;
class SelectionGrid;
class WorkPage;
class StationControls;
class WindowControls;
class InputFilter;
class LivePublisher;
class LiveView;
class MainControls;
class PageLayout;
class PageSwitcher;

struct ServerOptions {
    QString sensorNet = QString::fromLatin1(SensorLink::kDefaultSensorNet);
    quint16 port = SensorLink::kDefaultPort;
    // Start-up messages of the system message box ("not create %s", "Memory error"); the
    // default shows a modal system box. Tests replace it.
    std::function<void(const QString&)> systemMessage;
    // Whether a key is held down right now; the default asks the key router.
    std::function<bool(int key)> keyHeld;
    // Makes the push button of row `index` (1..24) of the button table; null means it could
    // not be attached. Empty: every button is a coloured button. Tests replace it.
    std::function<QPushButton*(int index, QWidget* parent)> buttonFactory;
    // Screen metrics; taken from the primary screen when H is 0.
    ScreenMetrics metrics;
    // The base folder of the data root as the program claimed it; empty: chosen at start-up.
    QString dataBase;
    // --control-map FILE: where the program keeps its controls' places (control_map.h).
    QString controlMap;
    // Starts the plant feeder (k6_sync) of a line with a plant database; empty: the one beside
    // the program. Tests and benchmarks that give a line a plant database replace it.
    std::function<void()> startPlantFeeder;
};

enum class ServerControl : int {
    Ok = 1,
    Cancel = 2,
    CloseButton = 1132,
    Clock = 1183,
    DiskLine = 1236,
};

class CK6_ServerDlg : public QDialog, public MessageHost {
    Q_OBJECT
public:
    CK6_ServerDlg(const ServerOptions& options, const Clock& clock, QWidget* parent = nullptr);
    ~CK6_ServerDlg() override;

    // The start-up sequence, run once when the window exists.
    void initialize();

    // MessageHost: the one message box.
    void showMessage(const QString& text, int buttons) override;
    bool messagePending() const override;
    int messageButtons() const override;
    void pressMessageRight() override;
    int waitForAnswer() override;
    // One nested wait step: one pass of the event loop.
    void PumpOneMessage();

    // The exit request (cancel command, Escape, 閉じる, close request). Returns true when the
    // program is ending.
    bool requestExit();
    // False while a run is on: from its start to the end of its end sequence.
    bool exitAllowed() const;

    QWidget* control(int id) const;
    QWidget* control(ServerControl id) const { return control(static_cast<int>(id)); }

    StationTable& table() { return m_table; }
    DataRoot& dataRoot() { return m_dataRoot; }
    SensorLink& link() { return *m_link; }
    StationSelection& selection() { return m_selection; }
    MessageBoxOwner& messageBox() { return *m_messageBox; }
    const ScreenMetrics& metrics() const { return m_metrics; }
    KeyRouter& keyRouter() { return *m_keyRouter; }
    quint64 freeDisk() const { return m_freeDisk; }
    const LayoutMetrics& layout() const { return m_layout; }
    MainControls& controls() { return *m_controls; }
    PageSwitcher& pages() { return *m_pages; }
    PageLayout& pageLayout() { return *m_pageLayout; }
    WorkInfo& workInfo() { return m_work; }
    TileSelection& tileSelection() { return m_tile; }
    LiveView* liveView() const { return m_liveView; }
    StationControls& stationControls() { return *m_stationControls; }
    InspectionRun& inspectionRun() { return *m_inspectionRun; }
    RunInfo& runInfo() { return m_run; }
    WorkPage& workPage() { return *m_workPage; }
    SelectionGrid* selectionGrid() const { return m_selectionGrid; }
    HistoryPage& history() { return *m_history; }
    OperationLog& operationLog() { return *m_operationLog; }
    // The line's live state for the plant; null without a plant database.
    LivePublisher* livePublisher() const { return m_live.get(); }
    // The free disk space as if just measured (timer 2), for tests and the timer.
    void setFreeDisk(quint64 bytes);
    // The about box (the system-menu entry), modal.
    void showAbout();
    // The window's menu of its own: right-click on the header line.
    QMenu* systemMenu() const { return m_systemMenu; }
    // The paced redraw: the logo and the current page's drawings.
    void redraw();
    // The paced redraw when it is due: with the units' frames and timer 1.
    void redrawIfDue();
    quint32 lastRedrawTick() const { return m_lastRedraw; }

    // Timer work, callable by tests.
    void onTimer1();
    void onTimer2();
    // The free disk space read again now (after a failed write); the line changes only when it
    // does.
    void readFreeDiskNow();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void reject() override;
    void accept() override;

private:
    // The start-up steps, in their order.
    void addAboutEntry();
    void takeScreenMetrics();
    void prepareDataFolders(const QDate& today);
    void allocateSlotBuffers();
    void createControls();
    void loadStationSettings(const QDate& today);
    void drawFirstPage();
    void startTimers();
    void endAfterMemoryError();
    // The parts of createControls.
    void createMainControls();
    void createPageParts();
    void createWorkPage();
    void createInputFilter();
    void createStationControls();
    void createInspectionRun();
    void connectParts();
    void connectButtons();
    void connectStationButtons();
    void refreshDiskText();
    void systemMessage(const QString& text);
    // Whether the line has been given a plant database (Setting/plant.conf).
    bool plantConfigured() const;
    void createLivePublisher();

    ServerOptions m_options;
    const Clock& m_clock;
    ScreenMetrics m_metrics;
    LayoutMetrics m_layout;
    StationTable m_table;
    DataRoot m_dataRoot;
    StationSelection m_selection;
    RunInfo m_run;
    WorkInfo m_work;
    TileSelection m_tile;
    QString m_startDir;
    quint64 m_freeDisk = 0;
    bool m_exitRunning = false;
    bool m_ending = false;

    std::unique_ptr<MessageBoxOwner> m_messageBox;
    std::unique_ptr<OperationLog> m_operationLog;
    KeyRouter* m_keyRouter = nullptr;
    SensorLink* m_link = nullptr;
    std::unique_ptr<SensorMessages> m_messages;

    std::unique_ptr<MainControls> m_controls;
    std::unique_ptr<HeaderBar> m_header;
    std::unique_ptr<PageLayout> m_pageLayout;
    std::unique_ptr<PageSwitcher> m_pages;
    LiveView* m_liveView = nullptr;
    std::unique_ptr<WindowControls> m_windowControls;
    std::unique_ptr<StationControls> m_stationControls;
    std::unique_ptr<InspectionRun> m_inspectionRun;
    SelectionGrid* m_selectionGrid = nullptr;
    std::unique_ptr<WorkPage> m_workPage;
    std::unique_ptr<HistoryPage> m_history;
    std::unique_ptr<LivePublisher> m_live;
    InputFilter* m_inputFilter = nullptr;
    QMenu* m_systemMenu = nullptr;
    QImage m_logo;
    quint32 m_lastRedraw = 0;
    QTimer* m_timer1 = nullptr;
    QTimer* m_timer2 = nullptr;
    QTimer* m_timer3 = nullptr;
};

} // namespace k6
