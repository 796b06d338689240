#include "tuio/UdpReceiver.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tuio {

namespace {

std::string describe(int error) {
    return std::system_category().message(error);
}

// Empties the wake-up counter; it is non-blocking, so this never waits.
void drain(int fd) {
    std::uint64_t count = 0;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

}  // namespace

UdpReceiver::~UdpReceiver() {
    close();
}

bool UdpReceiver::open(std::uint16_t port, std::string& error) {
    close();
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        error = describe(errno);
        return false;
    }
    // Trackers may broadcast to the subnet. Both options are requests: a
    // socket that keeps the defaults still receives what is sent to it.
    const int on = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Room for bursts of large bundles while a listener call holds the
    // thread; the kernel caps this at net.core.rmem_max.
    const int receiveBuffer = 4 * 1024 * 1024;
    ::setsockopt(socket_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = describe(errno);
        close();
        return false;
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        error = describe(errno);
        close();
        return false;
    }
    buffer_ = std::make_unique<char[]>(kBufferSize);
    return true;
}

bool UdpReceiver::run(const Handler& handler, std::string& error) {
    pollfd fds[2] = {{socket_, POLLIN, 0}, {wake_, POLLIN, 0}};
    while (!stopped_.load()) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            error = describe(errno);
            return false;
        }
        // The flag, not the counter, says whether to stop: a wake-up left
        // from before rearm() only costs one more turn of the loop.
        if (fds[1].revents != 0) drain(wake_);
        if (stopped_.load()) break;
        if (fds[0].revents == 0) continue;
        // Non-blocking here: a datagram that poll reported can still be
        // discarded (a bad checksum) before it is read.
        const ssize_t size = ::recv(socket_, buffer_.get(), kBufferSize, MSG_DONTWAIT);
        if (size < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            error = describe(errno);
            return false;
        }
        // An empty datagram carries no OSC packet.
        if (size == 0) continue;
        // stop() has been called meanwhile: start nothing new.
        if (stopped_.load()) break;
        handler(buffer_.get(), static_cast<std::size_t>(size));
    }
    return true;
}

void UdpReceiver::stop() {
    stopped_.store(true);
    if (wake_ < 0) return;
    const std::uint64_t one = 1;
    // Can only fail with the counter full, which is a wake-up all the same.
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void UdpReceiver::rearm() {
    if (wake_ >= 0) drain(wake_);
    stopped_.store(false);
}

void UdpReceiver::close() {
    if (socket_ >= 0) ::close(socket_);
    if (wake_ >= 0) ::close(wake_);
    socket_ = -1;
    wake_ = -1;
    buffer_.reset();
}

}  // namespace tuio
