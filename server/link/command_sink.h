#pragma once
// The one way logic sends a command to a unit; the sensor link implements it on the
// station's socket, tests record the frames.
#include "common/wire/messages.h"

#include <array>

namespace k6 {

// The command fields of the main window: PB value, MD value, PM values.
struct CommandValues {
    int value = 0; // PB or MD
    std::array<int, wire::kParameterCount> pm {}; // judgeLevel .. triggerPosition
};

class CommandSink {
public:
    virtual ~CommandSink() = default;
    // Checks the values, builds the frame and sends it to the station's registered socket.
    virtual void sendCommand(int station, wire::Command code, const CommandValues& values) = 0;

    // A mode reply (MG) of the station arrived: false when it answers a poll sent before the
    // latest MD to the station, so that it must not override that command.
    virtual bool takeModeReply(int /*station*/) { return true; }

    void sendMD(int station, int mode) { sendCommand(station, wire::Command::MD, { mode, {} }); }
    void sendPB(int station, int button)
    {
        sendCommand(station, wire::Command::PB, { button, {} });
    }
    void sendPlain(int station, wire::Command code) { sendCommand(station, code, {}); }
};

} // namespace k6
