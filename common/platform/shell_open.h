#pragma once
// Opening documents and folders "in the shell", and starting the companion programs.
#include <QString>

namespace k6::platform {

// Opens a document or folder with the desktop's default handler, without waiting: the shell's
// "open" verb on Windows, a detached `xdg-open PATH` found on PATH elsewhere (so tests can put
// a stand-in first). False when nothing could be started; callers ignore it.
bool openInShell(const QString& path);

// Starts a companion program (K6_cmd_proc, Spaceguard, K6_help_open) detached from the folder
// of the running executable, never through PATH, with that folder as its working directory
// (".exe" appended on Windows). A missing program is ignored: false, nothing started.
bool startCompanion(const QString& programName);

// The folder that startCompanion starts programs from.
QString companionFolder();

// Opens like openInShell and tells whether an application took the path: false when nothing
// could be started or the opener said within waitMs that no application can show it (xdg-open
// ends with a failure status then; ShellExecute reports it at once on Windows). An opener still
// busy after waitMs is taken to have started the application, and goes on running detached.
bool openInShellReported(const QString& path, int waitMs = 3000);

} // namespace k6::platform
