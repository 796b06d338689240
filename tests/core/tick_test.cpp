// The service tick and automatic mode, with a real browser socket and real
// TUIO datagrams on loopback.
#include <algorithm>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/texts.h"
#include "harness.h"
#include "tuio/TuioClient.h"

using namespace coretest;

class TickTest : public CoreTest {};

TEST_F(TickTest, AutomaticModeRunsTheWholeCycleFromAFreshState) {
    t_timerTick();
    EXPECT_TRUE(ServerSocket::ourInitialized) << "the first tick starts the socket library";
    EXPECT_EQ(app.server.state(), ServerSocket::notListening);
    win.takeCalls();

    // Listen.
    t_timerTick();
    ASSERT_EQ(app.server.state(), ServerSocket::listening);
    EXPECT_EQ(win.calls.at(0), std::string("msgTxt:") + coretext::kAutoListen);
    EXPECT_EQ(takeWindowCalls(), (std::vector<std::string>{
                                     "fake_listenButtonClick", "modifyListenButton:0",
                                     "setStatusLabel:Listening:1", "modifyCloseServerButton:1"}));

    // Accept, then the handshake.
    browser.connectTo(wsPort());
    ASSERT_TRUE(waitFor([this] { return win.statusText == coretext::kStatusNegotiating; }));
    EXPECT_EQ(win.statusColor, WindowOperations::colorYellow);
    browser.sendHandshake();
    ASSERT_TRUE(waitFor([this] { return win.statusText == coretext::kStatusActive; }));
    EXPECT_EQ(win.statusColor, WindowOperations::colorGreen);
    EXPECT_EQ(app.heldTuioClient(), nullptr) << "the handshake tick does nothing more";
    browser.poll();
    ASSERT_TRUE(browser.handshakeDone());
    EXPECT_NE(browser.response().find("Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo="),
              std::string::npos)
        << browser.response();

    // The next tick connects TUIO and sends nothing.
    win.takeLog();
    t_timerTick();
    EXPECT_TRUE(logged(coretext::kAutoConnectTuio));
    EXPECT_TRUE(
        logged("udp socket listening at port " + std::to_string(udpPort) + " for TUIO messages"));
    ASSERT_TRUE(app.tuioConnected);
    EXPECT_EQ(win.tuioText, coretext::kTuioConnected);
    EXPECT_EQ(win.tuioColor, WindowOperations::colorGreen);

    // Touch events flow as event lines, one frame each, in order.
    TuioSource source(udpPort);
    source.frame({{7, 0.5f, 0.25f}});
    EXPECT_EQ(browser.takeFrames(1), std::vector<std::string>{"0,A,0.500000,0.250000"});
    source.frame({{7, 0.75f, 0.5f}});
    EXPECT_EQ(browser.takeFrames(1), std::vector<std::string>{"0,U,0.750000,0.500000"});
    source.frame({{7, 0.75f, 0.5f}, {8, 0.125f, 0.875f}});
    EXPECT_EQ(browser.takeFrames(1), std::vector<std::string>{"1,A,0.125000,0.875000"});
    // A burst, drained while the receive thread still queues: every update
    // arrives, in order.
    std::vector<std::string> expected;
    for (int i = 1; i <= 20; ++i) {
        float x = i / 32.0f;
        source.frame({{7, x, 0.5f}, {8, 0.125f, 0.875f}});
        expected.push_back("0,U," + std::to_string(x) + ",0.500000");
    }
    source.frame({});
    expected.push_back("0,R,-1.000000,-1.000000");
    expected.push_back("1,R,-1.000000,-1.000000");
    std::vector<std::string> got = browser.takeFrames(expected.size());
    // The order of the two removals within one frame is the TUIO client's.
    std::sort(got.end() - 2, got.end());
    EXPECT_EQ(got, expected);

    // The browser leaves: back to listening, TUIO dropped on the next tick,
    // "Listening" shown on the one after.
    browser.close();
    ASSERT_TRUE(waitFor([] { return app.server.state() == ServerSocket::listening; }));
    EXPECT_EQ(win.statusText, coretext::kStatusActive);
    win.takeLog();
    t_timerTick();
    EXPECT_TRUE(logged(coretext::kAutoDropTuio));
    EXPECT_TRUE(logged(coretext::kTuioDisconnecting));
    EXPECT_EQ(app.heldTuioClient(), nullptr);
    EXPECT_FALSE(app.tuioConnected);
    EXPECT_EQ(win.tuioText, coretext::kTuioNotConnected);
    EXPECT_EQ(win.tuioColor, WindowOperations::colorControl);
    EXPECT_EQ(win.statusText, coretext::kStatusActive);
    t_timerTick();
    EXPECT_EQ(win.statusText, coretext::kStatusListening);
    EXPECT_EQ(win.statusColor, WindowOperations::colorCyan);
}

TEST_F(TickTest, RemovalsQueuedWithoutABrowserReachTheNextOneFirstAfterTheHandshakeTick) {
    driveTo(ServerSocket::listening);
    tuio::TuioCursor early(3, 2, 0.1f, 0.1f);
    app.addTuioCursor(early);  // not queued: nobody to send it to
    app.removeTuioCursor(early);

    browser.connectTo(wsPort());
    browser.sendHandshake();
    ASSERT_TRUE(waitFor([this] { return win.statusText == coretext::kStatusActive; }));
    browser.poll();
    EXPECT_TRUE(browser.frames.empty()) << "the handshake tick sends nothing";
    EXPECT_EQ(pendingCursorCount(), 1u);

    app.addTuioCursor(tuio::TuioCursor(5, 0, 0.5f, 0.25f));
    t_timerTick();
    EXPECT_EQ(browser.takeFrames(2, false),
              (std::vector<std::string>{"2,R,-1.000000,-1.000000", "0,A,0.500000,0.250000"}));
    EXPECT_EQ(pendingCursorCount(), 0u);
}

// Log lines the receive thread queues while the server only listens are held
// back (the tick ends before showing them) and appear together later.
TEST_F(TickTest, LogLinesHeldWhileListeningAppearTogetherLater) {
    driveTo(ServerSocket::listening);
    t_changeLogTraffic(true);
    app.tuioQuietAfter = std::chrono::hours(1);  // no line that the sender stopped
    t_tuio_connect(udpPort);
    ASSERT_TRUE(app.tuioConnected);
    win.takeLog();

    TuioSource source(udpPort);
    source.frame({{9, 0.5f, 0.5f}});
    source.frame({{9, 0.25f, 0.5f}});
    source.frame({});
    // The sender's line and the three events.
    ASSERT_TRUE(waitFor([this] { return pendingLogCount() == 4; }));
    for (int i = 0; i < 5; ++i) t_timerTick();
    EXPECT_TRUE(win.log.empty());

    t_shutdown();
    win.takeLog();
    t_timerTick();
    ASSERT_EQ(win.log.size(), 4u);
    EXPECT_EQ(win.log[0].rfind("TUIO arriving from 127.0.0.1:", 0), 0u) << win.log[0];
    EXPECT_EQ(win.log[1], "TUIO cursor added: cursorID=0, session=9, x=0.500000, y=0.500000");
    EXPECT_EQ(win.log[3], "TUIO cursor removed: cursorID=0, session=9");
    EXPECT_EQ(pendingLogCount(), 0u);
    EXPECT_EQ(pendingCursorCount(), 1u) << "the removal waits for a browser";
}

// A browser that stops reading: the drain's sends back up until one fails or
// goes out only in part. The queue is emptied all the same and the server is
// listening again; the rest of the drain goes with one line, not one failed
// send each.
TEST_F(TickTest, AFailedSendEmptiesTheQueueAndDropsTheBrowser) {
    app.automaticMode = false;
    t_timerTick();
    t_listenButtonClick(0);
    browser.connectTo(wsPort(), 1);  // smallest receive buffer
    ASSERT_TRUE(waitFor([] { return app.server.state() == ServerSocket::connected; }));
    int small = 1;  // the server's side backs up sooner too
    testsupport::setOption(app.server.clientSocket(), SOL_SOCKET, SO_SNDBUF, small);
    browser.sendHandshake();
    ASSERT_TRUE(waitFor([] { return app.server.state() == ServerSocket::active; }));

    for (int i = 0; i < 20000; ++i) app.removeTuioCursor(tuio::TuioCursor(i, i, 0, 0));
    win.takeLog();
    t_timerTick();

    EXPECT_EQ(app.server.state(), ServerSocket::listening);
    EXPECT_EQ(pendingCursorCount(), 0u);
    ASSERT_EQ(win.log.size(), 2u) << win.log.back();
    // The kernel may refuse the frame that finds the buffers full, or take
    // only its start: either way the browser could not keep up and is gone.
    EXPECT_TRUE(win.log[0].rfind("socket send error: ", 0) == 0 ||
                win.log[0] == "WARNING: incomplete send.  Buffered sending is not implemented!!")
        << win.log[0];
    const std::string dropped = win.log[1];
    EXPECT_EQ(dropped.rfind("The browser's connection ended; ", 0), 0u) << dropped;
    EXPECT_NE(dropped.find(" touch events queued for it were not sent."), std::string::npos)
        << dropped;
    t_timerTick();
    EXPECT_EQ(win.statusText, coretext::kStatusListening);
}

// The health check: a client that was connected and stops saying so is
// dropped; one whose connection failed is left alone.
TEST_F(TickTest, HealthCheckDropsOnlyAClientThatWasConnected) {
    driveTo(ServerSocket::notListening);  // automatic mode off: the tick runs to its end
    t_tuio_connect(udpPort);
    ASSERT_TRUE(app.tuioConnected);
    app.heldTuioClient()->disconnect();  // the client loses its thread
    win.takeLog();
    t_timerTick();
    EXPECT_EQ(win.log,
              (std::vector<std::string>{coretext::kTuioUnhealthy, coretext::kTuioDisconnecting}));
    EXPECT_EQ(app.heldTuioClient(), nullptr);
    EXPECT_EQ(win.tuioText, coretext::kTuioNotConnected);

    HeldPort taken(HeldPort::udp);
    t_tuio_connect(taken.port());
    ASSERT_NE(app.heldTuioClient(), nullptr);
    ASSERT_FALSE(app.heldTuioClient()->isConnected());
    win.takeLog();
    t_timerTick();
    EXPECT_TRUE(win.log.empty());
    EXPECT_NE(app.heldTuioClient(), nullptr);
}

// In automatic mode a TUIO client that cannot bind is retried while the
// browser is active (each attempt replacing the failed one), and dropped
// once the browser has gone.
TEST_F(TickTest, AutomaticModeRetriesAFailedTuioConnectUntilTheBrowserLeaves) {
    HeldPort taken(HeldPort::udp);
    udpPort = taken.port();
    t_timerTick();
    t_timerTick();
    ASSERT_EQ(app.server.state(), ServerSocket::listening);
    browser.connectTo(wsPort());
    browser.sendHandshake();
    ASSERT_TRUE(waitFor([] { return app.server.state() == ServerSocket::active; }));

    win.takeCalls();
    for (int i = 0; i < 3; ++i) {
        app.autoRetry.notBefore = {};  // the next attempt is due
        t_timerTick();
    }
    EXPECT_EQ(std::count(win.calls.begin(), win.calls.end(), "fake_connect_to_tuio_button_click"),
              3);
    EXPECT_NE(app.heldTuioClient(), nullptr);
    EXPECT_FALSE(app.tuioConnected);

    browser.close();
    ASSERT_TRUE(waitFor([] { return app.server.state() == ServerSocket::listening; }));
    t_timerTick();
    EXPECT_EQ(app.heldTuioClient(), nullptr);
    EXPECT_TRUE(logged(coretext::kAutoDropTuio));
}

// An attempt of automatic mode that fails the same way on every tick (a port
// taken for hours) is logged once; the repeats are counted and the count is
// logged, in one line, once the outcome changes. Attempts come no faster
// than the idle tick, also while the tick runs every millisecond.
struct RepeatCase {
    const char* name;
    HeldPort::Kind taken;
    ServerSocket::ServerState from;  // where the attempts are made
    std::vector<std::string> failure;
    std::string success;  // how the line that tells the attempt worked starts
    friend std::ostream& operator<<(std::ostream& os, const RepeatCase& c) { return os << c.name; }
};

class RepeatTest : public CoreTest, public ::testing::WithParamInterface<RepeatCase> {};

TEST_P(RepeatTest, AFailureThatRepeatsIsLoggedOnceAndCountedUntilItChanges) {
    const RepeatCase& c = GetParam();
    auto held = std::make_unique<HeldPort>(c.taken);
    const int port = held->port();
    if (c.from == ServerSocket::active) {
        driveTo(ServerSocket::active);
        udpPort = port;
    } else {
        t_timerTick();  // the socket library
        win.onFakeListen = [port] { t_listenButtonClick(port); };
    }
    app.automaticMode = true;
    win.takeLog();
    win.takeCalls();

    const auto before = std::chrono::steady_clock::now();
    t_timerTick();
    // The usual lines, then the one that says which port and why.
    const std::vector<std::string> first = win.takeLog();
    ASSERT_EQ(first.size(), c.failure.size() + 1) << ::testing::PrintToString(first);
    EXPECT_EQ(std::vector<std::string>(first.begin(), first.end() - 1), c.failure);
    EXPECT_TRUE(explainsTakenPort(first.back(), c.taken, port));
    EXPECT_GE(app.autoRetry.notBefore - before, AppContainer::kAutoRetryInterval);
    // Not yet due: however often the tick runs, nothing is tried.
    app.autoRetry.notBefore = std::chrono::steady_clock::now() + std::chrono::hours(1);
    win.takeCalls();
    for (int i = 0; i < 50; ++i) t_timerTick();
    for (const std::string& call : win.takeCalls())
        EXPECT_EQ(call.rfind("fake_", 0), std::string::npos) << call;

    for (int i = 0; i < 5; ++i) {
        app.autoRetry.notBefore = {};
        t_timerTick();
    }
    EXPECT_TRUE(win.takeLog().empty()) << "the same failure again";

    held.reset();  // the port is free: the next attempt works
    app.autoRetry.notBefore = {};
    t_timerTick();
    const std::vector<std::string> log = win.takeLog();
    ASSERT_GE(log.size(), 3u) << ::testing::PrintToString(log);
    EXPECT_EQ(log[0], "Automatic mode: the attempt above failed the same way 5 more times.");
    EXPECT_EQ(log[1], c.failure[0]);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
        return l.rfind(c.success, 0) == 0;
    })) << ::testing::PrintToString(log);
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, RepeatTest,
    ::testing::Values(RepeatCase{"ListenOnATakenPort",
                                 HeldPort::tcp,
                                 ServerSocket::notListening,
                                 {coretext::kAutoListen, "system call to bind() failed."},
                                 "Listening on port "},
                      RepeatCase{"TuioOnATakenPort",
                                 HeldPort::udp,
                                 ServerSocket::active,
                                 {coretext::kAutoConnectTuio, coretext::kTuioConnectFailed},
                                 "udp socket listening at port "}),
    [](const ::testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

TEST_F(TickTest, WithAutomaticModeOffAnActiveServerIsServedButTuioIsNotConnected) {
    driveTo(ServerSocket::active);
    for (int i = 0; i < 5; ++i) t_timerTick();
    EXPECT_EQ(app.heldTuioClient(), nullptr);
    EXPECT_FALSE(logged(coretext::kAutoConnectTuio));
    app.removeTuioCursor(tuio::TuioCursor(1, 4, 0, 0));
    EXPECT_EQ(browser.takeFrames(1), std::vector<std::string>{"4,R,-1.000000,-1.000000"});
}
