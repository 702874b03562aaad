#pragma once
// A timers' clock that moves forward by a fixed step every time it is read,
// so time passes with the work that reads it and nothing depends on real
// time. Installed while it lives; Peek reads it without moving it.
#include <cstdint>

#include "platform/ui/timer.h"

namespace testutil {

class StepClock : public plat::ui::Clock {
public:
    explicit StepClock(int64_t stepMs) : step_(stepMs), previous_(plat::ui::SetClock(this)) {}
    ~StepClock() override { plat::ui::SetClock(previous_); }
    StepClock(const StepClock&) = delete;
    StepClock& operator=(const StepClock&) = delete;

    int64_t Now() const override { return now_ += step_; }
    int64_t Peek() const { return now_; }
    void Start(plat::ui::Timer&) override {}
    void Stop(plat::ui::Timer&) override {}

private:
    int64_t step_;
    mutable int64_t now_ = 0;
    plat::ui::Clock* previous_;
};

}  // namespace testutil
