/*
 * Calculates with dates packed into decimal integers, taking them apart by division and remainder.
 * Period lists rest on monthsSpanned and nextMonth, run times on the day count of daysSince2000.
 * Every fourth year is a leap year throughout, with no exception for centuries.
 */
#include "common/core/calendar.h"

#include <algorithm>

namespace k6 {

namespace {

qint64 leapYearsBefore(qint64 year)
{
    // Years divisible by 4 in [2000, year), or minus those in [year, 2000).
    auto floorDiv = [](qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
    // Division in C++ rounds towards zero, hence the own floor: 2001 gives 4 / 4 = 1, 1995 gives
    // -2 / 4 = -1.
    return floorDiv(year - 2000 + 3, 4);
}

} // namespace

int monthsSpanned(qint64 fromDate, qint64 toDate)
{
    const qint64 fy = fromDate / 10000, fm = fromDate / 100 % 100;
    const qint64 ty = toDate / 10000, tm = toDate / 100 % 100;
    const qint64 months = (ty - fy) * 12 + tm - fm;
    // The upper bound leaves periodMonths room to add 1 without overflowing an int.
    return int(std::clamp<qint64>(months, 0, 1 << 30));
}

YearMonth nextMonth(YearMonth ym)
{
    if (++ym.month == 13) {
        ym.month = 1;
        ++ym.year;
    }
    return ym;
}

QList<YearMonth> periodMonths(qint64 fromDate, qint64 toDate, int limit)
{
    // 20231105 to 20240203 spans 12 + 2 - 11 = 3 months, so four are listed; a reversed period
    // still lists its from-month.
    const int count = std::min(monthsSpanned(fromDate, toDate) + 1, limit);
    QList<YearMonth> months;
    months.reserve(count);
    YearMonth ym { int(fromDate / 10000), int(fromDate / 100 % 100) };
    for (int i = 0; i < count; ++i) {
        months.append(ym);
        ym = nextMonth(ym);
    }
    return months;
}

qint64 daysSince2000(qint64 year, qint64 month, qint64 day)
{
    static constexpr int kBefore[13] = { 0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334 };
    qint64 days = (year - 2000) * 365 + leapYearsBefore(year);
    // Keeps the table index in range when a record holds a month such as 0 or 13.
    const qint64 m = std::clamp<qint64>(month, 1, 12);
    days += kBefore[m];
    if (m > 2 && year % 4 == 0)
        ++days;
    return days + day - 1;
}

qint64 runningSeconds(qint64 startDate, qint64 startTime, qint64 endDate, qint64 endTime)
{
    auto days
        = [](qint64 date) { return daysSince2000(date / 10000, date / 100 % 100, date % 100); };
    auto seconds
        = [](qint64 time) { return time / 10000 * 3600 + time / 100 % 100 * 60 + time % 100; };
    // Crossing midnight needs no special case: 23:59:50 to 00:00:10 is 86400 + 10 - 86390 = 20. An
    // end before the start gives a negative result.
    return (days(endDate) - days(startDate)) * 86400 + seconds(endTime) - seconds(startTime);
}

int daysInMonth(int year, int month)
{
    switch (month) {
    case 2:
        return year % 4 == 0 ? 29 : 28;
    case 4:
    case 6:
    case 9:
    case 11:
        return 30;
    default:
        return 31;
    }
}

qint64 threeDaysBefore(int year, int month, int day)
{
    if (day > 3)
        return qint64(year) * 10000 + month * 100 + day - 3;
    int y = year, m = month - 1;
    if (m == 0) {
        m = 12;
        --y;
    }
    // Exact for a month of 31 days: 2 January 2024 gives 20231230.
    int d = day + 28;
    if (m == 2)
        d = 28;
    else if ((m == 4 || m == 6 || m == 9 || m == 11) && day == 3)
        d = 30;
    return qint64(y) * 10000 + m * 100 + d;
}

} // namespace k6
