#include "export/ck6_cmd_procapp.h"
#include "common/platform/qt_translation.h"

#include "common/controls/ui_font.h"
#include "common/core/data_location.h"
#include "common/platform/documents_folder.h"
#include "common/platform/platform.h"
#include "common/platform/process_lock.h"
#include "common/platform/shell_open.h"
#include "export/ck6_cmd_procdlg.h"
#include "export/cmd_proc_notice.h"
#include "export/print_options.h"

#include <QDir>

#include <cstdio>

namespace k6::cmdproc {

namespace {
// A K6_cmd_proc that finds the lock held waits this long for it: the holder is most often one
// that has just deleted its request and is ending.
constexpr int kLockWaitMs = 10000;
} // namespace

CK6_cmd_procApp::CK6_cmd_procApp(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("K6_cmd_proc"));
    platform::installQtTranslation(*this);
}

int CK6_cmd_procApp::run()
{
    // A file-size limit makes a write fail, and the jobs' own clean-up runs, instead of
    // killing the program with its request file and a cut-off output left behind.
    platform::ignoreFileSizeLimitSignal();
    QString error;
    const auto printTarget = parsePrintOptions(arguments(), &error);
    if (!printTarget) {
        std::fprintf(stderr, "K6_cmd_proc: %s\n", qPrintable(error));
        return 2;
    }
    installFontSubstitutions();
    CmdProcSetup setup;
    setup.printTarget = *printTarget;
    // The same lookup as K6_Server's, so both find the one request file.
    setup.dataBase = chooseDataBase(platform::applicationDataFolder(), QDir::currentPath(), 255);
    setup.documents = platform::documentsFolder();
    setup.openFolder = [](const QString& folder) { openWorkRecordFolder(folder); };
    // Held until the program ends: K6_Server tells by it whether a request is still in hand.
    // Only its holder reads the request, so two of us never carry out one job twice. A lock
    // file that cannot be opened (no settings folder) is held by nobody, and there is then no
    // request either.
    platform::ProcessLock lock;
    const QString lockPath = platform::cmdProcLockPath(setup.dataBase);
    if (lock.takeWithin(lockPath, kLockWaitMs) == platform::LockResult::Busy) {
        std::fprintf(stderr, "K6_cmd_proc: another K6_cmd_proc is still at work (%s)\n",
            qPrintable(QDir::toNativeSeparators(lockPath)));
        return 1;
    }
    CK6_cmd_procDlg dlg(setup);
    dlg.exec();
    // A job that produced nothing it was asked for, or a PDF asked for on the command line
    // that could not be written, is a failure (the reason is on stderr).
    return *setup.printTarget.pdfFailed || *setup.jobFailed ? 1 : 0;
}

} // namespace k6::cmdproc
