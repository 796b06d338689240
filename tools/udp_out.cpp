#include "tools/udp_out.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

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

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

UdpOut::~UdpOut() {
    if (fd_ >= 0) close(fd_);
}

bool UdpOut::open(std::uint32_t address, std::uint16_t port, std::string& error) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    // Broadcast addresses work as they did with oscpack's socket.
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    if (connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        error = std::strerror(errno);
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
    for (int attempt = 0; attempt < 2; ++attempt) {
        const ssize_t n = ::send(fd_, data, size, 0);
        if (n == static_cast<ssize_t>(size)) {
            const std::int64_t now = nowNs();
            if (unconfirmed_ > 0 && now - lastSendNs_ >= kConfirmNs) delivered_ = true;
            ++unconfirmed_;
            lastSendNs_ = now;
            return true;
        }
        if (n < 0 && errno == ECONNREFUSED) {
            // An earlier datagram was refused; this one has not gone out.
            sawRefusal();
            continue;
        }
        lastError_ = n < 0 ? errno : EMSGSIZE;
        return false;
    }
    lastError_ = ECONNREFUSED;
    return false;
}

void UdpOut::finish() {
    if (fd_ < 0 || unconfirmed_ == 0 || delivered_) return;
    pollfd p{fd_, 0, 0};
    poll(&p, 1, local_ ? kLastRefusalMs : 0);
    int error = 0;
    socklen_t len = sizeof error;
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len);
    if (error == ECONNREFUSED) {
        sawRefusal();
    } else {
        delivered_ = true;
    }
}

std::uint32_t UdpOut::localAddress() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (fd_ < 0 || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohl(a.sin_addr.s_addr);
}

std::string nothingListensText(const std::string& to) {
    return "nothing receives on " + to +
           " (the system refused the datagrams): Quorvel in automatic mode opens its TUIO "
           "port only while a page is connected, so open a page first, or switch "
           "automatic mode off and press Connect";
}

}  // namespace tuiosend
