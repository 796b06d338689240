#include "platform/send_backlog.h"

namespace platform::net {

int setSendBuffer(Socket s, int bytes) {
    return ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes),
                        sizeof bytes) == 0
               ? 0
               : kSocketError;
}

bool sendBacklogKnown() {
    return false;
}

SendBacklog sendBacklog(Socket) {
    // Winsock tells nothing of the bytes a connection still holds unsent
    // (and Wine not even what SIO_TCP_INFO would): the send buffer's size is
    // the bound here.
    return {};
}

}  // namespace platform::net
