// The socket layer on Winsock 2. The calls are Winsock's own; what is added
// mirrors the Linux layer's mends in their Windows forms: sockets that a
// started program does not inherit, an exclusive listening port, no delay
// and keepalive on accepted sockets, and and the system's name lookup for the bounded one.

#include "platform/net.h"

// After winsock2.h, which net.h includes: mstcpip.h relies on its types.
#include <mstcpip.h>
#include <windows.h>

#include <atomic>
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

// Keepalive on an accepted socket, in milliseconds: the first probe after
// 10 s of silence, then one every 2 s. Windows sends 10 probes before it
// ends the connection (a count SIO_KEEPALIVE_VALS cannot change), so a
// peer that vanished without a FIN is given up after 10 + 10 * 2 = 30 s,
// as on Linux. The probes are plain TCP: the page never sees them.
constexpr ULONG kKeepIdleMs = 10000;
constexpr ULONG kKeepIntervalMs = 2000;

// getnameinfo in the shape of NameResolver: Winsock's takes DWORD sizes.
int systemResolver(const sockaddr* addr, socklen_t addrLen, char* host, socklen_t hostLen,
                   char* serv, socklen_t servLen, int flags) {
    return ::getnameinfo(addr, addrLen, host, static_cast<DWORD>(hostLen), serv,
                         static_cast<DWORD>(servLen), flags);
}

// A started program must not hold our sockets: a browser that inherited
// the listening socket would keep the port after we close it.
void notInherited(Socket s) {
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
}

}  // namespace

int wouldBlockError() {
    return WSAEWOULDBLOCK;
}

int startup() {
    // The flag lets tests take the failure path the server must still
    // handle. WSAStartup's result is its error number.
    if (gFailStartup.load()) return WSASYSNOTREADY;
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 0), &data);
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
    return &systemResolver;
}

Socket openTcpSocket() {
    // WSA_FLAG_OVERLAPPED is what socket() itself asks for; the other flag
    // keeps the socket out of started programs from birth.
    Socket s = ::WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    return s == INVALID_SOCKET ? kNoSocket : s;
}

int setNonBlocking(Socket s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0 ? 0 : kSocketError;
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
    // Windows binds a port again while connections of an earlier listener
    // linger in TIME-WAIT, so no option is needed for that. What it allows
    // by default is worse: another program could bind the same port with
    // SO_REUSEADDR and take over connections meant for us. Exclusive use
    // refuses every other bind while this socket holds the port.
    const BOOL on = TRUE;
    if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                     sizeof on) != 0)
        return kSocketError;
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
        ::WSASetLastError(WSAEADDRINUSE);
        return kSocketError;
    }
    return ::listen(s, backlog) == 0 ? 0 : kSocketError;
}

Socket acceptPeer(Socket s, sockaddr_in* peer, socklen_t* peerLen) {
    // Winsock's accept gives the new socket the listening socket's
    // non-blocking mode, and with nothing pending fails at once with
    // WSAEWOULDBLOCK.
    Socket c = ::accept(s, reinterpret_cast<sockaddr*>(peer), peerLen);
    if (c == INVALID_SOCKET) return kNoSocket;
    notInherited(c);
    // Every frame is a small write that should leave at once: with Nagle's
    // algorithm the later frames of a tick would wait for the first one's
    // acknowledgement, which the browser may delay.
    const BOOL on = TRUE;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // A page whose machine sleeps or lost its cable sends no FIN; without
    // keepalive an idle connection to it would hold the one client place for
    // ever. The system's own keepalive times are hours: set ours.
    tcp_keepalive keep{};
    keep.onoff = 1;
    keep.keepalivetime = kKeepIdleMs;
    keep.keepaliveinterval = kKeepIntervalMs;
    DWORD returned = 0;
    ::WSAIoctl(c, SIO_KEEPALIVE_VALS, &keep, sizeof keep, nullptr, 0, &returned, nullptr, nullptr);
    return c;
}

const char* dottedAddress(const sockaddr_in& peer) {
    // Per thread, like inet_ntoa's own buffer, and safe to keep across
    // other Winsock calls, which inet_ntoa's is not.
    thread_local char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) == nullptr) text[0] = '\0';
    return text;
}

int receive(Socket s, char* buf, int len) {
    int n = ::recv(s, buf, len, 0);
    return n == SOCKET_ERROR ? kSocketError : n;
}

int sendBytes(Socket s, const char* buf, int len) {
    // Windows raises no signal for a peer that has gone: the call fails
    // with WSAECONNRESET or WSAECONNABORTED.
    int limit = gSendLimit.load();
    if (limit > 0 && len > limit) len = limit;
    int n = ::send(s, buf, len, 0);
    return n == SOCKET_ERROR ? kSocketError : n;
}

void holdSends(Socket, bool) {
    // Winsock has no TCP_CORK. Switching Nagle's algorithm on and off is no
    // substitute: a segment held by it waits for the browser's delayed
    // acknowledgement. The frames leave one segment each, as they are sent.
}

void closeSocket(Socket& s) {
    if (s == kNoSocket) return;
    ::closesocket(s);
    s = kNoSocket;
}

int lastError() {
    return ::WSAGetLastError();
}

int localPort(Socket s) {
    if (s == kNoSocket) return 0;
    sockaddr_in addr;
    int len = sizeof addr;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

}  // namespace platform::net
