// The period list from the local date, the last month each entry deletes, and the window's
// size unit and layout from the screen metrics.
#include "tools/purge/period_list.h"
#include "tools/purge/purge_periods.h"
#include "tools/purge/spaceguard_layout.h"

#include <gtest/gtest.h>

using namespace k6::purge;

namespace {

std::ostream& operator<<(std::ostream& os, const YearMonth& ym)
{
    return os << ym.year << '-' << ym.month;
}

TEST(PurgePeriods, EntriesLabelsDefaultAndLastMonthFromTheDate)
{
    struct Case {
        QDate today;
        std::vector<const char*> texts;
        int defaultIndex;
        std::vector<YearMonth> last; // per entry
    } cases[] = {
        { QDate(2016, 3, 15),
            { "2015年09月より過去の履歴を全て(６ヶ月前)", "2015年03月より過去の履歴を全て(１年前)",
                "2014年03月より過去の履歴を全て(２年前)" },
            1, { { 2015, 8 }, { 2015, 2 }, { 2014, 2 } } },
        { QDate(2016, 6, 10),
            { "2015年12月より過去の履歴を全て(６ヶ月前)", "2015年06月より過去の履歴を全て(１年前)",
                "2014年06月より過去の履歴を全て(２年前)" },
            1, { { 2015, 11 }, { 2015, 5 }, { 2014, 5 } } },
        { QDate(2016, 7, 10),
            { "2016年01月より過去の履歴を全て(６ヶ月前)", "2015年07月より過去の履歴を全て(１年前)",
                "2014年07月より過去の履歴を全て(２年前)" },
            1, { { 2015, 12 }, { 2015, 6 }, { 2014, 6 } } },
        // Only the six-month entry before 2015; the whole-year entries begin in 2014.
        { QDate(2014, 11, 2), { "2014年05月より過去の履歴を全て(６ヶ月前)" }, 0, { { 2014, 4 } } },
        { QDate(2017, 1, 31),
            { "2016年07月より過去の履歴を全て(６ヶ月前)", "2016年01月より過去の履歴を全て(１年前)",
                "2015年01月より過去の履歴を全て(２年前)",
                "2014年01月より過去の履歴を全て(３年前)" },
            1, { { 2016, 6 }, { 2015, 12 }, { 2014, 12 }, { 2013, 12 } } },
        // December: six months back stays in the year, one month back too.
        { QDate(2026, 12, 15),
            { "2026年06月より過去の履歴を全て(６ヶ月前)", "2025年12月より過去の履歴を全て(１年前)",
                "2024年12月より過去の履歴を全て(２年前)",
                "2023年12月より過去の履歴を全て(３年前)" },
            1, { { 2026, 5 }, { 2025, 11 }, { 2024, 11 }, { 2023, 11 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.today.toString(Qt::ISODate).toStdString());
        const auto entries = periodEntries(c.today);
        ASSERT_EQ(entries.size(), c.texts.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].text, QString::fromUtf8(c.texts[i]));
            EXPECT_EQ(lastMonthToDelete(c.today, int(i)), c.last[i]) << i;
            // The last month deleted is the month just before the label month.
            const YearMonth label = entries[i].label;
            const YearMonth before = label.month == 1 ? YearMonth { label.year - 1, 12 }
                                                      : YearMonth { label.year, label.month - 1 };
            EXPECT_EQ(before, c.last[i]) << i;
        }
        EXPECT_EQ(defaultPeriodIndex(c.today), c.defaultIndex);
    }
}

TEST(SpaceguardLayout, SizeUnitFromTheScreenAndItsThresholds)
{
    struct Case {
        SpaceguardMetrics m;
        int u;
    } cases[] = {
        // (1920 x 24 x 9) / (1062 x 16) = 24
        { { 1040, 1920, 22 }, 24 },
        // The base size steps down at 973, 908, 843 and 778 pixels of maximised height:
        // 24, 22, 20, 18, then none.
        { { 974, 1920, 22 }, 26 },
        { { 973, 1920, 22 }, 23 },
        { { 909, 1920, 22 }, 25 },
        { { 908, 1920, 22 }, 23 },
        { { 844, 1920, 22 }, 24 },
        { { 843, 1920, 22 }, 22 },
        { { 779, 1920, 22 }, 24 },
        // Too small a screen has no base size: the fallback 18.
        { { 778, 1920, 22 }, 18 },
        { { 600, 800, 22 }, 18 },
        // No screen at all.
        { { 0, 0, 0 }, 18 },
        // A very narrow screen rounds down to 0: the fallback too.
        { { 1040, 50, 22 }, 18 },
    };
    for (const Case& c : cases)
        EXPECT_EQ(sizeUnit(c.m), c.u) << c.m.Hm << " " << c.m.Wf << " " << c.m.Hc;
}

TEST(SpaceguardLayout, WindowAndControlsInTheUnit)
{
    const SpaceguardLayout L = spaceguardLayout({ 1040, 1920, 22 });
    EXPECT_EQ(L.u, 24);
    EXPECT_EQ(L.e, 26);
    EXPECT_EQ(L.window, QSize(600, 384));
    EXPECT_EQ(L.windowPos, QPoint(660, 328));
    EXPECT_EQ(L.explanation, QRect(53, 52, 494, 78));
    EXPECT_EQ(L.periods, QRect(53, 143, 494, 26));
    EXPECT_EQ(L.progress, QRect(66, 208, 468, 26));
    EXPECT_EQ(L.execute, QRect(53, 273, 156, 52));
    EXPECT_EQ(L.cancel, QRect(222, 273, 156, 52));
    EXPECT_EQ(L.close, QRect(391, 273, 156, 52));

    // An odd unit exercises the integer halves: u 15, e 17, 25u / 2 = 187.
    const SpaceguardLayout odd = spaceguardLayout({ 800, 1280, 25 });
    ASSERT_EQ(odd.u, 15);
    EXPECT_EQ(odd.window, QSize(375, 240));
    EXPECT_EQ(odd.explanation, QRect(26, 34, 323, 51));
    EXPECT_EQ(odd.periods, QRect(26, 93, 323, 17));
    EXPECT_EQ(odd.progress, QRect(34, 136, 306, 17));
    EXPECT_EQ(odd.execute, QRect(26, 178, 102, 34));
    EXPECT_EQ(odd.cancel, QRect(136, 178, 102, 34));
    EXPECT_EQ(odd.close, QRect(246, 178, 102, 34));
}

TEST(SpaceguardLayout, PeriodListWidensAboutItsCentreOnlyForALongerEntry)
{
    // 19e = 494 at x 53 (centre 300) in a 600-pixel window with u 24.
    const SpaceguardLayout L = spaceguardLayout({ 1040, 1920, 22 });
    struct Case {
        int needed;
        QRect rect;
    } cases[] = {
        { 0, { 53, 143, 494, 26 } },
        { 494, { 53, 143, 494, 26 } },
        { 495, { 53, 143, 495, 26 } },
        { 540, { 30, 143, 540, 26 } },
        // At most the window less u on either side.
        { 552, { 24, 143, 552, 26 } },
        { 2000, { 24, 143, 552, 26 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(periodListRect(L, c.needed), c.rect) << c.needed;
}

TEST(SpaceguardLayout, OpenedListHangsUnderItsBoxOnTheScreen)
{
    const QRect screen(0, 0, 1920, 1080);
    struct Case {
        const char* what;
        QRect box;
        QSize popup;
        QRect expected;
    } cases[] = {
        { "under the box, its left edge", { 725, 499, 496, 31 }, { 496, 170 },
            { 725, 530, 496, 170 } },
        { "at least as wide as the box", { 725, 499, 496, 31 }, { 300, 170 },
            { 725, 530, 496, 170 } },
        { "above when there is no room below", { 725, 950, 496, 31 }, { 496, 170 },
            { 725, 780, 496, 170 } },
        { "kept on the screen at its right edge", { 1600, 100, 400, 31 }, { 500, 170 },
            { 1420, 131, 500, 170 } },
        { "kept on the screen at its left edge", { -40, 100, 400, 31 }, { 400, 170 },
            { 0, 131, 400, 170 } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(periodPopupRect(c.box, c.popup, screen), c.expected) << c.what;
}

} // namespace
