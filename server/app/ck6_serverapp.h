#pragma once
// The application object of K6_Server: reads the options for tests and demos, makes sure that
// it is the only K6_Server on its data root, then runs the main window until it ends.
#include "server/app/ck6_serverdlg.h"

#include <QApplication>
#include <QStringList>

#include <functional>
#include <optional>

namespace k6 {

namespace platform {
class ProcessLock;
}

// The options for the simulator and tests; nullopt (with the reason in error) for bad ones.
std::optional<ServerOptions> parseServerOptions(const QStringList& args, QString* error);

// Takes the data root under base for this K6_Server (lock held in lock). False when another
// K6_Server holds it: tell has then been given "K6_Server は既に起動しています。" (and stderr a
// line), and the program must end without reading or writing any file.
bool claimDataRootOrSay(platform::ProcessLock& lock, const QString& base,
    const std::function<void(const QString& text)>& tell);

// A notice in the program's own message box before the main window exists; returns when the
// operator has closed it.
void showStartNotice(const QString& text);

class CK6_ServerApp : public QApplication {
    Q_OBJECT
public:
    CK6_ServerApp(int& argc, char** argv);
    // Runs the program; returns the process exit code.
    int run();
};

} // namespace k6
