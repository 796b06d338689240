#include "platform/signals.h"

#include <windows.h>

namespace platform {

void ignoreBrokenPipe() {
    // Windows has no SIGPIPE: a write to a closed pipe fails with
    // ERROR_NO_DATA, and a send to a reset socket with WSAECONNRESET.
}

namespace {

// Set by the console's handler, which runs on a thread of the system's own;
// manual-reset, so requests before clear() count as one.
HANDLE gRequested = nullptr;
// How long a console closing, a logoff or a shutdown waits for the program
// to end its loop and release its ports: Windows ends the process once the
// handler returns, and after about five seconds whatever it does.
constexpr DWORD kEndingGraceMs = 4000;

BOOL WINAPI onConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            ::SetEvent(gRequested);
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            ::SetEvent(gRequested);
            // The program's own end (its main thread returning) ends this
            // thread with the process.
            ::Sleep(kEndingGraceMs);
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

TerminationRequests::TerminationRequests() {
    gRequested = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (gRequested != nullptr && !::SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
        ::CloseHandle(gRequested);
        gRequested = nullptr;
    }
}

TerminationRequests::~TerminationRequests() {
    if (gRequested == nullptr) return;
    ::SetConsoleCtrlHandler(onConsoleEvent, FALSE);
    ::CloseHandle(gRequested);
    gRequested = nullptr;
}

int TerminationRequests::fd() const {
    return -1;
}

void* TerminationRequests::handle() const {
    return gRequested;
}

void TerminationRequests::clear() {
    if (gRequested != nullptr) ::ResetEvent(gRequested);
}

}  // namespace platform
