// The socket layer's POSIX part: the system calls net.cpp stands on
// (platform/net_os.h) and the calls of net.h that are POSIX's alone, with
// what differs from Winsock absorbed here.

#include "platform/net_os.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/net.h"

namespace platform::net {

namespace {

// Keepalive on an accepted socket: the first probe after 10 s of silence,
// then one every 5 s; after 4 unanswered the kernel ends the connection and
// the next receive reports it. 10 + 4 * 5 = 30 s for a peer that vanished
// without a FIN. The probes are plain TCP: the page never sees them.
constexpr int kKeepIdleSeconds = 10;
constexpr int kKeepIntervalSeconds = 5;
constexpr int kKeepCount = 4;

}  // namespace

namespace os {

int startLibrary() {
    // POSIX sockets need no library start.
    return 0;
}

int libraryDownError() {
    return ENETDOWN;
}

void setAddressInUseError() {
    errno = EADDRINUSE;
}

int claimAddress(Socket s) {
    // Closing a listener with a page connected leaves that connection in
    // TIME-WAIT for about a minute, and without this a new bind fails all
    // that time. SO_REUSEADDR lifts only that: Linux still refuses the bind
    // while any socket listens on the port. (SO_REUSEPORT would share a live
    // port and is never wanted here.)
    const int one = 1;
    return ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 ? 0 : kSocketError;
}

Socket acceptNonBlocking(Socket s, sockaddr_in* peer, socklen_t* peerLen) {
    // The server asks many times a second while nobody is connecting. Linux
    // sets up a whole socket inside accept before it finds the queue empty,
    // so look first: a poll that finds nothing is far cheaper, and gives the
    // same answer, would-block. An error on the socket is left to accept.
    pollfd pfd{s, POLLIN, 0};
    if (::poll(&pfd, 1, 0) == 0) {
        errno = EWOULDBLOCK;
        return kNoSocket;
    }
    // Unlike Winsock, POSIX accept does not hand the listening socket's
    // non-blocking mode to the new socket; the server's reads and sends
    // rely on it, so ask for it here, in the same call.
    int c = ::accept4(s, reinterpret_cast<sockaddr*>(peer), peerLen, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return c < 0 ? kNoSocket : c;
}

void keepIdlePeersInCheck(Socket c) {
    const int one = 1;
    ::setsockopt(c, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    ::setsockopt(c, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
    ::setsockopt(c, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds, sizeof kKeepIntervalSeconds);
    ::setsockopt(c, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
}

// MSG_NOSIGNAL: a peer that has gone must make a send fail, not raise
// SIGPIPE and end the program.
const int kSendFlags = MSG_NOSIGNAL;

}  // namespace os

int wouldBlockError() {
    return EWOULDBLOCK;
}

NameResolver systemNameResolver() {
    return &::getnameinfo;
}

Socket openTcpSocket() {
    // Close-on-exec from birth: the window starts the browser, and a child
    // holding our listening socket would keep the port bound after we close it.
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return s < 0 ? kNoSocket : s;
}

Socket openUdpSocket() {
    int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    return s < 0 ? kNoSocket : s;
}

int setNonBlocking(Socket s) {
    int flags = ::fcntl(s, F_GETFL, 0);
    if (flags < 0) return kSocketError;
    if (::fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) return kSocketError;
    return 0;
}

void closeSocket(Socket& s) {
    if (s == kNoSocket) return;
    ::close(s);
    s = kNoSocket;
}

void abortSocket(Socket& s) {
    if (s == kNoSocket) return;
    // Linger on with a time of 0: close discards the send queue and sends
    // an RST instead of a FIN, so the peer reads nothing more of it.
    const linger abortive{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::close(s);
    s = kNoSocket;
}

int lastError() {
    int e = errno;
#if EAGAIN != EWOULDBLOCK
    // One would-block number, whichever of the two a call chose.
    if (e == EAGAIN) e = EWOULDBLOCK;
#endif
    return e;
}

}  // namespace platform::net
