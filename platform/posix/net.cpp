#include "platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform::net {

namespace {

std::atomic<bool> gFailStartup{false};
std::atomic<bool> gFailListen{false};
std::atomic<int> gSendLimit{0};

// Keepalive on an accepted socket: the first probe after 10 s of silence,
// then one every 5 s; after 4 unanswered the kernel ends the connection and
// the next receive reports it. 10 + 4 * 5 = 30 s for a peer that vanished
// without a FIN. The probes are plain TCP: the page never sees them.
constexpr int kKeepIdleSeconds = 10;
constexpr int kKeepIntervalSeconds = 5;
constexpr int kKeepCount = 4;

}  // namespace

int wouldBlockError() {
    return EWOULDBLOCK;
}

int startup() {
    // POSIX sockets need no library start. The flag lets tests take the
    // failure path the server must still handle.
    if (gFailStartup.load()) return ENETDOWN;
    return 0;
}

void failStartupForTesting(bool fail) {
    gFailStartup.store(fail);
}

void failListenForTesting(bool fail) {
    gFailListen.store(fail);
}

void limitSendsForTesting(int maxBytes) {
    gSendLimit.store(maxBytes);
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

int setNonBlocking(Socket s) {
    int flags = ::fcntl(s, F_GETFL, 0);
    if (flags < 0) return kSocketError;
    if (::fcntl(s, F_SETFL, flags | O_NONBLOCK) < 0) return kSocketError;
    return 0;
}

int bindAnyIPv4(Socket s, uint16_t port) {
    return bindIPv4(s, htonl(INADDR_ANY), port);
}

int bindIPv4(Socket s, uint32_t address, uint16_t port) {
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = address;
    addr.sin_port = htons(port);
    // Closing a listener with a page connected leaves that connection in
    // TIME-WAIT for about a minute, and without this a new bind fails all
    // that time. SO_REUSEADDR lifts only that: Linux still refuses the bind
    // while any socket listens on the port. (SO_REUSEPORT would share a live
    // port and is never wanted here.)
    const int one = 1;
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return kSocketError;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return kSocketError;
    return 0;
}

bool parseIPv4(const char* text, uint32_t* address) {
    in_addr parsed;
    if (::inet_pton(AF_INET, text, &parsed) != 1) return false;
    *address = parsed.s_addr;
    return true;
}

int listenOn(Socket s, int backlog) {
    if (gFailListen.load()) {
        errno = EADDRINUSE;
        return kSocketError;
    }
    return ::listen(s, backlog) == 0 ? 0 : kSocketError;
}

Socket acceptPeer(Socket s, sockaddr_in* peer, socklen_t* peerLen) {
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
    if (c < 0) return kNoSocket;
    // Every frame is a small write that should leave at once: with Nagle's
    // algorithm the later frames of a tick would wait for the first one's
    // acknowledgement, which the browser may delay.
    const int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // A page whose machine sleeps or lost its cable sends no FIN; without
    // keepalive an idle connection to it would hold the one client place for
    // ever. The system's own keepalive times are hours: set ours.
    ::setsockopt(c, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
    ::setsockopt(c, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
    ::setsockopt(c, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds, sizeof kKeepIntervalSeconds);
    ::setsockopt(c, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
    return c;
}

const char* dottedAddress(const sockaddr_in& peer) {
    // Per thread, like inet_ntoa's own buffer, but without its static state.
    thread_local char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) == nullptr) text[0] = '\0';
    return text;
}

int receive(Socket s, char* buf, int len) {
    ssize_t n = ::recv(s, buf, static_cast<std::size_t>(len), 0);
    return n < 0 ? kSocketError : static_cast<int>(n);
}

int sendBytes(Socket s, const char* buf, int len) {
    // MSG_NOSIGNAL: a peer that has gone must make this call fail, not
    // raise SIGPIPE and end the program.
    int limit = gSendLimit.load();
    if (limit > 0 && len > limit) len = limit;
    ssize_t n = ::send(s, buf, static_cast<std::size_t>(len), MSG_NOSIGNAL);
    return n < 0 ? kSocketError : static_cast<int>(n);
}

void holdSends(Socket s, bool hold) {
    if (s == kNoSocket) return;
    const int on = hold ? 1 : 0;
    ::setsockopt(s, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
}

void closeSocket(Socket& s) {
    if (s == kNoSocket) return;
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

int localPort(Socket s) {
    if (s == kNoSocket) return 0;
    sockaddr_in addr;
    socklen_t len = sizeof addr;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

}  // namespace platform::net
