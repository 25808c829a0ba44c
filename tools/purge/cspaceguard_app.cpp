/*
 * Prepares translation and font substitutions before the dialog's initialize() builds the font for
 * its controls; run() returns 0 however the window was closed.
 */
#include "tools/purge/cspaceguard_app.h"
#include "common/platform/qt_translation.h"

#include "common/controls/ui_font.h"
#include "tools/purge/cspaceguard_dlg.h"

namespace k6::purge {

CSpaceguardApp::CSpaceguardApp(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Spaceguard"));
    platform::installQtTranslation(*this);
}

int CSpaceguardApp::run()
{
    installFontSubstitutions();
    CSpaceguardDlg dlg;
    dlg.initialize();
    dlg.exec();
    return 0;
}

} // namespace k6::purge
