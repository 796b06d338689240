// How far behind the peer of a TCP connection is: what the system can tell
// of the bytes sent to it that its program has not read yet. Used to drop a
// page that reads too slowly before what waits for it is old.
#pragma once

#include <cstddef>

#include "platform/net.h"

namespace platform::net {

// Gives the connection a send buffer of about `bytes` (the system may round
// it, Linux doubles it for its own bookkeeping) instead of one the system
// grows by itself up to megabytes. 0 or kSocketError.
int setSendBuffer(Socket s, int bytes);

// Whether sendBacklog can tell anything here (Linux: yes; Windows: no).
// Where it can, a connection's age is measured and its send buffer may be
// the one the system sizes itself; where it cannot, the buffer is the bound.
bool sendBacklogKnown();

struct SendBacklog {
    bool known = false;      // the system told; false where it cannot (then all else 0)
    std::size_t queued = 0;  // sent and not yet taken by the peer's system
    std::size_t window = 0;  // the receive window the peer offers now
};
// What stands between the bytes sent and the peer's program, as far as the
// system tells: those still queued here, and the window the peer offers,
// which shrinks by what its own receive buffer holds unread.
SendBacklog sendBacklog(Socket s);

}  // namespace platform::net
