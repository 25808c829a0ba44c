#pragma once
// Byte-exact frames of the sensor link: the server's commands, and the frames a unit sends
// (used by the unit simulator and the tests).
#include "server/link/command_sink.h"
#include "server/link/frame_format.h"

#include <QByteArray>

#include <array>

namespace k6 {

// Value limits of the commands; nothing is sent when a value falls outside them.
constexpr int kPbMax = 2; // 0 counter reset, 1 register, 2 alarm reset
constexpr int kMdMax = 7; // ModeWord
// judgeLevel, stopCount, searchFrameSize, rotationTolerance, dirtSize, auxFrame,
// triggerPosition; every value is at least 0.
constexpr std::array<int, 7> kPmMax = { 999, 9, 2, 99, 3, 9, 99 };

// The TextFrame for one command, or an empty array when the code is not a command or a value
// fails its check.
QByteArray buildCommandFrame(wire::Command code, const CommandValues& values);

// A TextFrame around payload; empty when the payload does not fit the 16-bit length.
QByteArray buildTextFrame(const QByteArray& payload);

// An ImageFrame with the header fields of h, D = h.dataLength written lengthWidth bytes wide
// (1 to 4), followed by D bytes of data. Empty when the width is out of range, D does not fit
// it, or D's bytes would be read back with another width.
QByteArray buildImageFrame(const wire::ImageHeader& h, const uint8_t* data, int lengthWidth);

} // namespace k6
