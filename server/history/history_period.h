#pragma once
// The period of the history page as the indices of its six drop-down lists (year index 0 is
// 2014, month and day index 0 the 1st), and what a change of one list does to it.
#include <QDate>
#include <QtGlobal>

namespace k6 {

inline constexpr int kHistoryFirstYear = 2014;

struct PeriodIndices {
    int fromYear = 0, fromMonth = 0, fromDay = 0;
    int toYear = 0, toMonth = 0, toDay = 0;

    qint64 fromDate() const { return 20140101 + fromYear * 10000 + fromMonth * 100 + fromDay; }
    qint64 toDate() const { return 20140101 + toYear * 10000 + toMonth * 100 + toDay; }
    bool operator==(const PeriodIndices&) const = default;
};

enum class PeriodSide { From, To };

// To-date today, from-date three days before as the page computes it; years before 2014
// are held to the first entry.
PeriodIndices defaultPeriod(const QDate& today);

struct PeriodChange {
    PeriodIndices period;
    bool inverted = false; // the changed side was moved back towards the other side
};

// After a selection change of one side: an inverted period moves the changed side to the
// other one, year, then month, then day, as far as each is beyond; otherwise the changed
// side's day is held to its month.
PeriodChange periodAfterChange(PeriodIndices period, PeriodSide changed);

} // namespace k6
