/*
 * Pacer compares each reading of the current time with its last due moment; one shared static
 * Pacer throttles message processing for every caller.
 */
#include "engine/message_pacing.h"

#include <chrono>

#include "platform/app/app.h"
#include "platform/ui/timer.h"

namespace dbi_pacing {

namespace {

// Milliseconds, only differences count.
int64_t PacingNow() {
    if (const plat::ui::Clock* clock = plat::ui::CurrentClock()) return clock->Now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Pacer::Pacer(int64_t intervalMs) : interval_(intervalMs), last_(PacingNow()) {}

bool Pacer::Due() {
    const int64_t now = PacingNow();
    // With 50 ms and last_ at 1000, a reading of 1030 is not due, while 1060, or 900 after a clock
    // change, is due.
    if (now - last_ < interval_ && now >= last_) return false;
    last_ = now;
    return true;
}

void ProcessMessagesWhenDue() {
    static Pacer pacer;
    if (pacer.Due()) plat::ProcessMessages();
}

}  // namespace dbi_pacing
