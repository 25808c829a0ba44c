#pragma once
// Counts shown to the operator and written into records carry "," between groups of three
// digits ("1,234,567").
#include <QString>
#include <QStringView>

namespace k6 {

// The number with "," between groups of three digits; the groups after the first are "%03d".
QString groupedCount(qint64 value);
// The same grouping for a text of digits as typed (no sign, no check of the characters).
QString groupedDigits(QStringView digits);

} // namespace k6
