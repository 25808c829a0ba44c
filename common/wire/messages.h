#pragma once
// The commands the server sends in TextFrames and the messages the units answer with: their
// codes, names and value limits. The server builds and checks its commands from these, the
// unit simulator reads them with the same limits.
#include "common/wire/frame_format.h"

#include <array>

namespace k6::wire {

// Command codes of SendCommand.
enum class Command : int { PB = 1, MD = 2, PM = 3, PG = 4, MG = 5, TG = 8 };

// The payload of a command is its name, then ",value" for each value it carries.
constexpr const char* commandName(Command code)
{
    switch (code) {
    case Command::PB:
        return "PB";
    case Command::MD:
        return "MD";
    case Command::PM:
        return "PM";
    case Command::PG:
        return "PG";
    case Command::MG:
        return "MG";
    case Command::TG:
        return "TG";
    }
    return "";
}

// Value limits of the commands; nothing is sent when a value falls outside them.
constexpr int kPbMax = 2; // 0 counter reset, 1 register, 2 alarm reset
constexpr int kMdMax = 7; // ModeWord
// judgeLevel, stopCount, searchFrameSize, rotationTolerance, dirtSize, auxFrame,
// triggerPosition; every value is at least 0.
constexpr int kParameterCount = 7;
constexpr std::array<int, kParameterCount> kPmMax = { 999, 9, 2, 99, 3, 9, 99 };

// "PM,999,9,2,99,3,9,99" is the longest payload.
constexpr int kLongestCommandFrame = kTextHeaderSize + 20;

// Messages of a unit, by their first two payload bytes.
constexpr char kParametersMessage[] = "PM"; // "PM,v1,...,v7": the unit's parameters
constexpr char kModeMessage[] = "MG"; // "MG,d": the unit's ModeWord, one digit
constexpr char kPatienceMessage[] = "TS"; // a long operation: supervision waits kPatienceMs
constexpr int kMessageValuesOffset = 3; // after "PM," and "MG,"
constexpr int kPatienceMs = 10000;

} // namespace k6::wire
