// The tick with the endpoints beyond the one line page: a raw TUIO page
// (--tuio-ws-port) wants TUIO as a line page does, and several line pages
// (--pages) are counted on the status; the labels say so.
#include <memory>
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

// TUIO kept open by a raw page (--tuio-ws-port), so fingers can be down
// before any line page is there. A line page that joins is told of each
// finger down at once (an A line at its position now, in cursor order) and
// from then on gets what every other page gets; never a line of a finger it
// was not told of. With one page (the next joins when it has left) and with
// two at once.
TEST_F(EndpointsTest, APageThatJoinsWhileFingersAreDownIsToldOfThemFirst) {
    for (int pages : {1, 2}) {
        SCOPED_TRACE(pages);
        resetTheApplicationState();
        Form1Instance::setTheInstance(&win);
        app.server.pageLimit = pages;
        app.tuioWsPort = freeTcpPort();
        app.logTraffic = true;  // to see, with no line page, that a frame was decoded
        ASSERT_TRUE(waitFor([] { return app.tuioWs.listening(); }));
        Browser raw;
        raw.connectTo(app.tuioWsPort);
        raw.sendHandshake();
        ASSERT_TRUE(waitFor([] { return app.tuioClientConnected(); }));
        TuioSource source(udpPort);
        const auto served = [] {
            return app.server.pageLimit > 1                     ? app.server.activePages()
                   : app.server.state() == ServerSocket::active ? 1u
                                                                : 0u;
        };
        const auto decoded = [](std::size_t logLines) {
            return waitFor([=] { return app.queuedLogCount() >= logLines; }, false);
        };

        // Two fingers down (cursors 0 and 1), one of them lifted, the other
        // moved, all before any line page.
        source.frame({{21, 0.5f, 0.25f}, {22, 0.1f, 0.1f}});
        ASSERT_TRUE(decoded(2));
        source.frame({{21, 0.5f, 0.25f}});
        ASSERT_TRUE(decoded(3));
        source.frame({{21, 0.55f, 0.25f}});
        ASSERT_TRUE(decoded(4));

        auto first = std::make_unique<Browser>();
        first->connectTo(wsPort());
        first->sendHandshake();
        ASSERT_TRUE(waitFor([&] { return served() == 1; }));
        source.frame({{21, 0.6f, 0.25f}});
        ASSERT_EQ(first->takeFrames(1), std::vector<std::string>{"0,A,0.550000,0.250000"})
            << "cursor 1 lifted before the page came: it hears nothing of it";
        EXPECT_EQ(first->takeFrames(1), std::vector<std::string>{"0,U,0.600000,0.250000"});

        // The next page joins beside it, or after it has left.
        if (pages == 1) {
            first.reset();
            ASSERT_TRUE(waitFor([] { return app.server.state() == ServerSocket::listening; }));
        }
        Browser second;
        second.connectTo(wsPort());
        second.sendHandshake();
        ASSERT_TRUE(waitFor([&] { return served() == (pages == 1 ? 1u : 2u); }));
        source.frame({{21, 0.6f, 0.25f}, {23, 0.9f, 0.9f}});
        EXPECT_EQ(second.takeFrames(2),
                  (std::vector<std::string>{"0,A,0.600000,0.250000", "1,A,0.900000,0.900000"}));
        source.frame({});
        const std::vector<std::string> lifted{"0,R,-1.000000,-1.000000", "1,R,-1.000000,-1.000000"};
        EXPECT_EQ(second.takeFrames(2), lifted);
        if (first) {
            EXPECT_EQ(first->takeFrames(3),
                      (std::vector<std::string>{"1,A,0.900000,0.900000", lifted[0], lifted[1]}));
        }
        first.reset();
        second.close();
        ASSERT_TRUE(waitFor([] { return app.server.state() == ServerSocket::listening; }));

        // A finger down and up while no line page is there: the next page
        // hears nothing of it; its first line is of the finger it sees.
        source.frame({{24, 0.3f, 0.3f}});
        source.frame({});
        ASSERT_TRUE(waitFor([] { return app.queuedCursorCount() > 0; }, false));
        Browser third;
        third.connectTo(wsPort());
        third.sendHandshake();
        ASSERT_TRUE(waitFor([&] { return served() == 1; }));
        source.frame({{25, 0.4f, 0.4f}});
        EXPECT_EQ(third.takeFrames(1), std::vector<std::string>{"0,A,0.400000,0.400000"});
        raw.close();
        third.close();
    }
}

// Without those options the one page is served as it always was: TUIO
// connected by hand before it came, a finger that lifted meanwhile is
// lifted on the page first, and a finger already down is first heard of
// through its next move, with no add line.
TEST_F(EndpointsTest, WithoutThoseOptionsAJoiningPageHearsOfAFingerDownFromItsNextMove) {
    driveTo(ServerSocket::listening);
    t_tuio_connect(udpPort);
    ASSERT_TRUE(app.tuioClientConnected());
    app.logTraffic = true;  // to see, with no page, that a frame was decoded
    TuioSource source(udpPort);
    source.frame({{31, 0.5f, 0.25f}, {32, 0.1f, 0.1f}});
    source.frame({{31, 0.5f, 0.25f}});
    ASSERT_TRUE(waitFor([] { return app.queuedLogCount() >= 3; }, false));
    browser.connectTo(wsPort());
    browser.sendHandshake();
    ASSERT_TRUE(waitFor([] { return app.server.state() == ServerSocket::active; }));
    source.frame({{31, 0.6f, 0.25f}});
    EXPECT_EQ(browser.takeFrames(2),
              (std::vector<std::string>{"1,R,-1.000000,-1.000000", "0,U,0.600000,0.250000"}));
}

}  // namespace
