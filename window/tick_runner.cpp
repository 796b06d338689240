#include "window/tick_runner.h"

#include <chrono>

#include "core/AppContainer.h"
#include "core/control.h"

namespace {

using Clock = TickSchedule::Clock;

// Without its wake-up (none could be made) the receive thread cannot say
// that a frame is queued: while a TUIO client is held the tick then comes
// this often, as it once did whenever a browser was connected.
constexpr std::chrono::milliseconds kWithoutReceiveSignal{1};

bool wakeupMade() {
#ifdef _WIN32
    return app.cursorsQueued.handle() != nullptr;
#else
    return app.cursorsQueued.fd() >= 0;
#endif
}

}  // namespace

void TickRunner::start() {
    if (started_) return;
    started_ = true;
    follow(schedule_.runSoon(Clock::now()));
}

void TickRunner::commandRan() {
    if (started_ && !inTick_) follow(schedule_.runSoon(Clock::now()));
}

void TickRunner::run(TickSchedule::Wake by) {
    if (inTick_ || !started_) return;
    inTick_ = true;
    // Taken back before the tick, not after: a frame the receive thread
    // queues while the tick runs signals again and gets a tick of its own.
    app.cursorsQueued.clear();
    schedule_.tickStarting(by);
    t_timerTick();
    inTick_ = false;
    if (started_) follow(schedule_.tickEnded(Clock::now()));
}

void TickRunner::follow(const TickSchedule::Plan& plan) {
    TickSchedule::Plan shown = plan;
    const bool withoutWakeup = !wakeupMade() && app.holdsTuioClient();
    if (withoutWakeup) {
        const Clock::time_point soon = Clock::now() + kWithoutReceiveSignal;
        if (!shown.due || soon < *shown.due) shown.due = soon;
    }
    if (loop_ != nullptr) loop_->follow(shown, withoutWakeup);
}
