/*
 * Performs one socket step per call and reports the result as a small value, so the caller decides
 * what to log and when to close a connection. A listener opened here is passed to acceptOne(), and
 * the socket that yields goes to receiveSome() and judgeHost(). No state is kept between calls;
 * the sockets and buffers belong to the caller.
 */
#include "websocket/engine.h"

#include "platform/format.h"

namespace net = platform::net;

namespace websocket::engine {

Listener openListener(net::OwnedSocket& socket, std::uint32_t address, std::uint16_t port,
                      int backlog) {
    socket.reset(net::openTcpSocket());
    if (!socket.open()) return {ListenStep::socketFailed, net::lastError()};
    // Never wait in accept: the ports poll.
    net::setNonBlocking(socket.get());
    const int bound = address == 0 ? net::bindAnyIPv4(socket.get(), port)
                                   : net::bindIPv4(socket.get(), address, port);
    ListenStep step = ListenStep::listening;
    // Listening is tried only once the bind has succeeded, so step names the first failure and the
    // error read below belongs to it.
    if (bound == net::kSocketError)
        step = ListenStep::bindFailed;
    else if (net::listenOn(socket.get(), backlog) == net::kSocketError)
        step = ListenStep::listenFailed;
    if (step == ListenStep::listening) return {step, 0};
    const int error = net::lastError();  // before the close can change it
    socket.close();
    return {step, error};
}

AcceptStep acceptOne(net::Socket listener, Peer& peer) {
    peer.address = sockaddr_in{};
    peer.length = sizeof peer.address;
    peer.socket.reset(net::acceptPeer(listener, &peer.address, &peer.length));
    if (peer.socket.open()) return AcceptStep::accepted;
    return net::lastError() == net::wouldBlockError() ? AcceptStep::none : AcceptStep::failed;
}

Receive receiveSome(net::Socket s, char* buf, int size) {
    const int n = net::receive(s, buf, size);
    if (n == net::kSocketError) {
        const int error = net::lastError();
        if (error == net::wouldBlockError()) return {Received::nothing, 0, 0};
        return {Received::failed, 0, error};
    }
    // A receive into no room also returns 0, so size must be at least 1 or a live peer reads as
    // closed.
    if (n == 0) return {Received::closed, 0, 0};
    return {Received::data, n, 0};
}

HostJudged judgeHost(std::string_view headerBlock, net::Socket s, int port) {
    const HeaderValues hosts = findHeaders(headerBlock, "host");
    // The connection's own local address is used because a listener on every interface has only 0
    // to compare with.
    const std::uint32_t address = net::localAddress(s);
    sockaddr_in reached{};
    reached.sin_addr.s_addr = address;
    return {judgeHosts(hosts, address, static_cast<std::uint16_t>(port)), hosts.value,
            net::dottedAddress(reached)};
}

std::string peerName(const sockaddr_in& address) {
    char name[64];
    platform::formatBounded(name, sizeof name, "%s:%d", net::dottedAddress(address),
                            ntohs(address.sin_port));
    return name;
}

}  // namespace websocket::engine
