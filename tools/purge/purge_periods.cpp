/*
 * Builds the period list from a date and turns a chosen list index into the last month to delete.
 * The two calculations are separate and must agree: deletion ends one month before the entry's
 * label.
 */
#include "tools/purge/purge_periods.h"

#include "tools/purge/texts.h"

namespace k6::purge {

namespace {

YearMonth normalised(int year, int month)
{
    // January less seven gives month -6, which becomes June of the previous year.
    while (month < 1) {
        month += 12;
        --year;
    }
    return { year, month };
}

} // namespace

std::vector<PeriodEntry> periodEntries(const QDate& today)
{
    const int y = today.year();
    const int m = today.month();
    std::vector<PeriodEntry> out;
    const YearMonth six = m < 7 ? YearMonth { y - 1, m + 6 } : YearMonth { y, m - 6 };
    out.push_back({ six, QString::asprintf(texts::kPeriodSixMonths, six.year, six.month) });
    const char* const years[]
        = { texts::kPeriodOneYear, texts::kPeriodTwoYears, texts::kPeriodThreeYears };
    for (int i = 1; i <= 3; ++i) {
        // Labels go back in time, so the first too early ends the list and index i stays i years
        // back.
        if (y - i < kFirstLabelYear)
            break;
        out.push_back({ { y - i, m }, QString::asprintf(years[i - 1], y - i, m) });
    }
    return out;
}

int defaultPeriodIndex(const QDate& today)
{
    return today.year() - 1 >= kFirstLabelYear ? 1 : 0;
}

YearMonth lastMonthToDelete(const QDate& today, int index)
{
    if (index <= 0)
        return normalised(today.year(), today.month() - 7);
    return normalised(today.year() - index, today.month() - 1);
}

} // namespace k6::purge
