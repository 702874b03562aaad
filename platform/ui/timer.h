#pragma once
// Timers of the user-interface model and the clocks that drive them.
//
// A timer counts down while it is enabled with a positive interval; setting
// Interval or Enabled restarts the countdown. The installed clock does the
// counting: the renderer installs one backed by real timers, tests install a
// TestClock and advance it by hand. Without a clock timers never fire.
#include <cstdint>
#include <map>
#include <optional>

#include "platform/ui/component.h"

namespace plat::ui {

class Timer : public Component {
public:
    explicit Timer(std::string name = {});
    ~Timer() override;

    int Interval() const { return interval_; }  // milliseconds
    void SetInterval(int ms);

    // May be null, also while enabled: the timer then ticks silently.
    NotifyEvent OnTimer;
    // One tick: runs the handler with this timer as sender, unless a tick
    // of this timer is still running (a handler that pumps messages is not
    // re-entered).
    void Tick();
    bool Ticking() const { return ticking_; }

protected:
    void EnabledSet() override { Reschedule(); }

private:
    void Reschedule();
    int interval_ = 1000;
    bool ticking_ = false;
};

class Clock {
public:
    virtual ~Clock() = default;
    // (Re)starts the countdown of a timer from now with its interval.
    virtual void Start(Timer& t) = 0;
    virtual void Stop(Timer& t) = 0;
    // Milliseconds on this clock's own scale (only differences count).
    virtual int64_t Now() const = 0;
};

// Installs a clock (null: none) and returns the previous one. Every live
// timer moves to the new clock, counting anew.
Clock* SetClock(Clock* clock);
Clock* CurrentClock();

// When the user input being handled now happened: an event may wait in the
// queue long after the user made it (a busy program, a loaded machine, a
// remote display). Set by a renderer around the handling of an input event,
// on the clock it reckons with; none outside of one.
class InputMoment {
public:
    InputMoment(std::optional<int64_t> at, const Clock* on);
    ~InputMoment();
    InputMoment(const InputMoment&) = delete;
    InputMoment& operator=(const InputMoment&) = delete;
    // The moment on that clock; none when there is none or it was taken on
    // another clock.
    static std::optional<int64_t> On(const Clock* clock);

private:
    std::optional<int64_t> previousAt_;
    const Clock* previousOn_;
};

// Reckons input events' own times on a clock. An event carries the time
// its source gave it (an X server's milliseconds, 32 bits wide: they wrap
// every 49.7 days); the distance between that scale and the clock is taken
// from the event handled soonest after it happened, the least distance
// seen. A scale that drifts from the clock (a display on another machine)
// is followed only as its distance shrinks; one that starts anew (its time
// goes well back) is reckoned anew.
class InputTimes {
public:
    // When the event of source time `time` happened, on the clock, handled
    // at `now`; none for an event without a time of its own (0).
    std::optional<int64_t> At(uint64_t time, int64_t now);

private:
    std::optional<int64_t> leastLag_;
    std::optional<uint64_t> last_;   // the latest 32-bit time seen
    std::optional<int64_t> latest_;  // the latest source time, unwrapped
    int64_t wrapped_ = 0;            // what the wraps so far add
};

// Holds user gestures back for a while after something appeared that they
// would pass (a warning, a button that took the place of another): the
// second click of a double click or a second Return is no answer to what
// the first one brought up. Counts on the installed clock; without one it
// holds nothing.
class ClickGuard {
public:
    explicit ClickGuard(int64_t ms) : ms_(ms) {}
    // What the gestures would pass appeared now.
    void Arm();
    // True while a gesture comes too early: one that happened (its input
    // moment, else now) before the guard's time after the arming was over,
    // however late it is handled.
    bool Holds() const;

private:
    int64_t ms_;
    // When it was armed, on the clock; none before or without a clock.
    std::optional<int64_t> armedAt_;
};

// A clock for tests: time moves only through Advance.
class TestClock : public Clock {
public:
    int64_t Now() const override { return now_; }
    // Moves time forward, firing every timer that falls due, in time order
    // (ties: the one started first). A handler may pump and advance again;
    // a timer whose tick is still running is skipped until it returns.
    void Advance(int64_t ms);

    void Start(Timer& t) override;
    void Stop(Timer& t) override;

private:
    struct Entry {
        int64_t due;
        uint64_t seq;
    };
    std::map<Timer*, Entry> entries_;
    int64_t now_ = 0;
    uint64_t seq_ = 0;
};

}  // namespace plat::ui
