/*
 * Checks the rules for picking stations: used stations may have gaps, but the highest and the
 * lowest may be at most 23 apart. Single toggles and whole banks both go through this rule, and a
 * refusal shows a notice and leaves the used flags as they were. The hooks report redraws and
 * dropped stations to the caller. The final test covers the queries and the two separate checks,
 * one before a commit and one before a run start, which differ in strictness.
 */
#include "server/work/station_selection.h"
#include "support/fake_message_host.h"

#include <gtest/gtest.h>

#include <vector>

namespace k6 {
namespace {

using test::FakeMessageHost;

// The marker defaults to 1 here; tests that watch it change pass 0 instead.
StationSelection selectionOf(std::initializer_list<int> stations, int marker = 1)
{
    StationSelection sel;
    for (int s : stations)
        sel.used[s] = 1;
    sel.AllSelectedMarker = marker;
    return sel;
}

// The lower station has to come first, whichever of the two was just toggled.
QString span(int lo, int hi)
{
    return QString::fromUtf8("駒番号は連番で最大24駒です。駒%1と駒%2は同時に使用できません。")
        .arg(lo)
        .arg(hi);
}

struct ToggleCase {
    const char* name;
    std::vector<int> before;
    int toggled;
    std::vector<int> after; // equals before when refused
    QString notice; // empty when accepted
};

TEST(StationSelection, ToggleFollowsTheSpanRule)
{
    // The span is judged with the new station included. From { 10 }, 33 gives 33 - 10 = 23 and is
    // accepted, 34 gives 24 and is refused. With { 1, 24 } it is the far end that counts: 25 is
    // next to 24 but 24 away from 1. Switching a station off needs no span check.
    const std::vector<ToggleCase> cases = {
        { "first station", {}, 50, { 50 }, {} },
        { "23 apart", { 10 }, 33, { 10, 33 }, {} },
        { "24 apart above", { 10 }, 34, { 10 }, span(10, 34) },
        { "24 apart below", { 30 }, 6, { 30 }, span(6, 30) },
        { "below lowest, within", { 30 }, 7, { 7, 30 }, {} },
        { "gaps allowed", { 1, 5 }, 20, { 1, 5, 20 }, {} },
        { "highest decides", { 1, 24 }, 25, { 1, 24 }, span(1, 25) },
        { "lowest decides", { 73, 96 }, 72, { 73, 96 }, span(72, 96) },
        { "off again", { 10, 20 }, 10, { 20 }, {} },
        { "last one off", { 96 }, 96, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationSelection sel;
        for (int s : c.before)
            sel.used[s] = 1;
        FakeMessageHost host;
        int redraws = 0;
        ToggleStation(sel, c.toggled, host, { [&] { ++redraws; }, {} });

        StationSelection expected;
        for (int s : c.after)
            expected.used[s] = 1;
        // Only the flags are compared, since an accepted pick also sets the marker and expected
        // leaves it at its default.
        EXPECT_EQ(sel.used, expected.used);
        if (c.notice.isEmpty()) {
            EXPECT_TRUE(host.shown.empty());
            EXPECT_EQ(redraws, 1);
        } else {
            ASSERT_EQ(host.shown.size(), 1);
            EXPECT_EQ(host.shown[0], c.notice);
            EXPECT_EQ(host.lastButtons, kNotice);
            EXPECT_EQ(redraws, 0);
        }
    }
}

TEST(StationSelection, MarkerIsSetByAPickAndNotByARefusalOrRemoval)
{
    FakeMessageHost host;
    StationSelection sel = selectionOf({ 10 }, 0);
    // 40 - 10 = 30 is too wide, so neither the flag nor the marker changes.
    ToggleStation(sel, 40, host); // refused
    EXPECT_EQ(sel.AllSelectedMarker, 0);
    ToggleStation(sel, 10, host); // removed
    EXPECT_EQ(sel.AllSelectedMarker, 0);
    ToggleStation(sel, 12, host);
    EXPECT_EQ(sel.AllSelectedMarker, 1);
}

TEST(StationSelection, RemovingAStationTellsTheOperationScreenWhichOne)
{
    FakeMessageHost host;
    StationSelection sel = selectionOf({ 3, 7 });
    std::vector<int> dropped;
    // The redraw hook is left empty, so ToggleStation has to cope with a hook that is not set.
    const SelectionHooks hooks { {}, [&](int s) { dropped.push_back(s); } };
    ToggleStation(sel, 7, host, hooks);
    ToggleStation(sel, 9, host, hooks); // added: nothing dropped
    EXPECT_EQ(dropped, std::vector<int>({ 7 }));
}

TEST(StationSelection, OutOfRangeStationsAndBanksAreIgnored)
{
    FakeMessageHost host;
    StationSelection sel;
    // 0 and 97 are the direct neighbours of the valid range 1 to 96; the larger values would index
    // far past it.
    for (int s : { -1, 0, 97, 127, 128, 100000 })
        ToggleStation(sel, s, host);
    for (int b : { -1, 4, 99 })
        SelectBank(sel, b, host);
    // The whole object is compared, so the marker must stay unset too. That differs from a valid
    // bank that is refused, which does set it.
    EXPECT_EQ(sel, StationSelection {});
    EXPECT_TRUE(host.shown.empty());
}

struct BankCase {
    int bank;
    std::vector<int> before;
    const char* notice; // nullptr when the bank is selected
};

TEST(StationSelection, SelectBankAcceptsOnlyWhenEveryUsedStationIsInside)
{
    const QString pre = QString::fromUtf8("駒番号は連番で最大24駒です。");
    // Bank b covers stations 24 * b + 1 to 24 * b + 24. A used station below the bank is named
    // with the bank's last station, so bank 1 with { 3 } gives 3 and 48; one above is named with
    // the bank's first, so { 30, 49 } gives 25 and 49. The ending of the notice is not the same in
    // all cases, and the comparison is exact, so each text must be kept as it stands.
    const std::vector<BankCase> cases = {
        { 0, { 24 }, nullptr },
        { 0, { 25 }, "駒1と駒25は同時に使用できません。" },
        { 0, { 3, 26 }, "駒1と駒26は同時に使用できません。" },
        { 1, { 25, 48 }, nullptr },
        { 1, { 3 }, "駒3と駒48は同時に使用できません。" },
        { 1, { 30, 49 }, "駒25と駒49は同時に使用できません。" },
        { 2, { 49, 72 }, nullptr },
        { 2, { 48, 60 }, "駒48と駒72は同時に使用できません。" },
        { 2, { 60, 73 }, "駒49と駒73は同時に使えません。" },
        { 3, { 73 }, nullptr },
        { 3, { 72, 80 }, "駒72と駒96は同時に使えません。" },
        { 3, {}, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
            << "bank " << c.bank << " first " << (c.before.empty() ? 0 : c.before[0]));
        StationSelection sel;
        for (int s : c.before)
            sel.used[s] = 1;
        const StationSelection old = sel;
        FakeMessageHost host;
        int redraws = 0;
        SelectBank(sel, c.bank, host, { [&] { ++redraws; }, {} });

        EXPECT_EQ(sel.AllSelectedMarker, 1); // also when refused
        if (c.notice) {
            ASSERT_EQ(host.shown.size(), 1);
            EXPECT_EQ(host.shown[0], pre + QString::fromUtf8(c.notice));
            EXPECT_EQ(host.lastButtons, kNotice);
            EXPECT_EQ(sel.used, old.used);
            EXPECT_EQ(redraws, 0);
        } else {
            EXPECT_TRUE(host.shown.empty());
            EXPECT_EQ(redraws, 1);
            // Accepting fills the bank completely, not just the stations used before: { 73 }
            // becomes 73 to 96.
            for (int s = 1; s <= 96; ++s)
                EXPECT_EQ(sel.used[s], bankOf(s) == c.bank ? 1 : 0) << "station " << s;
        }
    }
}

TEST(StationSelection, ClearAsksAndClearsOnlyOnYes)
{
    for (int answer : { kAnswerYes, kAnswerNo }) {
        SCOPED_TRACE(answer);
        FakeMessageHost host;
        host.answers = { answer };
        StationSelection sel = selectionOf({ 5, 9, 20 });
        int redraws = 0;
        std::vector<int> dropped;
        const int got = ClearSelection(
            sel, host, { [&] { ++redraws; }, [&](int s) { dropped.push_back(s); } });

        EXPECT_EQ(got, answer);
        ASSERT_EQ(host.shown.size(), 1);
        EXPECT_EQ(host.shown[0], QString::fromUtf8("クリアしますか？"));
        EXPECT_EQ(host.lastButtons, kYesNo);
        EXPECT_EQ(sel.AllSelectedMarker, 1); // unchanged either way
        if (answer == kAnswerYes) {
            EXPECT_EQ(sel.count(), 0);
            EXPECT_EQ(redraws, 1);
            // Clearing reports one call with the special value, not one call for each of 5, 9 and
            // 20.
            EXPECT_EQ(dropped, std::vector<int>({ kAllStationsDropped }));
        } else {
            EXPECT_EQ(sel.used, selectionOf({ 5, 9, 20 }).used);
            EXPECT_EQ(redraws, 0);
            EXPECT_TRUE(dropped.empty());
        }
    }
}

TEST(StationSelection, ClearAppliesToWhatIsSelectedWhenTheAnswerArrives)
{
    FakeMessageHost host;
    host.answers = { kAnswerYes };
    StationSelection sel = selectionOf({ 5 });
    // Station 6 is added while the question is still open. Clearing a list taken before the
    // question would leave it selected.
    host.onWait = [&] { ToggleStation(sel, 6, host); };
    ClearSelection(sel, host);
    EXPECT_EQ(sel.count(), 0);
}

TEST(StationSelection, QueriesAndChecks)
{
    const StationSelection none;
    // 0 is no valid station, so lowest and highest can use it to mean that nothing is selected.
    EXPECT_EQ(none.count(), 0);
    EXPECT_EQ(none.lowest(), 0);
    EXPECT_EQ(none.highest(), 0);
    // The two refusals differ only in the closing full stop, so the texts cannot be shared.
    EXPECT_EQ(commitSelectionRefusal(none), QString::fromUtf8("駒番号を設定して下さい。"));
    EXPECT_EQ(runStartSelectionRefusal(none), QString::fromUtf8("駒番号を設定して下さい"));

    const StationSelection some = selectionOf({ 1, 5, 20 });
    EXPECT_EQ(some.count(), 3);
    EXPECT_EQ(some.lowest(), 1);
    EXPECT_EQ(some.highest(), 20);
    EXPECT_TRUE(some.isUsed(5));
    EXPECT_FALSE(some.isUsed(6));
    EXPECT_TRUE(commitSelectionRefusal(some).isEmpty());
    EXPECT_TRUE(runStartSelectionRefusal(some).isEmpty());

    // A selection wider than the rule allows can only come from an edited file.
    const StationSelection wide = selectionOf({ 10, 34 });
    // 34 - 10 = 24 is one too many for a commit, but a run start checks only that something is
    // selected.
    EXPECT_EQ(commitSelectionRefusal(wide), span(10, 34));
    EXPECT_TRUE(runStartSelectionRefusal(wide).isEmpty());
    EXPECT_TRUE(commitSelectionRefusal(selectionOf({ 10, 33 })).isEmpty());
}

} // namespace
} // namespace k6
