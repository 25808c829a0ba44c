#pragma once
// k6_sync as a program: options, configuration, lock, priority, and the mode asked for.
#include <QStringList>

namespace k6::sync {

// Exit status: 0 done (or nothing to do), 1 failed, 2 wrong command line or configuration.
int runSyncProgram(const QStringList& args);

} // namespace k6::sync
