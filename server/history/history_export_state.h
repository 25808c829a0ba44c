#pragma once
// What 作業記録をコピー and 印刷 read from the history page, gathered in one place: the period,
// the kind, the customer (or the operation history's station filter), the rows, the selected
// run and the export lines.
#include "server/history/export_requests.h"
#include "server/history/history_period.h"
#include "server/history/run_list.h"

#include <QStringList>

namespace k6 {

// The operation history's side (its filter line and its export lines).
struct OperationHistoryExport {
    int filterIndex = -1; // -1 "全ての駒"
    QString filterText;
    int filterNumber = 0; // the number the record's header shows for a chosen line
    QStringList exportLines;
};

HistoryExportState historyExportState(const RunList& runs, const PeriodIndices& period,
    bool inspectionHistory, bool detailsOpen, const OperationHistoryExport& operations = {});

class HistoryPage;
// The same, read from the page as it stands; inspectionHistory is the kind list's choice.
HistoryExportState historyExportState(const HistoryPage& page, bool inspectionHistory);

} // namespace k6
