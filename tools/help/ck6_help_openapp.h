#pragma once
// The help launcher's application object: runs its one dialog and ends with it.
#include <QApplication>

namespace k6 {

class CK6_help_openApp : public QApplication {
    Q_OBJECT
public:
    CK6_help_openApp(int& argc, char** argv);
    // Runs the program; returns the process exit code.
    int run();
};

} // namespace k6
