#include "tools/udp_out.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>

#include "tools/endpoint.h"

namespace tuiosend {

namespace {

// A refusal on loopback comes back within the send that caused it; one
// send this long after another without a refusal shows the other arrived.
constexpr std::int64_t kConfirmNs = 2'000'000;
// At the end, how long to wait for a refusal of the last datagrams.
constexpr int kLastRefusalMs = 20;

#ifdef _WIN32
using Fd = SOCKET;
int lastSocketError() {
    return WSAGetLastError();
}
bool isRefusal(int error) {
    return error == WSAECONNREFUSED || error == WSAECONNRESET;
}
void closeFd(std::intptr_t fd) {
    closesocket(static_cast<Fd>(fd));
}
constexpr int kMessageTooLong = WSAEMSGSIZE;
#else
using Fd = int;
int lastSocketError() {
    return errno;
}
bool isRefusal(int error) {
    return error == ECONNREFUSED;
}
void closeFd(std::intptr_t fd) {
    close(static_cast<Fd>(fd));
}
constexpr int kMessageTooLong = EMSGSIZE;
#endif

Fd fdOf(std::intptr_t fd) {
    return static_cast<Fd>(fd);
}

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

bool startSockets(std::string& error) {
#ifdef _WIN32
    WSADATA data;
    const int e = WSAStartup(MAKEWORD(2, 2), &data);
    if (e != 0) {
        error = "cannot start Winsock: error " + std::to_string(e);
        return false;
    }
#endif
    (void)error;
    return true;
}

UdpOut::~UdpOut() {
    if (fd_ >= 0) closeFd(fd_);
}

bool UdpOut::open(std::uint32_t address, std::uint16_t port, std::string& error) {
#ifdef _WIN32
    const Fd fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd == INVALID_SOCKET) {
        error = "Winsock error " + std::to_string(lastSocketError());
        return false;
    }
#else
    const Fd fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
#endif
    fd_ = static_cast<std::intptr_t>(fd);
    // Broadcast addresses work as they did with oscpack's socket.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
#ifdef _WIN32
        error = "Winsock error " + std::to_string(lastSocketError());
#else
        error = std::strerror(errno);
#endif
        return false;
    }
    local_ = isOwnAddress(address);
    return true;
}

void UdpOut::sawRefusal() {
    if (local_) ++refused_;
    unconfirmed_ = 0;
}

bool UdpOut::refusalWaiting(int waitMs) {
#ifdef _WIN32
    fd_set readable, failed;
    FD_ZERO(&readable);
    FD_ZERO(&failed);
    FD_SET(fdOf(fd_), &readable);
    FD_SET(fdOf(fd_), &failed);
    timeval wait{0, waitMs * 1000};
    if (select(0, &readable, nullptr, &failed, &wait) <= 0) return false;
    // Non-blocking for the look only: Wine may call a socket readable for
    // a refusal it has already taken back, and a blocking receive would
    // then wait for ever.
    u_long on = 1, off = 0;
    ioctlsocket(fdOf(fd_), FIONBIO, &on);
    char byte;
    const bool refused =
        recv(fdOf(fd_), &byte, 1, MSG_PEEK) == SOCKET_ERROR && isRefusal(lastSocketError());
    ioctlsocket(fdOf(fd_), FIONBIO, &off);
    return refused;
#else
    pollfd p{fdOf(fd_), 0, 0};
    poll(&p, 1, waitMs);
    int error = 0;
    socklen_t len = sizeof error;
    getsockopt(fdOf(fd_), SOL_SOCKET, SO_ERROR, &error, &len);
    return isRefusal(error);
#endif
}

bool UdpOut::send(const char* data, std::size_t size) {
#ifdef _WIN32
    if (local_ && refusalWaiting(0)) sawRefusal();
#endif
    for (int attempt = 0; attempt < 2; ++attempt) {
        const long long n = ::send(fdOf(fd_), data, static_cast<int>(size), 0);
        if (n == static_cast<long long>(size)) {
            const std::int64_t now = nowNs();
            if (unconfirmed_ > 0 && now - lastSendNs_ >= kConfirmNs) delivered_ = true;
            ++unconfirmed_;
            lastSendNs_ = now;
            return true;
        }
        const int error = n < 0 ? lastSocketError() : kMessageTooLong;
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
    if (fd_ < 0 || unconfirmed_ == 0 || delivered_) return;
    if (refusalWaiting(local_ ? kLastRefusalMs : 0)) {
        sawRefusal();
    } else {
        delivered_ = true;
    }
}

std::uint32_t UdpOut::localAddress() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (fd_ < 0 || getsockname(fdOf(fd_), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohl(a.sin_addr.s_addr);
}

std::string nothingListensText(const std::string& to) {
    return "nothing receives on " + to +
           " (the system refused the datagrams): Quorvel in automatic mode opens its TUIO "
           "port only while a page is connected, so open a page first, or switch "
           "automatic mode off and press Connect";
}

}  // namespace tuiosend
