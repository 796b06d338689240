// When the service tick has work to do, so that the window runs it then and
// not on a beat.
//
// Between two runs of t_timerTick nothing changes for it unless one of these
// happens: the listening socket becomes readable (a browser is waiting to be
// accepted), the client socket does (its handshake, any later data, or its
// close), the TUIO receive thread signals app.cursorsQueued (a frame queued
// something, or its receive loop ended), the user gives a command, or a
// moment comes that the tick waits for (automatic mode's next attempt, the
// handshake's deadline). After each run this schedule says which sockets to
// watch and when, failing all else, the next run is due. The window turns
// that into its own socket watches and one single-shot timer; no toolkit
// here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/net.h"

class TickSchedule {
  public:
    using Clock = std::chrono::steady_clock;

    // What woke a run.
    enum class Wake { timer, listenSocket, clientSocket, receiveThread };

    // What the window does until the next run.
    struct Plan {
        // Run the tick when one of these is readable; kNoSocket: none.
        platform::net::Socket listenSocket = platform::net::kNoSocket;
        platform::net::Socket clientSocket = platform::net::kNoSocket;
        // Run it at this moment if nothing else has by then; none: only an
        // event runs it. A moment already past means at once.
        std::optional<Clock::time_point> due;
    };

    // Runs that find work left by the one before follow at once, this many
    // in a row; past that they come no faster than the retry pace, so state
    // that keeps changing by itself can never spin the loop.
    static constexpr std::size_t kAtOnceInARow = 8;

    // Just before a run of t_timerTick.
    void tickStarting(Wake by);
    // Just after it.
    Plan tickEnded(Clock::time_point now);
    // A command changed things between runs, or the first run is to come:
    // one follows at once. The sockets to watch are given anew, since the
    // command may have closed one.
    Plan runSoon(Clock::time_point now) const;

  private:
    // What a run may change that leaves the next one work to do.
    struct Seen {
        bool initialized = false;
        int32_t state = -1;
        const void* tuioClient = nullptr;
        bool tuioReceiving = false;
        bool tuioConnected = false;
        bool automaticMode = false;
        bool operator==(const Seen& o) const;
    };
    static Seen look();
    // The sockets the state asks to watch, and the moments it waits for.
    static Plan forState(Clock::time_point now);

    Seen before_;
    Wake by_ = Wake::timer;
    std::size_t atOnce_ = 0;
};
