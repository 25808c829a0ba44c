#pragma once
// LayoutPage: the one place that shows, hides, enables, disables and places every control of
// the main window for the current page, and fills the header and the settings panel.
#include "server/screen/layout_metrics.h"
#include "server/screen/tile_map.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <set>
#include <vector>

namespace k6 {

class HeaderBar;
class MainControls;
struct StationSelection;
class StationTable;

// Which pages show a control (bit page - 1), before the per-page conditions.
struct PageVisibility {
    int id;
    unsigned pages;
};
const std::vector<PageVisibility>& pageVisibilityGrid();

class PageLayout {
public:
    PageLayout(MainControls& controls, const LayoutMetrics& metrics, StationTable& table,
        const StationSelection& selection, TileSelection& tile, HeaderBar& header);

    // The job texts of the header (customer, order number); empty without a job.
    std::function<std::pair<QString, QString>()> jobTexts;
    // Fills the settings panel from a parameter entry (0 = the bulk entry).
    std::function<void(int entry)> showPanelValues;
    // Native full-width input on (work page) or plain alphanumeric input (other pages but 3).
    std::function<void(bool nativeFullWidth)> setInputMode;
    // Redraws the selection grid of the work page.
    std::function<void()> drawSelectionGrid;
    std::function<QDateTime()> now;

    void LayoutPage();

    // Whether the work page has been positioned (its first visit).
    bool workPageLaidOut() const { return m_workLaidOut; }

    // The default panel filling: the parameter values of the entry into the panel's fields.
    void fillPanel(int entry);

private:
    void hideOthers(Page page, const std::set<int>& keep);
    void showControl(int id, bool enabled = true);
    void place(const std::map<int, QRect>& r, int id);
    void layoutOperation(const std::map<int, QRect>& r);
    void layoutSettings(const std::map<int, QRect>& r);
    void layoutHistory(const std::map<int, QRect>& r);
    void layoutWork(const std::map<int, QRect>& r);

    MainControls& m_controls;
    LayoutMetrics m_metrics;
    StationTable& m_table;
    const StationSelection& m_selection;
    TileSelection& m_tile;
    HeaderBar& m_header;
    bool m_workLaidOut = false;
};

} // namespace k6
