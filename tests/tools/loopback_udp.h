// A UDP socket of the test's own on an unused loopback port, non-blocking,
// with room for a long burst of datagrams, for the sender to send to.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace toolstest {

class LoopbackUdp {
  public:
    // With arrivalTimes, every datagram comes with the kernel's time of
    // arrival (SO_TIMESTAMPNS), however late it is read.
    explicit LoopbackUdp(bool arrivalTimes = false) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        const int on = 1, big = 8 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
        if (arrivalTimes) setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~LoopbackUdp() { close(fd_); }
    LoopbackUdp(const LoopbackUdp&) = delete;
    LoopbackUdp& operator=(const LoopbackUdp&) = delete;

    int fd() const { return fd_; }
    std::string port() const { return std::to_string(port_); }
    std::string to() const { return "127.0.0.1:" + port(); }

  private:
    int fd_;
    int port_;
};

}  // namespace toolstest
