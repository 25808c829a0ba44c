/*
 * Takes the program from its command line to the end of its main window. run() reads the options,
 * claims the data root, builds and shows the dialog and then stays in the event loop until the
 * dialog has finished. The exit code is 2 for bad options, 1 when the data root is already held
 * and 0 otherwise. The order matters: bad options end the program before the claim, and the claim
 * comes before the dialog, whose initialize() prepares folders and recovers runs.
 */
#include "server/app/ck6_serverapp.h"
#include "common/platform/qt_translation.h"

#include "common/controls/cdialog1.h"
#include "common/controls/control_map.h"
#include "common/controls/ui_font.h"
#include "common/core/data_location.h"
#include "common/platform/platform.h"
#include "common/platform/process_lock.h"
#include "server/shell/data_root.h"
#include "server/shell/texts.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

#include <cstdio>
#include <memory>

namespace k6 {

std::optional<ServerOptions> parseServerOptions(const QStringList& args, QString* error)
{
    ServerOptions options;
    // Each refusal goes through here; error may be null when the caller does not want the reason.
    auto fail = [&](const QString& why) -> std::optional<ServerOptions> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    QCommandLineParser parser;
    const QCommandLineOption net(QStringLiteral("sensor-net"),
        QStringLiteral("network part A.B.C of the units' addresses"), QStringLiteral("A.B.C"));
    const QCommandLineOption port(
        QStringLiteral("port"), QStringLiteral("port of the sensor server"), QStringLiteral("N"));
    // Screen metrics as another screen would give them, for demos and screenshots.
    const QCommandLineOption metrics(QStringLiteral("metrics"),
        QStringLiteral("screen height, width and caption height"), QStringLiteral("H,W,Hc"));
    const QCommandLineOption controlMap(QStringLiteral("control-map"),
        QStringLiteral("file that keeps the places of the window's controls"),
        QStringLiteral("FILE"));
    parser.addOptions({ net, port, metrics, controlMap });
    const QString known = QStringLiteral(
        " (known: --sensor-net A.B.C, --port N, --metrics H,W,Hc, --control-map FILE)");
    // parse() only reports a fault, where process() would print it and end the program itself. It
    // expects the program name as the first argument.
    if (!parser.parse(args))
        return fail(parser.errorText() + known);
    // The program takes no bare words, so a value left without its option is refused instead of
    // ignored.
    if (!parser.positionalArguments().isEmpty())
        return fail(
            QStringLiteral("unknown option %1").arg(parser.positionalArguments().first()) + known);
    if (parser.isSet(net)) {
        const QString value = parser.value(net);
        static const QRegularExpression re(
            QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
        auto m = re.match(value);
        bool ok = m.hasMatch();
        // The pattern only limits each part to three digits: 192.168.300 matches it and fails here
        // at the third part.
        for (int g = 1; ok && g <= 3; ++g)
            ok = m.captured(g).toInt() <= 255;
        if (!ok)
            return fail(QStringLiteral("--sensor-net wants A.B.C, got %1").arg(value));
        options.sensorNet = value;
    }
    if (parser.isSet(port)) {
        bool ok = false;
        const int value = parser.value(port).toInt(&ok);
        // Tested as an int before the narrowing to quint16, which would turn 65537 into 1. Text
        // that is no number clears ok.
        if (!ok || value < 1 || value > 65535)
            return fail(QStringLiteral("--port wants 1..65535, got %1").arg(parser.value(port)));
        options.port = static_cast<quint16>(value);
    }
    if (parser.isSet(metrics)) {
        // The digit counts keep toInt() from overflowing. The height comes first: "1080,1920,30"
        // is a screen 1920 wide. Without the option the dialog measures the screen itself.
        static const QRegularExpression re(QStringLiteral("^(\\d{3,5}),(\\d{3,5}),(\\d{1,3})$"));
        auto m = re.match(parser.value(metrics));
        if (!m.hasMatch())
            return fail(
                QStringLiteral("--metrics wants H,W,Hc, got %1").arg(parser.value(metrics)));
        options.metrics = { m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt() };
    }
    if (parser.isSet(controlMap)) {
        // run() takes an empty name as "option not given", so it is refused here rather than
        // dropped silently.
        if (parser.value(controlMap).isEmpty())
            return fail(QStringLiteral("--control-map wants a file name"));
        options.controlMap = parser.value(controlMap);
    }
    return options;
}

bool claimDataRootOrSay(platform::ProcessLock& lock, const QString& base,
    const std::function<void(const QString&)>& tell)
{
    // Only a root held by another instance stops the start; every other outcome of the claim lets
    // the program go on.
    if (claimDataRoot(lock, base) != DataRootClaim::AlreadyRunning)
        return true;
    // Written before tell is called, as showStartNotice returns only when its box has been closed.
    // tell may be empty; then this line is the only word of it.
    std::fprintf(stderr, "K6_Server: another K6_Server is running on %s; this one ends\n",
        qPrintable(QDir::toNativeSeparators(dataRootUnder(base))));
    if (tell)
        tell(QString::fromUtf8(texts::kAlreadyRunning));
    return false;
}

void showStartNotice(const QString& text)
{
    CDialog1 box;
    box.setWindowTitle(QStringLiteral("K6_Server"));
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the box is placed as on one of 1024 x 768.
    const int height = screen ? screen->availableGeometry().height() : 768;
    const int width = screen ? screen->geometry().width() : 1024;
    box.showMessage(text, kMessageSetNotice, height, width);
    // exec() is not running yet, so the events are handled here, sleeping until one arrives. The
    // loop ends when the box is answered or no longer visible, whichever comes first.
    while (box.pending() && box.isVisible())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// QApplication keeps the reference to argc, so argc and argv must live as long as this object.
CK6_ServerApp::CK6_ServerApp(int& argc, char** argv)
    : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("K6_Server"));
    platform::installQtTranslation(*this);
    // Closing a window does not end the event loop by itself; run() quits from the dialog's
    // finished signal, after the exit sequence.
    setQuitOnLastWindowClosed(false);
}

int CK6_ServerApp::run()
{
    QString error;
    auto options = parseServerOptions(arguments(), &error);
    if (!options) {
        std::fprintf(stderr, "K6_Server: %s\n", qPrintable(error));
        return 2;
    }
    installFontSubstitutions();
    // A write past a file-size limit fails like a full disk; the signal would end the program
    // with the run's counts.
    platform::ignoreFileSizeLimitSignal();
    // One K6_Server per data root, claimed before anything under it is touched: a second one
    // would recover (end) the first one's live run and write its files over the first's.
    options->dataBase
        = DataRoot::chooseBase(platform::applicationDataFolder(), QDir::currentPath());
    // Declared before the dialog and therefore destroyed after it: the lock object is still there
    // while the dialog is taken down.
    platform::ProcessLock dataRootLock;
    if (!claimDataRootOrSay(dataRootLock, options->dataBase, showStartNotice))
        return 1;
    CK6_ServerDlg dlg(*options, SystemClock::instance());
    // Connected before initialize(), which can already set off the end of the window. A quit()
    // before exec() has no effect, hence the test after the window is shown.
    QObject::connect(&dlg, &QDialog::finished, this, [](int) { QCoreApplication::quit(); });
    dlg.initialize();
    // Made after initialize(), which creates the controls, and declared after dlg, so that it goes
    // before the dialog it refers to.
    std::unique_ptr<ControlMapWriter> controlMap;
    if (!options->controlMap.isEmpty())
        controlMap = std::make_unique<ControlMapWriter>(dlg, options->controlMap);
    dlg.showMaximized();
    dlg.activateWindow();
    // The memory-error path may already have ended the window.
    if (!dlg.isVisible() && dlg.result() != 0)
        return 0;
    exec();
    return 0;
}

} // namespace k6
