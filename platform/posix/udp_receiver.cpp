#include "platform/udp_receiver.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

#include "platform/wakeup.h"

namespace platform {

namespace {

std::string describe(int error) {
    return std::system_category().message(error);
}

// poll()'s wait until `due`: -1 for none, rounded up to whole milliseconds so
// that the wait never ends just before it.
int waitUntil(UdpReceiver::Clock::time_point due) {
    if (due == UdpReceiver::Clock::time_point::max()) return -1;
    const auto left = due - UdpReceiver::Clock::now();
    if (left <= UdpReceiver::Clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return ms > 86400000 ? 86400000 : static_cast<int>(ms);
}

}  // namespace

struct UdpReceiver::State {
    void close() {
        if (socket >= 0) ::close(socket);
        socket = -1;
        buffer.reset();
    }

    int socket = -1;
    int openError = 0;  // of the last open()
    // Given by stop(): wakes the poll in run().
    Wakeup wake;
    std::atomic<bool> stopped{false};
    std::unique_ptr<char[]> buffer;
};

UdpReceiver::UdpReceiver() : state_(std::make_unique<State>()) {}

UdpReceiver::~UdpReceiver() {
    state_->close();
}

bool UdpReceiver::isOpen() const {
    return state_->socket >= 0;
}

int UdpReceiver::openError() const {
    return state_->openError;
}

std::intptr_t UdpReceiver::socketForTesting() const {
    return state_->socket;
}

bool UdpReceiver::open(std::uint16_t port, std::string& error, std::uint32_t localAddress) {
    State& d = *state_;
    d.close();
    d.openError = 0;
    // Without its wake-up the loop could never be stopped.
    if (d.wake.fd() < 0) {
        error = "no wake-up for the receive loop could be made";
        return false;
    }
    d.socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (d.socket < 0) {
        d.openError = errno;
        error = describe(d.openError);
        return false;
    }
    // Trackers may broadcast to the subnet. Both options are requests: a
    // socket that keeps the defaults still receives what is sent to it.
    const int on = 1;
    ::setsockopt(d.socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Room for bursts of large bundles while a listener call holds the
    // thread; the kernel caps this at net.core.rmem_max.
    const int receiveBuffer = 4 * 1024 * 1024;
    ::setsockopt(d.socket, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = localAddress == 0 ? htonl(INADDR_ANY) : localAddress;
    address.sin_port = htons(port);
    if (::bind(d.socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        d.openError = errno;
        error = describe(d.openError);
        d.close();
        return false;
    }
    d.buffer = std::make_unique<char[]>(kBufferSize);
    return true;
}

bool UdpReceiver::run(const Handler& handler, std::string& error) {
    State& d = *state_;
    pollfd fds[2] = {{d.socket, POLLIN, 0}, {d.wake.fd(), POLLIN, 0}};
    Clock::time_point due = Clock::time_point::max();
    while (!d.stopped.load()) {
        if (::poll(fds, 2, waitUntil(due)) < 0) {
            if (errno == EINTR) continue;
            error = describe(errno);
            return false;
        }
        // The flag, not the wake-up, says whether to stop: a wake-up left
        // from before rearm() only costs one more turn of the loop.
        if (fds[1].revents != 0) d.wake.clear();
        if (d.stopped.load()) break;
        bool handled = false;
        if (fds[0].revents != 0) {
            // Every datagram that waits is read before the batch is handed
            // over. Non-blocking: a datagram that poll reported can still be
            // discarded (a bad checksum) before it is read.
            const auto endBatch = [&] {
                if (handled && batchEnd_) batchEnd_();
            };
            for (std::size_t n = 0; n < kMaxBatch; ++n) {
                sockaddr_in from{};
                socklen_t fromLen = sizeof from;
                const ssize_t size = ::recvfrom(d.socket, d.buffer.get(), kBufferSize, MSG_DONTWAIT,
                                                reinterpret_cast<sockaddr*>(&from), &fromLen);
                if (size < 0) {
                    if (errno == EINTR) continue;
                    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                    error = describe(errno);
                    endBatch();
                    return false;
                }
                if (size == 0) continue;  // an empty datagram carries no OSC packet
                // stop() has been called meanwhile: start nothing new.
                if (d.stopped.load()) {
                    endBatch();
                    return true;
                }
                sender_ = UdpSender{from.sin_addr.s_addr, ntohs(from.sin_port)};
                handler(d.buffer.get(), static_cast<std::size_t>(size));
                handled = true;
                if (timer_) due = timer_(Clock::now());
            }
            endBatch();
        }
        if (timer_ && !handled) {
            const Clock::time_point now = Clock::now();
            if (now >= due) due = timer_(now);
        }
    }
    return true;
}

void UdpReceiver::stop() {
    state_->stopped.store(true);
    state_->wake.signal();
}

void UdpReceiver::rearm() {
    state_->wake.clear();
    state_->stopped.store(false);
}

}  // namespace platform
