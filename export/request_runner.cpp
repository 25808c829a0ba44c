/*
 * Carries out the one request waiting in the request file. run() reads and decodes it, dispatch()
 * builds the folders and starts the job it names, and the file is removed afterwards. A bad header
 * stops before any job and leaves the file in place. A file that is absent or cannot be decoded
 * still goes through dispatch(), as a default request.
 */
#include "export/request_runner.h"

#include "common/core/data_location.h"
#include "common/core/ng_picture_copy.h"
#include "common/core/regular_file.h"
#include "common/core/task_record.h"
#include "export/ng_sheets.h"
#include "export/print_dispatch.h"
#include "export/record_export.h"
#include "export/run_pictures.h"

#include <QDir>
#include <QFile>

#include <cstdio>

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
    // Cleared first, so that a failed read cannot repeat the request of an earlier run().
    m_request = ExportRequest();
    if (const std::optional<QByteArray> bytes = readRegularFile(path, kRequestReadLimit)) {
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
    // Removed whether or not the job succeeded, so the same request is not carried out twice.
    QFile::remove(path);
    return RequestOutcome::Done;
}

// The failure travels through the setup's jobFailed flag, which must point to a bool; run() still
// returns Done.
void RequestRunner::fail(const QString& why)
{
    *m_setup.jobFailed = true;
    std::fprintf(stderr, "K6_cmd_proc: %s\n", qPrintable(why));
}

// The request's text depends on its kind: a task file's path for NgSheets and PrintRun, a
// customer's name for RecordExport.
void RequestRunner::dispatch()
{
    const ExportRequest& r = m_request;
    const QString root = dataRootUnder(m_setup.dataBase);
    const QString imageRoot = QDir(root).filePath(QStringLiteral("Image"));
    const QString taskRoot = QDir(root).filePath(QStringLiteral("Task"));
    const QString folder = workRecordFolder();
    // Both window callbacks are optional; an unset one is passed over.
    auto openFolder = [&] {
        if (m_setup.openFolder)
            m_setup.openFolder(folder);
    };
    auto shrink = [&] {
        if (m_setup.shrinkForPrinting)
            m_setup.shrinkForPrinting();
    };

    switch (r.kind) {
    case RequestKind::NgSheets: {
        RunStationTable table;
        if (!r.text.isEmpty())
            table = readRunStationTable(r.text);
        // A negative number counts as 0. Without a path the table stays as constructed, and the
        // job still runs with it.
        NgSheetsJob job { imageRoot, folder, { r.startDate, r.startTime, r.endDate, r.endTime },
            qMax(0, r.number) };
        // A run that can be read has a sheet for each station that inspected something,
        // "NGなし" when it has no NG picture.
        if (makeNgSheets(table, job, m_host).isEmpty())
            fail(QStringLiteral("no NG picture sheet was written for the run %1")
                     .arg(QDir::toNativeSeparators(r.text)));
        // Opened even after a failure, since fail() only records it.
        openFolder();
        break;
    }
    case RequestKind::RecordExport: {
        // An empty text exports every customer.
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
        // printRunRecord returns nothing, so an unreadable task file has to be found here to be
        // reported.
        shrink();
        // A record that cannot be read prints nothing; the operator cancelling the print
        // dialog is no failure.
        if (!readTaskFile(r.text).readable) {
            fail(QStringLiteral("the task file %1 cannot be read; nothing was printed")
                     .arg(QDir::toNativeSeparators(r.text)));
            break;
        }
        printRunRecord(r, { m_setup.dataBase, imageRoot, m_setup.printTarget }, m_host);
        break;
    case RequestKind::PrintList:
        shrink();
        printHistoryList(r, { m_setup.dataBase, imageRoot, m_setup.printTarget }, m_host);
        break;
    // No job runs, yet run() still removes the file and returns Done.
    case RequestKind::None:
    case RequestKind::Nothing:
        break;
    }
}

} // namespace k6::cmdproc
