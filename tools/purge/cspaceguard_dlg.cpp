#include "tools/purge/cspaceguard_dlg.h"

#include "common/controls/ccolor_button.h"
#include "common/controls/message_box_owner.h"
#include "common/controls/ui_font.h"
#include "common/core/clock.h"
#include "common/core/data_location.h"
#include "common/platform/platform.h"
#include "tools/purge/period_list.h"
#include "tools/purge/texts.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace k6::purge {

namespace {

// The longest fallback path the program keeps.
constexpr int kMaxFallbackBase = 511;

QIcon programIcon()
{
    QIcon icon;
    for (int size : { 16, 32, 48 }) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(8, 121, 239));
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 6.0, size / 6.0);
        // A disk with a free sector.
        p.setBrush(Qt::white);
        const QRectF disk(size * 0.18, size * 0.18, size * 0.64, size * 0.64);
        p.drawPie(disk, 90 * 16, 270 * 16);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

// The system's message box, centred on Spaceguard's window rather than on the screen.
class WindowMessageBox : public MessageBoxOwner {
public:
    using MessageBoxOwner::MessageBoxOwner;

protected:
    CDialog1* createBox(QWidget* owner) override
    {
        CDialog1* box = MessageBoxOwner::createBox(owner);
        if (box)
            box->centreOn(owner);
        return box;
    }
};

} // namespace

QString spaceguardDataRoot()
{
    return dataRootUnder(
        chooseDataBase(platform::applicationDataFolder(), QDir::currentPath(), kMaxFallbackBase));
}

CSpaceguardDlg::CSpaceguardDlg(SpaceguardOptions options, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? m_options.clock : &SystemClock::instance())
{
    setWindowTitle(QStringLiteral("Spaceguard"));
}

CSpaceguardDlg::~CSpaceguardDlg() = default;

QWidget* CSpaceguardDlg::control(SpaceguardControl c) const
{
    return findChild<QWidget*>(QString::number(id(c)), Qt::FindDirectChildrenOnly);
}

QPushButton* CSpaceguardDlg::button(SpaceguardControl c) const
{
    return qobject_cast<QPushButton*>(control(c));
}

QPushButton* CSpaceguardDlg::makeButton(int index, SpaceguardControl c, const char* caption)
{
    QPushButton* b
        = m_options.buttonFactory ? m_options.buttonFactory(index, this) : new CColorButton(this);
    if (!b) {
        const QString text = QString::asprintf(texts::kAutoLoadFailed, index);
        if (m_options.systemMessage)
            m_options.systemMessage(text);
        else
            QMessageBox::information(nullptr, QStringLiteral("Spaceguard"), text);
        b = new QPushButton(this);
    }
    if (auto* coloured = qobject_cast<CColorButton*>(b)) {
        coloured->textColor = QColor(0, 0, 0);
        coloured->faceColor = CColorButton::buttonFaceColor();
    }
    b->setObjectName(QString::number(id(c)));
    b->setText(QString::fromUtf8(caption));
    // Enter presses nothing in this window.
    b->setAutoDefault(false);
    b->setDefault(false);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

void CSpaceguardDlg::initialize()
{
    // 1. Program icon.
    setWindowIcon(programIcon());
    // 2. Size unit from the screen.
    if (m_options.metrics) {
        m_metrics = *m_options.metrics;
    } else {
        QScreen* screen = QGuiApplication::primaryScreen();
        m_metrics.Hm = screen ? screen->availableGeometry().height() : 0;
        m_metrics.Wf = screen ? screen->geometry().width() : 0;
        m_metrics.Hc = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    }
    m_layout = spaceguardLayout(m_metrics);
    setFixedSize(m_layout.window);
    // 3. Data root.
    m_dataRoot = m_options.dataRoot.isEmpty() ? spaceguardDataRoot() : m_options.dataRoot;
    HistoryPurge::Hooks hooks = m_options.purgeHooks;
    hooks.pumpOne = [this] { pumpOne(); };
    hooks.setProgress = [this](int value) { m_progress->setValue(value); };
    m_purge = std::make_unique<HistoryPurge>(m_dataRoot, std::move(hooks));
    // 4. Font.
    m_font = makeUiFont(QString::fromUtf8(kFontUiGothic), m_layout.u, QFont::Bold);
    // 5. Buttons.
    m_execute = makeButton(1, SpaceguardControl::Execute, texts::kExecute);
    m_cancel = makeButton(2, SpaceguardControl::Cancel, texts::kCancel);
    m_close = makeButton(3, SpaceguardControl::Close, texts::kClose);
    connect(m_execute, &QPushButton::clicked, this, &CSpaceguardDlg::onExecute);
    connect(m_cancel, &QPushButton::clicked, this, &CSpaceguardDlg::onCancel);
    connect(m_close, &QPushButton::clicked, this, &CSpaceguardDlg::onClose);
    // Lines one font height apart, as the target's static text sets them: with the wider
    // line spacing of the substitute font the third line would not fit in 3e.
    // Each sentence begins a line of its own: wrapped as one run of text, the last line would
    // hold the final 「い。」 alone.
    QString explanation = QString::fromUtf8(texts::kExplanation).toHtmlEscaped();
    const QString fullStop = QStringLiteral("。");
    const qsizetype firstStop = explanation.indexOf(fullStop);
    if (firstStop >= 0 && firstStop + 1 < explanation.size())
        explanation.insert(firstStop + 1, QStringLiteral("<br>"));
    m_explanation = new QLabel(
        QStringLiteral("<div style=\"line-height:%1px; -qt-line-height-type:fixed\">%2</div>")
            .arg(m_layout.u)
            .arg(explanation),
        this);
    m_explanation->setTextFormat(Qt::RichText);
    m_explanation->setObjectName(QString::number(id(SpaceguardControl::Explanation)));
    m_explanation->setWordWrap(true);
    m_explanation->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_periods = new CPeriodList(this);
    m_periods->setObjectName(QString::number(id(SpaceguardControl::Periods)));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QString::number(id(SpaceguardControl::Progress)));
    m_progress->setTextVisible(false);
    // 6. Font.
    for (QWidget* w :
        std::initializer_list<QWidget*> { m_execute, m_cancel, m_close, m_explanation, m_periods })
        w->setFont(m_font);
    // 7. Layout.
    m_explanation->setGeometry(m_layout.explanation);
    m_progress->setGeometry(m_layout.progress);
    m_execute->setGeometry(m_layout.execute);
    m_cancel->setGeometry(m_layout.cancel);
    m_close->setGeometry(m_layout.close);
    // 8. Idle state, the periods of today, progress 0.
    const QDate today = m_clock->localNow().date();
    for (const PeriodEntry& entry : periodEntries(today))
        m_periods->addItem(entry.text);
    m_periods->setCurrentIndex(defaultPeriodIndex(today));
    // The height given to a drop-down list is that of its opened list; the closed field is as
    // high as its font needs, and as wide as its longest entry needs.
    QRect periods = periodListRect(m_layout, m_periods->widthForEntries());
    periods.setHeight(std::max(periods.height(), m_periods->sizeHint().height()));
    m_periods->setGeometry(periods);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    updateControls();
    m_periods->setFocus();
}

void CSpaceguardDlg::updateControls()
{
    if (m_cancel)
        m_cancel->setEnabled(m_busy);
}

void CSpaceguardDlg::pumpOne()
{
    // One pass of the event loop: clicks, keys and repaints of the progress bar.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        dispatcher->processEvents(QEventLoop::AllEvents);
}

void CSpaceguardDlg::onExecute()
{
    // A second press while a walk runs would start the walk again inside it.
    if (m_busy || m_ending || !m_purge)
        return;
    const QDate today = m_clock->localNow().date();
    const int index = std::max(0, m_periods->currentIndex());
    m_busy = true;
    updateControls();
    const HistoryPurge::Outcome outcome = m_purge->run(lastMonthToDelete(today, index));
    m_busy = false;
    updateControls();
    if (m_closeAfterRun) {
        QDialog::reject();
    } else if (outcome == HistoryPurge::Outcome::Completed) {
        // The operator learns what the run gave before the window goes.
        if (m_purge->deletions() > 0) {
            const QString text = QString::asprintf(
                texts::kFreed, qUtf8Printable(HistoryPurge::sizeText(m_purge->freedBytes())));
            if (m_options.notice)
                m_options.notice(text);
            else if (!showNotice(text))
                return; // closed while the notice was shown: the window has ended already
        }
        accept();
    }
}

bool CSpaceguardDlg::showNotice(const QString& text)
{
    if (!m_messageBox)
        m_messageBox = std::make_unique<WindowMessageBox>(this);
    m_ending = true;
    m_messageBox->showMessage(text, kMessageSetNotice, m_metrics.Hm, m_metrics.Wf);
    // Until OK (or Enter, Escape); closing the window ends the wait as well.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread());
    while (m_messageBox->pending() && isVisible() && dispatcher)
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (CDialog1* box = m_messageBox->box())
        box->hide();
    m_ending = false;
    return isVisible();
}

void CSpaceguardDlg::onCancel()
{
    if (m_purge)
        m_purge->cancel();
}

void CSpaceguardDlg::onClose()
{
    // While a walk runs, closing stops it at its next step and then ends the window.
    if (m_busy) {
        m_closeAfterRun = true;
        onCancel();
        return;
    }
    QDialog::reject();
}

void CSpaceguardDlg::reject()
{
    onClose();
}

void CSpaceguardDlg::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CSpaceguardDlg::setVisible(bool visible)
{
    if (visible && !isVisible()) {
        QPoint origin;
        if (QScreen* screen = QGuiApplication::primaryScreen())
            origin = screen->geometry().topLeft();
        move(origin + m_layout.windowPos);
    }
    QDialog::setVisible(visible);
}

} // namespace k6::purge
