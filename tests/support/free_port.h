// A port no one uses right now: bound to 0, read back, released. Tests pick
// their ports this way so they never collide with each other or a running
// copy of the program.
#pragma once

#include "test_socket.h"

namespace testsupport {

// type is SOCK_STREAM or SOCK_DGRAM; 0 when no port could be had.
inline int freePort(int type) {
    const Fd fd = openSocket(type);
    if (fd == kNoFd) return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = 0;
    Length len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    closeFd(fd);
    return port;
}

}  // namespace testsupport
