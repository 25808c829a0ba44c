#pragma once
// ScreenMode and the four page buttons, the live view's frame (show, hide, lay out again, the
// row of controls under it, the zoom toggle) and the colour of the disk-space line.
#include "server/screen/layout_metrics.h"
#include "server/shell/page.h"

#include <QColor>
#include <QObject>

#include <functional>

namespace k6 {

class Clock;
class CommandSink;
class MainControls;
class MessageHost;
class StationTable;

inline constexpr quint64 kDiskWarningBytes = 4294967296ULL; // 4 GiB

// The disk line is drawn on red at or below 4 GiB free, on the button face above.
inline bool diskLineOnRed(quint64 freeBytes)
{
    return freeBytes <= kDiskWarningBytes;
}

class PageSwitcher : public QObject {
    Q_OBJECT
public:
    PageSwitcher(StationTable& table, MainControls& controls, const LayoutMetrics& metrics,
        MessageHost& host, CommandSink& sink, const Clock& clock);

    // Wiring; every hook may stay empty.
    std::function<void()> pump; // one PumpOneMessage step
    std::function<bool(int station)> isConnected;
    std::function<void()> layoutPage; // LayoutPage
    std::function<void()> repaint; // update the whole window
    // Leaving the work page: the commit with the leaving flag; 6 keeps the page.
    std::function<int(int leaving)> CommitWorkRegistration;
    // The live view widget: scale, offsets back to 0, redraw.
    std::function<void(int viewScale)> applyViewScale;
    std::function<void()> resetViewOffsets;
    std::function<void()> redrawLiveView;

    // The four page buttons.
    void pressOperation();
    void pressWorkRegistration();
    void pressSettings();
    void pressHistory();

    // how < 0 hides the live view, 0 lays it out again, > 0 only redraws it.
    void ShowLiveView(int how);
    void HideHistoryControls();
    // 1133: 縮小 / 拡大.
    void toggleZoom();
    int viewScale() const { return m_viewScale; }
    int previousViewScale() const { return m_previousViewScale; }

    // Free disk space as last measured: colours the disk line.
    void setFreeDisk(quint64 freeBytes);
    QColor diskLineColor() const;

    bool historyPressRunning() const { return m_historyBusy; }

signals:
    // The history page is shown: the history list's own work follows (period lists, customer
    // list, rows, the purge tool on a full disk), before the window repaints.
    void historyPageEntered();
    // The history controls were hidden here; the page's own ones (details view, lists) follow.
    void historyControlsHidden();

private:
    // Makes page the current page: lays it out, colours the page buttons, repaints.
    void enterPage(Page page);
    void colourPageButtons(Page current);
    bool leaveWorkPage();
    void resendModes();

    StationTable& m_table;
    MainControls& m_controls;
    LayoutMetrics m_metrics;
    MessageHost& m_host;
    CommandSink& m_sink;
    const Clock& m_clock;
    int m_viewScale = 1;
    int m_previousViewScale = 1;
    bool m_historyBusy = false;
    quint64 m_freeDisk = 0;
};

} // namespace k6
