// The console's event loop on Windows, with no window: one wait on the
// requests to end, the browser watcher's counts and the handles the
// window's tick adapter gives (the server's sockets, the TUIO receive
// thread's wake-up, timer1), and on the messages posted to this thread.
// A service wrapper ends a program that has no window by posting WM_QUIT
// (or WM_CLOSE) to its threads; the Task Scheduler's "End" ends the process
// outright, which releases its ports with it.
#include <windows.h>

#include <stdexcept>

#include "window/console/console_window.h"

namespace {

// Takes the messages posted to this thread; true when one asks the program
// to end. The first call gives the thread its message queue, without which
// nothing could be posted to it.
bool endMessageTaken() {
    MSG msg;
    bool end = false;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_QUIT || msg.message == WM_CLOSE) end = true;
    return end;
}

bool signalled(void* handle) {
    return handle != nullptr &&
           ::WaitForSingleObject(static_cast<HANDLE>(handle), 0) == WAIT_OBJECT_0;
}

}  // namespace

bool ConsoleWindow::turn() {
    // The log's text goes in once the loop is back, as in the windows: by
    // then the texts that continue a line have arrived.
    if (myFlushAsked) flushLog();
    if (endMessageTaken()) return false;

    HANDLE handles[2 + TickLoop::kMaxHandles];
    TickSchedule::Wake wakes[TickLoop::kMaxHandles];
    DWORD count = 0;
    for (void* h : {myEndRequests.handle(), myCounted.handle()})
        if (h != nullptr) handles[count++] = static_cast<HANDLE>(h);
    count += myTickLoop.handles(handles + count, wakes);
    // Until the tick is due, or one of the handles or a posted message comes.
    if (::MsgWaitForMultipleObjectsEx(count, handles, myTickLoop.timeout(), QS_ALLPOSTMESSAGE,
                                      MWMO_INPUTAVAILABLE) == WAIT_FAILED)
        throw std::runtime_error("the wait for events failed");

    if (endMessageTaken()) return false;
    if (signalled(myEndRequests.handle())) {
        myEndRequests.clear();
        return false;
    }
    if (signalled(myCounted.handle())) takeCounts();
    // Whatever of the tick's is signalled or due, one run.
    myTickLoop.serviceEvents();
    return true;
}
