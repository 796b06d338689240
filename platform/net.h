// A small Winsock-shaped socket layer on POSIX.
//
// The server is written against the calls it needs (start the library,
// socket, non-blocking mode, bind, listen, accept, name lookup, recv, send,
// close, last error) and this layer absorbs where POSIX differs: accepted
// sockets are made non-blocking (POSIX accept does not inherit it), sends
// never raise SIGPIPE, every socket is close-on-exec so started programs do
// not hold it, and error numbers are the platform's own (errno).
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

namespace platform::net {

using Socket = int;
constexpr Socket kNoSocket = -1;  // a socket field that holds none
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

Socket openTcpSocket();                    // kNoSocket on failure
int setNonBlocking(Socket s);              // 0 or kSocketError
int bindAnyIPv4(Socket s, uint16_t port);  // 0 or kSocketError
int listenOn(Socket s, int backlog);       // 0 or kSocketError
// Accepts one pending connection; the new socket is non-blocking.
Socket acceptPeer(Socket s, sockaddr_in* peer, socklen_t* peerLen);
// getnameinfo with flags 0; 0 on success.
int lookupPeerName(const sockaddr_in& peer, socklen_t peerLen, char* host, std::size_t hostLen,
                   char* serv, std::size_t servLen);
// The peer's IPv4 address in dotted decimal (inet_ntoa).
const char* dottedAddress(const sockaddr_in& peer);
int receive(Socket s, char* buf, int len);          // bytes, 0 closed, kSocketError
int sendBytes(Socket s, const char* buf, int len);  // bytes, kSocketError; never SIGPIPE
// Holds back (true) or lets go (false) partial segments, so the frames of
// one drain leave together; no effect on none.
void holdSends(Socket s, bool hold);
// Closes s if open and sets it to kNoSocket; closing none does nothing.
void closeSocket(Socket& s);
int lastError();  // the error number of the last failed call on this thread
// The local port a socket is bound to, 0 if unknown.
int localPort(Socket s);

// Binds to one local IPv4 address (network byte order) instead of every one.
int bindIPv4(Socket s, uint32_t address, uint16_t port);  // 0 or kSocketError
// Reads a dotted-decimal IPv4 address ("127.0.0.1") into network byte order;
// false for anything else (names are not looked up).
bool parseIPv4(const char* text, uint32_t* address);

}  // namespace platform::net
