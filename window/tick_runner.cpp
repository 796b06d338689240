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
    TickSchedule::Plan plan;
    // A run that leaves the next one work to do (the handshake of the page
    // it has just accepted, the TUIO client for the page it has just served)
    // is followed here and now, not after a turn of the loop: that turn puts
    // the log's new lines into the window and lays out the labels first,
    // which a page waiting for its answer would wait for too. The schedule
    // spaces such runs out after a few in a row, which ends this loop.
    for (std::size_t i = 0; i < TickSchedule::kAtOnceInARow; ++i) {
        inTick_ = true;
        // Taken back before the tick, not after: a frame the receive thread
        // queues while the tick runs signals again and gets a tick of its own.
        app.cursorsQueued.clear();
        schedule_.tickStarting(by);
        t_timerTick();
        inTick_ = false;
        if (!started_) return;
        plan = schedule_.tickEnded(Clock::now());
        if (!plan.due || *plan.due > Clock::now()) break;
        by = TickSchedule::Wake::timer;
    }
    follow(plan);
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
