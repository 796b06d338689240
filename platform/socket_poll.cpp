// The waiting is poll's on both systems (WSAPoll has the same shape), so it
// is written once; only the waker differs.
#include "platform/socket_poll.h"

#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <poll.h>

#include "platform/wakeup.h"
#endif

namespace platform::net {

#ifdef _WIN32
using PollFd = WSAPOLLFD;
constexpr short kReadEvents = POLLRDNORM;
constexpr short kWriteEvents = POLLWRNORM;
int pollNow(PollFd* fds, std::size_t n, int timeoutMs) {
    return ::WSAPoll(fds, static_cast<ULONG>(n), timeoutMs);
}

// A datagram socket on loopback that sends to itself: WSAPoll waits on
// sockets only.
struct SocketPoller::State {
    Socket socket = kNoSocket;
    sockaddr_in address{};
    // Port 0 lets the system pick a free port; getsockname then writes the chosen one into
    // address, which is where signal() sends.
    State() {
        if (startup() != 0) return;
        socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        if (socket == kNoSocket) return;
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        int length = sizeof address;
        if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            setNonBlocking(socket) != 0)
            closeSocket(socket);
    }
    ~State() { closeSocket(socket); }
    bool ok() const { return socket != kNoSocket; }
    Socket waitable() const { return socket; }
    void signal() {
        const char byte = 1;
        ::sendto(socket, &byte, 1, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    // Empties the queue, since several signals may have left a byte each; the loop ends only
    // because the socket is non-blocking.
    void clear() {
        char buf[16];
        while (::recv(socket, buf, sizeof buf, 0) > 0) {
        }
    }
};
#else
using PollFd = pollfd;
constexpr short kReadEvents = POLLIN;
constexpr short kWriteEvents = POLLOUT;
int pollNow(PollFd* fds, std::size_t n, int timeoutMs) {
    return ::poll(fds, n, timeoutMs);
}

struct SocketPoller::State {
    Wakeup wakeup;
    bool ok() const { return wakeup.fd() >= 0; }
    int waitable() const { return wakeup.fd(); }
    void signal() { wakeup.signal(); }
    void clear() { wakeup.clear(); }
};
#endif

SocketPoller::SocketPoller() : state_(new State) {}

SocketPoller::~SocketPoller() {
    delete state_;
}

bool SocketPoller::canWake() const {
    return state_->ok();
}

// A wake sent while nobody waits is not lost: it stays pending and ends the next wait() at once.
void SocketPoller::wake() {
    if (state_->ok()) state_->signal();
}

int SocketPoller::wait(std::vector<PollEntry>& entries, int timeoutMs) {
    // The extra slot for the waker comes last, so fds[i] and entries[i] keep the same index, and
    // front() and back() exist even with no entries.
    std::vector<PollFd> fds(entries.size() + 1);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        fds[i].fd = entries[i].socket;
        fds[i].events = static_cast<short>((entries[i].wantRead ? kReadEvents : 0) |
                                           (entries[i].wantWrite ? kWriteEvents : 0));
        fds[i].revents = 0;
    }
    PollFd& waker = fds.back();
    waker.fd = state_->ok() ? state_->waitable() : fds.front().fd;
    waker.events = state_->ok() ? kReadEvents : 0;
    waker.revents = 0;
    // Without a working waker its slot is left out of the poll; if there are no entries either,
    // wait() returns 0 at once, whatever the timeout.
    const std::size_t count = state_->ok() ? fds.size() : entries.size();
    if (count == 0) return 0;
    const int n = pollNow(fds.data(), count, timeoutMs);
    // Here the entries keep the flags they had before the call, so a caller must not read them
    // after an error; on POSIX a signal that interrupts the poll ends up here too.
    if (n < 0) return kSocketError;
    // The waker stays readable until it is emptied, so without this every later wait() would
    // return immediately.
    if (state_->ok() && (waker.revents & kReadEvents) != 0) state_->clear();
    int ready = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const short got = fds[i].revents;
        entries[i].readable = (got & kReadEvents) != 0;
        entries[i].writable = (got & kWriteEvents) != 0;
        // Poll reports these conditions unasked, so an entry that wants neither reading nor
        // writing can still come back as failed.
        entries[i].failed = (got & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        // Counted from the entries rather than taken from n, which includes the waker: with one
        // socket ready and a wake pending n is 2 and the result 1, and a wake alone gives 0, like
        // a timeout.
        if (got != 0) ++ready;
    }
    return ready;
}

// Ends only the sending direction: the peer reads to the end of the data, while this side can
// still receive and must still close the socket.
void shutdownSending(Socket s) {
#ifdef _WIN32
    ::shutdown(s, SD_SEND);
#else
    ::shutdown(s, SHUT_WR);
#endif
}

}  // namespace platform::net
