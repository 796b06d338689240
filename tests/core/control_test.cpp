// The control operations: what each leaves in the window, their failure
// paths, the queue rule of t_tuio_disconnect and the typed line.
#include <ostream>
#include <string>
#include <vector>

#include "core/texts.h"
#include "harness.h"
#include "tuio/TuioClient.h"

using namespace coretest;

// Calls the t_ functions as the window's buttons would and compares the calls recorded in win, in
// order, with the state left in the global app. The fixture supplies win, browser and udpPort;
// driveTo() brings the server to a starting state, and HeldPort occupies a port to make an attempt
// fail. Reading win with takeCalls() or takeLog() also empties it, so tests drain it before a step
// whose output they check exactly.
class ControlTest : public CoreTest {};

TEST_F(ControlTest, ListenAndShutdownSetButtonsAndStatus) {
    driveTo(ServerSocket::notListening);
    t_listenButtonClick(0);
    EXPECT_EQ(app.server.state(), ServerSocket::listening);
    EXPECT_EQ(takeWindowCalls(),
              (std::vector<std::string>{"modifyListenButton:0", "setStatusLabel:Listening:1",
                                        "modifyCloseServerButton:1"}));
    // Copied between the two operations, because t_shutdown() changes the server's state without
    // recording it in lastServerState.
    const int32_t lastSeen = app.lastServerState;

    t_shutdown();
    EXPECT_EQ(app.server.state(), ServerSocket::notListening);
    EXPECT_EQ(takeWindowCalls(),
              (std::vector<std::string>{"modifyListenButton:1", "modifyCloseServerButton:0",
                                        "setStatusLabel:not listening:0"}));
    EXPECT_EQ(app.lastServerState, lastSeen) << "left for the next tick to record";
}

// HeldPort keeps the port bound until the test ends, so listening must fail. takeWindowCalls()
// leaves out log lines, which is why it can be empty while win.log is not.
TEST_F(ControlTest, ListenOnATakenPortLeavesTheWindowAlone) {
    driveTo(ServerSocket::notListening);
    HeldPort taken(HeldPort::tcp);
    t_listenButtonClick(taken.port());
    EXPECT_EQ(app.server.state(), ServerSocket::notListening);
    EXPECT_TRUE(takeWindowCalls().empty());
    EXPECT_FALSE(win.log.empty()) << "the server says why";
}

TEST_F(ControlTest, TuioConnectAndDisconnectSetButtonAndLabel) {
    driveTo(ServerSocket::notListening);
    t_tuio_connect(udpPort);
    EXPECT_TRUE(app.tuioConnected);
    EXPECT_TRUE(app.heldTuioClient()->isConnected());
    EXPECT_EQ(win.takeCalls(),
              (std::vector<std::string>{"msgTxt:udp socket listening at port " +
                                            std::to_string(udpPort) + " for TUIO messages",
                                        "modifyConnectTuioButton:0", "setTuioLabel:Connected:2"}));

    t_tuio_disconnect();
    EXPECT_EQ(app.heldTuioClient(), nullptr);
    EXPECT_FALSE(app.tuioConnected);
    EXPECT_EQ(win.takeCalls(), (std::vector<std::string>{"msgTxt:disconnecting TUIO client",
                                                         "modifyConnectTuioButton:1",
                                                         "setTuioLabel:Not connected:0"}));

    t_tuio_disconnect();  // nothing held: no log line, the window is reset all the same
    EXPECT_EQ(win.takeCalls(), (std::vector<std::string>{"modifyConnectTuioButton:1",
                                                         "setTuioLabel:Not connected:0"}));
}

// Each failed attempt releases the client before it; with the port free
// again the next attempt connects and hears events. (Under LeakSanitizer a
// client not released would show as a leak.)
TEST_F(ControlTest, FailedTuioConnectsHoldOneClientAndTheNextAttemptWorks) {
    driveTo(ServerSocket::notListening);
    HeldPort taken(HeldPort::udp);
    t_tuio_connect(taken.port());
    t_tuio_connect(taken.port());
    // Each says why, in a line of its own after the usual ones.
    const std::vector<std::string> calls = win.takeCalls();
    // Two attempts of two lines each. The assertion stops the test before the loop would index
    // past the end of a shorter list.
    ASSERT_EQ(calls.size(), 4u) << ::testing::PrintToString(calls);
    for (std::size_t i : {0u, 2u}) {
        EXPECT_EQ(calls[i], std::string("msgTxt:") + coretext::kTuioConnectFailed);
        // Must hold before the next line: substr(7) strips the seven characters of "msgTxt:" and
        // would throw on a shorter string.
        ASSERT_EQ(calls[i + 1].rfind("msgTxt:", 0), 0u);
        EXPECT_TRUE(explainsTakenPort(calls[i + 1].substr(7), HeldPort::udp, taken.port()));
    }
    // A client whose connect failed stays held, so a non-null heldTuioClient() does not mean
    // connected; isConnected() or tuioConnected tells that.
    ASSERT_NE(app.heldTuioClient(), nullptr);
    EXPECT_FALSE(app.heldTuioClient()->isConnected());
    EXPECT_FALSE(app.tuioConnected);

    taken.release();
    t_tuio_connect(taken.port());
    ASSERT_TRUE(app.tuioConnected);
    TuioSource source(taken.port());
    source.frame({{1, 0.5f, 0.5f}});
    source.frame({});
    // A finger down and then up leaves one record, not two: with no browser active the lift is
    // queued but the add is not.
    ASSERT_TRUE(waitFor([this] { return pendingCursorCount() == 1; }, false));
}

// Records wait for a browser, but not past the end of the TUIO session that
// an active browser was following.
struct DisconnectCase {
    // The state the server is driven to before the disconnect.
    ServerSocket::ServerState state;
    // How many of the two queued cursor records must survive it.
    std::size_t recordsLeft;
    // GoogleTest prints a parameter through this operator when a case fails; without it the
    // message would show raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const DisconnectCase& c) {
        return os << "state " << c.state << ", " << c.recordsLeft << " left";
    }
};

class DisconnectQueueTest : public CoreTest,
                            public ::testing::WithParamInterface<DisconnectCase> {};

TEST_P(DisconnectQueueTest, DropsQueuedRecordsOnlyWhileActive) {
    driveTo(GetParam().state);
    // Switched on before the removals, so that each queues a log line beside its cursor record;
    // the count of 2 at the end depends on it.
    t_changeLogTraffic(true);
    app.removeTuioCursor(tuio::TuioCursor(1, 0, 0, 0));
    app.removeTuioCursor(tuio::TuioCursor(2, 1, 0, 0));
    t_tuio_disconnect();
    EXPECT_EQ(pendingCursorCount(), GetParam().recordsLeft);
    EXPECT_EQ(pendingLogCount(), 2u) << "log lines are never dropped";
}

// The state's numeric value is the index, so the names must keep the enum's order. "connected" has
// no case below but holds the place before "active". GoogleTest needs the names unique and free of
// spaces.
std::string caseName(const ::testing::TestParamInfo<DisconnectCase>& info) {
    const char* names[] = {"notListening", "listening", "connected", "active"};
    return names[info.param.state];
}

INSTANTIATE_TEST_SUITE_P(States, DisconnectQueueTest,
                         ::testing::Values(DisconnectCase{ServerSocket::active, 0},
                                           DisconnectCase{ServerSocket::listening, 2},
                                           DisconnectCase{ServerSocket::notListening, 2}),
                         caseName);

TEST_F(ControlTest, ForceOutsideActiveIsRefused) {
    for (ServerSocket::ServerState s : {ServerSocket::notListening, ServerSocket::connected}) {
        SCOPED_TRACE(s);
        if (s == ServerSocket::connected) driveTo(ServerSocket::connected);
        // Discards what driveTo() recorded, so the comparison below sees the output of t_force()
        // alone.
        win.takeCalls();
        t_force("hello");
        EXPECT_EQ(win.takeCalls(),
                  std::vector<std::string>{std::string("msgTxt:") + coretext::kNotActive});
    }
    // Reads whatever may have arrived. The socket is connected but its handshake is not done, so a
    // frame sent now would corrupt the HTTP exchange.
    browser.poll();
    EXPECT_TRUE(browser.frames.empty());
    EXPECT_FALSE(browser.handshakeDone()) << "nothing at all reached the browser";
}

TEST_F(ControlTest, ForceSendsTheTypedLineCutToOneFrame) {
    driveTo(ServerSocket::active);
    struct Case {
        std::string text;
        std::string logLine;  // the whole "Sending string ..." line
        std::string payload;
    };
    // 26 bytes long, which leaves 1023 - 26 = 997 bytes for the text in a full log line. The
    // 2000-byte case therefore loses its closing "<". For the two-byte characters 997 is odd, so
    // the cut falls back to 996 bytes, 498 whole characters.
    const std::string prefix = "Sending string to client >";
    const std::string longText(2000, 'y');
    // 600 two-byte characters: the 1023-byte line would end inside one.
    std::string accents;
    for (int i = 0; i < 600; ++i) accents += "\xC3\xA9";
    const Case cases[] = {
        {"", prefix + "<", ""},
        {"hello, browser", prefix + "hello, browser<", "hello, browser"},
        {std::string(200, 'x'), prefix + std::string(200, 'x') + "<", std::string(125, 'x')},
        {longText, prefix + longText.substr(0, 1023 - prefix.size()), std::string(125, 'y')},
        {accents, prefix + accents.substr(0, 996), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        // Empties the log so that front() below is this case's own line.
        win.takeLog();
        t_force(c.text.c_str());
        ASSERT_FALSE(win.log.empty());
        EXPECT_EQ(win.log.front(), c.logLine);
        std::vector<std::string> frames = browser.takeFrames(1, false);
        ASSERT_EQ(frames.size(), 1u);
        // Recognised by its position in the array, so the accents case must stay fifth. Its
        // payload field is not compared.
        if (&c == &cases[4]) {
            // Cut by the server to at most 125 bytes, at a character boundary.
            EXPECT_LE(frames[0].size(), 125u);
            // 62 two-byte characters make 124 bytes, and a 63rd would need 126. The lower bound
            // catches a cut that drops more than the split character.
            EXPECT_GE(frames[0].size(), 124u);
            // The length alone would not show which bytes were sent; they must be the start of the
            // typed text.
            EXPECT_EQ(c.text.compare(0, frames[0].size(), frames[0]), 0);
        } else {
            EXPECT_EQ(frames[0], c.payload);
        }
    }
    EXPECT_EQ(app.server.state(), ServerSocket::active);
}

TEST_F(ControlTest, ChangeLogTrafficSwitchesBothAndLogsNothing) {
    driveTo(ServerSocket::active);
    t_changeLogTraffic(true);
    EXPECT_TRUE(win.takeCalls().empty());
    EXPECT_TRUE(app.logTraffic);
    t_force("hi");
    ASSERT_EQ(win.log.size(), 2u);
    // "hi" makes 4 bytes on the wire: a two-byte WebSocket frame header and two bytes of payload.
    EXPECT_EQ(win.log[1].rfind("SENT 4 bytes: ", 0), 0u) << "the server logs its sends";

    t_changeLogTraffic(false);
    EXPECT_FALSE(app.logTraffic);
    win.takeLog();
    t_force("hi");
    // The line for the typed text is logged whatever the switch says; the server's SENT line is
    // what disappears.
    EXPECT_EQ(win.log.size(), 1u);
}

// Switching automatic mode off closes nothing; switching it on again lets
// the next tick act on what it finds.
TEST_F(ControlTest, AutomaticModeSwitchesOnlyGateTheTick) {
    t_timerTick();
    t_listenButtonClick(0);
    t_tuio_connect(udpPort);
    t_stopAutomaticMode();
    EXPECT_EQ(win.log.back(), coretext::kAutoDisabled);
    // A listening server with a client held is just what an automatic tick would change, as the
    // end of this test shows, so three ticks without effect prove the gate.
    for (int i = 0; i < 3; ++i) t_timerTick();
    EXPECT_EQ(app.server.state(), ServerSocket::listening);
    EXPECT_TRUE(app.tuioConnected);

    t_startAutomaticMode();
    EXPECT_EQ(win.log.back(), coretext::kAutoEnabled);
    // Switching on does not act by itself; the state stays until the next tick.
    EXPECT_EQ(app.server.state(), ServerSocket::listening);
    EXPECT_TRUE(app.tuioConnected);
    win.takeLog();
    t_timerTick();  // listening with a client held: automatic mode drops it
    EXPECT_TRUE(logged(coretext::kAutoDropTuio));
    EXPECT_EQ(app.heldTuioClient(), nullptr);
}

TEST_F(ControlTest, ShutdownInAutomaticModeIsFollowedByListeningAgain) {
    // Automatic mode is already on in a fresh fixture, and two ticks take it from the start to
    // listening.
    t_timerTick();
    t_timerTick();
    ASSERT_EQ(app.server.state(), ServerSocket::listening);
    t_shutdown();
    // Removes the lines written by the shutdown, so front() below belongs to the tick.
    win.takeLog();
    t_timerTick();
    EXPECT_EQ(win.log.front(), coretext::kAutoListen);
    EXPECT_EQ(app.server.state(), ServerSocket::listening);
}
