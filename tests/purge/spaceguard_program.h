#pragma once
// The real Spaceguard for a whole-program test: a home of its own whose data root holds the
// history tree the test makes, and the program, killed with the object if it still runs.
#include "history_tree.h"
#include "support/whole_program.h"

#include <QProcess>
#include <QTemporaryDir>

namespace k6::test {

class SpaceguardProgram {
public:
    SpaceguardProgram() = default;
    SpaceguardProgram(const SpaceguardProgram&) = delete;
    SpaceguardProgram& operator=(const SpaceguardProgram&) = delete;

    ~SpaceguardProgram()
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(3000);
        }
    }

    // Spaceguard with args on env, given this home and data root, working in the home; its
    // output goes to the test's.
    bool start(QProcessEnvironment env, const QStringList& args = {})
    {
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("HOME"), home.path());
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(home.path());
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(binDir() + QStringLiteral("/Spaceguard"), args);
        return program.waitForStarted();
    }

    QTemporaryDir home;
    const QString data = home.filePath(QStringLiteral("data"));
    const HistoryTree tree { data + QStringLiteral("/ORVEL/TM35K6") };
    QProcess program;
};

} // namespace k6::test
