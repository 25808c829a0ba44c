/*
 * Captures what code under test writes through OperationRecorder: each record call appends station
 * and text to a public vector, whose elements compare by value and print through operator<< when
 * an expectation fails.
 */
#pragma once
#include "server/shell/operation_log.h"

#include <QString>

#include <ostream>
#include <vector>

namespace k6::test {

struct LoggedEntry {
    int station;
    QString text;
    bool operator==(const LoggedEntry&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const LoggedEntry& e)
{
    return os << "{" << e.station << ", " << e.text.toStdString() << "}";
}

// Keeps the operation-log entries a part writes, in order.
class RecordingLog final : public OperationRecorder {
public:
    void record(int station, const QString& text) override { entries.push_back({ station, text }); }
    std::vector<LoggedEntry> entries;
};

} // namespace k6::test
