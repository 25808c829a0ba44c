#include "export/print_dispatch.h"

namespace k6::cmdproc {

// Printing is not there yet: the request ends like one without a job.
void printRunRecord(const ExportRequest&, const PrintContext&, JobHost&) { }

void printHistoryList(const ExportRequest&, const PrintContext&, JobHost&) { }

} // namespace k6::cmdproc
