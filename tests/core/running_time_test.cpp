// The one running-time text of the history page, the records, the print and the plant page.
#include "common/core/running_time.h"

#include <gtest/gtest.h>

namespace k6 {
namespace {

TEST(RunningTime, HoursFromOneHourOnElseMinutesAndSeconds)
{
    const struct {
        qint64 seconds;
        const char* duration;
    } cases[] = {
        { 0, "00分00秒" }, { 59, "00分59秒" }, { 20 * 60 + 30, "20分30秒" }, { 3599, "59分59秒" },
        { 3600, "1時間00分" }, { 2 * 3600 + 5 * 60 + 59, "2時間05分" }, // the seconds are not shown
        { 26 * 3600, "26時間00分" },
        { qint64(quint32(-10)), "1193046時間28分" }, // the records' wrapped count
        { -65, "-1分-5秒" }, // an end before the start, as the details show it
        { -7265, "-1分-5秒" }, // whole hours before are not shown
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runningDuration(c.seconds), QString::fromUtf8(c.duration)) << c.seconds;
        EXPECT_EQ(
            runningTimeText(c.seconds), QStringLiteral("稼働時間 ") + QString::fromUtf8(c.duration))
            << c.seconds;
    }
}

} // namespace
} // namespace k6
