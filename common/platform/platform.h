#pragma once
// Everything that differs between the Windows target and the Linux development machines.
#include <QString>
#include <QtGlobal>

class QObject;

namespace k6::platform {

// The user's application-data folder (%APPDATA% on Windows, $XDG_DATA_HOME or
// ~/.local/share on Linux); empty when it cannot be found.
QString applicationDataFolder();

// A write past the process's file-size limit fails like a full disk instead of killing the
// program (SIGXFSZ), so that the program's own handling of a failed write runs. Nothing to do
// where there is no such signal.
void ignoreFileSizeLimitSignal();

// Free bytes on the drive holding path: the smaller of what the caller may use and what is
// free; 0 when the query fails.
quint64 freeDiskBytes(const QString& path);

// Moves a file or folder to the recycle bin without asking. False on failure.
bool moveToTrash(const QString& path);

// Half-closes a connected socket: no more sending, receiving goes on.
bool shutdownSend(qintptr socketDescriptor);

// The receive-buffer size of a socket, or fallback when it cannot be read.
int receiveBufferSize(qintptr socketDescriptor, int fallback);

// Switches the input method for the field about to take typing: native full-width input with
// roman conversion and phrase prediction, or plain alphanumeric input. On Windows it sets the
// conversion of the focused window's input context (nothing when no input method is
// installed); elsewhere the field's input-method hints tell the input method. The target is a
// QWidget (any object with an inputMethodHints property); null only touches the window.
void setInputMethodMode(QObject* target, bool fullWidth);

} // namespace k6::platform
