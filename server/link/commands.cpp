/*
 * Builds a command's frame as its name followed by comma-separated values, each checked before it
 * is appended. One value out of range gives an empty array, so no partial command comes out.
 */
#include "server/link/commands.h"

namespace k6 {

namespace {

bool inRange(int value, int max)
{
    return value >= 0 && value <= max;
}

} // namespace

QByteArray buildCommandFrame(wire::Command code, const CommandValues& values)
{
    QByteArray payload = wire::commandName(code);
    switch (code) {
    case wire::Command::PB:
        if (!inRange(values.value, wire::kPbMax))
            return {};
        payload += ',' + QByteArray::number(values.value);
        break;
    case wire::Command::MD:
        if (!inRange(values.value, wire::kMdMax))
            return {};
        payload += ',' + QByteArray::number(values.value);
        break;
    case wire::Command::PM:
        // All PM values are sent in array order, each against the limit at the same index.
        for (size_t i = 0; i < values.pm.size(); ++i) {
            if (!inRange(values.pm[i], wire::kPmMax[i]))
                return {};
            payload += ',' + QByteArray::number(values.pm[i]);
        }
        break;
    // These carry no values; whatever the caller passed is ignored.
    case wire::Command::PG:
    case wire::Command::MG:
    case wire::Command::TG:
        break;
    default:
        return {};
    }
    return buildTextFrame(payload);
}

} // namespace k6
