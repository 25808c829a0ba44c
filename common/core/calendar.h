#pragma once
// Dates as the records hold them: a date is year × 10000 + month × 100 + day, a time of day
// hour × 10000 + minute × 100 + second, a moment date × 1,000,000 + time.
#include <QList>
#include <QtGlobal>

namespace k6 {

struct YearMonth {
    int year = 0;
    int month = 0;
    bool operator==(const YearMonth&) const = default;
};

inline qint64 momentKey(qint64 date, qint64 time)
{
    return date * 1000000 + time;
}

// Months from the from-month to the to-month: (years apart) × 12 + months apart, at least 0.
int monthsSpanned(qint64 fromDate, qint64 toDate);

// The months of a period: the from-month and months-spanned months after it (month 13 is
// January of the next year). At most `limit` months.
QList<YearMonth> periodMonths(qint64 fromDate, qint64 toDate, int limit = 1200);

// The month after ym (December is followed by January of the next year).
YearMonth nextMonth(YearMonth ym);

// Days from 1 January 2000 to the date, counting 366 days in every year divisible by 4 and
// 29 days in February of such a year (the records' own calendar).
qint64 daysSince2000(qint64 year, qint64 month, qint64 day);

// Seconds from start to end (dates and times as above).
qint64 runningSeconds(qint64 startDate, qint64 startTime, qint64 endDate, qint64 endTime);

// Days of the month: 29 in February of a year divisible by 4, else 28; 30 for April, June,
// September, November; else 31.
int daysInMonth(int year, int month);

// The default start of a period that ends today: three days before, as the history page
// computes it (the day + 28 of the previous month; 28 for February, 30 for the short months
// when today is the 3rd).
qint64 threeDaysBefore(int year, int month, int day);

} // namespace k6
