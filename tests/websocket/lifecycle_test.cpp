// Listening, accepting and closing: states, results and every log line.
// Each test runs in its own process, so the socket library starts unstarted.

#ifdef _WIN32
#include <windows.h>
// The keepalive options of Windows 10's Winsock, which mingw-w64's headers
// do not name yet.
#ifndef TCP_KEEPIDLE
#define TCP_KEEPIDLE 3
#define TCP_KEEPCNT 16
#define TCP_KEEPINTVL 17
#endif
#else
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#endif

#include <atomic>
#include <cstdio>
#include <regex>

#include "platform/net.h"
#include "server_fixture.h"

namespace {

using namespace wstest;
namespace net = platform::net;

#ifdef _WIN32
// Winsock cannot be asked for the mode: a non-blocking socket with nothing
// to take gives would-block at once (accept on a listening socket, a peek
// on a connected one), where a blocking one would wait.
bool nonBlocking(Fd s) {
    char c;
    if (::recv(s, &c, 1, MSG_PEEK) == SOCKET_ERROR && ::WSAGetLastError() == WSAENOTCONN) {
        SOCKET taken = ::accept(s, nullptr, nullptr);
        if (taken != INVALID_SOCKET) ::closesocket(taken);
    }
    return ::WSAGetLastError() == WSAEWOULDBLOCK;
}
// Started programs inherit handles marked so, not descriptors.
bool closeOnExec(Fd s) {
    DWORD flags = 0;
    return ::GetHandleInformation(reinterpret_cast<HANDLE>(s), &flags) &&
           (flags & HANDLE_FLAG_INHERIT) == 0;
}
int openFdCount() {
    DWORD count = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &count);
    return static_cast<int>(count);
}
#else
bool nonBlocking(int fd) {
    return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0;
}
bool closeOnExec(int fd) {
    return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

int openFdCount() {
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d) != nullptr) ++count;
        ::closedir(d);
    }
    return count;
}
#endif

// How long an idle connection whose peer has vanished lives on: the TCP
// keepalive's first probe and all its probes. -1 when keepalive is off,
// kTimesNotReadable when it is on but the system does not tell its times
// (Wine does not give them back).
constexpr int kTimesNotReadable = -2;
int keepaliveGiveUpSeconds(Fd fd) {
    int on = 0, idle = 0, interval = 0, count = 0;
    auto get = [fd](int level, int name, int* value) {
        testsupport::Length len = sizeof *value;
        return ::getsockopt(fd, level, name, reinterpret_cast<char*>(value), &len) == 0;
    };
    get(SOL_SOCKET, SO_KEEPALIVE, &on);
    if (on == 0) return -1;
    if (!get(IPPROTO_TCP, TCP_KEEPIDLE, &idle) || !get(IPPROTO_TCP, TCP_KEEPINTVL, &interval) ||
        !get(IPPROTO_TCP, TCP_KEEPCNT, &count))
        return kTimesNotReadable;
    return idle + interval * count;
}

// The line after "system call to bind() failed.": the port, the address,
// the system's reason with its number (each platform words its own), and
// what to do.
::testing::AssertionResult isBindExplanation(const std::string& line, int port,
                                             const std::string& where, const std::string& advice) {
    const std::string head =
        "TCP port " + std::to_string(port) + " on " + where + " could not be opened: ";
    static const std::regex reason(R"([^\r\n]+ \(error [0-9]+\)\. )");
    std::smatch m;
    if (line.compare(0, head.size(), head) == 0 && line.size() > head.size() + advice.size() &&
        line.compare(line.size() - advice.size(), advice.size(), advice) == 0) {
        const std::string middle =
            line.substr(head.size(), line.size() - head.size() - advice.size());
        if (std::regex_match(middle, m, reason)) return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "not the expected explanation: " << line;
}

constexpr char kPortTakenAdvice[] =
    "Another program holds the port, perhaps another Quorvel; choose another with --ws-port or "
    "in the Websocket Port box.";

int peerPort(Fd fd) {
    sockaddr_in addr{};
    testsupport::Length len = sizeof addr;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

TEST_F(ServerTest, ListenAcceptCloseCycle) {
    EXPECT_EQ(server.state(), ServerSocket::notListening);
    EXPECT_STREQ(server.acceptKey(), "");
    EXPECT_FALSE(server.exhaustiveLoggingOn());
    EXPECT_EQ(server.listenSocket(), net::kNoSocket);
    EXPECT_EQ(server.clientSocket(), net::kNoSocket);
    EXPECT_EQ(ServerSocket::initialized(), 0);

    // The first listen before any tick starts the library itself.
    ASSERT_EQ(server.listen(0), 1);
    EXPECT_EQ(serverLog.takeLog(), (Lines{"WSAStartup successful", "Listening on port 0"}));
    EXPECT_EQ(ServerSocket::initialized(), 1);
    EXPECT_EQ(server.state(), ServerSocket::listening);
    EXPECT_TRUE(nonBlocking(server.listenSocket()));
    EXPECT_TRUE(closeOnExec(server.listenSocket()));
    EXPECT_GT(server.localPort(), 0);

    // Nothing pending is an ordinary outcome.
    EXPECT_EQ(server.acceptClient(), 1);
    EXPECT_TRUE(serverLog.takeLog().empty());
    EXPECT_EQ(server.state(), ServerSocket::listening);
    EXPECT_EQ(server.clientSocket(), net::kNoSocket);

    TestClient client(server.localPort());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(waitUntil([&] {
        EXPECT_EQ(server.acceptClient(), 1);
        return server.state() == ServerSocket::connected;
    }));
    Lines log = serverLog.takeLog();
    ASSERT_EQ(log.size(), 1u);
    static const std::regex named("Connection from 127\\.0\\.0\\.1\\.  Also known as .+:.+");
    EXPECT_TRUE(std::regex_match(log[0], named) || log[0] == "Client connected.") << log[0];
    // The reads and sends of later ticks rely on an accepted socket that
    // never blocks, and started programs must not inherit it.
    EXPECT_TRUE(nonBlocking(server.clientSocket()));
    EXPECT_TRUE(closeOnExec(server.clientSocket()));
    EXPECT_EQ(peerPort(server.clientSocket()), client.localPort());
    // A page whose machine went to sleep or lost its cable sends no FIN; the
    // kernel's keepalive must give up on it within about half a minute, so
    // the next page is not locked out. (The system default is over two hours.)
    const int giveUp = keepaliveGiveUpSeconds(server.clientSocket());
    EXPECT_NE(giveUp, -1) << "no keepalive on the accepted socket";
    if (giveUp != kTimesNotReadable || !testsupport::underWine()) {
        EXPECT_GT(giveUp, 0);
        EXPECT_LE(giveUp, 30);
    }

    server.closeClient();
    EXPECT_EQ(server.state(), ServerSocket::listening);
    EXPECT_EQ(server.clientSocket(), net::kNoSocket);
    EXPECT_TRUE(serverLog.takeLog().empty());
    bool eof = false;
    EXPECT_EQ(client.readToEnd(&eof), "");
    EXPECT_TRUE(eof);

    server.shutdown();
    EXPECT_EQ(server.state(), ServerSocket::notListening);
    EXPECT_EQ(server.listenSocket(), net::kNoSocket);
    EXPECT_EQ(serverLog.takeLog(),
              (Lines{"closing client and shutting down server listening post..."}));

    // Again, with no library line. Only the low 16 bits of the number are the
    // port (here 0: any free one); the line shows the number as given.
    ASSERT_EQ(server.listen(65536), 1);
    EXPECT_EQ(serverLog.takeLog(), (Lines{"Listening on port 65536"}));
    EXPECT_GT(server.localPort(), 0);
}

TEST_F(ServerTest, ListenAfterTheTickStartedTheLibraryLogsOneLine) {
    EXPECT_EQ(ServerSocket::initSocket(), 1);
    EXPECT_EQ(serverLog.takeLog(), (Lines{"WSAStartup successful"}));
    ASSERT_EQ(server.listen(0), 1);
    EXPECT_EQ(serverLog.takeLog(), (Lines{"Listening on port 0"}));
}

TEST_F(ServerTest, LibraryStartFailureIsReportedAndRetried) {
    net::failStartupForTesting(true);
    EXPECT_EQ(ServerSocket::initSocket(), 0);
    EXPECT_EQ(ServerSocket::initialized(), 0);
    EXPECT_EQ(serverLog.takeLog(), (Lines{"Error while calling WSAStartup."}));

    EXPECT_EQ(server.listen(0), 0);
    EXPECT_EQ(serverLog.takeLog(), (Lines{"Error while calling WSAStartup.",
                                          "Socket was not initialized, tried and failed."}));
    EXPECT_EQ(server.state(), ServerSocket::notListening);
    EXPECT_EQ(server.listenSocket(), net::kNoSocket);

    net::failStartupForTesting(false);
    ASSERT_EQ(server.listen(0), 1);
    EXPECT_EQ(serverLog.takeLog(), (Lines{"WSAStartup successful", "Listening on port 0"}));
}

TEST_F(ServerTest, BindOnTakenPortFailsAndLeavesNothingOpen) {
    // Something else already listens on the port: a plain socket, or one that
    // asked for address reuse as we do. Neither may be shared.
    for (bool blockerReuses : {false, true}) {
        SCOPED_TRACE(blockerReuses ? "blocker with SO_REUSEADDR" : "plain blocker");
        server.shutdown();
        Fd blocker = testsupport::openSocket(SOCK_STREAM);
        const int one = 1;
        if (blockerReuses) testsupport::setOption(blocker, SOL_SOCKET, SO_REUSEADDR, one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ASSERT_EQ(::listen(blocker, 1), 0);
        int takenPort = net::localPort(blocker);

        ServerSocket::initSocket();
        serverLog.takeLog();
        int fdsBefore = openFdCount();
        EXPECT_EQ(server.listen(takenPort), 0);
        const Lines log = serverLog.takeLog();
        ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
        EXPECT_EQ(log[0], "system call to bind() failed.");
        EXPECT_TRUE(isBindExplanation(log[1], takenPort, "every interface", kPortTakenAdvice));
        EXPECT_EQ(server.state(), ServerSocket::notListening);
        EXPECT_EQ(server.listenSocket(), net::kNoSocket);
        EXPECT_EQ(openFdCount(), fdsBefore);

        // A later listen starts again from the beginning.
        ASSERT_EQ(server.listen(0), 1);
        EXPECT_EQ(serverLog.takeLog(), (Lines{"Listening on port 0"}));
        testsupport::closeFd(blocker);
    }
}

TEST_F(ServerTest, ListenAgainAtOnceOnThePortOfAServedClient) {
    // Closing the server while a page is connected leaves that connection in
    // TIME-WAIT on our port for about a minute; Close Server and Listen, or
    // a restart, must still work at once.
    for (ServerSocket::ServerState st : {ServerSocket::connected, ServerSocket::active}) {
        SCOPED_TRACE(st);
        server.shutdown();
        auto first = clientIn(st);
        const int port = server.localPort();
        server.shutdown();
        bool eof = false;
        first->readToEnd(&eof);
        ASSERT_TRUE(eof);
        serverLog.takeLog();

        const int result = server.listen(port);
        EXPECT_EQ(serverLog.takeLog(), (Lines{"Listening on port " + std::to_string(port)}));
        ASSERT_EQ(result, 1);
        EXPECT_EQ(server.localPort(), port);
        // And it serves the next page.
        auto second = connectClient();
        second->sendAll(sampleRequest());
        EXPECT_EQ(pollRead(), ServerSocket::handshakeDone);
        EXPECT_EQ(second->readBytes(129), responseFor(kSampleAccept));
    }
}

// The local address a socket is bound to, in dotted decimal.
std::string boundAddress(Fd fd) {
    sockaddr_in addr{};
    testsupport::Length len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    return text;
}

TEST_F(ServerTest, ListensOnTheNamedAddressOnlyAndOnEveryOneByDefault) {
    ServerSocket::initSocket();
    serverLog.takeLog();
    ASSERT_EQ(server.listen(0), 1);
    EXPECT_EQ(boundAddress(server.listenSocket()), "0.0.0.0");
    server.shutdown();
    serverLog.takeLog();

    ASSERT_TRUE(net::parseIPv4("127.0.0.1", &server.listenAddress));
    ASSERT_EQ(server.listen(0), 1);
    EXPECT_EQ(boundAddress(server.listenSocket()), "127.0.0.1");
    EXPECT_EQ(serverLog.takeLog(),
              (Lines{"Listening on port 0",
                     "Listening on address 127.0.0.1 only, not on every interface."}));
    server.shutdown();
    serverLog.takeLog();

    // An address this machine does not have (a documentation address) fails
    // like a taken port, and leaves nothing open.
    ASSERT_TRUE(net::parseIPv4("192.0.2.1", &server.listenAddress));
    const int fdsBefore = openFdCount();
    EXPECT_EQ(server.listen(0), 0);
    const Lines log = serverLog.takeLog();
    ASSERT_EQ(log.size(), 2u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], "system call to bind() failed.");
    EXPECT_TRUE(isBindExplanation(
        log[1], 0, "192.0.2.1",
        "That address is not one of this machine's; choose another with --listen-address."));
    EXPECT_EQ(server.state(), ServerSocket::notListening);
    EXPECT_EQ(openFdCount(), fdsBefore);
}

TEST_F(ServerTest, FailedListenCallIsReportedNotShownAsListening) {
    ServerSocket::initSocket();
    serverLog.takeLog();
    int fdsBefore = openFdCount();
    net::failListenForTesting(true);
    EXPECT_EQ(server.listen(0), 0);
    EXPECT_EQ(serverLog.takeLog(), (Lines{"system call to listen() failed."}));
    EXPECT_EQ(server.state(), ServerSocket::notListening);
    EXPECT_EQ(server.listenSocket(), net::kNoSocket);
    EXPECT_EQ(openFdCount(), fdsBefore);

    net::failListenForTesting(false);
    ASSERT_EQ(server.listen(0), 1);
    EXPECT_EQ(serverLog.takeLog(), (Lines{"Listening on port 0"}));
}

TEST_F(ServerTest, ListenInAWrongStateChangesNothing) {
    for (ServerSocket::ServerState st :
         {ServerSocket::listening, ServerSocket::connected, ServerSocket::active}) {
        SCOPED_TRACE(st);
        server.shutdown();
        auto client = clientIn(st);
        net::Socket listenBefore = server.listenSocket();
        net::Socket clientBefore = server.clientSocket();
        EXPECT_EQ(server.listen(0), 0);
        EXPECT_EQ(serverLog.takeLog(),
                  (Lines{"Internal error: Socket cannot listen in this state."}));
        EXPECT_EQ(server.state(), st);
        EXPECT_EQ(server.listenSocket(), listenBefore);
        EXPECT_EQ(server.clientSocket(), clientBefore);
    }
}

TEST_F(ServerTest, AcceptOutsideListeningIsAnInternalError) {
    EXPECT_EQ(server.acceptClient(), 0);
    EXPECT_EQ(serverLog.takeLog(), (Lines{"Internal error, accepting clients but not listening"}));
    for (ServerSocket::ServerState st : {ServerSocket::connected, ServerSocket::active}) {
        SCOPED_TRACE(st);
        server.shutdown();
        auto client = clientIn(st);
        EXPECT_EQ(server.acceptClient(), 0);
        EXPECT_EQ(serverLog.takeLog(),
                  (Lines{"Internal error, accepting clients but not listening"}));
        EXPECT_EQ(server.state(), st);
    }
}

TEST_F(ServerTest, ShutdownInEveryStateClosesWithoutACloseFrame) {
    for (ServerSocket::ServerState st : {ServerSocket::notListening, ServerSocket::listening,
                                         ServerSocket::connected, ServerSocket::active}) {
        SCOPED_TRACE(st);
        auto client = clientIn(st);
        server.shutdown();
        EXPECT_EQ(serverLog.takeLog(),
                  (Lines{"closing client and shutting down server listening post..."}));
        EXPECT_EQ(server.state(), ServerSocket::notListening);
        EXPECT_EQ(server.listenSocket(), net::kNoSocket);
        EXPECT_EQ(server.clientSocket(), net::kNoSocket);
        if (client) {
            bool eof = false;
            EXPECT_EQ(client->readToEnd(&eof), "");
            EXPECT_TRUE(eof);
        }
    }
    ASSERT_EQ(server.listen(0), 1);
    EXPECT_EQ(serverLog.takeLog(), (Lines{"Listening on port 0"}));
}

#ifndef _WIN32  // left out on Windows (tests/CMakeLists.txt)
TEST_F(ServerTest, AcceptErrorIsLoggedAndTheNextTryAccepts) {
    listenAnyPort();
    TestClient client(server.localPort());
    ASSERT_TRUE(client.connected());

    // No descriptor left for the accepted socket: accept fails with EMFILE
    // and the connection stays pending.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    int result = server.acceptClient();
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(serverLog.takeLog(), (Lines{"error encountered during accept()"}));
    EXPECT_EQ(server.state(), ServerSocket::listening);
    EXPECT_EQ(server.clientSocket(), net::kNoSocket);

    ASSERT_TRUE(waitUntil([&] {
        server.acceptClient();
        return server.state() == ServerSocket::connected;
    }));
    EXPECT_EQ(peerPort(server.clientSocket()), client.localPort());
}
#endif

TEST_F(ServerTest, SecondClientWaitsInTheBacklogUntilTheFirstLeaves) {
    auto first = clientIn(ServerSocket::active);
    TestClient second(server.localPort());
    ASSERT_TRUE(second.connected());  // the kernel holds it in the backlog of 1

    first->close();
    EXPECT_EQ(pollRead(), ServerSocket::clientDropped);
    EXPECT_EQ(serverLog.takeLog(), (Lines{"Zero byte read occurred.  Closing client."}));
    ASSERT_EQ(server.state(), ServerSocket::listening);

    ASSERT_TRUE(waitUntil([&] {
        server.acceptClient();
        return server.state() == ServerSocket::connected;
    }));
    EXPECT_EQ(peerPort(server.clientSocket()), second.localPort());
}

// Stand-ins for getnameinfo: one that answers at once, one that fails, and
// one that hangs like a lookup against a DNS server that never answers, until
// the test lets it go.
std::atomic<int> gResolverCalls{0};
std::atomic<bool> gReleaseSlowResolver{false};

int quickResolver(const sockaddr*, socklen_t, char* host, socklen_t hostLen, char* serv,
                  socklen_t servLen, int) {
    ++gResolverCalls;
    std::snprintf(host, hostLen, "kiosk.example");
    std::snprintf(serv, servLen, "svc");
    return 0;
}
int failingResolver(const sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int) {
    ++gResolverCalls;
    return EAI_NONAME;
}
int slowResolver(const sockaddr*, socklen_t, char* host, socklen_t hostLen, char* serv,
                 socklen_t servLen, int) {
    ++gResolverCalls;
    while (!gReleaseSlowResolver.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::snprintf(host, hostLen, "late.example");
    std::snprintf(serv, servLen, "late");
    return 0;
}

class NameLookupTest : public ServerTest {
  protected:
    void TearDown() override { net::setNameResolverForTesting(nullptr); }

    // Connects one client, accepts it and returns the one line logged.
    std::string acceptedLine() {
        TestClient client(server.localPort());
        EXPECT_TRUE(client.connected());
        EXPECT_TRUE(waitUntil([&] {
            server.acceptClient();
            return server.state() == ServerSocket::connected;
        }));
        Lines log = serverLog.takeLog();
        numericLine = "Connection from 127.0.0.1.  Also known as 127.0.0.1:" +
                      std::to_string(client.localPort());
        server.closeClient();
        return log.size() == 1 ? log[0] : "(" + std::to_string(log.size()) + " lines)";
    }
    // The first line that is not the numeric one. A quick lookup is in time
    // as a rule; should a loaded machine make one miss the wait, a later
    // peer is looked up afresh once it has finished.
    std::string lineInTime() {
        std::string line;
        EXPECT_TRUE(waitUntil([&] {
            line = acceptedLine();
            return line != numericLine;
        }));
        return line;
    }
    std::string numericLine;  // what the last accepted client shows without a name
};

TEST_F(NameLookupTest, ALookupThatDoesNotAnswerInTimeLeavesTheNumbers) {
    listenAnyPort();
    net::setNameResolverForTesting(quickResolver);
    EXPECT_EQ(lineInTime(), "Connection from 127.0.0.1.  Also known as kiosk.example:svc");
    net::setNameResolverForTesting(failingResolver);
    EXPECT_EQ(lineInTime(), "Client connected.");

    // The tick does not wait for a name that does not come.
    net::setNameResolverForTesting(slowResolver);
    gResolverCalls = 0;
    EXPECT_EQ(acceptedLine(), numericLine);
    // While that lookup hangs, the next peer is not looked up at all, so
    // helper threads never pile up.
    EXPECT_EQ(acceptedLine(), numericLine);
    EXPECT_EQ(gResolverCalls.load(), 1);

    // Once the late lookup has finished (its answer goes nowhere), names are
    // looked up again.
    net::setNameResolverForTesting(quickResolver);
    gReleaseSlowResolver = true;
    EXPECT_EQ(lineInTime(), "Connection from 127.0.0.1.  Also known as kiosk.example:svc");

    // The process ends with a lookup still hanging: the helper thread must not
    // keep it from ending, nor touch anything that is gone.
    gReleaseSlowResolver = false;
    net::setNameResolverForTesting(slowResolver);
    EXPECT_EQ(acceptedLine(), numericLine);
}

}  // namespace
