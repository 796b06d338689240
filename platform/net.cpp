// The socket layer, the same on every platform: its test hooks, binding,
// listening, accepting, sending and receiving, written once on the few
// system calls each platform's net_os.cpp supplies (platform/net_os.h).

#include "platform/net.h"

#include <atomic>
#include <cstring>

#include "platform/net_os.h"

namespace platform::net {

namespace {

std::atomic<bool> gFailStartup{false};
std::atomic<bool> gFailListen{false};
std::atomic<int> gSendLimit{0};

}  // namespace

int startup() {
    // The flag lets tests take the failure path the server must still
    // handle.
    if (gFailStartup.load()) return os::libraryDownError();
    return os::startLibrary();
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

int bindAnyIPv4(Socket s, uint16_t port) {
    return bindIPv4(s, htonl(INADDR_ANY), port);
}

int bindIPv4(Socket s, uint32_t address, uint16_t port) {
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = address;
    addr.sin_port = htons(port);
    if (os::claimAddress(s) != 0) return kSocketError;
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
        os::setAddressInUseError();
        return kSocketError;
    }
    return ::listen(s, backlog) == 0 ? 0 : kSocketError;
}

Socket acceptPeer(Socket s, sockaddr_in* peer, socklen_t* peerLen) {
    Socket c = os::acceptNonBlocking(s, peer, peerLen);
    if (c == kNoSocket) return kNoSocket;
    // Every frame is a small write that should leave at once: with Nagle's
    // algorithm the later frames of a tick would wait for the first one's
    // acknowledgement, which the browser may delay.
    const int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    // A page whose machine sleeps or lost its cable sends no FIN; without
    // keepalive an idle connection to it would hold the one client place for
    // ever. The system's own keepalive times are hours: set ours, so that a
    // peer that vanished is given up after about 30 s.
    os::keepIdlePeersInCheck(c);
    return c;
}

const char* dottedAddress(const sockaddr_in& peer) {
    // Per thread, like inet_ntoa's own buffer, but without its static state
    // (which Winsock may also reuse across its other calls).
    thread_local char text[INET_ADDRSTRLEN];
    if (::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) == nullptr) text[0] = '\0';
    return text;
}

int receive(Socket s, char* buf, int len) {
    const auto n = ::recv(s, buf, len, 0);
    return n < 0 ? kSocketError : static_cast<int>(n);
}

int sendBytes(Socket s, const char* buf, int len) {
    int limit = gSendLimit.load();
    if (limit > 0 && len > limit) len = limit;
    const auto n = ::send(s, buf, len, os::kSendFlags);
    return n < 0 ? kSocketError : static_cast<int>(n);
}

int localPort(Socket s) {
    if (s == kNoSocket) return 0;
    sockaddr_in addr;
    socklen_t len = sizeof addr;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    return ntohs(addr.sin_port);
}

uint32_t localAddress(Socket s) {
    if (s == kNoSocket) return 0;
    sockaddr_in addr;
    socklen_t len = sizeof addr;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
        addr.sin_family != AF_INET)
        return 0;
    return addr.sin_addr.s_addr;
}

}  // namespace platform::net
