#pragma once
// The Spaceguard program: one window, run modally; the program ends when it ends.
#include <QApplication>

namespace k6::purge {

class CSpaceguardApp : public QApplication {
    Q_OBJECT
public:
    CSpaceguardApp(int& argc, char** argv);
    int run();
};

} // namespace k6::purge
