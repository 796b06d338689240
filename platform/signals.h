// How the process treats the signals that ordinary I/O can raise.
#pragma once

namespace platform {

// Makes a write to a pipe or socket whose reader has gone fail with EPIPE
// instead of ending the process by SIGPIPE. Call first thing in main(),
// before any thread starts: a kiosk may run with its standard error piped to
// a logger that has died, and a diagnostic line must not kill the program.
// An ignored signal stays ignored across exec: the browser launcher sets it
// back to the default for the programs it starts.
void ignoreBrokenPipe();

// The requests from outside to end the program, caught for as long as this
// lives: a desktop session that logs out, a service manager or a plain kill
// (SIGTERM), a terminal (SIGINT, SIGHUP). Each becomes a pending request that
// the event loop sees on fd(), so the program can end on its own thread the
// way it does when the user closes the window. One at a time.
//
// On Windows the requests are the console's: Ctrl+C and Ctrl+Break, the
// console closed, logoff and shutdown, where the program has a console (one
// of its own, or the command prompt's it attached to); the loop sees them on
// handle(), and fd() is -1. For the last three Windows ends the process
// once the handler returns, so the handler gives the loop a few seconds to
// end first.
class TerminationRequests {
  public:
    TerminationRequests();
    // Gives the requests back their default treatment.
    ~TerminationRequests();
    TerminationRequests(const TerminationRequests&) = delete;
    TerminationRequests& operator=(const TerminationRequests&) = delete;

    // Readable while a request is pending; -1 if they could not be caught,
    // in which case each ends the program as it would have without this.
    int fd() const;
    // Takes the pending requests back.
    void clear();
#ifdef _WIN32
    // The event object (a HANDLE), signalled while a request is pending;
    // nullptr if none could be made.
    void* handle() const;
#endif
};

}  // namespace platform
