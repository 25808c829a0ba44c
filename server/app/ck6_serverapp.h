#pragma once
// The application object of K6_Server: reads the options for tests and demos, then runs the
// main window until it ends.
#include "server/app/ck6_serverdlg.h"

#include <QApplication>
#include <QStringList>

#include <optional>

namespace k6 {

// The options for the simulator and tests; nullopt (with the reason in error) for bad ones.
std::optional<ServerOptions> parseServerOptions(const QStringList& args, QString* error);

class CK6_ServerApp : public QApplication {
    Q_OBJECT
public:
    CK6_ServerApp(int& argc, char** argv);
    // Runs the program; returns the process exit code.
    int run();
};

} // namespace k6
