#pragma once
// The two print jobs (CMD4: one run's work record with its NG pictures, CMD5: the history
// list file). The request runner calls them after shrinking the window.
#include "common/core/export_request.h"
#include "common/core/job_host.h"
#include "export/print_job.h"

#include <QString>

namespace k6::cmdproc {

struct PrintContext {
    QString dataBase; // the folder under which ORVEL/TM35K6 lies
    QString imageRoot; // DataRoot/Image
    PrintTarget target; // the print dialog, or a PDF file for tests and demos
};

void printRunRecord(const ExportRequest& request, const PrintContext& context, JobHost& host);
void printHistoryList(const ExportRequest& request, const PrintContext& context, JobHost& host);

} // namespace k6::cmdproc
