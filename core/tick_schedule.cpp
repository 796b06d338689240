#include "core/tick_schedule.h"

#include "core/AppContainer.h"

namespace {

using Clock = TickSchedule::Clock;

// How often something is looked at again that no event announces: the same
// spacing automatic mode keeps between its attempts, which is also the pace
// the tick once had whenever no browser was connected.
constexpr Clock::duration kRetryPace = AppContainer::kAutoRetryInterval;
// How often what has no socket watched is looked at while it is busy: the
// raw TUIO endpoint, and the pages beside the first (--pages).
constexpr Clock::duration kPollBeat = std::chrono::milliseconds(5);
// How often pages that are all served are looked at (--pages).
constexpr Clock::duration kPagesBeat = std::chrono::milliseconds(100);

void atTheLatest(std::optional<Clock::time_point>& due, Clock::time_point t) {
    if (!due || t < *due) due = t;
}

}  // namespace

bool TickSchedule::Seen::operator==(const Seen& o) const {
    return initialized == o.initialized && state == o.state && tuioClient == o.tuioClient &&
           tuioReceiving == o.tuioReceiving && tuioConnected == o.tuioConnected &&
           automaticMode == o.automaticMode;
}

TickSchedule::Seen TickSchedule::look() {
    Seen seen;
    seen.initialized = ServerSocket::ourInitialized;
    seen.state = app.server.state();
    // A client replaced by a new one may sit at the old one's address; its
    // receiving, which only a successful connect turns on, tells them apart.
    seen.tuioClient = app.heldTuioClient();
    seen.tuioReceiving = app.tuioClientConnected();
    seen.tuioConnected = app.tuioConnected;
    seen.automaticMode = app.automaticMode;
    return seen;
}

TickSchedule::Plan TickSchedule::forState(Clock::time_point now) {
    Plan plan;
    const int32_t state = app.server.state();
    if (state == ServerSocket::listening) plan.listenSocket = app.server.listenSocket();
    if (state == ServerSocket::connected || state == ServerSocket::active)
        plan.clientSocket = app.server.clientSocket();

    // A socket library that failed to start is tried again.
    if (!ServerSocket::ourInitialized) atTheLatest(plan.due, now + kRetryPace);
    if (app.automaticMode) {
        // The next attempt after one that failed (a port taken, a port box
        // without a port). Without a listening socket there is always one to
        // make.
        if (app.autoRetry.state >= 0)
            atTheLatest(plan.due, app.autoRetry.notBefore);
        else if (state == ServerSocket::notListening)
            atTheLatest(plan.due, now + kRetryPace);
    }
    // A browser that stays silent is closed by the first tick that finds its
    // time up; nothing else would run that tick.
    if (state == ServerSocket::connected && app.server.pageLimit == 1)
        atTheLatest(plan.due, app.server.acceptedAt() + app.server.handshakeLimit);
    // Several pages (--pages): the listening socket is watched while a
    // place is free, and the pages' own sockets are not watched one by one:
    // while one is in its handshake they are read on a short beat (which
    // also runs out its deadline), else on a slower one that notices a page
    // that left or wrote. Their lines go out when the receive thread wakes
    // the tick, as the one page's do.
    if (app.server.pageLimit > 1 &&
        (state == ServerSocket::connected || state == ServerSocket::active)) {
        if (app.server.connectedPages() < static_cast<std::size_t>(app.server.pageLimit))
            plan.listenSocket = app.server.listenSocket();
        const bool handshaking = app.server.connectedPages() > app.server.activePages();
        atTheLatest(plan.due, now + (handshaking ? kPollBeat : kPagesBeat));
    }
    // The raw TUIO endpoint (--tuio-ws-port) has no socket watched either:
    // it says how soon it wants to be looked at again (its datagrams wake
    // the tick when they come).
    if (app.tuioWsPort != 0) atTheLatest(plan.due, now + app.tuioWs.pollWithin());
    return plan;
}

void TickSchedule::tickStarting(Wake by) {
    before_ = look();
    by_ = by;
}

TickSchedule::Plan TickSchedule::tickEnded(Clock::time_point now) {
    Plan plan = forState(now);
    if (!(look() == before_)) {
        // The run changed what the next one finds, and may have ended early
        // because of it: the records waiting for a browser whose handshake
        // just completed, the TUIO client to connect for it, the status to
        // show once a browser has left. Had a clock run the tick, the next
        // beat would have done that.
        ++atOnce_;
        atTheLatest(plan.due, atOnce_ <= kAtOnceInARow ? now : now + kRetryPace);
        return plan;
    }
    atOnce_ = 0;
    // A socket that woke a run which changed nothing may stay readable for a
    // reason the tick cannot clear (an accept that keeps failing): watched
    // again at once, it would wake the loop without end. It is looked at
    // again at the retry pace instead, and watched after that run.
    if (by_ == Wake::listenSocket && plan.listenSocket != platform::net::kNoSocket) {
        plan.listenSocket = platform::net::kNoSocket;
        atTheLatest(plan.due, now + kRetryPace);
    }
    if (by_ == Wake::clientSocket && plan.clientSocket != platform::net::kNoSocket) {
        plan.clientSocket = platform::net::kNoSocket;
        atTheLatest(plan.due, now + kRetryPace);
    }
    return plan;
}

TickSchedule::Plan TickSchedule::runSoon(Clock::time_point now) const {
    Plan plan = forState(now);
    plan.due = now;
    return plan;
}
