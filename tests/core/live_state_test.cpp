/*
 * Checks that the state of a line can be written as JSON and read back without change, and that
 * the reader refuses anything less than a whole state. The writer is held to two measures: a fixed
 * text for an idle line, and the output of Qt's own JSON classes for a running one. The running
 * state built by one helper is the starting point for the round trips and for the refusals, which
 * damage its JSON by replacing text. Its values therefore have to fit the texts that are searched
 * for there.
 */
#include "common/core/live_state.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace k6 {
namespace {

// The names hold a slash and angle brackets, which some JSON writers escape, and the copies are
// text with a comma, not a number. The stations are filled by position with five flags in a row,
// so reordering the members of LiveStation would still compile but would mix up the values. The
// refusal test searches for this state's count 12, its sheets 1234567 and the alarm of station 24.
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
    // The members stand in alphabetical order at every level, as QJsonObject keeps them. A line
    // without a run writes null and doesn't leave the member out, and flags and counts are written
    // even when false or 0. The clock carries no zone and no fraction of a second.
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
    // ASSERT, because after a failed read the comparisons below would say nothing about the
    // writer.
    ASSERT_TRUE(parseLiveState(liveStateJson(written), &read, &error)) << error.toStdString();
    EXPECT_EQ(read, written);
    EXPECT_EQ(read.run->customer, QString::fromUtf8("A/B商事"));
}

// The file is written by hand for speed; whatever a name holds, it must be the JSON that
// Qt's own writer gives for the same members, and read back the same.
TEST(LiveState, AnyTextIsWrittenAsQtsJsonWriterWouldAndReadsBack)
{
    // Each text needs a different treatment: none, quotes and backslash, the short escapes such as
    // \t, control characters below 0x20 that have no short form, characters outside the basic
    // plane, and a null string. 0x7F stands beside the control characters because JSON doesn't
    // require it to be escaped.
    const QString texts[] = {
        QString::fromUtf8("A/B商事"),
        QStringLiteral("say \"hi\" \\ back"),
        QStringLiteral("tab\there\nnew\rline\bback\fform"),
        QString(QChar(1)) + QChar(0x1f) + QChar(0x7f) + QStringLiteral("</script><b>"),
        QString::fromUtf8("😀 ｶﾅ 〜"),
        QString(),
    };
    for (const QString& text : texts) {
        LiveState s = runningLine();
        // The text goes into two members of the run and one of a station, so the escaping is tried
        // at both levels.
        s.run->customer = text;
        s.run->orderNo = text;
        s.stations[0].newestNgPicture = text;
        // QJsonObject sorts its members by key, so the order in these lists has no effect; the
        // writer under test has to produce that sorted order by itself.
        QJsonObject run { { "copies", s.run->copies }, { "customer", text },
            { "operator", s.run->operatorName }, { "order_no", text },
            { "product", s.run->product }, { "started_at", "2027-01-03T13:00:00" } };
        QJsonArray stations;
        for (const LiveStation& st : s.stations)
            stations.append(QJsonObject { { "station", st.station }, { "connected", st.connected },
                { "responding", st.responding }, { "remote", st.remote },
                { "inspecting", st.inspecting }, { "alarm", st.alarm }, { "sheets", st.sheets },
                { "ng", st.ng }, { "consecutive_ng", st.consecutiveNg },
                { "newest_ng_picture", st.newestNgPicture } });
        const QJsonObject root { { "format", 1 }, { "line_clock", "2027-01-03T14:05:09" },
            { "run", run }, { "stations", stations } };
        EXPECT_EQ(liveStateJson(s).toStdString(),
            QJsonDocument(root).toJson(QJsonDocument::Compact).toStdString());
        LiveState read;
        QString error;
        ASSERT_TRUE(parseLiveState(liveStateJson(s), &read, &error)) << error.toStdString();
        EXPECT_EQ(read, s);
    }
}

TEST(LiveState, AnythingButAWholeStateIsRefused)
{
    const QByteArray good = liveStateJson(runningLine());
    // Each case changes one thing in a valid state. The copy is needed because replace works in
    // place. If a searched text no longer occurred, the state would stay valid and the case would
    // fail, so a stale case shows itself. The quote before ng keeps consecutive_ng from matching,
    // and the brace after "station":1 works because station is the last member. The oversize case
    // adds only spaces, which JSON allows, so nothing but the size limit can refuse it.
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
        // A refusal without a message counts as a failure too.
        EXPECT_FALSE(error.isEmpty()) << c.what;
    }
}

} // namespace
} // namespace k6
