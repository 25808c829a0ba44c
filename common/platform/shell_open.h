#pragma once
// Opening documents and folders "in the shell", and starting the companion programs.
#include <QString>

namespace k6::platform {

// Opens a document or folder with the desktop's default handler, without waiting: the shell's
// "open" verb on Windows, a detached `xdg-open PATH` found on PATH elsewhere (so tests can put
// a stand-in first). False when nothing could be started; callers ignore it.
bool openInShell(const QString& path);

// Opens a document as openInShell does and tells whether an application took it: on Windows
// the shell's answer (no program registered for the type is false); elsewhere the exit status
// of xdg-open when it ends within waitMs. xdg-open may stay as long as the viewer it started:
// still running at waitMs counts as taken, and it goes on running detached.
bool openDocumentChecked(const QString& path, int waitMs);

// Starts a companion program (K6_cmd_proc, Spaceguard, K6_help_open) detached from the folder
// of the running executable, never through PATH, with that folder as its working directory
// (".exe" appended on Windows). A missing program is ignored: false, nothing started.
bool startCompanion(const QString& programName);

// The folder that startCompanion starts programs from.
QString companionFolder();

} // namespace k6::platform
