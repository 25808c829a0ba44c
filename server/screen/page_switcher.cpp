/*
 * Moves the main window between its four pages and keeps the live view's frame and zoom in step. A
 * press handler first checks whether the current page may be left, then tidies up what that page
 * had shown, and finally sets screenMode and has the page laid out through the layoutPage hook.
 * The table's screenMode is the shared state: until it changes, hooks and nested steps still see
 * the old page. Hooks are tested before use, so an unconnected one drops its step.
 */
#include "server/screen/page_switcher.h"

#include "common/core/clock.h"
#include "server/link/command_sink.h"
#include "server/screen/main_controls.h"
#include "server/shell/control_ids.h"
#include "server/shell/message_host.h"
#include "server/shell/station_table.h"
#include "server/shell/texts.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace k6 {

namespace {
// The commit hook returns a message answer; this one means that the operator stays on the work
// page.
constexpr int kStayOnWorkPage = kAnswerYes;
constexpr int kLastResentStation = 99;

void hideAndDisable(QWidget* w)
{
    if (w) {
        w->hide();
        w->setEnabled(false);
    }
}
} // namespace

// Both scales start equal, so the first ShowLiveView does not take the initial scale for a change
// made by the operator.
PageSwitcher::PageSwitcher(StationTable& table, MainControls& controls,
    const LayoutMetrics& metrics, MessageHost& host, CommandSink& sink, const Clock& clock)
    : m_table(table)
    , m_controls(controls)
    , m_metrics(metrics)
    , m_host(host)
    , m_sink(sink)
    , m_clock(clock)
    , m_viewScale(metrics.initialViewScale)
    , m_previousViewScale(metrics.initialViewScale)
{
    // The caption names what a press will do, not the present state: at scale 2 the view is
    // reduced, so the button offers to enlarge.
    if (QPushButton* zoom = m_controls.button(MainControl::Zoom))
        zoom->setText(QString::fromUtf8(m_viewScale == 2 ? texts::kZoomIn : texts::kZoomOut));
}

void PageSwitcher::colourPageButtons(Page current)
{
    const std::pair<Page, MainControl> buttons[] = {
        { Page::Operation, MainControl::OperationPage },
        { Page::Settings, MainControl::SettingsPage },
        { Page::History, MainControl::History },
        { Page::WorkRegistration, MainControl::WorkPage },
    };
    for (const auto& [page, control] : buttons)
        m_controls.setFace(control, page == current ? cyanColor() : buttonFaceColor());
}

// Returns true when the page may be left. The commit runs while screenMode still names the work
// page, so a refusal needs nothing undone. Callers must ask before they hide or change anything.
bool PageSwitcher::leaveWorkPage()
{
    if (m_table.screenMode != Page::WorkRegistration || !CommitWorkRegistration)
        return true;
    return CommitWorkRegistration(1) != kStayOnWorkPage;
}

void PageSwitcher::resendModes()
{
    // Every unit hears its mode again; a unit that has been silent while the page was away
    // gets a fresh start on its deadline instead of being marked dead at once.
    for (int s = 1; s <= kLastResentStation; ++s) {
        if (!isConnected || !isConnected(s))
            continue;
        if (pump)
            pump();
        // The pump step can process a disconnection, so the answer from before it no longer
        // counts.
        if (!isConnected(s))
            continue; // the unit left during the step
        StationState& st = m_table[s];
        const Tick now = m_clock.tick();
        // Only an overdue deadline is moved, and only up to the present: with now at 8000, a
        // deadline of 5000 becomes 8000, while one of 9000 stays.
        if (tickBefore(st.responseDeadline, now))
            st.responseDeadline = now;
        // Units already marked as not responding get no mode word, though their overdue deadline
        // is still moved.
        if (!st.noResponse)
            m_sink.sendMD(s, st.modeWord());
    }
}

void PageSwitcher::enterPage(Page page)
{
    // Must come before layoutPage, which reads the page from the table.
    m_table.screenMode = page;
    if (layoutPage)
        layoutPage();
    colourPageButtons(page);
    if (repaint)
        repaint();
}

void PageSwitcher::pressOperation()
{
    const Page from = m_table.screenMode;
    if (from == Page::Operation)
        return;
    if (from == Page::WorkRegistration && !leaveWorkPage())
        return;
    // Coming from the settings page none of this is needed: the live view stays in use there, and
    // modes are resent only after the history or work page.
    if (from == Page::History || from == Page::WorkRegistration) {
        HideHistoryControls();
        ShowLiveView(0);
        resendModes();
    }
    enterPage(Page::Operation);
}

void PageSwitcher::pressWorkRegistration()
{
    const Page from = m_table.screenMode;
    if (from == Page::WorkRegistration)
        return;
    // The live view's frame and the row under it are put back in place even though the next call
    // hides the view, so the history page's arrangement does not carry over.
    if (from == Page::History) {
        HideHistoryControls();
        ShowLiveView(0);
    }
    ShowLiveView(-1);
    enterPage(Page::WorkRegistration);
    // Focus is set after the layout because Qt gives none to a disabled widget, and the layout is
    // what enables the field. During a run the field stays disabled.
    if (QLineEdit* customer = m_controls.edit(MainControl::CustomerEdit))
        customer->setFocus(Qt::OtherFocusReason);
}

void PageSwitcher::pressSettings()
{
    const Page from = m_table.screenMode;
    if (from == Page::Settings)
        return;
    // The search stops at the first connected station. Without an isConnected hook none counts as
    // connected, and the page is refused.
    bool anyConnected = false;
    for (int s = kFirstStation; s <= kLastStation && !anyConnected; ++s)
        anyConnected = isConnected && isConnected(s);
    // Tested before leaveWorkPage, so a refused press does not start the commit of the work page.
    if (!anyConnected) {
        m_host.showMessage(QString::fromUtf8(texts::kNoStationConnected), kNotice);
        return;
    }
    if (from == Page::WorkRegistration && !leaveWorkPage())
        return;
    if (from == Page::History || from == Page::WorkRegistration) {
        HideHistoryControls();
        ShowLiveView(0);
    }
    enterPage(Page::Settings);
}

void PageSwitcher::pressHistory()
{
    // A press that arrives while the first one waits in a nested step is ignored.
    if (m_historyBusy)
        return;
    m_historyBusy = true;
    // Clears the busy flag on every way out, including the early return when the work page is
    // kept; otherwise later presses would be ignored.
    struct Release {
        bool& flag;
        ~Release() { flag = false; }
    } release { m_historyBusy };

    if (m_table.screenMode == Page::WorkRegistration && !leaveWorkPage())
        return;
    // An open message is answered with its right button before the page changes, so it does not
    // remain over the history page.
    if (m_host.messagePending())
        m_host.pressMessageRight();
    // These steps replace enterPage because the order matters: the kind must be 0 before the
    // layout, which reads it to decide on the details, print and delete buttons, and listeners
    // must fill the page before the repaint. Pressing the button while already on the history page
    // runs them all again.
    m_table.screenMode = Page::History;
    if (QComboBox* kind = m_controls.combo(MainControl::HistoryKind))
        kind->setCurrentIndex(0);
    if (layoutPage)
        layoutPage();
    ShowLiveView(-1);
    colourPageButtons(Page::History);
    emit historyPageEntered();
    if (repaint)
        repaint();
}

// Covers history controls that the page layout's visibility grid does not list, so leaving the
// page has to call this. The signal comes last, when these controls are already hidden.
void PageSwitcher::HideHistoryControls()
{
    using M = MainControl;
    for (M m : { M::PeriodFrom1, M::PeriodFrom2, M::PeriodFrom3, M::PeriodTo1, M::PeriodTo2,
             M::PeriodFrom4, M::PeriodTo4, M::HistoryList, M::HistoryPicture, M::HistoryTable,
             M::PeriodLabel1, M::PeriodLabel2, M::PeriodLabel3, M::PeriodLabel4, M::PeriodLabel5,
             M::PeriodLabel6, M::PeriodLabel7 })
        hideAndDisable(m_controls.widget(m));
    hideAndDisable(m_controls.widget(kHistoryPictureBar));
    emit historyControlsHidden();
}

void PageSwitcher::ShowLiveView(int how)
{
    using M = MainControl;
    QWidget* view = m_controls.widget(M::LiveView);
    QWidget* zoom = m_controls.widget(M::Zoom);
    // Returns before the scale bookkeeping below, so hiding the view neither applies a scale nor
    // redraws.
    if (how < 0) {
        hideAndDisable(view);
        if (m_metrics.zoomAvailable)
            hideAndDisable(zoom);
        return;
    }
    if (how == 0) {
        if (view) {
            view->setEnabled(true);
            view->setGeometry(m_metrics.liveViewRect());
            view->show();
        }
        if (m_metrics.zoomAvailable && zoom)
            zoom->setEnabled(true);
        for (M m : { M::Help, M::DiskLine })
            if (QWidget* w = m_controls.widget(m))
                w->setEnabled(true);
        const std::pair<M, QRect> row[] = {
            { M::Zoom, geometry::zoomButton(m_metrics) },
            { M::Help, geometry::helpButton(m_metrics) },
            { M::Delete, geometry::deleteButton(m_metrics) },
            { M::DiskLine, geometry::diskLine(m_metrics) },
            { M::InfoLine, geometry::infoLine(m_metrics) },
        };
        // Delete and InfoLine are only positioned here; whether they are visible and enabled is
        // left to the page layout.
        for (const auto& [m, rect] : row)
            if (QWidget* w = m_controls.widget(m))
                w->setGeometry(rect);
        if (resetViewOffsets)
            resetViewOffsets();
    }
    // True only on the first call after a switch from 1 to 2. The next line that stores the scale
    // makes later calls skip this, and going from 2 to 1 needs no repaint of the window.
    if (m_previousViewScale == 1 && m_viewScale == 2) {
        // Reduced from full: start again at the top left; the window repaints the band that
        // the smaller canvas leaves.
        if (resetViewOffsets)
            resetViewOffsets();
        if (repaint)
            repaint();
    }
    m_previousViewScale = m_viewScale;
    if (applyViewScale)
        applyViewScale(m_viewScale);
    if (redrawLiveView)
        redrawLiveView();
}

// From scale 1 this gives 2: ShowLiveView(1) finds the previous scale 1, resets the offsets,
// repaints and applies 2. A second press returns to 1 and only applies and redraws.
void PageSwitcher::toggleZoom()
{
    m_viewScale = m_viewScale == 2 ? 1 : 2;
    if (QPushButton* zoom = m_controls.button(MainControl::Zoom))
        zoom->setText(QString::fromUtf8(m_viewScale == 2 ? texts::kZoomIn : texts::kZoomOut));
    ShowLiveView(1);
}

void PageSwitcher::setFreeDisk(quint64 freeBytes)
{
    m_freeDisk = freeBytes;
    if (QLabel* line = m_controls.label(MainControl::DiskLine)) {
        QPalette p = line->palette();
        p.setColor(QPalette::Window, diskLineColor());
        line->setPalette(p);
        // A label does not paint its palette's window colour by itself; without this the red would
        // not appear.
        line->setAutoFillBackground(true);
        line->update();
    }
}

QColor PageSwitcher::diskLineColor() const
{
    // The limit itself counts as low: exactly 4294967296 free bytes give red, one byte more gives
    // the button face.
    return diskLineOnRed(m_freeDisk) ? redColor() : buttonFaceColor();
}

} // namespace k6
