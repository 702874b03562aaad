// Timers on the test clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/ui/timer.h"

using namespace plat::ui;

namespace {

struct ClockFixture : ::testing::Test {
    TestClock clock;
    Clock* previous = nullptr;
    std::vector<std::string> ticks;  // "name@time"
    void SetUp() override { previous = SetClock(&clock); }
    void TearDown() override { SetClock(previous); }
    NotifyEvent Record() {
        return [this](Component* s) { ticks.push_back(s->Name + "@" + std::to_string(clock.Now())); };
    }
};

TEST_F(ClockFixture, FiresDueTicksInOrder) {
    Timer fast("fast"), slow("slow");
    fast.SetInterval(250);
    slow.SetInterval(500);
    fast.OnTimer = slow.OnTimer = Record();
    fast.SetEnabled(true);
    slow.SetEnabled(true);
    clock.Advance(1000);
    EXPECT_EQ(ticks,
              (std::vector<std::string>{"fast@250", "fast@500", "slow@500", "fast@750", "fast@1000", "slow@1000"}));
}

TEST_F(ClockFixture, StartsDisabledAndNullHandlerTicksSilently) {
    Timer t("t");
    t.SetInterval(250);
    clock.Advance(1000);
    t.SetEnabled(true);
    clock.Advance(1000);  // no handler: nothing to see, nothing breaks
    t.OnTimer = Record();
    clock.Advance(250);
    EXPECT_EQ(ticks, (std::vector<std::string>{"t@2250"}));
}

TEST_F(ClockFixture, SettingIntervalOrEnabledRestartsTheCountdown) {
    Timer t("t");
    t.OnTimer = Record();
    t.SetInterval(250);
    t.SetEnabled(true);
    clock.Advance(200);
    t.SetInterval(250);
    clock.Advance(200);
    EXPECT_TRUE(ticks.empty());
    t.SetEnabled(true);
    clock.Advance(249);
    EXPECT_TRUE(ticks.empty());
    clock.Advance(1);
    EXPECT_EQ(ticks, (std::vector<std::string>{"t@650"}));
}

TEST_F(ClockFixture, HandlerThatPumpsIsNotReentered) {
    Timer t("t");
    t.SetInterval(100);
    t.SetEnabled(true);
    int depth = 0, maxDepth = 0;
    t.OnTimer = [&](Component*) {
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        if (clock.Now() == 100) clock.Advance(300);  // "let messages run" for a while
        --depth;
    };
    clock.Advance(100);
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(clock.Now(), 400);
}

TEST_F(ClockFixture, HandlerMayStopOrDetachItself) {
    Timer stopper("stopper"), detacher("detacher");
    for (Timer* t : {&stopper, &detacher}) {
        t->SetInterval(100);
        t->SetEnabled(true);
    }
    stopper.OnTimer = [&](Component* s) {
        ticks.push_back(s->Name);
        stopper.SetEnabled(false);
    };
    detacher.OnTimer = [&](Component* s) {
        ticks.push_back(s->Name);
        detacher.OnTimer = nullptr;  // the running handler is a copy
    };
    clock.Advance(500);
    EXPECT_EQ(ticks, (std::vector<std::string>{"stopper", "detacher"}));
}

TEST_F(ClockFixture, DirectTickHasTheTimerAsSender) {
    Timer t("t");
    Component* sender = nullptr;
    t.OnTimer = [&](Component* s) { sender = s; };
    t.Tick();
    EXPECT_EQ(sender, &t);
}

// The guard holds gestures for its time after each arming, on the clock;
// never armed, or armed without a clock, it holds nothing.
TEST_F(ClockFixture, ClickGuardHoldsForItsTimeAfterEachArming) {
    ClickGuard guard(500);
    EXPECT_FALSE(guard.Holds());
    clock.Advance(1000);
    guard.Arm();
    EXPECT_TRUE(guard.Holds());
    clock.Advance(499);
    EXPECT_TRUE(guard.Holds());
    clock.Advance(1);
    EXPECT_FALSE(guard.Holds());
    guard.Arm();
    clock.Advance(250);
    EXPECT_TRUE(guard.Holds());
    SetClock(nullptr);
    EXPECT_FALSE(guard.Holds());
    guard.Arm();
    SetClock(&clock);
    EXPECT_FALSE(guard.Holds());
}

// A gesture counts by when it happened: one made within the guard's time
// after the arming (or before it) is held however late it is handled; one
// made later passes at once. A moment reckoned on another clock is none.
TEST_F(ClockFixture, ClickGuardJudgesAGestureByWhenItHappened) {
    ClickGuard guard(500);
    clock.Advance(1000);
    guard.Arm();
    clock.Advance(1000);  // handled late
    for (const auto& [at, holds] :
         std::vector<std::pair<int64_t, bool>>{{900, true}, {1250, true}, {1499, true}, {1500, false}, {1900, false}}) {
        const InputMoment moment(at, &clock);
        EXPECT_EQ(guard.Holds(), holds) << at;
    }
    EXPECT_FALSE(guard.Holds());  // no input: now
    {
        const InputMoment outer(1200, &clock);
        { const InputMoment inner(1800, &clock); }
        EXPECT_TRUE(guard.Holds());  // the outer moment is back
        TestClock other;
        const InputMoment elsewhere(1200, &other);
        EXPECT_FALSE(guard.Holds());  // a moment on another clock: now
    }
}

TEST(Clock, TimersMoveToANewClock) {
    Timer t("t");
    t.SetInterval(100);
    t.SetEnabled(true);  // no clock yet
    bool ticked = false;
    t.OnTimer = [&](Component*) { ticked = true; };
    TestClock clock;
    Clock* previous = SetClock(&clock);
    clock.Advance(100);
    SetClock(previous);
    EXPECT_TRUE(ticked);
}

}  // namespace

// Input events' own times on the clock: the least distance seen between
// the two scales places every event, also one handled long after it
// happened (a program held for minutes), across the wrap of a 32-bit
// source time and after the source starts counting anew. An event without
// a time of its own has none.
TEST(InputTimesTest, PlacesEventsByTheLeastDistanceSeen) {
    constexpr uint64_t kWrap = uint64_t{1} << 32;
    struct Event {
        uint64_t time;
        int64_t handled;
        std::optional<int64_t> at;
    };
    const std::vector<std::pair<std::string, std::vector<Event>>> cases{
        {"handled late", {{5000, 100, 100}, {5250, 1150, 350}, {5300, 1160, 400}}},
        {"handled sooner than any before", {{5000, 300, 300}, {5250, 350, 350}, {5400, 500, 500}}},
        {"held for eleven minutes", {{5000, 100, 100}, {5250, 100 + 11 * 60 * 1000, 350}}},
        {"the source time wraps", {{kWrap - 100, 100, 100}, {150, 1300, 350}, {400, 1310, 600}}},
        {"an event from before the wrap after one from after it",
         {{kWrap - 100, 100, 100}, {150, 350, 350}, {kWrap - 50, 360, 150}}},
        {"the source starts anew", {{5000000, 100, 100}, {2000, 200, 200}, {2300, 1500, 500}}},
        {"no time of its own", {{5000, 100, 100}, {0, 900, std::nullopt}, {5900, 1000, 1000}}},
    };
    for (const auto& [name, events] : cases) {
        SCOPED_TRACE(name);
        InputTimes times;
        for (const Event& e : events) EXPECT_EQ(times.At(e.time, e.handled), e.at) << e.time;
    }
}
