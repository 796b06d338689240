// The console's event loop on Linux: one ppoll() over the requests to end,
// the browser watcher's counts, the server's sockets and the TUIO receive
// thread's wake-up, with the tick's next moment as its timeout.
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <stdexcept>

#include "core/AppContainer.h"
#include "window/console/console_window.h"

bool ConsoleWindow::turn() {
    using Clock = TickSchedule::Clock;
    using Wake = TickSchedule::Wake;
    const TickSchedule::Plan& plan = myTickLoop.now;
    // The log's text goes in once the loop is back, as in the windows: by
    // then the texts that continue a line have arrived.
    if (myFlushAsked) flushLog();

    enum Slot { endRequest, counted, listenSocket, clientSocket, receiveThread, slots };
    pollfd fds[slots];
    const int fd[slots] = {myEndRequests.fd(), myCounted.fd(), plan.listenSocket, plan.clientSocket,
                           app.cursorsQueued.fd()};
    for (int i = 0; i < slots; ++i) fds[i] = pollfd{fd[i], POLLIN, 0};
    // Until the first tick has run, the receive thread's wake-up is not
    // watched, as in the windows.
    if (!ticks().started()) fds[receiveThread].fd = -1;

    timespec wait{};
    timespec* timeout = nullptr;
    if (plan.due) {
        const auto left = std::max(Clock::duration::zero(), *plan.due - Clock::now());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        wait.tv_sec = time_t(ns / 1000000000);
        wait.tv_nsec = long(ns % 1000000000);
        timeout = &wait;
    }
    const int ready = ::ppoll(fds, slots, timeout, nullptr);
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    if (ready <= 0) {
        if (plan.due && Clock::now() >= *plan.due) ticks().run(Wake::timer);
        return true;
    }
    auto readable = [&fds](int slot) {
        return fds[slot].fd >= 0 && (fds[slot].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    };
    if (readable(endRequest)) {
        myEndRequests.clear();
        return false;
    }
    if (readable(counted)) takeCounts();
    // One run of the tick for what woke the loop: it does whatever is ready,
    // and each run names the sockets to watch anew, so what else was ready
    // is looked at again with the new plan.
    if (readable(listenSocket))
        ticks().run(Wake::listenSocket);
    else if (readable(clientSocket))
        ticks().run(Wake::clientSocket);
    else if (readable(receiveThread))
        ticks().run(Wake::receiveThread);
    else if (plan.due && Clock::now() >= *plan.due)
        ticks().run(Wake::timer);
    return true;
}
