/*
 * Plays the outside world for the core's tests, over real sockets and on the test's own thread.
 * Most helpers start a piece of work and then wait in waitFor, which alternates a service tick
 * with a look at a condition, so the application and its test browser advance together without a
 * second thread here. The fixture's SetUp has to run first, since it resets the application and
 * picks the UDP port. driveTo then climbs through the server's states, each step relying on the
 * one before.
 */
#include "harness.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>
#include <thread>

#include "ip/UdpSocket.h"
#include "osc/OscOutboundPacketStream.h"
#include "platform/net.h"

namespace coretest {

using testsupport::closeFd;
using testsupport::Fd;
using testsupport::kNoFd;

bool waitFor(const std::function<bool()>& pred, bool tick) {
    // The steady clock keeps the limit right even if the system time is changed during a run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (tick) t_timerTick();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

::testing::AssertionResult explainsTakenPort(const std::string& line, HeldPort::Kind kind,
                                             int port) {
    const bool tcp = kind == HeldPort::tcp;
    const std::string head = std::string(tcp ? "TCP" : "UDP") + " port " + std::to_string(port) +
                             " on every interface could not be opened: ";
    const std::string advice =
        tcp ? "Another program holds the port, perhaps another Quorvel; choose another with "
              "--ws-port or in the Websocket Port box."
            : "Another program holds the port, perhaps another Quorvel; choose another with "
              "--tuio-port or in the TUIO port box, and send TUIO there.";
    // The reason's wording differs between systems, so only its shape is checked: some text on one
    // line, then for instance " (error 98). " with the trailing space that separates it from the
    // advice.
    static const std::regex reason(R"([^\r\n]+ \(error [0-9]+\)\. )");
    // The length test comes first: it keeps head and advice from overlapping and makes the
    // unsigned subtractions below it unable to wrap.
    if (line.size() > head.size() + advice.size() && line.compare(0, head.size(), head) == 0 &&
        line.compare(line.size() - advice.size(), advice.size(), advice) == 0 &&
        std::regex_match(line.substr(head.size(), line.size() - head.size() - advice.size()),
                         reason))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "not the explanation of a taken port: " << line;
}

namespace {

// Binding port 0 lets the system choose, and getsockname then writes the chosen port into addr.
// The caller owns the returned socket. On kNoFd addr may hold no port, or nothing set at all, so
// check the socket before reading it.
Fd boundSocket(int type, sockaddr_in* addr) {
    Fd fd = testsupport::openSocket(type);
    if (fd == kNoFd) return kNoFd;
    std::memset(addr, 0, sizeof *addr);
    addr->sin_family = AF_INET;
    addr->sin_addr.s_addr = htonl(INADDR_ANY);
    addr->sin_port = 0;
    testsupport::Length len = sizeof *addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(addr), len) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(addr), &len) != 0) {
        closeFd(fd);
        return kNoFd;
    }
    return fd;
}

}  // namespace

// Returns 0 when no socket could be bound; SetUp asserts against that value.
int freeUdpPort() {
    sockaddr_in addr;
    Fd fd = boundSocket(SOCK_DGRAM, &addr);
    if (fd == kNoFd) return 0;
    closeFd(fd);
    return ntohs(addr.sin_port);
}

HeldPort::HeldPort(Kind kind) {
    sockaddr_in addr;
    fd_ = boundSocket(kind == udp ? SOCK_DGRAM : SOCK_STREAM, &addr);
    if (fd_ != kNoFd) port_ = ntohs(addr.sin_port);
    if (kind == tcp && fd_ != kNoFd) ::listen(fd_, 1);
}

HeldPort::~HeldPort() {
    release();
}

void HeldPort::release() {
    if (fd_ != kNoFd) closeFd(fd_);
    // Forgetting the descriptor lets the destructor run after an explicit release without closing
    // the same number twice. port() still gives the old port, so a test can bind it again.
    fd_ = kNoFd;
}

Browser::~Browser() {
    close();
}

void Browser::connectTo(int port, int receiveBuffer) {
    fd_ = testsupport::openSocket(SOCK_STREAM);
    ASSERT_NE(fd_, kNoFd);
    // Set before connect, because TCP settles its window scaling during the connection's opening.
    if (receiveBuffer > 0) testsupport::setOption(fd_, SOL_SOCKET, SO_RCVBUF, receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Blocking connect on loopback completes at once (the backlog takes it);
    // everything after it is non-blocking so the test thread can keep ticking.
    ASSERT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0)
        << std::strerror(errno);
    testsupport::setNonBlocking(fd_);
}

void Browser::sendHandshake(const char* target) {
    // The sample request of RFC 6455, sent in one piece as browsers do.
    const std::string request = std::string("GET ") + target +
                                " HTTP/1.1\r\n"
                                "Host: 127.0.0.1\r\n"
                                "Upgrade: websocket\r\n"
                                "Connection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                "Origin: http://127.0.0.1\r\n"
                                "Sec-WebSocket-Version: 13\r\n\r\n";
    // The socket is already non-blocking, so a partial send fails the test here; nothing would
    // send the rest later.
    ASSERT_EQ(testsupport::sendSome(fd_, request.data(), request.size()),
              static_cast<long>(request.size()));
}

void Browser::poll() {
    if (fd_ == kNoFd) return;
    char buf[65536];
    for (;;) {
        long n = testsupport::receiveSome(fd_, buf, sizeof buf);
        // Nothing to read yet, an orderly close and an error all end the loop alike, so a lost
        // connection shows up only as a wait that times out.
        if (n <= 0) break;
        bytes_.append(buf, static_cast<std::size_t>(n));
    }
    if (!responseComplete_) {
        std::size_t end = bytes_.find("\r\n\r\n");
        // The partial response stays in bytes_ for the next poll. Frames that arrive in the same
        // read as the end of the response also stay there and are split below.
        if (end == std::string::npos) return;
        response_ = bytes_.substr(0, end + 4);
        bytes_.erase(0, end + 4);
        responseComplete_ = true;
    }
    // Server frames: 0x81, a length of at most 125, the payload.
    while (bytes_.size() >= 2) {
        std::size_t len = static_cast<unsigned char>(bytes_[1]);
        EXPECT_EQ(static_cast<unsigned char>(bytes_[0]), 0x81);
        EXPECT_LE(len, 125u);
        // A frame may arrive in pieces. "0,A,0.500000,0.250000" has 21 characters, so it needs 23
        // bytes; with fewer, it waits for a later poll.
        if (bytes_.size() < 2 + len) break;
        frames.push_back(bytes_.substr(2, len));
        bytes_.erase(0, 2 + len);
    }
}

std::vector<std::string> Browser::takeFrames(std::size_t n, bool tick) {
    EXPECT_TRUE(waitFor(
        [&] {
            poll();
            return frames.size() >= n;
        },
        tick))
        << "waiting for " << n << " frames, have " << frames.size();
    // After a timeout this returns the fewer frames there are. Frames beyond n stay queued for the
    // next call.
    std::vector<std::string> out;
    while (!frames.empty() && out.size() < n) {
        out.push_back(frames.front());
        frames.pop_front();
    }
    return out;
}

void Browser::close() {
    if (fd_ != kNoFd) closeFd(fd_);
    fd_ = kNoFd;
}

TuioSource::TuioSource(int port)
    : socket_(std::make_unique<UdpTransmitSocket>(IpEndpointName("127.0.0.1", port))) {}

// Defined here because the header only declares UdpTransmitSocket, and unique_ptr needs the
// complete type to delete it.
TuioSource::~TuioSource() = default;

void TuioSource::frame(const std::vector<Finger>& fingers) {
    char buf[4096];
    osc::OutboundPacketStream p(buf, sizeof buf);
    p << osc::BeginBundleImmediate;
    p << osc::BeginMessage("/tuio/2Dcur") << "alive";
    // A session left out of this list is a lifted finger, so an empty frame removes them all.
    for (const Finger& f : fingers) p << static_cast<osc::int32>(f.sessionID);
    p << osc::EndMessage;
    for (const Finger& f : fingers) {
        p << osc::BeginMessage("/tuio/2Dcur") << "set" << static_cast<osc::int32>(f.sessionID)
          << f.x << f.y << 0.0f << 0.0f << 0.0f << osc::EndMessage;
    }
    // The number grows with each bundle, starting at 1, since a TUIO client may discard a frame
    // numbered lower than the last.
    p << osc::BeginMessage("/tuio/2Dcur") << "fseq" << static_cast<osc::int32>(++fseq_)
      << osc::EndMessage;
    p << osc::EndBundle;
    socket_->Send(p.Data(), p.Size());
}

void CoreTest::SetUp() {
    resetTheApplicationState();
    win.takeLog();
    win.takeCalls();
    udpPort = freeUdpPort();
    ASSERT_NE(udpPort, 0);
    win.onFakeListen = [] { t_listenButtonClick(0); };
    // udpPort is read when the hook runs, not now.
    win.onFakeConnect = [this] { t_tuio_connect(udpPort); };
}

std::vector<std::string> CoreTest::takeWindowCalls() {
    std::vector<std::string> out;
    for (std::string& c : win.takeCalls())
        if (c.rfind("msgTxt:", 0) != 0) out.push_back(std::move(c));
    return out;
}

bool CoreTest::logged(const std::string& msg) const {
    return countLogged(msg) > 0;
}

// Matches whole lines that have reached the window; lines still queued in the application do not
// count.
std::size_t CoreTest::countLogged(const std::string& msg) const {
    return static_cast<std::size_t>(std::count(win.log.begin(), win.log.end(), msg));
}

// A failed assertion leaves only this function, and the calling test carries on in whatever state
// was reached.
void CoreTest::driveTo(ServerSocket::ServerState s, const char* target) {
    // Switched off before the first tick, so that automatic mode does not listen or connect by
    // itself.
    app.automaticMode = false;
    t_timerTick();  // the first tick starts the socket library
    ASSERT_TRUE(ServerSocket::ourInitialized);
    if (s != ServerSocket::notListening) {
        t_listenButtonClick(0);
        ASSERT_EQ(app.server.state(), ServerSocket::listening);
    }
    if (s == ServerSocket::connected || s == ServerSocket::active) {
        browser.connectTo(wsPort());
        ASSERT_TRUE(waitFor([] { return app.server.state() == ServerSocket::connected; }));
    }
    if (s == ServerSocket::active) {
        browser.sendHandshake(target);
        // Both ends must be done: the server can turn active before the browser has read the
        // response.
        ASSERT_TRUE(waitFor([this] {
            browser.poll();
            return app.server.state() == ServerSocket::active && browser.handshakeDone();
        }));
    }
    win.takeLog();
    win.takeCalls();
}

std::size_t CoreTest::pendingCursorCount() {
    return app.queuedCursorCount();
}

std::size_t CoreTest::pendingLogCount() {
    return app.queuedLogCount();
}

}  // namespace coretest
