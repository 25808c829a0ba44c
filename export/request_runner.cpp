/*
 * Turns one request file into one job: run reads and decodes it, dispatch builds the job's paths
 * and parameters and calls the matching export or print function, and the file is deleted
 * afterwards. A file with a bad header leaves run early, before both the job and the deletion.
 */
#include "export/request_runner.h"

#include "common/core/data_location.h"
#include "common/core/ng_picture_copy.h"
#include "common/core/regular_file.h"
#include "export/ng_sheets.h"
#include "export/print_dispatch.h"
#include "export/record_export.h"
#include "export/run_pictures.h"

#include <QDir>
#include <QFile>

namespace k6::cmdproc {

namespace {
// Far more than six fields of 511 characters take.
constexpr qint64 kRequestReadLimit = 64 * 1024;
} // namespace

RequestRunner::RequestRunner(CmdProcSetup setup, JobHost& host)
    : m_setup(std::move(setup))
    , m_host(host)
{
}

QString RequestRunner::workRecordFolder() const
{
    return workRecordFolderIn(m_setup.documents);
}

RequestOutcome RequestRunner::run()
{
    const QString path = requestFilePath(m_setup.dataBase);
    m_request = ExportRequest();
    if (const std::optional<QByteArray> bytes = readRegularFile(path, kRequestReadLimit)) {
        // Decoded into a local, so fields from a failed decode do not reach m_request and dispatch
        // then finds no job.
        ExportRequest request;
        switch (decodeExportRequest(*bytes, &request)) {
        case RequestRead::BadHeader:
            return RequestOutcome::StayOpen;
        case RequestRead::Ok:
            m_request = request;
            break;
        case RequestRead::Unreadable:
            break;
        }
    }
    dispatch();
    // Reached for a missing or unreadable request as well, and not until the job has returned, so
    // the file is there for as long as the job runs.
    QFile::remove(path);
    return RequestOutcome::Done;
}

void RequestRunner::dispatch()
{
    const ExportRequest& r = m_request;
    const QString root = dataRootUnder(m_setup.dataBase);
    const QString imageRoot = QDir(root).filePath(QStringLiteral("Image"));
    const QString taskRoot = QDir(root).filePath(QStringLiteral("Task"));
    const QString folder = workRecordFolder();
    // Both callbacks are optional; calling an empty std::function would throw.
    auto openFolder = [&] {
        if (m_setup.openFolder)
            m_setup.openFolder(folder);
    };
    auto shrink = [&] {
        if (m_setup.shrinkForPrinting)
            m_setup.shrinkForPrinting();
    };

    // There is no default case: a new kind without its own case would do nothing, and its request
    // file would still be deleted.
    switch (r.kind) {
    case RequestKind::NgSheets: {
        // Without a task file path the table stays empty, with no station marked as used.
        RunStationTable table;
        if (!r.text.isEmpty())
            table = readRunStationTable(r.text);
        NgSheetsJob job { imageRoot, folder, { r.startDate, r.startTime, r.endDate, r.endTime },
            qMax(0, r.number) };
        makeNgSheets(table, job, m_host);
        openFolder();
        break;
    }
    case RequestKind::RecordExport: {
        // Filled by position, so the order must follow the struct; swapped folder strings would
        // still compile. An empty text selects every customer.
        RecordExportJob job { taskRoot, QDir(taskRoot).filePath(QStringLiteral("Corporation")),
            imageRoot, folder, r.startDate, r.endDate, r.text };
        exportRecords(job, m_host);
        openFolder();
        break;
    }
    case RequestKind::NgCopy: {
        NgCopyRequest job { imageRoot, folder, r.startDate, r.startTime, r.endDate, r.endTime,
            qMax(0, r.number), true };
        copyNgPictures(job, m_host);
        openFolder();
        break;
    }
    case RequestKind::PrintRun:
        shrink();
        printRunRecord(r, { m_setup.dataBase, imageRoot, m_setup.printTarget }, m_host);
        break;
    case RequestKind::PrintList:
        shrink();
        printHistoryList(r, { m_setup.dataBase, imageRoot, m_setup.printTarget }, m_host);
        break;
    case RequestKind::None:
    case RequestKind::Nothing:
        break;
    }
}

} // namespace k6::cmdproc
