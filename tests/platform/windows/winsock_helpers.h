// Plain Winsock pieces for the Windows layer's tests: a blocking client on
// loopback, a bounded wait for readability, a free port.
#pragma once

#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace wintest {

// Starts Winsock for the test's own sockets (counted, so the layer's own
// start is independent of it).
class WinsockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override { ::WSACleanup(); }
};

inline sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<u_short>(port));
    return addr;
}

// A blocking TCP socket connected to 127.0.0.1:port, receives giving up
// after 10 s; INVALID_SOCKET on failure.
inline SOCKET connectTo(int port) {
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return s;
    const DWORD timeoutMs = 10000;
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs),
                 sizeof timeoutMs);
    sockaddr_in addr = loopback(port);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// True once s is readable (data, a pending connection, or the peer's close),
// false if it is not within 10 s.
inline bool readable(SOCKET s) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval wait{10, 0};
    return ::select(0, &set, nullptr, nullptr, &wait) == 1;
}

// A port nobody uses right now: bound to 0, read back, released.
inline int freePort(int type) {
    SOCKET s = ::socket(AF_INET, type, 0);
    if (s == INVALID_SOCKET) return 0;
    sockaddr_in addr = loopback(0);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    int len = sizeof addr;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::closesocket(s);
    return port;
}

// A socket option of SOL_SOCKET that is a BOOL: 1 or 0, -1 when it cannot be
// read.
inline int boolOption(SOCKET s, int name) {
    BOOL value = FALSE;
    int len = sizeof value;
    if (::getsockopt(s, SOL_SOCKET, name, reinterpret_cast<char*>(&value), &len) != 0) return -1;
    return value ? 1 : 0;
}

inline bool inheritable(SOCKET s) {
    DWORD flags = 0;
    return ::GetHandleInformation(reinterpret_cast<HANDLE>(s), &flags) &&
           (flags & HANDLE_FLAG_INHERIT) != 0;
}

}  // namespace wintest
