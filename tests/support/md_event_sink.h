#pragma once
// A command sink that writes each command into a shared list of events as "MD 2=5" (other
// commands as "other"), so a test can see commands and wait steps in their order.
#include "server/link/command_sink.h"

#include <QStringList>

namespace k6::test {

struct MdEventSink : CommandSink {
    void sendCommand(int station, wire::Command code, const CommandValues& values) override
    {
        const QString name
            = code == wire::Command::MD ? QStringLiteral("MD") : QStringLiteral("other");
        events->push_back(QStringLiteral("%1 %2=%3").arg(name).arg(station).arg(values.value));
    }
    QStringList* events = nullptr;
};

} // namespace k6::test
