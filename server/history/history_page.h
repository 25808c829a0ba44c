#pragma once
// The inspection history page: period lists, customer list, run table, details view, NG
// picture strip and deletion, wired to the controls of the main window. The decisions live
// in RunList, the period rules, the details lines, the picture search and the deletion; this
// class calls them and hands their results to the drawn controls.
#include "server/history/export_requests.h"
#include "server/history/history_period.h"
#include "server/history/ng_pictures.h"
#include "server/history/run_details.h"
#include "server/history/run_list.h"
#include "server/screen/layout_metrics.h"
#include "server/shell/operation_history.h"
#include "server/shell/operation_log.h"

#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace k6 {

class BarSurface;
class CustomerListView;
class HistoryTableView;
class MainControls;
class MessageHost;
class NgStripView;
class StationTable;
struct DataRoot;

struct HistoryParts {
    MainControls& controls;
    const LayoutMetrics& layout;
    StationTable& table;
    const DataRoot& dataRoot;
    MessageHost& host;
    std::function<void()> pump; // one PumpOneMessage step
    std::function<quint64()> freeDisk; // as last measured
    std::function<QDate()> today;
    std::function<void()> startPurge; // Spaceguard
};

class HistoryPage {
public:
    explicit HistoryPage(HistoryParts parts);
    ~HistoryPage();

    // The drawn controls of the page, made when MainControls asks for them (null: not ours).
    QWidget* makeSurface(int id, QWidget* parent);
    // Connects the lists and buttons once the controls exist.
    void attach();

    void EnterHistoryPage();
    void RebuildCustomerList(int listsOnly);
    void BuildHistoryList();
    void ToggleDetails();
    void DeleteMarkedRuns();
    // 作業記録をコピー and 印刷: the page as it stands goes to the requests; a selected row may
    // set the page's selected path.
    void CopyWorkRecords(ExportRequests requests);
    void PrintRecords(ExportRequests requests);
    // Ctrl+Shift+R held at the exit: after a yes every task file and picture goes to the
    // recycle bin.
    void DeleteAllHistory();

    // Pointer results of the drawn controls.
    void pressRow(int row, bool shift);
    void doubleClickRow(int row);
    void pressCustomerLine(int line);
    void changePeriod(PeriodSide side);

    // The NG pictures of a run's range for one station (0 every station).
    void ShowNgPictures(const RunRange& range, int station);

    // 操作履歴: the entries of the period from the operation log, for the chosen station.
    void BuildOperationHistory();
    // A press on line s of the operation history (SelectLogEntry).
    void SelectLogEntry(int line);
    const OperationHistoryView& operationHistory() const { return m_operations; }
    // Deleted runs are written here.
    OperationRecorder* operationLog = nullptr;

    // Rows of one table page for the layout; tableHeight 0 before the table is placed.
    static int tablePageRows(const LayoutMetrics& L, int tableHeight);

    const RunList& runList() const { return m_list; }
    RunList& runList() { return m_list; }
    PeriodIndices period() const;
    void setPeriod(const PeriodIndices& p);
    bool detailsOpen() const { return m_detailsOpen; }
    const std::vector<DetailsLine>& details() const { return m_details; }
    HistoryTableView* tableView() const { return m_tableView; }
    CustomerListView* customerView() const { return m_customerView; }
    NgStripView* stripView() const { return m_stripView; }

private:
    void selectRun(int row);
    void showSelectedRunPictures();
    void leaveDetails();
    void resetPicture();
    void fillHiddenLists();
    bool inspectionKind() const;
    RunRange rangeOf(const TaskRecord& r) const;

    HistoryParts m_p;
    void showOperationHistory();

    RunList m_list;
    OperationHistoryView m_operations;
    bool m_periodFilled = false;
    bool m_settingPeriod = false;
    bool m_detailsOpen = false;
    int m_tableOffsetBeforeDetails = 0;
    std::vector<DetailsLine> m_details;
    RunRange m_detailsRange;
    int m_stripFreeHeight = 240;
    HistoryTableView* m_tableView = nullptr;
    CustomerListView* m_customerView = nullptr;
    NgStripView* m_stripView = nullptr;
    BarSurface* m_customerBar = nullptr;
    BarSurface* m_stripBar = nullptr;
};

} // namespace k6
