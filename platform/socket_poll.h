// Waiting for several sockets at once, on a thread of its own: until one of
// them can be read or written, a time runs out, or another thread wakes the
// waiter. poll on POSIX, WSAPoll on Windows; the waker is an eventfd on
// Linux and a loopback datagram socket on Windows, so either wakes the same
// wait.
#pragma once

#include <vector>

#include "platform/net.h"

namespace platform::net {

struct PollEntry {
    Socket socket = kNoSocket;
    bool wantRead = false;
    bool wantWrite = false;
    // Filled in by wait():
    bool readable = false;
    bool writable = false;
    bool failed = false;  // an error or a hang-up on the socket
};

class SocketPoller {
  public:
    SocketPoller();
    ~SocketPoller();
    SocketPoller(const SocketPoller&) = delete;
    SocketPoller& operator=(const SocketPoller&) = delete;

    // False if the waker could not be made; wake() then does nothing.
    bool canWake() const;
    // Ends a wait() running on another thread, or the next one. Any thread.
    void wake();
    // Waits for the entries, at most timeoutMs (-1: without limit). The
    // number of entries that are ready (0 after a wake or the time), or
    // kSocketError.
    int wait(std::vector<PollEntry>& entries, int timeoutMs);

  private:
    struct State;
    State* state_;
};

// Ends the sending side of a connection (FIN) and leaves the socket open,
// so the peer reads all that was sent before it sees the end.
void shutdownSending(Socket s);

}  // namespace platform::net
