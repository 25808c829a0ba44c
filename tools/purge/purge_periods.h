#pragma once
// The periods Spaceguard offers, built from the local date: how far back the history is kept
// and which month is the last one deleted.
#include <QDate>
#include <QString>

#include <vector>

namespace k6::purge {

struct YearMonth {
    int year = 0;
    int month = 0;
    bool operator==(const YearMonth&) const = default;
};

// The first year offered as a whole-year period's label.
inline constexpr int kFirstLabelYear = 2014;

struct PeriodEntry {
    YearMonth label; // the oldest month kept
    QString text;
};

// Six months always; one, two and three years while the label year is not before 2014.
std::vector<PeriodEntry> periodEntries(const QDate& today);
// One year when offered, else six months.
int defaultPeriodIndex(const QDate& today);
// The month just before the label month of entry index.
YearMonth lastMonthToDelete(const QDate& today, int index);

} // namespace k6::purge
