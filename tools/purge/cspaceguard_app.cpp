#include "tools/purge/cspaceguard_app.h"
#include "common/platform/qt_translation.h"

#include "common/controls/control_map.h"
#include "common/controls/ui_font.h"
#include "tools/purge/cspaceguard_dlg.h"

#include <QCommandLineParser>

#include <memory>

namespace k6::purge {

CSpaceguardApp::CSpaceguardApp(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Spaceguard"));
    platform::installQtTranslation(*this);
}

int CSpaceguardApp::run()
{
    // The server starts the program without arguments; --control-map is for the whole-program
    // test. Anything else is ignored, as it always was.
    QCommandLineParser parser;
    const QCommandLineOption controlMap(QStringLiteral("control-map"),
        QStringLiteral("file that keeps the places of the window's controls"),
        QStringLiteral("FILE"));
    parser.addOption(controlMap);
    const bool parsed = parser.parse(arguments());
    installFontSubstitutions();
    CSpaceguardDlg dlg;
    dlg.initialize();
    std::unique_ptr<ControlMapWriter> map;
    if (parsed && !parser.value(controlMap).isEmpty())
        map = std::make_unique<ControlMapWriter>(dlg, parser.value(controlMap));
    dlg.exec();
    return 0;
}

} // namespace k6::purge
