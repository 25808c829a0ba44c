#include "server/app/ck6_serverdlg.h"

#include "common/platform/platform.h"
#include "server/app/app_texts.h"
#include "server/link/picture_files.h"
#include "server/shell/settings_file.h"
#include "server/work/selection_file.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QThread>
#include <QTimer>

namespace k6 {

namespace {
constexpr int kTimer1Period = 250;
constexpr int kTimer2Period = 300000;
constexpr int kTimer3Period = 250;

void setId(QWidget* w, ServerControl id) { w->setObjectName(QString::number(static_cast<int>(id))); }

// The nearest folder on the path that exists, for the free-space query before the data
// folders have been made.
QString existingAncestor(const QString& path)
{
    QFileInfo info(path);
    QString p = info.absoluteFilePath();
    while (!p.isEmpty() && !QFileInfo::exists(p)) {
        QString parent = QFileInfo(p).path();
        if (parent == p)
            break;
        p = parent;
    }
    return p;
}
} // namespace

CK6_ServerDlg::CK6_ServerDlg(const ServerOptions& options, const Clock& clock, QWidget* parent)
    : QDialog(parent)
    , m_options(options)
    , m_clock(clock)
{
    setWindowTitle(QStringLiteral("K6_Server"));
    setWindowFlags(Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
        | Qt::WindowCloseButtonHint);
    m_messageBox = std::make_unique<MessageBoxOwner>(this);
    m_keyRouter = new KeyRouter(this);
    m_keyRouter->messagePending = [this] { return messagePending(); };
    m_keyRouter->pressLeft = [this] { m_messageBox->pressLeft(); };
    m_keyRouter->pressRight = [this] { m_messageBox->pressRight(); };
    qApp->installEventFilter(m_keyRouter);

    m_link = new SensorLink(m_table, m_clock, *this, this);
    m_link->setSensorNet(m_options.sensorNet);
    m_link->setPort(m_options.port);
    m_link->setInJob([this](int s) { return m_selection.isUsed(s); });
    m_link->setPump([this] { PumpOneMessage(); });
    m_link->setFrameHandler([this](int s, int slot, const SensorFrame& frame) {
        if (m_messages)
            m_messages->HandleFrame(s, slot, frame);
    });
    m_link->setFolderPreparer([this](int s, const QDate& today) {
        prepareStationFolders(m_dataRoot.image, s, today, m_table[s]);
    });
}

CK6_ServerDlg::~CK6_ServerDlg()
{
    if (qApp)
        qApp->removeEventFilter(m_keyRouter);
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
    // 1. The About entry of the system menu arrives with the pages.
    // 2. Station table and global state.
    m_table.reset(m_clock.tick());
    // 3. Current directory and screen metrics.
    m_startDir = QDir::currentPath();
    m_metrics = m_options.metrics;
    if (m_metrics.H <= 0) {
        QScreen* screen = QGuiApplication::primaryScreen();
        m_metrics.H = screen ? screen->availableGeometry().height() : 768;
        m_metrics.W = screen ? screen->geometry().width() : 1024;
        m_metrics.Hc = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    }
    m_frame = frameLayout(m_metrics);
    // 4. The sensor server; a failure has been shown and the program runs on without it.
    m_link->start();
    // 5. Fonts, pens and brushes arrive with the pages.
    // 6. Base folder.
    m_dataRoot.setBase(DataRoot::chooseBase(platform::applicationDataFolder(), m_startDir));
    // 7. Free disk space.
    m_freeDisk = platform::freeDiskBytes(existingAncestor(m_dataRoot.base));
    m_timer2 = new QTimer(this);
    m_timer2->setInterval(kTimer2Period);
    connect(m_timer2, &QTimer::timeout, this, &CK6_ServerDlg::onTimer2);
    if (m_freeDisk > 0)
        m_timer2->start();
    // 8. Data folders.
    const QDate today = m_clock.localNow().date();
    m_dataRoot.prepare(today, [this](const QString& path) {
        systemMessage(QStringLiteral("not create %1").arg(QDir::toNativeSeparators(path)));
    });
    m_link->setImageRoot(m_dataRoot.image, m_dataRoot.imageRootReady != 0);
    // 9. The latest work information arrives with the work registration.
    // 10. Slot buffers.
    if (!m_link->allocateBuffers())
        m_table.memoryError = 1;
    m_messages = std::make_unique<SensorMessages>(
        m_table, m_link->buffers(), m_clock, *m_link, m_run, m_dataRoot.image);
    // 11. Controls.
    createControls();
    // 12. Free disk space text.
    refreshDiskText();
    // 13. Station parameters, selection, palette.
    for (int s = 1; s < kParameterEntries; ++s)
        m_table.params(s) = StationParameters {};
    m_selection = StationSelection {};
    // 14. Bulk parameters.
    m_table.bulk() = LoadSettings(m_dataRoot.settingFolderReady != 0, m_dataRoot.settingsFile());
    // 15. Stations of the job.
    if (m_dataRoot.settingFolderReady)
        m_selection = ReadSelectionFile(m_dataRoot.selectionFile());
    // 16. Every unit starts in mode 1; the input method arrives with the work registration.
    for (int s = 0; s < kStationEntries; ++s) {
        m_table[s].modeBit0 = 1;
        m_table[s].modeBit1 = 0;
        m_table[s].modeBit2 = 0;
    }
    // 17. First drawing: the clock now, the pages when they exist.
    onTimer1();
    // 18. Timer 1.
    m_timer1 = new QTimer(this);
    m_timer1->setInterval(kTimer1Period);
    connect(m_timer1, &QTimer::timeout, this, &CK6_ServerDlg::onTimer1);
    m_timer1->start();
    // 19. Memory error: tell, then end through timer 3.
    if (m_table.memoryError) {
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
}

void CK6_ServerDlg::createControls()
{
    m_clockLabel = new QLabel(this);
    setId(m_clockLabel, ServerControl::Clock);
    m_clockLabel->setGeometry(m_frame.clock);
    m_clockLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    m_diskLabel = new QLabel(this);
    setId(m_diskLabel, ServerControl::DiskLine);
    m_diskLabel->setGeometry(m_frame.diskLine);

    m_closeButton = new QPushButton(QString::fromUtf8(texts::kCloseButton), this);
    setId(m_closeButton, ServerControl::CloseButton);
    m_closeButton->setGeometry(m_frame.closeButton);
    m_closeButton->setAutoDefault(false);
    connect(m_closeButton, &QPushButton::clicked, this, [this] { requestExit(); });
}

QWidget* CK6_ServerDlg::control(int id) const
{
    return findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

void CK6_ServerDlg::refreshDiskText()
{
    if (m_diskLabel)
        m_diskLabel->setText(freeDiskText(m_freeDisk));
}

void CK6_ServerDlg::onTimer1()
{
    if (m_table.shuttingDown)
        return;
    const QDateTime now = m_clock.localNow();
    const QDate d = now.date();
    const QTime t = now.time();
    const qint64 minute = (qint64(d.year()) * 10000 + d.month() * 100 + d.day()) * 10000
        + t.hour() * 100 + t.minute();
    if (minute > m_clockCache) {
        if (m_clockLabel)
            m_clockLabel->setText(QString::asprintf(
                "%04d/%02d/%02d %02d:%02d", d.year(), d.month(), d.day(), t.hour(), t.minute()));
        m_clockCache = minute;
    }
    if (m_table.screenMode <= 2)
        m_link->supervise();
}

void CK6_ServerDlg::onTimer2()
{
    if (m_table.shuttingDown)
        return;
    m_freeDisk = platform::freeDiskBytes(existingAncestor(m_dataRoot.base));
    refreshDiskText();
}

void CK6_ServerDlg::showMessage(const QString& text, int buttons)
{
    m_messageBox->showMessage(text, buttons, m_metrics.H, m_metrics.W);
}

bool CK6_ServerDlg::messagePending() const { return m_messageBox->pending(); }

void CK6_ServerDlg::pressMessageRight() { m_messageBox->pressRight(); }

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
    if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents))
        QThread::usleep(500);
}

bool CK6_ServerDlg::requestExit()
{
    if (m_exitRunning || m_ending)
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
    if (held(Qt::Key_Control) && held(Qt::Key_Shift) && held(Qt::Key_R)) {
        if (ask(QString::fromUtf8(texts::kAskDeleteHistory), kYesNo) == kAnswerYes) {
            platform::moveToTrash(m_dataRoot.task);
            platform::moveToTrash(m_dataRoot.image);
        }
    }
    m_link->partFromUnits();
    SaveSettings(m_dataRoot.settingFolderReady != 0, m_dataRoot.settingsFile(), m_table.bulk());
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
    event->ignore();
    requestExit();
}

void CK6_ServerDlg::reject() { requestExit(); }

void CK6_ServerDlg::accept() { }

} // namespace k6
