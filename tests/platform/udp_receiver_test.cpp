// The UDP receiver's socket as every platform makes it: bound to all local
// IPv4 addresses at its port, taking broadcasts, and never inherited by a
// program the window starts (a browser that kept it would hold the TUIO
// port after the program closed it).
#include "platform/udp_receiver.h"

#include <gtest/gtest.h>

#include <string>

#include "free_port.h"
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif

namespace {

using namespace testsupport;

// Whether a program started from here would get the socket too.
bool inheritedByStartedPrograms(Fd s) {
#ifdef _WIN32
    DWORD flags = 0;
    return !::GetHandleInformation(reinterpret_cast<HANDLE>(s), &flags) ||
           (flags & HANDLE_FLAG_INHERIT) != 0;
#else
    const int flags = ::fcntl(s, F_GETFD);
    return flags < 0 || (flags & FD_CLOEXEC) == 0;
#endif
}

int intOption(Fd s, int option) {
    int value = -1;
    Length len = sizeof value;
    if (::getsockopt(s, SOL_SOCKET, option, reinterpret_cast<char*>(&value), &len) != 0) return -1;
    return value;
}

TEST(UdpReceiverSocket, TakesBroadcastsOnAllAddressesAndIsNotInherited) {
    const int port = freePort(SOCK_DGRAM);
    ASSERT_GT(port, 0);
    platform::UdpReceiver receiver;
    EXPECT_EQ(receiver.socketForTesting(), -1) << "none before open";
    std::string error;
    ASSERT_TRUE(receiver.open(static_cast<std::uint16_t>(port), error)) << error;
    ASSERT_NE(receiver.socketForTesting(), -1);
    const Fd s = static_cast<Fd>(receiver.socketForTesting());

    sockaddr_in address{};
    Length len = sizeof address;
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&address), &len), 0);
    EXPECT_EQ(address.sin_family, AF_INET);
    EXPECT_EQ(ntohs(address.sin_port), port);
    EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_ANY));
    EXPECT_EQ(intOption(s, SO_TYPE), SOCK_DGRAM);
    EXPECT_GT(intOption(s, SO_BROADCAST), 0) << "broadcast reception is off";
    EXPECT_FALSE(inheritedByStartedPrograms(s));
}

}  // namespace
