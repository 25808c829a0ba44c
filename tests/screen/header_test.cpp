// The header line: the shortened customer name, the job line and the clock.
#include "server/screen/header_bar.h"
#include "server/screen/layout_metrics.h"

#include <QLabel>
#include <gtest/gtest.h>

using namespace k6;

namespace {

// A half-width character counts as one column and a full-width one as two. A character that starts
// at column 12 or later, counted from 0, is still shown, and the ellipsis follows it at once. So
// thirteen letters come out complete and still get the ellipsis, while the last case has none
// because its final character starts at column 11.
TEST(HeaderName, IsCutAfterTheCharacterThatFollowsTwelveColumns)
{
    const QString ell = QString(QChar(0x2026));
    const QString kana6 = QStringLiteral("あいうえおか");
    const QString halfKana13 = QStringLiteral("ｱｲｳｴｵｶｷｸｹｺｻｼｽ"); // 13 half-width katakana
    const struct {
        QString name;
        QString shown;
    } cases[] = {
        { QStringLiteral("ABCDEFGHIJKL"), QStringLiteral("ABCDEFGHIJKL") },
        { QStringLiteral("ABCDEFGHIJKLM"), QStringLiteral("ABCDEFGHIJKLM") + ell },
        { QStringLiteral("ABCDEFGHIJKLMNOP"), QStringLiteral("ABCDEFGHIJKLM") + ell },
        { kana6, kana6 },
        { kana6 + QStringLiteral("き"), kana6 + QStringLiteral("き") + ell },
        { halfKana13.left(12), halfKana13.left(12) },
        { halfKana13, halfKana13 + ell },
        // Eleven columns of letters, then a full-width character reaches 13: shown whole.
        { QStringLiteral("ABCDEFGHIJKあ"), QStringLiteral("ABCDEFGHIJKあ") },
        { QString(), QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortenHeaderName(c.name), c.shown) << c.name.toStdString();
}

TEST(HeaderJobLine, NamesTheJobWithDashesForEmptyTexts)
{
    EXPECT_EQ(headerJobLine({}, {}), QStringLiteral("顧客名 --- 受注番号 ---"));
    // Only the customer name is shortened: fourteen letters become thirteen and the ellipsis,
    // while the nineteen characters of the order number stay whole.
    EXPECT_EQ(
        headerJobLine(QStringLiteral("ABCDEFGHIJKLMN"), QStringLiteral("ORDER-1234567890123")),
        QStringLiteral("顧客名 ABCDEFGHIJKLM… 受注番号 ORDER-1234567890123"));
}

TEST(HeaderBar, HidesTheJobLineOnTheWorkPageAndShowsItAgainWithCurrentValues)
{
    QWidget window;
    QLabel title(&window), job(&window), clock(&window);
    // isVisible() needs shown ancestors, so without this the job line would count as hidden on the
    // operation page too.
    window.show();
    HeaderBar header(&title, &job, &clock);
    const LayoutMetrics L = layoutMetrics({ 1050, 1920, 23 });
    const QDateTime t(QDate(2016, 7, 5), QTime(9, 3, 59));
    header.UpdateHeader(L, Page::WorkRegistration, QStringLiteral("顧客"), QStringLiteral("A1"), t);
    EXPECT_FALSE(job.isVisible());
    // The seconds are cut, not rounded: 09:03:59 still reads 09:03.
    EXPECT_EQ(clock.text(), QStringLiteral("2016/07/05 09:03"));
    header.UpdateHeader(L, Page::Operation, QStringLiteral("新顧客"), QStringLiteral("B2"), t);
    EXPECT_TRUE(job.isVisible());
    EXPECT_EQ(job.text(), QStringLiteral("顧客名 新顧客 受注番号 B2"));
    // x is 525 + 10 = 535 and the width 1920 - 950 - 10 = 960.
    EXPECT_EQ(job.geometry(), QRect(21 * 50 / 2 + 10, 0, 1920 - 19 * 50 - 10, 50));
    EXPECT_EQ(title.geometry(), QRect(48 * 208 / 50 + 14, 0, 500, 50));
}

TEST(HeaderBar, ClockIsWrittenOnlyWhenTheMinuteChanges)
{
    QLabel title, job, clock;
    HeaderBar header(&title, &job, &clock);
    const LayoutMetrics L = layoutMetrics({ 1050, 1920, 23 });
    const QDateTime t(QDate(2016, 12, 31), QTime(23, 59, 10));
    header.UpdateHeader(L, Page::Operation, {}, {}, t);
    // A marker in the label: it survives as long as the header writes no clock text.
    clock.setText(QStringLiteral("x"));
    header.tickClock(t.addSecs(40)); // same minute
    EXPECT_EQ(clock.text(), QStringLiteral("x"));
    // Fifty seconds after 23:59:10 is exactly midnight, so every part of the text changes in one
    // tick.
    header.tickClock(t.addSecs(50)); // the next year
    EXPECT_EQ(clock.text(), QStringLiteral("2017/01/01 00:00"));
    // The system clock set back: the earlier minute is shown at once.
    header.tickClock(t.addSecs(-60));
    EXPECT_EQ(clock.text(), QStringLiteral("2016/12/31 23:58"));
}

} // namespace
