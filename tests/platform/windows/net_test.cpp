// The socket layer on real Winsock: its results and error numbers, a whole
// exchange over loopback, and the listening socket's options.

#include <winsock2.h>
// winsock2.h first: it must come before windows.h.
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>

#include "platform/net.h"
#include "winsock_helpers.h"

namespace {

namespace net = platform::net;
using namespace wintest;

// A listening socket made the way the server makes it.
class NetTest : public WinsockTest {
  protected:
    void SetUp() override {
        WinsockTest::SetUp();
        ASSERT_EQ(net::startup(), 0);
        listener = listenOn(0);
        ASSERT_NE(listener, net::kNoSocket);
        port = net::localPort(listener);
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        net::closeSocket(accepted);
        net::closeSocket(listener);
        if (client != INVALID_SOCKET) ::closesocket(client);
        net::limitSendsForTesting(0);
        ::WSACleanup();  // net::startup()'s
        WinsockTest::TearDown();
    }

    static net::Socket listenOn(int p) {
        net::Socket s = net::openTcpSocket();
        if (s == net::kNoSocket) return s;
        if (net::setNonBlocking(s) != 0 || net::bindAnyIPv4(s, static_cast<uint16_t>(p)) != 0 ||
            net::listenOn(s, 1) != 0)
            net::closeSocket(s);
        return s;
    }

    // Connects a client and accepts it.
    void acceptOne() {
        client = connectTo(port);
        ASSERT_NE(client, INVALID_SOCKET);
        ASSERT_TRUE(readable(listener));
        peerLen = sizeof peer;
        accepted = net::acceptPeer(listener, &peer, &peerLen);
        ASSERT_NE(accepted, net::kNoSocket) << net::lastError();
    }

    net::Socket listener = net::kNoSocket;
    net::Socket accepted = net::kNoSocket;
    SOCKET client = INVALID_SOCKET;
    int port = 0;
    sockaddr_in peer{};
    socklen_t peerLen = 0;
};

// Wine's ntdll has an export of its own that Windows' lacks.
bool underWine() {
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool optionOn(net::Socket s, int level, int name) {
    DWORD value = 0;
    int len = sizeof value;
    return ::getsockopt(s, level, name, reinterpret_cast<char*>(&value), &len) == 0 && value != 0;
}

TEST(NetStartupTest, WinsockStartsAndItsFailureIsAnErrorNumber) {
    EXPECT_EQ(net::wouldBlockError(), 10035);
    net::failStartupForTesting(true);
    EXPECT_NE(net::startup(), 0);
    net::failStartupForTesting(false);
    ASSERT_EQ(net::startup(), 0);
    ::WSACleanup();
}

TEST_F(NetTest, ListenAcceptSendReceiveOnLoopback) {
    EXPECT_FALSE(inheritable(listener));

    // Nothing pending is would-block, not a failure.
    peerLen = sizeof peer;
    EXPECT_EQ(net::acceptPeer(listener, &peer, &peerLen), net::kNoSocket);
    EXPECT_EQ(net::lastError(), 10035);

    acceptOne();
    EXPECT_STREQ(net::dottedAddress(peer), "127.0.0.1");
    EXPECT_FALSE(inheritable(accepted));
    EXPECT_TRUE(optionOn(accepted, IPPROTO_TCP, TCP_NODELAY));
    EXPECT_TRUE(optionOn(accepted, SOL_SOCKET, SO_KEEPALIVE));

    // Non-blocking from accept on: no data is would-block at once.
    char buf[64];
    EXPECT_EQ(net::receive(accepted, buf, sizeof buf), net::kSocketError);
    EXPECT_EQ(net::lastError(), 10035);

    ASSERT_EQ(::send(client, "GET /", 5, 0), 5);
    ASSERT_TRUE(readable(accepted));
    ASSERT_EQ(net::receive(accepted, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "GET /");

    EXPECT_EQ(net::sendBytes(accepted, "frame", 5), 5);
    net::limitSendsForTesting(2);
    EXPECT_EQ(net::sendBytes(accepted, "xyz", 3), 2);
    char got[8] = {};
    int total = 0;
    for (int i = 0; i < 10 && total < 7; ++i) {
        int n = ::recv(client, got + total, static_cast<int>(sizeof got) - 1 - total, 0);
        if (n <= 0) break;
        total += n;
    }
    EXPECT_STREQ(got, "framexy");

    // The peer's orderly close reads as 0.
    ::closesocket(client);
    client = INVALID_SOCKET;
    ASSERT_TRUE(readable(accepted));
    EXPECT_EQ(net::receive(accepted, buf, sizeof buf), 0);

    net::closeSocket(accepted);
    EXPECT_EQ(accepted, net::kNoSocket);
    net::closeSocket(accepted);  // closing none does nothing
}

TEST_F(NetTest, AResetPeerIs10054AndSendingToItFailsQuietly) {
    acceptOne();
    // An abortive close: the peer's stack answers with RST.
    linger abort{1, 0};
    ::setsockopt(client, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort),
                 sizeof abort);
    ::closesocket(client);
    client = INVALID_SOCKET;

    // Polled the way the server polls, until the reset has arrived. No
    // signal ends the process: the send only fails.
    int sent = 0;
    for (int i = 0; i < 1000 && sent != net::kSocketError; ++i) {
        sent = net::sendBytes(accepted, "frame", 5);
        if (sent != net::kSocketError) ::Sleep(10);
    }
    ASSERT_EQ(sent, net::kSocketError);
    EXPECT_EQ(net::lastError(), 10054);

    // Windows reports the reset to a receive as well. Wine takes the reset
    // of an idle connection for an orderly close and receives 0; either way
    // the server drops the client.
    char buf[16];
    const int received = net::receive(accepted, buf, sizeof buf);
    if (underWine()) {
        EXPECT_EQ(received, 0);
    } else {
        EXPECT_EQ(received, net::kSocketError);
        EXPECT_EQ(net::lastError(), 10054);
    }
}

TEST_F(NetTest, TheListeningSocketAsksForNoAddressOptionAndItsPortIsNotShared) {
    // Neither exclusive use nor reuse (net_os.cpp's claimAddress says why):
    // Winsock's default rules, which let the port be bound again past
    // TIME-WAIT and refuse it to a second listener.
    EXPECT_EQ(boolOption(listener, SO_EXCLUSIVEADDRUSE), 0);
    EXPECT_EQ(boolOption(listener, SO_REUSEADDR), 0);

    // A second listener made the same way, as a second copy of the program
    // makes it, does not get the port.
    net::Socket second = net::openTcpSocket();
    ASSERT_NE(second, net::kNoSocket);
    EXPECT_EQ(net::bindAnyIPv4(second, static_cast<uint16_t>(port)), net::kSocketError);
    EXPECT_EQ(net::lastError(), WSAEADDRINUSE);
    net::closeSocket(second);
}

TEST_F(NetTest, ThePortCanBeListenedOnAgainAfterAServedClient) {
    acceptOne();
    ASSERT_EQ(net::sendBytes(accepted, "frame", 5), 5);
    // The server closes first, as shutdown() does, so its side of the
    // connection is the one left in TIME-WAIT.
    net::closeSocket(accepted);
    net::closeSocket(listener);
    char buf[8];
    while (::recv(client, buf, sizeof buf, 0) > 0) {
    }
    ::closesocket(client);
    client = INVALID_SOCKET;

    listener = listenOn(port);
    EXPECT_NE(listener, net::kNoSocket) << net::lastError();
}

TEST_F(NetTest, AFailingListenIsAnErrorNumber) {
    net::Socket s = net::openTcpSocket();
    ASSERT_EQ(net::bindAnyIPv4(s, 0), 0);
    net::failListenForTesting(true);
    EXPECT_EQ(net::listenOn(s, 1), net::kSocketError);
    EXPECT_EQ(net::lastError(), WSAEADDRINUSE);
    net::failListenForTesting(false);
    net::closeSocket(s);
}

// A resolver that answers only when let go.
std::atomic<bool> gLetGo{false};
int heldResolver(const sockaddr*, socklen_t, char* host, socklen_t hostLen, char*, socklen_t, int) {
    for (int i = 0; i < 1000 && !gLetGo.load(); ++i) ::Sleep(10);
    std::snprintf(host, static_cast<std::size_t>(hostLen), "%s", "late.example");
    return 0;
}

TEST_F(NetTest, ThePeersNameIsLookedUpWithinTheWait) {
    acceptOne();
    char host[NI_MAXHOST] = {};
    char serv[NI_MAXSERV] = {};
    ASSERT_EQ(net::lookupPeerName(peer, peerLen, host, sizeof host, serv, sizeof serv,
                                  std::chrono::seconds(10)),
              net::NameLookup::found);
    EXPECT_NE(host[0], '\0');
    EXPECT_NE(serv[0], '\0');

    // A lookup that hangs gives the numbers, and the next one does at once
    // while it still runs.
    gLetGo.store(false);
    net::setNameResolverForTesting(&heldResolver);
    const std::string number = std::to_string(ntohs(peer.sin_port));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(net::lookupPeerName(peer, peerLen, host, sizeof host, serv, sizeof serv,
                                      std::chrono::milliseconds(50)),
                  net::NameLookup::late);
        EXPECT_STREQ(host, "127.0.0.1");
        EXPECT_EQ(serv, number);
    }
    gLetGo.store(true);
    net::setNameResolverForTesting(nullptr);
}

}  // namespace
