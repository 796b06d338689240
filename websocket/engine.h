// The connection steps both WebSocket ports share, beneath their own rules:
// opening a non-blocking listening socket, accepting one waiting
// connection with the peer's address, and one receive told apart. Each port says in its own words
// what came of a step (its log lines are its own); these only do the step.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/net.h"
#include "platform/owned_socket.h"
#include "websocket/origin.h"

namespace websocket::engine {

enum class ListenStep {
    listening,     // the socket listens, non-blocking
    socketFailed,  // no socket could be made
    bindFailed,    // the address or port could not be had
    listenFailed,  // the system would not listen on it
};
struct Listener {
    ListenStep step = ListenStep::socketFailed;
    int error = 0;  // the platform's error number of the step that failed
};
// Opens `socket` as a TCP listener on `address` (IPv4, network byte order;
// 0 for every interface) and `port`, with `backlog`. After a failed step
// the socket is closed again.
Listener openListener(platform::net::OwnedSocket& socket, std::uint32_t address, std::uint16_t port,
                      int backlog);

enum class AcceptStep {
    none,      // no connection waiting
    accepted,  // peer holds it
    failed,    // the platform refused the accept (lastError says why)
};
struct Peer {
    platform::net::OwnedSocket socket;
    sockaddr_in address{};
    socklen_t length = sizeof(sockaddr_in);
};
// Accepts at most one waiting connection on `listener`.
AcceptStep acceptOne(platform::net::Socket listener, Peer& peer);
enum class Received {
    data,     // count bytes arrived
    nothing,  // none yet: the receive would block
    closed,   // the peer closed its side
    failed,   // the platform's error number in error
};
struct Receive {
    Received what = Received::nothing;
    int count = 0;
    int error = 0;
};
// One non-blocking receive of at most `size` bytes into buf.
Receive receiveSome(platform::net::Socket s, char* buf, int size);

// The Host rule (websocket/origin.h) for a request that came in on `s` to
// the server at `port`: the verdict, the first Host header's value, and the
// address the connection reached in dotted form, for the log.
struct HostJudged {
    HostVerdict verdict = HostVerdict::invalid;
    std::string value;
    std::string reached;
};
HostJudged judgeHost(std::string_view headerBlock, platform::net::Socket s, int port);

// The peer as log lines name it: address:port.
std::string peerName(const sockaddr_in& address);

}  // namespace websocket::engine
