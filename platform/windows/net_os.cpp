// The socket layer's Winsock 2 part: the system calls net.cpp stands on
// (platform/net_os.h) and the calls of net.h that are Winsock's alone. What
// is added mirrors the POSIX layer's mends in their Windows forms: sockets
// that a started program does not inherit, keepalive on accepted sockets,
// and the system's name lookup for the bounded one. A listening port needs
// no option here (claimAddress says why).

#include "platform/net.h"

// After winsock2.h, which net.h includes: mstcpip.h relies on its types.
#include <mstcpip.h>
#include <windows.h>

#include "platform/net_os.h"

namespace platform::net {

namespace {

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

}  // namespace

namespace os {

int startLibrary() {
    // WSAStartup's result is its error number.
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 0), &data);
}

int libraryDownError() {
    return WSASYSNOTREADY;
}

void setAddressInUseError() {
    ::WSASetLastError(WSAEADDRINUSE);
}

int claimAddress(Socket) {
    // No option at all, on purpose. Winsock's default already does what the
    // server needs: the port can be bound again while connections of an
    // earlier listener linger in TIME-WAIT (the server closes first, so its
    // side is the one that lingers), and a second socket that binds it
    // plainly, as a second copy of the program does, is refused with
    // WSAEADDRINUSE.
    //
    // SO_EXCLUSIVEADDRUSE would be wrong: Microsoft documents that a
    // listening socket with it that accepted a connection and was closed can
    // keep the port from being bound again until that connection is no longer
    // active, so Close Server and Listen, or a restart of the program with a
    // page connected, could fail for minutes. (libuv leaves the option out
    // for the same reason; Wine does not show the difference.) SO_REUSEADDR
    // would be worse: on Windows it lets a socket share a port another one is
    // listening on. What the default leaves open, another socket taking the
    // port with SO_REUSEADDR, Windows allows only to a program of the same
    // user, who could stop this one anyway.
    return 0;
}

Socket acceptNonBlocking(Socket s, sockaddr_in* peer, socklen_t* peerLen) {
    // Winsock's accept gives the new socket the listening socket's
    // non-blocking mode, and with nothing pending fails at once with
    // WSAEWOULDBLOCK.
    Socket c = ::accept(s, reinterpret_cast<sockaddr*>(peer), peerLen);
    if (c == INVALID_SOCKET) return kNoSocket;
    // A started program must not hold our sockets: a browser that inherited
    // one would keep the connection open after we close it.
    ::SetHandleInformation(reinterpret_cast<HANDLE>(c), HANDLE_FLAG_INHERIT, 0);
    return c;
}

void keepIdlePeersInCheck(Socket c) {
    tcp_keepalive keep{};
    keep.onoff = 1;
    keep.keepalivetime = kKeepIdleMs;
    keep.keepaliveinterval = kKeepIntervalMs;
    DWORD returned = 0;
    ::WSAIoctl(c, SIO_KEEPALIVE_VALS, &keep, sizeof keep, nullptr, 0, &returned, nullptr, nullptr);
}

// Windows raises no signal for a peer that has gone: the send fails with
// WSAECONNRESET or WSAECONNABORTED.
const int kSendFlags = 0;

}  // namespace os

int wouldBlockError() {
    return WSAEWOULDBLOCK;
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

Socket openUdpSocket() {
    Socket s = ::WSASocketW(AF_INET, SOCK_DGRAM, 0, nullptr, 0,
                            WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    return s == INVALID_SOCKET ? kNoSocket : s;
}

int setNonBlocking(Socket s) {
    u_long on = 1;
    return ::ioctlsocket(s, FIONBIO, &on) == 0 ? 0 : kSocketError;
}

void closeSocket(Socket& s) {
    if (s == kNoSocket) return;
    ::closesocket(s);
    s = kNoSocket;
}

void abortSocket(Socket& s) {
    if (s == kNoSocket) return;
    // Linger on with a time of 0: closesocket does a hard close, which
    // discards what is still queued and resets the connection (also for a
    // non-blocking socket, which it does not make wait).
    linger abortive{};
    abortive.l_onoff = 1;
    abortive.l_linger = 0;
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abortive),
                 sizeof abortive);
    ::closesocket(s);
    s = kNoSocket;
}

int lastError() {
    return ::WSAGetLastError();
}

}  // namespace platform::net
