/*
 * Checks when each kind of NestedWait ends, on a fake clock that the pump itself moves on, so the
 * number of steps tells how long a wait lasted.
 */
#include "common/core/nested_wait.h"

#include "tests/support/fake_clock.h"

#include <gtest/gtest.h>

using namespace k6;
using k6::test::FakeClock;

namespace {

// Each step moves the clock on by `stepMs` and counts itself.
struct Stepper {
    FakeClock clock;
    int steps = 0;
    int stepMs = 30;
    // Captures this, so a copied Stepper's pump would still move the clock and count of the one it
    // was copied from.
    NestedWait::Pump pump = [this] {
        ++steps;
        clock.advance(stepMs);
    };
};

} // namespace

TEST(NestedWait, StepsUntilTheTimeHasPassedAcrossATickWrap)
{
    struct Case {
        Tick start;
        int ms;
        int steps;
    } cases[] = {
        { 1000000, 100, 4 }, // 0, 30, 60, 90 are short of 100
        { 1000000, 90, 3 }, { 1000000, 0, 0 },
        { 0xFFFFFFC0u, 100, 4 }, // the tick wraps during the wait
    };
    for (const Case& c : cases) {
        Stepper s;
        s.clock.now = c.start;
        NestedWait(s.clock, s.pump).forMs(c.ms);
        EXPECT_EQ(s.steps, c.steps) << c.start << " " << c.ms;
    }
}

TEST(NestedWait, UntilStopsAtTheTickAndWaitsNotForOneAlreadyPassed)
{
    Stepper s;
    s.clock.now = 0xFFFFFFF0u;
    NestedWait(s.clock, s.pump).until(0x00000040u); // after the wrap: 0x50 ms ahead
    // 30 and 60 fall short of 80 ms; 90 passes it.
    EXPECT_EQ(s.steps, 3);
    s.steps = 0;
    // One tick back is 0xFFFFFFFF ahead in unsigned arithmetic, yet must count as passed.
    NestedWait(s.clock, s.pump).until(s.clock.now - 1);
    EXPECT_EQ(s.steps, 0);
}

TEST(NestedWait, WithoutAPumpNothingWaits)
{
    FakeClock clock;
    const NestedWait::Pump none;
    const NestedWait wait(clock, none);
    EXPECT_FALSE(wait.canWait());
    wait.step();
    wait.forMs(100);
    wait.until(clock.now + 100);
    int asked = 0;
    wait.whilst([&] { return ++asked < 5; });
    // Without a pump the condition is not asked even once.
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(clock.now, 1000000u);
}

TEST(NestedWait, WhilstAsksBeforeEveryStep)
{
    Stepper s;
    int asked = 0;
    NestedWait(s.clock, s.pump).whilst([&] { return ++asked <= 2; });
    // Two yeses give a step each; the third answer, no, ends it.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(s.steps, 2);
}
