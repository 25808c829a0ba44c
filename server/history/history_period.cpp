/*
 * Converts dates to zero-based list indices and settles a changed side of the period against the
 * other, with pure functions that work on copies, so the caller has to store the returned period.
 */
#include "server/history/history_period.h"

#include "common/core/calendar.h"

#include <algorithm>

namespace k6 {

PeriodIndices defaultPeriod(const QDate& today)
{
    const qint64 from = threeDaysBefore(today.year(), today.month(), today.day());
    // A year before 2014 becomes index 0, and 2024 becomes 10. Months and days drop by one, so 15
    // March gives 2 and 14.
    auto yearIndex = [](qint64 year) { return int(std::max<qint64>(0, year - kHistoryFirstYear)); };
    PeriodIndices p;
    p.toYear = yearIndex(today.year());
    p.toMonth = today.month() - 1;
    p.toDay = today.day() - 1;
    p.fromYear = yearIndex(from / 10000);
    p.fromMonth = int(from / 100 % 100) - 1;
    p.fromDay = int(from % 100) - 1;
    return p;
}

PeriodChange periodAfterChange(PeriodIndices p, PeriodSide changed)
{
    PeriodChange out;
    if (p.fromDate() > p.toDate()) {
        out.inverted = true;
        const bool from = changed == PeriodSide::From;
        int& y = from ? p.fromYear : p.toYear;
        int& m = from ? p.fromMonth : p.toMonth;
        int& d = from ? p.fromDay : p.toDay;
        const int oy = from ? p.toYear : p.fromYear;
        const int om = from ? p.toMonth : p.fromMonth;
        const int od = from ? p.toDay : p.fromDay;
        // "Beyond" is later for the from-side and earlier for the to-side.
        auto beyond = [from](int mine, int other) { return from ? mine > other : mine < other; };
        auto stillInverted = [&p] { return p.fromDate() > p.toDate(); };
        // Each later step runs only while the period is still inverted: within one year, a
        // from-date of 20 May against 25 March becomes 20 March and keeps its day.
        if (beyond(y, oy))
            y = oy;
        if (stillInverted() && beyond(m, om))
            m = om;
        if (stillInverted() && beyond(d, od))
            d = od;
        out.period = p;
        return out;
    }
    int& y = changed == PeriodSide::From ? p.fromYear : p.toYear;
    int& m = changed == PeriodSide::From ? p.fromMonth : p.toMonth;
    int& d = changed == PeriodSide::From ? p.fromDay : p.toDay;
    // Day 31 moved to a 28-day February goes from index 30 to 27.
    d = std::min(d, daysInMonth(kHistoryFirstYear + y, m + 1) - 1);
    out.period = p;
    return out;
}

} // namespace k6
