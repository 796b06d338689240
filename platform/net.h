// A small Winsock-shaped socket layer on POSIX.
//
// The server is written against the calls it needs (start the library,
// socket, non-blocking mode, bind, listen, accept, name lookup, recv, send,
// close, last error) and this layer absorbs where POSIX differs: accepted
// sockets are made non-blocking (POSIX accept does not inherit it), sends
// never raise SIGPIPE, every socket is close-on-exec so started programs do
// not hold it, a listening port can be bound again at once after a served
// connection closed (as Winsock allows), and error numbers are the
// platform's own (errno).
//
// On Windows the same calls are Winsock 2 itself, and error numbers are
// WSAGetLastError's (10035 would-block, 10054 reset).
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace platform::net {

#ifdef _WIN32
using Socket = SOCKET;
constexpr Socket kNoSocket = INVALID_SOCKET;  // a socket field that holds none
#else
using Socket = int;
constexpr Socket kNoSocket = -1;  // a socket field that holds none
#endif
constexpr int kSocketError = -1;  // result of a failed call

// The error number of "the operation would block" on this platform.
int wouldBlockError();

// Starts the socket library. 0 on success, otherwise an error number.
int startup();
// For tests: make the next startup() calls fail (true) or work again.
void failStartupForTesting(bool fail);
// For tests: make the next listenOn() calls fail (true) or work again. A real
// listen after a successful bind practically never fails here.
void failListenForTesting(bool fail);
// For tests: let each send take at most maxBytes (0: no limit), as a full
// socket buffer would.
void limitSendsForTesting(int maxBytes);

// For tests: look names up with resolver instead of getnameinfo (nullptr:
// getnameinfo again). Lookups already running keep the one they started with.
using NameResolver = int (*)(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int);
void setNameResolverForTesting(NameResolver resolver);

Socket openTcpSocket();        // kNoSocket on failure
Socket openUdpSocket();        // the same, for datagrams
int setNonBlocking(Socket s);  // 0 or kSocketError
// Binds to the port on every local IPv4 address. The port may be bound again
// while connections of an earlier listener on it linger in TIME-WAIT, but a
// second socket bound this way is refused while one listens on it.
int bindAnyIPv4(Socket s, uint16_t port);  // 0 or kSocketError
int listenOn(Socket s, int backlog);       // 0 or kSocketError
// Accepts one pending connection; the new socket is non-blocking, sends
// without delay, and is given up by the kernel within about 30 s once the
// peer stops answering while the connection is idle (TCP keepalive).
Socket acceptPeer(Socket s, sockaddr_in* peer, socklen_t* peerLen);

enum class NameLookup {
    found,   // host and serv hold the names (or numbers) getnameinfo gave
    failed,  // getnameinfo failed; host and serv are unchanged
    late,    // not known within the wait; host and serv hold the numbers
};
// getnameinfo with flags 0, waiting at most `wait` for it: a DNS server that
// does not answer can hold a lookup for many seconds. It runs on a helper
// thread (one, kept once started) that finishes a late one on its own, and
// only one runs at a time:
// while a late one is still running, the next lookup is late at once.
// Readies the first lookup ahead of its peer: starts the helper thread and
// has it look up the loopback address (the system's hosts file names it),
// which sets up what the system resolves names with, about a millisecond the
// first time in a process. Waits for it at most `wait`; only the first call
// does anything, and none once a peer's lookup has begun. A peer's lookup
// that comes while it still runs waits behind it, within its own wait.
void prepareNameLookup(std::chrono::milliseconds wait);
NameLookup lookupPeerName(const sockaddr_in& peer, socklen_t peerLen, char* host,
                          std::size_t hostLen, char* serv, std::size_t servLen,
                          std::chrono::milliseconds wait);
// The platform's own getnameinfo, in the shape of NameResolver; what
// lookupPeerName calls unless a test gave another.
NameResolver systemNameResolver();
// The peer's IPv4 address in dotted decimal (inet_ntoa).
const char* dottedAddress(const sockaddr_in& peer);
int receive(Socket s, char* buf, int len);          // bytes, 0 closed, kSocketError
int sendBytes(Socket s, const char* buf, int len);  // bytes, kSocketError; never SIGPIPE
// Closes s if open and sets it to kNoSocket; closing none does nothing.
void closeSocket(Socket& s);
// The same, abortively: what is still queued for the peer is thrown away
// and the peer is told with a reset (linger 0), so nothing sent before
// reaches it after this. For a peer being dropped; every other close is
// closeSocket's orderly one.
void abortSocket(Socket& s);
int lastError();  // the error number of the last failed call on this thread
// The local port a socket is bound to, 0 if unknown.
int localPort(Socket s);
// The local IPv4 address (network byte order) a socket is bound to; for an
// accepted connection, the address its peer connected to. 0 if unknown.
uint32_t localAddress(Socket s);

// Binds to one local IPv4 address (network byte order) instead of every one.
int bindIPv4(Socket s, uint32_t address, uint16_t port);  // 0 or kSocketError
// Reads a dotted-decimal IPv4 address ("127.0.0.1") into network byte order;
// false for anything else (names are not looked up).
bool parseIPv4(const char* text, uint32_t* address);

}  // namespace platform::net
