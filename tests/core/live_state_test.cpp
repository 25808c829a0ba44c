#include "common/core/live_state.h"

#include <gtest/gtest.h>

namespace k6 {
namespace {

LiveState runningLine()
{
    LiveState s;
    s.lineClock = QDateTime(QDate(2027, 1, 3), QTime(14, 5, 9));
    s.run = LiveRun { QString::fromUtf8("A/B商事"), "A-1234", "<b>冊子</b>",
        QString::fromUtf8("山田"), "1,500", QDateTime(QDate(2027, 1, 3), QTime(13, 0, 0)) };
    s.stations.push_back({ 1, true, true, true, true, false, 1234567, 12, 0, "" });
    s.stations.push_back(
        { 24, true, false, false, false, true, 9, 9, 9, "20270103140508_24_1.jpg" });
    return s;
}

TEST(LiveState, TheFileIsCompactJsonWithLocalTimes)
{
    LiveState idle;
    idle.lineClock = QDateTime(QDate(2027, 1, 3), QTime(6, 0, 0));
    idle.stations.push_back({ 3, false, false, false, false, false, 0, 0, 0, "" });
    EXPECT_EQ(liveStateJson(idle).toStdString(),
        QByteArray(
            R"({"format":1,"line_clock":"2027-01-03T06:00:00","run":null,)"
            R"("stations":[{"alarm":false,"connected":false,"consecutive_ng":0,)"
            R"("inspecting":false,"newest_ng_picture":"","ng":0,"remote":false,"responding":false,)"
            R"("sheets":0,"station":3}]})")
            .toStdString());
}

TEST(LiveState, WhatIsWrittenReadsBackTheSame)
{
    const LiveState written = runningLine();
    LiveState read;
    QString error;
    ASSERT_TRUE(parseLiveState(liveStateJson(written), &read, &error)) << error.toStdString();
    EXPECT_EQ(read, written);
    EXPECT_EQ(read.run->customer, QString::fromUtf8("A/B商事"));
}

TEST(LiveState, AnythingButAWholeStateIsRefused)
{
    const QByteArray good = liveStateJson(runningLine());
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        { "empty", "" },
        { "cut short", good.left(good.size() / 2) },
        { "an array", "[]" },
        { "another format", QByteArray(good).replace("\"format\":1", "\"format\":2") },
        { "no clock", QByteArray(good).replace("\"line_clock\"", "\"clock\"") },
        { "a clock that is no time", QByteArray(good).replace("2027-01-03T14:05:09", "yesterday") },
        { "a count as text", QByteArray(good).replace("\"sheets\":1234567", "\"sheets\":\"1\"") },
        { "a negative count", QByteArray(good).replace("\"ng\":12", "\"ng\":-1") },
        { "a fraction", QByteArray(good).replace("\"ng\":12", "\"ng\":1.5") },
        { "station 0", QByteArray(good).replace("\"station\":1}", "\"station\":0}") },
        { "a flag as number", QByteArray(good).replace("\"alarm\":true", "\"alarm\":1") },
        { "a run without customer", QByteArray(good).replace("\"customer\"", "\"client\"") },
        { "run missing", QByteArray(good).replace("\"run\"", "\"job\"") },
        { "oversize", good + QByteArray(kLiveStateMaxBytes, ' ') },
    };
    for (const auto& c : cases) {
        LiveState s;
        QString error;
        EXPECT_FALSE(parseLiveState(c.bytes, &s, &error)) << c.what;
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

} // namespace
} // namespace k6
