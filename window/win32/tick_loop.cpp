#include "window/win32/tick_loop.h"

#include <mmsystem.h>

#include <algorithm>
#include <chrono>

#include "core/AppContainer.h"

using Wake = TickSchedule::Wake;

TickLoop::TickLoop(TickRunner& ticks) : myTicks(ticks) {
    timer1 = ::CreateWaitableTimerW(nullptr, FALSE, nullptr);
    myListenReady = ::WSACreateEvent();
    myClientReady = ::WSACreateEvent();
}

TickLoop::~TickLoop() {
    if (myFinePeriod) ::timeEndPeriod(1);
    if (timer1 != nullptr) ::CloseHandle(timer1);
    unwatchSockets();
    for (HANDLE event : {myListenReady, myClientReady})
        if (event != nullptr) ::WSACloseEvent(event);
}

DWORD TickLoop::timeout() const {
    return myDue && *myDue <= Clock::now() ? 0 : INFINITE;
}

void TickLoop::stop() {
    myDue.reset();
    armTimer1();
    unwatchSockets();
}

void TickLoop::follow(const TickSchedule::Plan& plan, bool withoutWakeup) {
    using platform::net::kNoSocket;
    // A socket no longer watched is let go first: its handle may be the one
    // a new socket has now.
    if (myListenWatched != kNoSocket && myListenWatched != plan.listenSocket)
        ::WSAEventSelect(myListenWatched, nullptr, 0);
    if (myClientWatched != kNoSocket &&
        (myClientWatched != plan.clientSocket || myClientAcceptedAt != app.server.acceptedAt()))
        ::WSAEventSelect(myClientWatched, nullptr, 0);
    if (myClientWatched != plan.clientSocket || myClientAcceptedAt != app.server.acceptedAt())
        myClientWatched = kNoSocket;

    // The listening socket is selected anew each time: a connection already
    // waiting is recorded at once, and a socket closed and opened again
    // under the same handle cannot go unwatched.
    myListenWatched = kNoSocket;
    if (plan.listenSocket != kNoSocket && myListenReady != nullptr &&
        ::WSAEventSelect(plan.listenSocket, myListenReady, FD_ACCEPT) == 0)
        myListenWatched = plan.listenSocket;
    // The client socket only when it is another one: selecting again would
    // clear a close already recorded and not yet seen. (An accepted socket
    // starts with the listening socket's selection, which this replaces.)
    if (plan.clientSocket != kNoSocket && myClientWatched == kNoSocket &&
        myClientReady != nullptr &&
        ::WSAEventSelect(plan.clientSocket, myClientReady, FD_READ | FD_CLOSE) == 0) {
        myClientWatched = plan.clientSocket;
        myClientAcceptedAt = app.server.acceptedAt();
    }

    myDue = plan.due;
    const bool fine = withoutWakeup;
    // The system clock ticks every 15.6 ms unless asked for more; asked only
    // while the tick has to come every millisecond.
    if (fine != myFinePeriod) {
        if (fine)
            ::timeBeginPeriod(1);
        else
            ::timeEndPeriod(1);
        myFinePeriod = fine;
    }
    armTimer1();
}

void TickLoop::armTimer1() {
    if (timer1 == nullptr) return;
    if (!myDue) {
        if (myTimer1Armed) ::CancelWaitableTimer(timer1);
        myTimer1Armed = false;
        return;
    }
    // Relative, in 100 ns, rounded up: a timer that came early would find
    // the moment not yet there. A moment already past is at once.
    const auto wait = std::chrono::ceil<std::chrono::duration<LONGLONG, std::ratio<1, 10000000>>>(
        *myDue - Clock::now());
    LARGE_INTEGER due;
    due.QuadPart = -std::max<LONGLONG>(1, wait.count());
    myTimer1Armed = ::SetWaitableTimer(timer1, &due, 0, nullptr, nullptr, FALSE) != FALSE;
}

void TickLoop::disarmTimedTick() {
    myDue.reset();
    armTimer1();
}

void TickLoop::unwatchSockets() {
    for (platform::net::Socket* watched : {&myListenWatched, &myClientWatched}) {
        if (*watched != platform::net::kNoSocket) ::WSAEventSelect(*watched, nullptr, 0);
        *watched = platform::net::kNoSocket;
    }
}

DWORD TickLoop::handles(HANDLE* handles, Wake* wakes) const {
    DWORD count = 0;
    if (!myTicks.started()) return count;
    // The order is the order of precedence when several are signalled.
    if (HANDLE wake = static_cast<HANDLE>(app.cursorsQueued.handle())) {
        handles[count] = wake;
        wakes[count++] = Wake::receiveThread;
    }
    if (myClientWatched != platform::net::kNoSocket) {
        handles[count] = myClientReady;
        wakes[count++] = Wake::clientSocket;
    }
    if (myListenWatched != platform::net::kNoSocket) {
        handles[count] = myListenReady;
        wakes[count++] = Wake::listenSocket;
    }
    if (myTimer1Armed) {
        handles[count] = timer1;
        wakes[count++] = Wake::timer;
    }
    return count;
}

void TickLoop::serviceEvents() {
    HANDLE waiting[kMaxHandles];
    Wake wakes[kMaxHandles];
    const DWORD count = handles(waiting, wakes);
    const DWORD r = count > 0 ? ::WaitForMultipleObjects(count, waiting, FALSE, 0) : WAIT_TIMEOUT;
    if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + count) {
        const Wake by = wakes[r - WAIT_OBJECT_0];
        // A socket's record of what happened is taken back with its event;
        // Winsock records the next event once the tick's receive or accept
        // leaves more.
        WSANETWORKEVENTS seen;
        if (by == Wake::clientSocket)
            ::WSAEnumNetworkEvents(myClientWatched, myClientReady, &seen);
        else if (by == Wake::listenSocket)
            ::WSAEnumNetworkEvents(myListenWatched, myListenReady, &seen);
        else if (by == Wake::timer)
            myTimer1Armed = false;
        myTicks.run(by);
    } else if (myDue && *myDue <= Clock::now()) {
        // The moment has come and timer1 has not yet said so.
        myTicks.run(Wake::timer);
    }
}
