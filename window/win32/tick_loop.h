// The service tick on the Win32 message loop: the adapter from the tick's
// schedule (window/tick_runner.h) to what Form1's loop waits on besides its
// messages: the TUIO receive thread's wake-up, the server's listening and
// client sockets (through WSAEventSelect) and timer1, a waitable timer armed
// single-shot for the moment the schedule names. While the tick must come
// every millisecond the system's clock is asked for that precision
// (timeBeginPeriod), and only then. The Qt view's counterpart is
// window/qt/tick_scheduler.h.
#pragma once

// Before windows.h, which would bring the old socket header otherwise.
#include <windows.h>
#include <winsock2.h>

#include <optional>

#include "core/tick_schedule.h"
#include "platform/net.h"
#include "window/tick_runner.h"

class TickLoop : public TickRunner::Loop {
  public:
    using Clock = TickSchedule::Clock;
    // The most handles handles() gives.
    static constexpr DWORD kMaxHandles = 4;

    // Runs `ticks` from now on, once attached to it.
    explicit TickLoop(TickRunner& ticks);
    ~TickLoop() override;
    TickLoop(const TickLoop&) = delete;
    TickLoop& operator=(const TickLoop&) = delete;

    void follow(const TickSchedule::Plan& plan, bool withoutWakeup) override;

    // The handles the loop waits on beside its messages, with what each one
    // wakes, in the order of precedence; their count.
    DWORD handles(HANDLE* handles, TickSchedule::Wake* wakes) const;
    // How long the loop may sleep before serviceEvents: not at all when a
    // tick is due already, else until a handle or a message comes.
    DWORD timeout() const;
    // Runs the tick if one of its handles is signalled or its moment has
    // come; never waits.
    void serviceEvents();

    // The moment timer1 is armed for; none while only an event can run the
    // tick.
    std::optional<Clock::time_point> due() const { return myDue; }
    // Disarms timer1 (tests: only the sockets, the wake-up and the user's
    // commands then run ticks).
    void disarmTimedTick();
    // The window goes: nothing is watched or armed any more.
    void stop();

  private:
    void armTimer1();
    void unwatchSockets();

    TickRunner& myTicks;
    HANDLE timer1 = nullptr;
    std::optional<Clock::time_point> myDue;
    bool myTimer1Armed = false;
    bool myFinePeriod = false;
    // Signalled by Winsock for the listening socket (FD_ACCEPT) and the
    // client socket (FD_READ, FD_CLOSE); the sockets they are selected for.
    HANDLE myListenReady = nullptr;
    HANDLE myClientReady = nullptr;
    platform::net::Socket myListenWatched = platform::net::kNoSocket;
    platform::net::Socket myClientWatched = platform::net::kNoSocket;
    Clock::time_point myClientAcceptedAt{};
};
