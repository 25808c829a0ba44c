/*
 * Flattens the run list, the period and the operation history's filter into one plain value, so
 * that the export code needs no widgets. The page overload collects the parts and calls the other
 * one, where inspectionHistory decides which side supplies the filter and the export lines.
 */
#include "server/history/history_export_state.h"

#include "server/history/history_page.h"

namespace k6 {

HistoryExportState historyExportState(const RunList& runs, const PeriodIndices& period,
    bool inspectionHistory, bool detailsOpen, const OperationHistoryExport& operations)
{
    HistoryExportState s;
    s.inspectionHistory = inspectionHistory;
    s.fromDate = period.fromDate();
    s.toDate = period.toDate();
    // This is the run list's count in both kinds, and at 0 copyWorkRecords and print return at
    // once.
    s.runCount = runs.rowCount();
    s.detailsOpen = detailsOpen;
    const int row = runs.selectedRow();
    // A row outside the list counts as no selection, which keeps the index into rows() valid.
    s.rowSelected = row >= 0 && row < runs.rowCount();
    if (s.rowSelected)
        s.selectedRowTaskPath = runs.rows()[size_t(row)].path;
    if (inspectionHistory) {
        s.filterIndex = runs.selectedCustomer();
        s.filterText = s.filterIndex < 0 ? QString() : runs.selectedCustomerName();
        s.exportLines = runs.exportLines();
        for (const RunRow& r : runs.rows())
            s.rowTaskPaths << r.path;
    } else {
        s.filterIndex = operations.filterIndex;
        s.filterText = operations.filterIndex < 0 ? QString() : operations.filterText;
        s.filterNumber = operations.filterNumber;
        s.exportLines = operations.exportLines;
    }
    return s;
}

HistoryExportState historyExportState(const HistoryPage& page, bool inspectionHistory)
{
    const OperationHistoryView& ops = page.operationHistory();
    // The operation record's header shows the chosen station's number.
    return historyExportState(page.runList(), page.period(), inspectionHistory, page.detailsOpen(),
        { ops.filterIndex(), ops.stationText(), ops.station(), ops.lines() });
}

} // namespace k6
