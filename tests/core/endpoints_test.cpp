// The tick with the endpoints beyond the one line page: a raw TUIO page
// (--tuio-ws-port) wants TUIO as a line page does, and several line pages
// (--pages) are counted on the status; the labels say so.
#include <string>
#include <vector>

#include "core/texts.h"
#include "harness.h"
#include "tests/support/test_socket.h"

using namespace coretest;

namespace {

// A TCP port free on loopback now.
int freeTcpPort() {
    const testsupport::Fd fd = testsupport::openSocket(SOCK_STREAM);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    testsupport::Length len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    testsupport::closeFd(fd);
    return ntohs(a.sin_port);
}

class EndpointsTest : public CoreTest {};

TEST_F(EndpointsTest, ARawTuioPageWantsTuioAsALinePageDoes) {
    app.tuioWsPort = freeTcpPort();
    ASSERT_TRUE(waitFor([] { return app.tuioWs.listening(); }));
    EXPECT_EQ(win.tuioText, "Not connected; TUIO WebSocket pages: 0");

    Browser raw;
    raw.connectTo(app.tuioWsPort);
    raw.sendHandshake();
    ASSERT_TRUE(waitFor([] { return app.tuioClientConnected(); }));
    EXPECT_TRUE(logged(coretext::kAutoConnectTuioForRaw));
    EXPECT_EQ(app.server.state(), ServerSocket::listening) << "no line page is there";
    ASSERT_TRUE(waitFor([this] { return win.tuioText == "Connected; TUIO WebSocket pages: 1"; }))
        << win.tuioText;
    EXPECT_EQ(win.tuioColor, WindowOperations::colorGreen);

    // The last page of either kind gone, TUIO goes.
    raw.close();
    ASSERT_TRUE(waitFor([] { return !app.holdsTuioClient(); }));
    EXPECT_TRUE(logged(coretext::kAutoDropTuio));
    ASSERT_TRUE(waitFor([this] {
        return win.tuioText == "Not connected; TUIO WebSocket pages: 0";
    })) << win.tuioText;
}

TEST_F(EndpointsTest, SeveralLinePagesAreCountedOnTheStatusAndEachGetsEveryLine) {
    app.server.pageLimit = 2;
    ASSERT_TRUE(waitFor([] { return app.server.state() == ServerSocket::listening; }));
    Browser first;
    first.connectTo(wsPort());
    first.sendHandshake();
    ASSERT_TRUE(waitFor([this] { return win.statusText == "Active: 1 of 2 pages"; }))
        << win.statusText;
    Browser second;
    second.connectTo(wsPort());
    second.sendHandshake();
    ASSERT_TRUE(waitFor([this] { return win.statusText == "Active: 2 of 2 pages"; }))
        << win.statusText;
    EXPECT_EQ(win.statusColor, WindowOperations::colorGreen);
    ASSERT_TRUE(waitFor([] { return app.tuioClientConnected(); }));

    TuioSource source(udpPort);
    source.frame({{7, 0.5f, 0.25f}});
    EXPECT_EQ(first.takeFrames(1), std::vector<std::string>{"0,A,0.500000,0.250000"});
    EXPECT_EQ(second.takeFrames(1), std::vector<std::string>{"0,A,0.500000,0.250000"});

    // One leaves: the other keeps TUIO and its lines.
    first.close();
    ASSERT_TRUE(waitFor([this] { return win.statusText == "Active: 1 of 2 pages"; }))
        << win.statusText;
    EXPECT_TRUE(app.tuioClientConnected());
    source.frame({});
    EXPECT_EQ(second.takeFrames(1), std::vector<std::string>{"0,R,-1.000000,-1.000000"});
    second.close();
    ASSERT_TRUE(waitFor([this] { return win.statusText == coretext::kStatusListening; }))
        << win.statusText;
    ASSERT_TRUE(waitFor([] { return !app.holdsTuioClient(); }));
}

TEST_F(EndpointsTest, WhenTheLastServedPageGoesThePageInItsHandshakeIsShown) {
    app.server.pageLimit = 2;
    ASSERT_TRUE(waitFor([] { return app.server.state() == ServerSocket::listening; }));
    Browser served;
    served.connectTo(wsPort());
    served.sendHandshake();
    ASSERT_TRUE(waitFor([this] { return win.statusText == "Active: 1 of 2 pages"; }))
        << win.statusText;
    Browser waiting;  // connected, its handshake not sent
    waiting.connectTo(wsPort());
    ASSERT_TRUE(waitFor([] { return app.server.connectedPages() == 2; }));
    served.close();
    ASSERT_TRUE(waitFor([this] { return win.statusText == coretext::kStatusNegotiating; }))
        << win.statusText;
    EXPECT_EQ(win.statusColor, WindowOperations::colorYellow);
    waiting.sendHandshake();
    ASSERT_TRUE(waitFor([this] { return win.statusText == "Active: 1 of 2 pages"; }))
        << win.statusText;
}

}  // namespace
