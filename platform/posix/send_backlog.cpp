/*
 * Sets a connection's send buffer and reads from the kernel how many bytes wait in its send queue
 * and what window the peer offers.
 */
#include "platform/send_backlog.h"

#include <linux/sockios.h>
#include <linux/tcp.h>  // the kernel's tcp_info, with tcpi_snd_wnd
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstddef>

namespace platform::net {

int setSendBuffer(Socket s, int bytes) {
    return ::setsockopt(s, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0 ? 0 : kSocketError;
}

bool sendBacklogKnown() {
    return true;
}

SendBacklog sendBacklog(Socket s) {
    SendBacklog backlog;
    int queued = 0;
    tcp_info info{};
    socklen_t len = sizeof info;
    if (::ioctl(s, SIOCOUTQ, &queued) != 0 || queued < 0) return backlog;
    // A kernel with a shorter tcp_info lowers len; without this check the zero left in info would
    // pass for a closed window.
    if (::getsockopt(s, IPPROTO_TCP, TCP_INFO, &info, &len) != 0 ||
        len < offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd)
        return backlog;
    backlog.known = true;
    backlog.queued = static_cast<std::size_t>(queued);
    backlog.window = info.tcpi_snd_wnd;
    return backlog;
}

}  // namespace platform::net
