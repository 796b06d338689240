// Runs the service tick when it has work, not on a beat: when the server's
// listening or client socket becomes readable, when the TUIO receive thread
// signals app.cursorsQueued, after each of the user's commands, and from
// timer1, which is armed single-shot for the moment core/tick_schedule.h
// names (automatic mode's next attempt, the handshake's deadline, a run to
// follow at once). With a page open and nobody touching, nothing runs.
//
// The toolkit-free half: when to run, and that runs never overlap. Each view
// has the other half, a small adapter that watches the sockets and the
// wake-up in its own event loop, arms timer1, and calls run() when one of
// them fires.
#pragma once

#include "core/tick_schedule.h"

class TickRunner {
  public:
    // What the window's event loop does for the tick.
    class Loop {
      public:
        virtual ~Loop() = default;
        // Until the next run: run the tick when one of plan's sockets or the
        // receive thread's wake-up is readable, and at plan.due if nothing
        // has by then (none: disarm timer1). withoutWakeup: the wake-up could
        // not be made, and the tick comes every millisecond instead while a
        // TUIO client is held (plan.due says so already).
        virtual void follow(const TickSchedule::Plan& plan, bool withoutWakeup) = 0;
    };

    TickRunner() = default;
    TickRunner(const TickRunner&) = delete;
    TickRunner& operator=(const TickRunner&) = delete;

    // The view's adapter, before start(); it stays for as long as ticks run.
    void attach(Loop& loop) { loop_ = &loop; }

    // From the load handler: the first tick follows once it has returned.
    void start();
    // The window goes: no tick runs again.
    void stop() { started_ = false; }
    bool started() const { return started_; }
    // After a command of the user's, which may have opened or closed a
    // socket or switched automatic mode: the watches follow the sockets at
    // once, and a tick runs soon. A command given from inside a tick is
    // followed by that tick's end.
    void commandRan();
    // What the loop calls when a watched socket, the wake-up or timer1
    // fires. A run that a call inside a run would start is skipped.
    void run(TickSchedule::Wake by);

  private:
    void follow(const TickSchedule::Plan& plan);

    Loop* loop_ = nullptr;
    TickSchedule schedule_;
    bool started_ = false;
    bool inTick_ = false;
};
