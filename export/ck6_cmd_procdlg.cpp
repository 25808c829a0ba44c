/*
 * Runs one request from a timer handler while the dialog's event loop is going. The constructor
 * builds the child widgets and starts a one-shot timer; when it fires, runRequest hands this
 * dialog to a RequestRunner as its JobHost. The handler stays on the stack for the whole job, so
 * clicks and repaints get through only when events are processed in between. The cancel button
 * sets a flag that the job can read through cancelRequested.
 */
#include "export/ck6_cmd_procdlg.h"

#include "common/controls/ui_font.h"
#include "export/texts.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace k6::cmdproc {

CK6_cmd_procDlg::CK6_cmd_procDlg(CmdProcSetup setup, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_setup(std::move(setup))
{
    QFont font(QString::fromUtf8(kFontUiGothic));
    installFontSubstitutions();
    font.setPointSize(9);
    setFont(font);
    setWindowTitle(QStringLiteral("K6_cmd_proc"));
    setFixedSize(kWidth, kHeight);

    // The number of the id becomes the object name, which is what control() searches for.
    auto withId = [](QWidget* w, CmdProcControl id) {
        w->setObjectName(QString::number(int(id)));
        return w;
    };
    m_sheetSurface = new QLabel(this);
    m_pictureSurface = new QLabel(this);
    withId(m_sheetSurface, CmdProcControl::SheetSurface)->hide();
    withId(m_pictureSurface, CmdProcControl::PictureSurface)->hide();
    m_ok = new QPushButton(QString::fromUtf8(texts::kOk), this);
    m_cancel = new QPushButton(QString::fromUtf8(texts::kCancel), this);
    for (QPushButton* b : { m_ok, m_cancel }) {
        b->setAutoDefault(false);
        b->setEnabled(false);
        b->hide();
    }
    withId(m_ok, CmdProcControl::Ok);
    withId(m_cancel, CmdProcControl::Cancel);

    m_progress = new QProgressBar(this);
    withId(m_progress, CmdProcControl::Progress);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setGeometry(20, 20, 360, 20);

    m_cancelButton = new QPushButton(QString::fromUtf8(texts::kCancel), this);
    withId(m_cancelButton, CmdProcControl::CancelButton);
    m_cancelButton->setAutoDefault(false);
    m_cancelButton->setGeometry(280, 56, 100, 24);
    connect(m_cancelButton, &QPushButton::clicked, this, &CK6_cmd_procDlg::cancelPressed);

    m_timer.setSingleShot(true);
    m_timer.setInterval(kRequestDelayMs);
    connect(&m_timer, &QTimer::timeout, this, &CK6_cmd_procDlg::runRequest);
    m_timer.start();
}

QWidget* CK6_cmd_procDlg::control(CmdProcControl id) const
{
    return findChild<QWidget*>(QString::number(int(id)), Qt::FindDirectChildrenOnly);
}

QPoint CK6_cmd_procDlg::placeFor(int fullScreenWidth, int maximisedHeight)
{
    // For a width of 1920 and a height of 1040 this gives x = 960 - 200 = 760 and y = 520 - 40 =
    // 480.
    return QPoint(fullScreenWidth / 2 - kWidth / 2, maximisedHeight / 2 - 40);
}

void CK6_cmd_procDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        move(placeFor(screen->geometry().width(), screen->availableGeometry().height()));
}

void CK6_cmd_procDlg::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Accepted here so that QDialog's own handling of Enter, which clicks a default button, is
        // not reached.
        event->accept(); // Enter does nothing here
        return;
    case Qt::Key_Escape:
        event->accept();
        reject();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void CK6_cmd_procDlg::setProgress(int percent)
{
    // QProgressBar ignores a value outside its range, so 130 is shown as 100 instead of leaving
    // the old position.
    m_progress->setValue(qBound(0, percent, 100));
}

void CK6_cmd_procDlg::processOneMessage()
{
    // Handles what is pending, user input included, and returns without waiting for more.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CK6_cmd_procDlg::endDialog()
{
    accept();
}

void CK6_cmd_procDlg::cancelPressed()
{
    m_cancelFlag = true;
    endDialog();
}

void CK6_cmd_procDlg::runRequest()
{
    if (m_ran)
        return;
    // Set before the job starts, because events are handled while it runs and a second entry must
    // find it set.
    m_ran = true;
    CmdProcSetup setup = m_setup;
    setup.shrinkForPrinting = [this] {
        // The fixed size from the constructor is also the minimum, which would hold the window at
        // 400 x 100.
        setMinimumSize(1, 1);
        setGeometry(10, 10, 1, 1);
        update();
    };
    RequestRunner runner(setup, *this);
    m_outcome = runner.run();
    if (m_outcome == RequestOutcome::Done)
        endDialog();
}

} // namespace k6::cmdproc
