#include "bench/threaded_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_io.h"

namespace bench {

namespace {

std::mutex queueMutex;
std::vector<std::string> queued;  // datagrams, each with its length in front
int wakeupFd = -1;

// The receive thread: one blocking receive per datagram, queued under the
// mutex, then the wake-up, as the program's receive thread queues a frame's
// events and signals the tick.
void receive(int udp) {
    std::vector<char> buf(70000);
    for (;;) {
        const ssize_t n = ::recv(udp, buf.data() + 4, buf.size() - 4, 0);
        if (n < 0) continue;
        const uint32_t len = htonl(static_cast<uint32_t>(n));
        std::memcpy(buf.data(), &len, 4);
        {
            const std::lock_guard<std::mutex> lock(queueMutex);
            queued.emplace_back(buf.data(), static_cast<std::size_t>(n) + 4);
        }
        const uint64_t one = 1;
        while (::write(wakeupFd, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
}

}  // namespace

void runThreadedRelay(int udpPort, int tcpPort) {
    const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in ua = loopback(udpPort);
    ua.sin_addr.s_addr = htonl(INADDR_ANY);
    int big = 8 << 20;
    setsockopt(udp, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    const int lst = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(lst, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in ta = loopback(tcpPort);
    ta.sin_addr.s_addr = htonl(INADDR_ANY);
    wakeupFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeupFd < 0 || bind(udp, reinterpret_cast<sockaddr*>(&ua), sizeof ua) != 0 ||
        bind(lst, reinterpret_cast<sockaddr*>(&ta), sizeof ta) != 0 || listen(lst, 1) != 0) {
        std::perror("two-thread relay: bind");
        std::exit(1);
    }
    const int client = accept(lst, nullptr, nullptr);
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread(receive, udp).detach();
    // The sending thread: it waits in poll() for the wake-up and for the
    // client (which only ever closes), as the program's loop does.
    std::vector<std::string> sending;
    for (;;) {
        pollfd fds[2] = {{wakeupFd, POLLIN, 0}, {client, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) std::exit(0);
        uint64_t count;
        while (::read(wakeupFd, &count, sizeof count) < 0 && errno == EINTR) {
        }
        {
            const std::lock_guard<std::mutex> lock(queueMutex);
            sending.swap(queued);
        }
        for (const std::string& d : sending)
            if (::send(client, d.data(), d.size(), MSG_NOSIGNAL) < 0) std::exit(0);
        sending.clear();
    }
}

}  // namespace bench
