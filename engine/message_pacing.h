#pragma once
// Keeps the window answering while long work runs on the one thread: work
// that goes on for a while asks here whether it is time to let queued window
// messages run (or to refresh its progress) instead of doing so after every
// step. Time is read from the timers' clock (the renderer's real one, or a
// test's own); without one installed, from a steady clock.
#include <cstdint>

namespace dbi_pacing {

// How often long work lets messages run and refreshes its progress.
constexpr int64_t kPacingIntervalMs = 50;

// Due once `intervalMs` have passed since it was made or last was due. A
// clock that goes back (another one installed) makes it due at once.
class Pacer {
public:
    explicit Pacer(int64_t intervalMs = kPacingIntervalMs);
    bool Due();

private:
    int64_t interval_;
    int64_t last_;
};

// Lets queued window messages run when they last ran through here
// kPacingIntervalMs ago or more. For loops over many small steps.
void ProcessMessagesWhenDue();

}  // namespace dbi_pacing
