#include "platform/ui/timer.h"

#include <algorithm>
#include <vector>

namespace plat::ui {

namespace {

struct TimerRegistry {
    std::vector<Timer*> live;
    Clock* clock = nullptr;
};

TimerRegistry& Registry() {
    static TimerRegistry r;
    return r;
}

}  // namespace

Timer::Timer(std::string name) : Component(std::move(name)) {
    Registry().live.push_back(this);
    // Timers start disabled, as in every stored layout.
    SetEnabled(false);
}

Timer::~Timer() {
    if (Registry().clock) Registry().clock->Stop(*this);
    auto& live = Registry().live;
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void Timer::SetInterval(int ms) {
    interval_ = ms;
    Reschedule();
    Changed();
}

void Timer::Reschedule() {
    Clock* clock = Registry().clock;
    if (!clock) return;
    if (Enabled() && interval_ > 0) clock->Start(*this);
    else clock->Stop(*this);
}

void Timer::Tick() {
    if (ticking_) return;
    ticking_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{ticking_};
    Raise(OnTimer, this);
}

Clock* SetClock(Clock* clock) {
    TimerRegistry& r = Registry();
    Clock* old = r.clock;
    if (old == clock) return old;
    if (old)
        for (Timer* t : r.live) old->Stop(*t);
    r.clock = clock;
    if (clock)
        for (Timer* t : r.live)
            if (t->Enabled() && t->Interval() > 0) clock->Start(*t);
    return old;
}

Clock* CurrentClock() { return Registry().clock; }

void ClickGuard::Arm() {
    const Clock* clock = CurrentClock();
    armedAt_ = clock ? std::optional<int64_t>(clock->Now()) : std::nullopt;
}

namespace {
struct Moment {
    std::optional<int64_t> at;
    const Clock* on = nullptr;
};
Moment& CurrentInput() {
    static Moment m;
    return m;
}
}  // namespace

InputMoment::InputMoment(std::optional<int64_t> at, const Clock* on)
    : previousAt_(CurrentInput().at), previousOn_(CurrentInput().on) {
    CurrentInput() = Moment{at, on};
}

InputMoment::~InputMoment() { CurrentInput() = Moment{previousAt_, previousOn_}; }

std::optional<int64_t> InputMoment::On(const Clock* clock) {
    return CurrentInput().on == clock ? CurrentInput().at : std::nullopt;
}

bool ClickGuard::Holds() const {
    const Clock* clock = CurrentClock();
    if (!armedAt_ || !clock) return false;
    return InputMoment::On(clock).value_or(clock->Now()) - *armedAt_ < ms_;
}

std::optional<int64_t> InputTimes::At(uint64_t time, int64_t now) {
    if (time == 0) return std::nullopt;
    auto t = static_cast<int64_t>(time);
    constexpr int64_t kWrap = int64_t{1} << 32;
    if (time < static_cast<uint64_t>(kWrap)) {
        // Half the range apart: the time wrapped between the two.
        const int64_t step = last_ ? t - static_cast<int64_t>(*last_) : 0;
        if (step < -kWrap / 2) wrapped_ += kWrap;
        if (step > kWrap / 2) t -= kWrap;  // an event from before the wrap
        else last_ = time;
        t += wrapped_;
    }
    // A source time well behind the latest one: the source counts anew
    // (another server), and so does the reckoning. Never taken anew only
    // because the distance grew: that is an event handled late, however
    // late, and it happened when its time says.
    constexpr int64_t kBack = 10 * 1000;
    if (latest_ && t < *latest_ - kBack) leastLag_.reset();
    if (!latest_ || t > *latest_ || !leastLag_) latest_ = t;
    const int64_t lag = now - t;
    if (!leastLag_ || lag < *leastLag_) leastLag_ = lag;
    return t + *leastLag_;
}

void TestClock::Start(Timer& t) { entries_[&t] = Entry{now_ + t.Interval(), seq_++}; }

void TestClock::Stop(Timer& t) { entries_.erase(&t); }

void TestClock::Advance(int64_t ms) {
    const int64_t target = now_ + std::max<int64_t>(ms, 0);
    while (true) {
        Timer* next = nullptr;
        Entry best{};
        for (const auto& [timer, e] : entries_) {
            if (e.due > target || timer->Ticking()) continue;
            if (!next || e.due < best.due || (e.due == best.due && e.seq < best.seq)) {
                next = timer;
                best = e;
            }
        }
        if (!next) break;
        now_ = std::max(now_, best.due);
        // Next countdown before the tick, so that a handler that changes the
        // timer (or stops it) has the last word.
        entries_[next] = Entry{best.due + next->Interval(), best.seq};
        next->Tick();
    }
    now_ = std::max(now_, target);
}

}  // namespace plat::ui
