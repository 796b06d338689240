// The few socket calls the tests' own clients make, on POSIX sockets and on
// Winsock alike: the headers, the socket type, closing, waiting to read, and
// a send that never raises SIGPIPE. On Windows the tests' sockets need
// Winsock started; that is done once here, apart from the server's own
// start, which the tests watch.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstddef>

namespace testsupport {

#ifdef _WIN32
using Fd = SOCKET;
constexpr Fd kNoFd = INVALID_SOCKET;
using Length = int;

// Winsock counts its starts: the tests' own leaves the server's start and
// its log line as they would be without it.
inline const bool kWinsockForTests = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
}();
#else
using Fd = int;
constexpr Fd kNoFd = -1;
using Length = socklen_t;
#endif

inline Fd openSocket(int type) {
#ifdef _WIN32
    return ::socket(AF_INET, type, 0);
#else
    return ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
#endif
}

inline void closeFd(Fd fd) {
#ifdef _WIN32
    ::closesocket(fd);
#else
    ::close(fd);
#endif
}

// Sends what it can; bytes sent or -1. Never SIGPIPE.
inline long sendSome(Fd fd, const char* data, std::size_t len) {
#ifdef _WIN32
    return ::send(fd, data, static_cast<int>(len), 0);
#else
    return ::send(fd, data, len, MSG_NOSIGNAL);
#endif
}

inline long receiveSome(Fd fd, char* buf, std::size_t len) {
#ifdef _WIN32
    return ::recv(fd, buf, static_cast<int>(len), 0);
#else
    return ::recv(fd, buf, len, 0);
#endif
}

// True once fd is readable within ms milliseconds.
inline bool waitReadable(Fd fd, int ms) {
#ifdef _WIN32
    WSAPOLLFD p{fd, POLLRDNORM, 0};
    return ::WSAPoll(&p, 1, ms) > 0;
#else
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, ms) > 0;
#endif
}

inline void setNonBlocking(Fd fd) {
#ifdef _WIN32
    u_long on = 1;
    ::ioctlsocket(fd, FIONBIO, &on);
#else
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
#endif
}

// setsockopt with a value of any type (Winsock takes it as char*).
template <class T>
int setOption(Fd fd, int level, int name, const T& value) {
    return ::setsockopt(fd, level, name, reinterpret_cast<const char*>(&value), sizeof value);
}

// The error numbers the server's log shows, as this platform gives them.
#ifdef _WIN32
constexpr int kResetError = WSAECONNRESET;
constexpr int kBrokenPipeError = WSAECONNABORTED;
constexpr int kNotASocketError = WSAENOTSOCK;
#else
constexpr int kResetError = ECONNRESET;
constexpr int kBrokenPipeError = EPIPE;
constexpr int kNotASocketError = EBADF;
#endif

// True when the Windows program runs under Wine, which reports a few socket
// events as Windows does not (a reset of an idle connection reads as an
// orderly close).
inline bool underWine() {
#ifdef _WIN32
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

}  // namespace testsupport
