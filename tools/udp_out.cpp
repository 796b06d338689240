#include "tools/udp_out.h"

#ifndef _WIN32
#include <poll.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>

#include "tools/endpoint.h"

namespace tuiosend {

namespace net = platform::net;

namespace {

// A refusal on loopback comes back within the send that caused it; one
// send this long after another without a refusal shows the other arrived.
constexpr std::int64_t kConfirmNs = 2'000'000;
// At the end, how long to wait for a refusal of the last datagrams.
constexpr int kLastRefusalMs = 20;

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Where the two systems differ for a refused datagram: the error numbers
// that report it and a datagram too long, where a refusal waits (Winsock:
// at the next receive; POSIX: at the next send, or as the socket's
// error), and how a failed socket call is worded.
#ifdef _WIN32
bool isRefusal(int error) {
    return error == WSAECONNREFUSED || error == WSAECONNRESET;
}
constexpr int kMessageTooLong = WSAEMSGSIZE;
// Winsock holds a refusal for the next receive: each send looks first.
constexpr bool kRefusalWaitsForAReceive = true;

std::string socketErrorText(int error) {
    return "Winsock error " + std::to_string(error);
}

// A refusal waiting on the socket, looked for within waitMs.
bool refusalWaiting(net::Socket s, int waitMs) {
    fd_set readable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&failed);
    FD_SET(s, &readable);
    FD_SET(s, &failed);
    timeval wait{0, waitMs * 1000};
    if (select(0, &readable, nullptr, &failed, &wait) <= 0) return false;
    // Non-blocking for the look only: Wine may call a socket readable for
    // a refusal it has already taken back, and a blocking receive would
    // then wait for ever.
    u_long on = 1, off = 0;
    ioctlsocket(s, FIONBIO, &on);
    char byte;
    const bool refused = recv(s, &byte, 1, MSG_PEEK) == SOCKET_ERROR && isRefusal(net::lastError());
    ioctlsocket(s, FIONBIO, &off);
    return refused;
}
#else
bool isRefusal(int error) {
    return error == ECONNREFUSED;
}
constexpr int kMessageTooLong = EMSGSIZE;
constexpr bool kRefusalWaitsForAReceive = false;

std::string socketErrorText(int error) {
    return std::strerror(error);
}

// A refusal waiting on the socket, looked for within waitMs.
bool refusalWaiting(net::Socket s, int waitMs) {
    pollfd p{s, 0, 0};
    poll(&p, 1, waitMs);
    int error = 0;
    socklen_t len = sizeof error;
    getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &len);
    return isRefusal(error);
}
#endif

}  // namespace

bool startSockets(std::string& error) {
    // Only Winsock has a library to start: elsewhere this does nothing.
    const int e = net::startup();
    if (e != 0) {
        error = "cannot start Winsock: error " + std::to_string(e);
        return false;
    }
    return true;
}

bool UdpOut::open(std::uint32_t address, std::uint16_t port, std::string& error) {
    socket_.reset(net::openUdpSocket());
    if (!socket_.open()) {
        error = socketErrorText(net::lastError());
        return false;
    }
    // Broadcast addresses work as they did with oscpack's socket.
    const int on = 1;
    setsockopt(socket_.get(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on),
               sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    if (connect(socket_.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        error = socketErrorText(net::lastError());
        return false;
    }
    local_ = isOwnAddress(address);
    return true;
}

void UdpOut::sawRefusal() {
    if (local_) ++refused_;
    unconfirmed_ = 0;
}

bool UdpOut::send(const char* data, std::size_t size) {
    if (kRefusalWaitsForAReceive && local_ && refusalWaiting(socket_.get(), 0)) sawRefusal();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const long long n = ::send(socket_.get(), data, static_cast<int>(size), 0);
        if (n == static_cast<long long>(size)) {
            const std::int64_t now = nowNs();
            if (unconfirmed_ > 0 && now - lastSendNs_ >= kConfirmNs) delivered_ = true;
            ++unconfirmed_;
            lastSendNs_ = now;
            return true;
        }
        const int error = n < 0 ? net::lastError() : kMessageTooLong;
        if (n < 0 && isRefusal(error)) {
            // An earlier datagram was refused; this one has not gone out.
            sawRefusal();
            lastError_ = error;
            continue;
        }
        lastError_ = error;
        return false;
    }
    return false;
}

void UdpOut::finish() {
    if (!socket_.open() || unconfirmed_ == 0 || delivered_) return;
    if (refusalWaiting(socket_.get(), local_ ? kLastRefusalMs : 0)) {
        sawRefusal();
    } else {
        delivered_ = true;
    }
}

std::uint32_t UdpOut::localAddress() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (!socket_.open() || getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohl(a.sin_addr.s_addr);
}

std::string nothingListensText(const std::string& to) {
    return "nothing receives on " + to +
           " (the system refused the datagrams): Quorvel in automatic mode opens its TUIO "
           "port only while a page is connected, so open a page first, or switch "
           "automatic mode off and press Connect";
}

}  // namespace tuiosend
