#pragma once
// K6_cmd_proc: one export or print job from the request file, then it ends. No arguments.
#include <QApplication>

namespace k6::cmdproc {

class CK6_cmd_procApp : public QApplication {
public:
    CK6_cmd_procApp(int& argc, char** argv);
    // Shows the ProgressWindow modally; the program ends when it ends.
    int run();
};

} // namespace k6::cmdproc
