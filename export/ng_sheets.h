#pragma once
// CMD1: the NG picture sheets of one run in the work-record folder.
#include "common/core/job_host.h"
#include "export/run_pictures.h"

#include <QStringList>

namespace k6::cmdproc {

struct NgSheetsJob {
    QString imageRoot; // DataRoot/Image
    QString folder; // the work-record folder
    RunWindow window; // the run's start and end
    int station = 0; // 0 = every station of the run
};

// Lays out every station of the table that was used and inspected something (or only the
// given one) and writes the sheets. Returns the paths written.
QStringList makeNgSheets(const RunStationTable& table, const NgSheetsJob& job, JobHost& host);

} // namespace k6::cmdproc
