/*
 * Runs one modal dialog to its end; initialize() queues the accept that ends exec(), so it is
 * called first.
 */
#include "tools/help/ck6_help_openapp.h"
#include "common/platform/qt_translation.h"

#include "tools/help/ck6_help_opendlg.h"

namespace k6 {

CK6_help_openApp::CK6_help_openApp(int& argc, char** argv)
    : QApplication(argc, argv)
{
    platform::installQtTranslation(*this);
}

int CK6_help_openApp::run()
{
    CK6_help_openDlg dlg;
    dlg.initialize();
    dlg.exec();
    return 0;
}

} // namespace k6
