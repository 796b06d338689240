// What the portable socket layer (platform/net.cpp) asks of each system: the
// few calls whose form differs between POSIX and Winsock. Each platform's
// net_os.cpp gives them, beside the calls of net.h that are the system's
// alone (opening, non-blocking mode, closing, error numbers, the name
// resolver). Private to the platform layer.
#pragma once

#ifdef _WIN32
// net.h has included winsock2.h and ws2tcpip.h (inet_pton, TCP_NODELAY).
#else
#include <arpa/inet.h>
#include <netinet/tcp.h>
#endif

#include "platform/net.h"

namespace platform::net::os {

// Starts the system's socket library: 0, or its error number.
int startLibrary();
// The error number startup() gives while a test makes it fail.
int libraryDownError();
// Makes lastError() "address in use", as a listen refused for it leaves it.
void setAddressInUseError();
// Before bind(): whatever option the system needs so that the port can be
// bound again past TIME-WAIT and not by a second listener (none on Windows):
// 0 or kSocketError.
int claimAddress(Socket s);
// accept() for a listening socket: the new socket non-blocking and not
// inherited by started programs; kNoSocket with lastError() set when none.
Socket acceptNonBlocking(Socket s, sockaddr_in* peer, socklen_t* peerLen);
// TCP keepalive on an accepted socket, at the layer's pace (net.cpp).
void keepIdlePeersInCheck(Socket s);
// The flags of every send (a send must never raise a signal).
extern const int kSendFlags;

}  // namespace platform::net::os
