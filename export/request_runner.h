#pragma once
// Reads the request file, carries out its job and deletes the file.
#include "common/core/export_request.h"
#include "common/core/job_host.h"
#include "export/print_job.h"

#include <QString>

#include <functional>
#include <memory>

namespace k6::cmdproc {

struct CmdProcSetup {
    QString dataBase; // the application-data folder, or <current dir>/DATA
    QString documents; // the user's documents folder
    // Opens the work-record folder in the shell when an export is done.
    std::function<void(const QString& folder)> openFolder;
    // Shrinks the window before printing.
    std::function<void()> shrinkForPrinting;
    // Where the print jobs print: the print dialog unless a PDF file is given.
    PrintTarget printTarget;
    // Set when the job produced nothing of what it was asked for (the reason is on stderr):
    // the program then ends with status 1. Shared by every copy of the setup.
    std::shared_ptr<bool> jobFailed = std::make_shared<bool>(false);
};

enum class RequestOutcome {
    Done, // the job ran (or there was none); the request file is gone; the program ends
    StayOpen, // the header was not a request: the file stays and the window waits for キャンセル
};

class RequestRunner {
public:
    RequestRunner(CmdProcSetup setup, JobHost& host);

    RequestOutcome run();

    // The request as read (kind None when there was none).
    const ExportRequest& request() const { return m_request; }
    QString workRecordFolder() const;

private:
    void dispatch();
    // The job produced nothing it was asked for: said on stderr, and the exit status says so.
    void fail(const QString& why);

    CmdProcSetup m_setup;
    JobHost& m_host;
    ExportRequest m_request;
};

} // namespace k6::cmdproc
