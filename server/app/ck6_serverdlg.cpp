#include "server/app/ck6_serverdlg.h"

#include "common/controls/ccolor_button.h"
#include "common/platform/platform.h"
#include "common/platform/process_lock.h"
#include "common/platform/shell_open.h"
#include "common/platform/system_menu.h"
#include "server/app/window_controls.h"
#include "server/app/window_fit.h"
#include "server/history/export_requests.h"
#include "server/history/history_page.h"
#include "server/link/picture_files.h"
#include "server/screen/about_dialog.h"
#include "server/screen/header_bar.h"
#include "server/screen/info_line.h"
#include "server/screen/input_filter.h"
#include "server/screen/live_view.h"
#include "server/screen/logo.h"
#include "server/screen/main_controls.h"
#include "server/screen/page_layout.h"
#include "server/screen/page_switcher.h"
#include "server/screen/selection_grid.h"
#include "server/screen/station_controls.h"
#include "server/screen/work_page.h"
#include "server/shell/control_ids.h"
#include "server/shell/settings_file.h"
#include "server/shell/texts.h"
#include "server/work/inspection_run.h"
#include "server/work/live_publisher.h"
#include "server/work/run_checkpoint.h"
#include "server/work/selection_file.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QThread>
#include <QTimer>

namespace k6 {

namespace {
constexpr int kTimer1Period = 250;
constexpr int kTimer2Period = 300000;
constexpr int kTimer3Period = 250;
// The page is redrawn about twice a second, looked at with every unit's data and every tick
// of timer 1.
constexpr int kRedrawInterval = 500;
} // namespace

CK6_ServerDlg::CK6_ServerDlg(const ServerOptions& options, const Clock& clock, QWidget* parent)
    : QDialog(parent)
    , m_options(options)
    , m_clock(clock)
{
    setWindowTitle(QStringLiteral("K6_Server"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowCloseButtonHint);
    setWindowIcon(programIcon());
    m_messageBox = std::make_unique<MessageBoxOwner>(this);
    m_operationLog = std::make_unique<OperationLog>(m_clock);
    m_keyRouter = new KeyRouter(this);
    m_keyRouter->messagePending = [this] { return messagePending(); };
    m_keyRouter->pressLeft = [this] { m_messageBox->pressLeft(); };
    m_keyRouter->pressRight = [this] { m_messageBox->pressRight(); };
    qApp->installEventFilter(m_keyRouter);

    m_link = new SensorLink(m_table, m_clock, *this, this);
    m_link->setSensorNet(m_options.sensorNet);
    m_link->setPort(m_options.port);
    m_link->operationLog = m_operationLog.get();
    m_link->setInJob([this](int s) { return m_selection.isUsed(s); });
    m_link->setPump([this] { PumpOneMessage(); });
    m_link->setFrameHandler([this](int s, int slot, const SensorFrame& frame) {
        if (m_messages)
            m_messages->HandleFrame(s, slot, frame);
        redrawIfDue();
    });
    m_link->setFolderPreparer([this](int s, const QDate& today) {
        prepareStationFolders(m_dataRoot.image, s, today, m_table[s]);
    });
}

CK6_ServerDlg::~CK6_ServerDlg()
{
    // The link is a child and outlives the members: units closing while it goes must not
    // reach the log any more.
    if (m_link)
        m_link->operationLog = nullptr;
    // The filters are children as well and are deleted after the members their callbacks use, so
    // they come off the application first. qApp is null when the application has already gone.
    if (qApp) {
        qApp->removeEventFilter(m_keyRouter);
        if (m_inputFilter)
            qApp->removeEventFilter(m_inputFilter);
    }
}

void CK6_ServerDlg::systemMessage(const QString& text)
{
    if (m_options.systemMessage)
        m_options.systemMessage(text);
    else
        QMessageBox::information(nullptr, QStringLiteral("K6_Server"), text);
}

void CK6_ServerDlg::initialize()
{
    addAboutEntry(); // 1
    m_table.reset(m_clock.tick()); // 2. Station table and global state.
    takeScreenMetrics(); // 3
    // 4. The sensor server; a failure has been shown and the program runs on without it.
    m_link->start();
    // 5. Fonts come with the controls (MainControls); the logo is recoloured once.
    m_logo = recolouredLogo(loadLogo(), CColorButton::buttonFaceColor());
    const QDate today = m_clock.localNow().date();
    prepareDataFolders(today); // 6 to 8
    // 9. The latest work information is read once the work page's controls exist (step 11).
    allocateSlotBuffers(); // 10
    // 11. Controls; then the latest work information (its folder exists since step 8).
    createControls();
    m_workPage->restoreLatestWork();
    refreshDiskText(); // 12
    loadStationSettings(today); // 13 to 15
    // 16. Every unit starts in mode 1; the input method arrives with the work registration.
    m_table.startEveryUnitInModeOne();
    drawFirstPage(); // 17
    createLivePublisher();
    startTimers(); // 18
    if (m_table.memoryError)
        endAfterMemoryError(); // 19
}

void CK6_ServerDlg::addAboutEntry()
{
    // The About entry: in the window's system menu where windows have one of their own
    // (Windows), and in the window's own menu (right-click on the header line) everywhere.
    m_systemMenu = new QMenu(this);
    m_systemMenu->addAction(
        QString::fromUtf8(texts::kAboutMenuEntry), this, [this] { showAbout(); });
    winId(); // the native window, whose system menu takes the entry
    platform::addSystemMenuEntry(windowHandle(), kAboutCommand,
        QString::fromUtf8(texts::kAboutMenuEntry), [this] { showAbout(); });
}

void CK6_ServerDlg::takeScreenMetrics()
{
    m_startDir = QDir::currentPath();
    m_metrics = m_options.metrics;
    if (m_metrics.H <= 0) {
        // The client area of the maximised window, as the window manager leaves it.
        m_metrics = fitMainWindow(this, style()->pixelMetric(QStyle::PM_TitleBarHeight));
    }
    m_layout = layoutMetrics(m_metrics);
}

void CK6_ServerDlg::prepareDataFolders(const QDate& today)
{
    // 6. Base folder.
    m_dataRoot.setBase(m_options.dataBase.isEmpty()
            ? DataRoot::chooseBase(platform::applicationDataFolder(), m_startDir)
            : m_options.dataBase);
    // 7. Free disk space.
    m_freeDisk = m_dataRoot.freeDiskBytes();
    m_timer2 = new QTimer(this);
    m_timer2->setInterval(kTimer2Period);
    connect(m_timer2, &QTimer::timeout, this, &CK6_ServerDlg::onTimer2);
    if (m_freeDisk > 0)
        m_timer2->start();
    // 8. Data folders.
    m_dataRoot.prepare(today, [this](const QString& path) {
        systemMessage(QStringLiteral("not create %1").arg(QDir::toNativeSeparators(path)));
    });
    // A request left by a K6_cmd_proc that died would refuse 削除 for ever.
    if (m_dataRoot.settingFolderReady)
        platform::removeOrphanedRequest(m_dataRoot.base);
    m_link->setImageRoot(m_dataRoot.image, m_dataRoot.imageRootReady != 0);
    m_operationLog->open(m_dataRoot.master, m_dataRoot.masterFolderReady != 0);
    m_operationLog->record(kWholeMachine, oplog::entry(texts::kLogProgramStart));
    // A line that has been given a plant database feeds it through its own companion.
    if (plantConfigured()) {
        if (m_options.startPlantFeeder)
            m_options.startPlantFeeder();
        else
            platform::startCompanion(QStringLiteral("k6_sync"));
    }
}

bool CK6_ServerDlg::plantConfigured() const
{
    return m_dataRoot.settingFolderReady
        && QFileInfo::exists(QDir(m_dataRoot.setting).filePath(QStringLiteral("plant.conf")));
}

void CK6_ServerDlg::createLivePublisher()
{
    // For the plant's board: the line's state, written by timer 1, the newest NG pictures as
    // they are saved. A line without a plant database writes nothing.
    if (!plantConfigured() || !m_messages)
        return;
    m_live = std::make_unique<LivePublisher>(
        LiveSources { m_table, m_selection, m_work, m_run, m_clock },
        QDir(m_dataRoot.setting).filePath(QString::fromLatin1(kLiveStateFileName)));
    connect(m_messages.get(), &SensorMessages::ngPictureSaved, this,
        [this](int s, const QString& name) { m_live->noteNgPicture(s, name); });
}

void CK6_ServerDlg::allocateSlotBuffers()
{
    if (!m_link->allocateBuffers())
        m_table.memoryError = 1;
    m_messages = std::make_unique<SensorMessages>(
        m_table, m_link->buffers(), m_clock, *m_link, m_run, m_dataRoot.image);
    m_messages->operationLog = m_operationLog.get();
}

void CK6_ServerDlg::loadStationSettings(const QDate& today)
{
    // 13. Station parameters, selection, palette.
    for (int s = 1; s < kParameterEntries; ++s)
        m_table.params(s) = StationParameters {};
    m_selection = StationSelection {};
    // 14. Bulk parameters.
    m_table.bulk() = LoadSettings(m_dataRoot.settingFolderReady != 0, m_dataRoot.settingsFile());
    // 15. Stations of the job.
    if (m_dataRoot.settingFolderReady)
        m_selection = ReadSelectionFile(m_dataRoot.selectionFile());
    // Runs cut short by a crash or a power cut get their end from their checkpoint.
    if (m_dataRoot.taskRootReady)
        recoverUnfinishedRuns(m_dataRoot.task, today, m_selection, m_operationLog.get(),
            m_dataRoot.imageRootReady ? m_dataRoot.image : QString());
}

void CK6_ServerDlg::drawFirstPage()
{
    // The header and the operation page.
    m_pages->ShowLiveView(0);
    m_pageLayout->LayoutPage();
    m_pages->setFreeDisk(m_freeDisk);
    onTimer1();
}

void CK6_ServerDlg::startTimers()
{
    m_timer1 = new QTimer(this);
    m_timer1->setInterval(kTimer1Period);
    connect(m_timer1, &QTimer::timeout, this, &CK6_ServerDlg::onTimer1);
    m_timer1->start();
}

void CK6_ServerDlg::redrawIfDue()
{
    // Paced by what arrives, as the units' data and timer 1 keep arriving: a timer of its own
    // woke the program eight times a second to find, most times, nothing due.
    if (m_timer1 && !m_table.shuttingDown
        && tickDiff(m_clock.tick(), m_lastRedraw) >= kRedrawInterval)
        redraw();
}

void CK6_ServerDlg::endAfterMemoryError()
{
    // Tell, then end through timer 3.
    systemMessage(QStringLiteral("Memory error"));
    m_timer3 = new QTimer(this);
    m_timer3->setInterval(kTimer3Period);
    connect(m_timer3, &QTimer::timeout, this, [this] {
        m_timer3->stop();
        m_ending = true;
        done(QDialog::Accepted);
    });
    m_timer3->start();
}

void CK6_ServerDlg::createControls()
{
    createMainControls();
    createPageParts();
    createWorkPage();
    createInputFilter();
    createStationControls();
    createInspectionRun();
    connectParts();
    connectButtons();
}

void CK6_ServerDlg::createMainControls()
{
    m_controls = std::make_unique<MainControls>(this, m_layout);
    m_controls->setSystemMessage([this](const QString& t) { systemMessage(t); });
    if (m_options.buttonFactory)
        m_controls->setButtonFactory(m_options.buttonFactory);
    // The history page: its drawn lists and picture strip, period lists and deletion.
    m_history = std::make_unique<HistoryPage>(HistoryParts { *m_controls, m_layout, m_table,
        m_dataRoot, *this, [this] { PumpOneMessage(); }, [this] { return m_freeDisk; },
        [this] { return m_clock.localNow().date(); },
        [] { platform::startCompanion(QStringLiteral("Spaceguard")); } });
    m_history->operationLog = m_operationLog.get();
    m_controls->setSurfaceFactory([this](int cid, QWidget* parent) -> QWidget* {
        if (QWidget* surface = m_history->makeSurface(cid, parent))
            return surface;
        if (cid == id(MainControl::SelectionGrid))
            return m_selectionGrid = new SelectionGrid(m_selection, m_table, *this, parent);
        if (cid != id(MainControl::LiveView))
            return nullptr;
        m_liveView = new LiveView(m_table, m_selection, m_link->buffers(), m_tile, parent);
        m_liveView->applyGeometry(LiveViewGeometry::compute(m_metrics.W, m_metrics.H, m_layout.c));
        m_liveView->setViewScale(m_layout.initialViewScale);
        return m_liveView;
    });
    m_controls->create(m_clock.localNow().date());
    if (m_selectionGrid)
        m_selectionGrid->bindControls(*m_controls);
}

void CK6_ServerDlg::createPageParts()
{
    m_header = std::make_unique<HeaderBar>(m_controls->label(MainControl::Title),
        m_controls->label(MainControl::OrderDisplay), m_controls->label(MainControl::Clock));
    m_pageLayout = std::make_unique<PageLayout>(
        *m_controls, m_layout, m_table, m_selection, m_tile, *m_header);
    m_pageLayout->jobTexts = [this] { return std::make_pair(m_work.customer, m_work.order); };
    m_pageLayout->now = [this] { return m_clock.localNow(); };

    m_pages
        = std::make_unique<PageSwitcher>(m_table, *m_controls, m_layout, *this, *m_link, m_clock);
    m_pages->pump = [this] { PumpOneMessage(); };
    if (m_selectionGrid)
        m_pageLayout->drawSelectionGrid = [this] { m_selectionGrid->DrawSelectionGrid(); };
    m_pages->isConnected = [this](int s) { return m_link->isConnected(s); };
    m_pages->layoutPage = [this] { m_pageLayout->LayoutPage(); };
    m_pages->repaint = [this] { update(); };
    m_pages->applyViewScale = [this](int scale) {
        if (m_liveView)
            m_liveView->setViewScale(scale);
    };
    m_pages->resetViewOffsets = [this] {
        if (m_liveView)
            m_liveView->resetOffsets();
    };
    m_pages->redrawLiveView = [this] {
        if (m_liveView)
            m_liveView->redraw();
    };
    m_history->attach();
}

void CK6_ServerDlg::createWorkPage()
{
    // The work registration page: its lists, edits, 作成する and 消去, and the leaving commit.
    m_workPage = std::make_unique<WorkPage>(
        *m_controls, m_work, m_selection, m_table, m_dataRoot, m_clock, *this);
    m_workPage->attachPageSwitcher(*m_pages);
    m_workPage->attachModeSender(*m_link, [this] { PumpOneMessage(); });
    m_workPage->operationLog = m_operationLog.get();
    m_pageLayout->setInputMode = [this](bool fullWidth) { m_workPage->setInputMode(fullWidth); };
}

void CK6_ServerDlg::createInputFilter()
{
    // Typed characters: only where the page takes them, with the rules of the ruled fields.
    m_inputFilter = new InputFilter(this);
    m_inputFilter->screenMode = [this] { return m_table.screenMode; };
    m_inputFilter->showNotice = [this](const QString& text) { showMessage(text, kNotice); };
    m_inputFilter->setWindow(this);
    m_inputFilter->setComboBoxes(m_controls->combos());
    m_inputFilter->setOrderField(m_controls->edit(MainControl::OrderEdit));
    m_inputFilter->setCopiesField(m_controls->edit(MainControl::CopiesEdit));
    qApp->installEventFilter(m_inputFilter);
}

void CK6_ServerDlg::createStationControls()
{
    // The control buttons, the settings panel and the tile selection.
    m_windowControls = std::make_unique<WindowControls>(*m_controls, [this] { update(); });
    m_windowControls->setLiveView(m_liveView);
    m_stationControls
        = std::make_unique<StationControls>(ControlsParts { m_table, m_selection, m_tile, *m_link,
            m_clock, *this, m_dataRoot, *m_windowControls, [this] { PumpOneMessage(); } });
    m_windowControls->setStationControls(m_stationControls.get());
    m_stationControls->operationLog = m_operationLog.get();
    StationControls* logic = m_stationControls.get();
    m_pageLayout->showPanelValues = [logic](int entry) { logic->ShowPanelValues(entry); };
}

void CK6_ServerDlg::createInspectionRun()
{
    // Inspection runs: 検査開始/検査終了 and 検査OFF.
    m_inspectionRun
        = std::make_unique<InspectionRun>(RunParts { m_table, m_selection, m_run, m_work, *m_link,
            m_clock, *this, m_dataRoot, *m_windowControls, [this] { PumpOneMessage(); },
            [this](int s, int y, int m, StationState& st) {
                return prepareMonthFolder(m_dataRoot.image, s, y, m, st);
            } });
    m_inspectionRun->operationLog = m_operationLog.get();
}

void CK6_ServerDlg::connectParts()
{
    // A station leaving the job takes the operation screen's choice of it along.
    if (m_selectionGrid)
        connect(m_selectionGrid, &SelectionGrid::stationsDropped, this, [this](int s) {
            if (s == kAllStationsDropped || m_tile.station == s)
                m_tile = TileSelection {};
        });
    connect(m_pages.get(), &PageSwitcher::historyPageEntered, this,
        [this] { m_history->EnterHistoryPage(); });

    StationControls* logic = m_stationControls.get();
    if (m_liveView)
        connect(m_liveView, &LiveView::tilePressed, this,
            [logic](int tile, int station) { logic->onTilePressed(tile, station); });
    connect(m_messages.get(), &SensorMessages::tileCompleted, this, [this](int s) {
        if (m_liveView)
            m_liveView->DrawOneTile(s);
    });
    connect(m_messages.get(), &SensorMessages::parametersReceived, this,
        [this, logic](int s) { logic->ShowPanelValues(m_tile.station == s ? s : kBulkEntry); });
    connect(m_link, &SensorLink::unitStoppedResponding, this, [this] {
        if (m_liveView && showsLiveView(m_table.screenMode))
            m_liveView->redraw();
    });

    connect(m_messages.get(), &SensorMessages::stopAlarmRaised, this,
        [this] { m_inspectionRun->saveCheckpoint(); });
    // A write that fails shows the disk as it is at once, not at the next 5-minute reading.
    connect(m_inspectionRun.get(), &InspectionRun::diskWriteFailed, this,
        [this] { readFreeDiskNow(); });
    connect(
        m_messages.get(), &SensorMessages::pictureNotSaved, this, [this](int, PictureKind kind) {
            readFreeDiskNow();
            if (kind == PictureKind::Ng)
                m_inspectionRun->ngPictureNotSaved();
        });
}

void CK6_ServerDlg::connectButtons()
{
    connectStationButtons();
    auto onClick = [this](MainControl m, auto handler) {
        connect(m_controls->button(m), &QPushButton::clicked, this, handler);
    };
    onClick(MainControl::StartInspection, [this] {
        m_inspectionRun->pressRunButton();
        m_pageLayout->LayoutPage();
    });
    onClick(MainControl::InspectOff, [this] { m_inspectionRun->pressInspectionOff(); });
    onClick(MainControl::OperationPage, [this] { m_pages->pressOperation(); });
    onClick(MainControl::WorkPage, [this] { m_pages->pressWorkRegistration(); });
    onClick(MainControl::SettingsPage, [this] { m_pages->pressSettings(); });
    onClick(MainControl::History, [this] { m_pages->pressHistory(); });
    onClick(MainControl::Zoom, [this] { m_pages->toggleZoom(); });
    onClick(MainControl::CloseButton, [this] { requestExit(); });

    // Requests to the companion programs: export, print and help. The folders are looked up
    // at each press; a request still in hand is told in the message box.
    auto requests = [this] {
        return ExportRequests(exportEnvironment(
            m_dataRoot, [this](const QString& text) { showMessage(text, kNotice); }));
    };
    onClick(MainControl::Help, [requests] { requests().help(); });
    onClick(MainControl::CopyRecords, [this, requests] { m_history->CopyWorkRecords(requests()); });
    onClick(MainControl::Print, [this, requests] { m_history->PrintRecords(requests()); });
    connect(
        m_controls->combo(MainControl::HistoryKind), &QComboBox::currentIndexChanged, this, [this] {
            if (m_table.screenMode == Page::History)
                m_pageLayout->LayoutPage();
        });
}

void CK6_ServerDlg::connectStationButtons()
{
    // The control buttons and the settings panel's fields go to the station controls.
    StationControls* logic = m_stationControls.get();
    auto onClick = [this](MainControl m, auto handler) {
        connect(m_controls->button(m), &QPushButton::clicked, this, handler);
    };
    onClick(MainControl::CounterReset, [logic] { logic->CounterReset(); });
    onClick(MainControl::AlarmReset, [logic] { logic->AlarmReset(); });
    onClick(MainControl::Register, [logic] { logic->Register(); });
    onClick(MainControl::InspectOn, [logic] { logic->InspectOn(); });
    onClick(MainControl::Remote, [logic] { logic->Remote(); });
    onClick(MainControl::Local, [logic] { logic->Local(); });
    onClick(MainControl::UpdateRegister, [logic] { logic->UpdateRegister(); });
    for (MainControl field : { MainControl::JudgeLevelEdit, MainControl::StopCountEdit,
             MainControl::RotationEdit, MainControl::TriggerEdit }) {
        if (QLineEdit* edit = m_controls->edit(field)) {
            connect(edit, &QLineEdit::textChanged, this,
                [logic, field](const QString& text) { logic->onFieldTextChanged(field, text); });
            connect(edit, &QLineEdit::editingFinished, this,
                [logic, field] { logic->settleFieldText(field); });
        }
    }
    // A step of a spin is a whole value, written into its edit before this runs.
    for (auto [spin, field] :
        { std::pair { MainControl::JudgeLevelSpin, MainControl::JudgeLevelEdit },
            std::pair { MainControl::StopCountSpin, MainControl::StopCountEdit },
            std::pair { MainControl::RotationSpin, MainControl::RotationEdit } }) {
        if (QSpinBox* box = m_controls->spin(spin))
            connect(box, &QSpinBox::valueChanged, this,
                [logic, field] { logic->settleFieldText(field); });
    }
}

void CK6_ServerDlg::setFreeDisk(quint64 bytes)
{
    m_freeDisk = bytes;
    refreshDiskText();
}

void CK6_ServerDlg::showAbout()
{
    CAboutDlg about(windowIcon(), this);
    about.exec();
}

void CK6_ServerDlg::redraw()
{
    // The logo is painted with the window and never changes; the backing store keeps it, so
    // drawing it again here would only repeat the same pixels twice a second.
    if (showsLiveView(m_table.screenMode) && m_pages) {
        m_pages->ShowLiveView(1);
        int connected = 0;
        for (int s = kFirstStation; s <= kLastStation; ++s)
            connected += m_link->isConnected(s) ? 1 : 0;
        m_controls->label(MainControl::InfoLine)->setText(infoLineText(m_selection, connected));
    }
    m_lastRedraw = m_clock.tick();
}

void CK6_ServerDlg::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    if (!m_logo.isNull()) {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(m_layout.logoRect(), m_logo);
    }
    // Painting the window, also when the system asks for it, counts as a redraw and puts off the
    // paced one.
    m_lastRedraw = m_clock.tick();
}

void CK6_ServerDlg::contextMenuEvent(QContextMenuEvent* event)
{
    // The header line stands in for the title bar, whose menu Qt cannot extend everywhere.
    if (m_systemMenu && event->pos().y() < m_layout.b) {
        m_systemMenu->popup(event->globalPos());
        event->accept();
        return;
    }
    QDialog::contextMenuEvent(event);
}

// Looks a control up by its id, whose decimal text is the object name: 1001 finds the child named
// "1001". Only direct children count, and null means there is none.
QWidget* CK6_ServerDlg::control(int id) const
{
    return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void CK6_ServerDlg::refreshDiskText()
{
    // A value set before the controls exist is only kept; initialize() shows it in step 12.
    if (!m_controls)
        return;
    if (QLabel* line = m_controls->label(MainControl::DiskLine))
        line->setText(freeDiskText(m_freeDisk));
    if (m_pages)
        m_pages->setFreeDisk(m_freeDisk);
}

void CK6_ServerDlg::onTimer1()
{
    if (m_table.shuttingDown)
        return;
    if (m_header)
        m_header->tickClock(m_clock.localNow());
    if (showsLiveView(m_table.screenMode))
        m_link->supervise();
    if (m_inspectionRun)
        m_inspectionRun->checkpointIfDue();
    if (m_live)
        m_live->tick();
    redrawIfDue();
}

void CK6_ServerDlg::onTimer2()
{
    if (m_table.shuttingDown)
        return;
    setFreeDisk(m_dataRoot.freeDiskBytes());
}

void CK6_ServerDlg::readFreeDiskNow()
{
    const quint64 bytes = m_dataRoot.freeDiskBytes();
    if (bytes != m_freeDisk)
        setFreeDisk(bytes);
}

void CK6_ServerDlg::showMessage(const QString& text, int buttons)
{
    m_messageBox->showMessage(text, buttons, m_metrics.H, m_metrics.W);
}

bool CK6_ServerDlg::messagePending() const
{
    return m_messageBox->pending();
}

int CK6_ServerDlg::messageButtons() const
{
    return m_messageBox->buttonSet();
}

void CK6_ServerDlg::pressMessageRight()
{
    m_messageBox->pressRight();
}

// Holds up its caller but not the program: sockets, timers and clicks are served until the box is
// answered. A caller must expect shared state to have changed when this returns.
int CK6_ServerDlg::waitForAnswer()
{
    while (m_messageBox->pending())
        PumpOneMessage();
    return m_messageBox->result();
}

void CK6_ServerDlg::PumpOneMessage()
{
    // Socket events, timers and clicks are all handled by the one event loop; a pass with
    // nothing to do yields the processor briefly instead of spinning.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
    // processEvents() does not wait for events here and returns false when there were none.
    // Sleeping 500 microseconds then keeps idle waits to 2000 passes a second at most.
    if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents))
        QThread::usleep(500);
}

bool CK6_ServerDlg::exitAllowed() const
{
    // A run keeps 閉じる disabled from its start to the end of its end sequence; the window's
    // other ways out (its close button, Alt+F4, Escape) are closed as long.
    const QWidget* close = m_controls ? m_controls->widget(MainControl::CloseButton) : nullptr;
    return !close || close->isEnabledTo(this);
}

bool CK6_ServerDlg::requestExit()
{
    if (m_exitRunning || m_ending || !exitAllowed())
        return false;
    m_exitRunning = true;
    if (ask(QString::fromUtf8(texts::kAskExit), kYesNo) != kAnswerYes) {
        m_exitRunning = false;
        return false;
    }
    m_table.shuttingDown = 1;

    auto held = [this](int key) {
        if (m_options.keyHeld)
            return m_options.keyHeld(key);
        const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
        if (key == Qt::Key_Control)
            return bool(mods & Qt::ControlModifier) || m_keyRouter->isHeld(key);
        if (key == Qt::Key_Shift)
            return bool(mods & Qt::ShiftModifier) || m_keyRouter->isHeld(key);
        return m_keyRouter->isHeld(key);
    };
    if (held(Qt::Key_Control) && held(Qt::Key_Shift) && held(Qt::Key_R))
        m_history->DeleteAllHistory();
    m_link->partFromUnits();
    SaveSettings(m_dataRoot.settingFolderReady != 0, m_dataRoot.settingsFile(), m_table.bulk());
    m_operationLog->record(kWholeMachine, oplog::entry(texts::kLogProgramEnd));
    m_ending = true;
    if (m_timer1)
        m_timer1->stop();
    if (m_timer2)
        m_timer2->stop();
    done(QDialog::Rejected);
    return true;
}

void CK6_ServerDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        requestExit(); // the cancel command, whatever modifiers are held
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return; // the OK command does nothing
    default:
        QDialog::keyPressEvent(event);
    }
}

void CK6_ServerDlg::closeEvent(QCloseEvent* event)
{
    // One exit sequence per close request; the window ends when it is confirmed.
    if (m_ending) {
        event->accept();
        return;
    }
    // Refused whatever the answer will be: after a yes requestExit() ends the window itself by
    // done().
    event->ignore();
    requestExit();
}

void CK6_ServerDlg::reject()
{
    // QDialog's own cancel paths arrive here and must pass the same question.
    requestExit();
}

// Empty so that no OK command can end the window; ending goes through done().
void CK6_ServerDlg::accept() { }

} // namespace k6
