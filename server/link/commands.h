#pragma once
// The server's commands, byte-exact.
#include "common/wire/frame_builder.h"
#include "common/wire/messages.h"
#include "server/link/command_sink.h"

#include <QByteArray>

namespace k6 {

// The TextFrame for one command, or an empty array when the code is not a command or a value
// fails its check.
QByteArray buildCommandFrame(wire::Command code, const CommandValues& values);

} // namespace k6
