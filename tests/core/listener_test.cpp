// The application state and its listener operations: what each TUIO event
// queues in each server state, the log lines, and that no listener operation
// outlives the state at exit.
#ifdef _WIN32
#include <windows.h>
#else
#include <poll.h>
#endif

#include <string>
#include <vector>

#include "harness.h"
#include "tuio/TuioClient.h"

using namespace coretest;

namespace {

std::vector<std::string> queuedRecords() {
    std::vector<std::string> out;
    for (const BasicCursor& c : app.queuedCursors())
        out.push_back(c.op + ":" + c.id + ":" + std::to_string(c.x) + ":" + std::to_string(c.y));
    return out;
}

std::vector<std::string> queuedLog() {
    return app.queuedLog();
}

bool wakeupPending() {
#ifdef _WIN32
    return ::WaitForSingleObject(app.cursorsQueued.handle(), 0) == WAIT_OBJECT_0;
#else
    pollfd pfd{app.cursorsQueued.fd(), POLLIN, 0};
    return ::poll(&pfd, 1, 0) == 1;
#endif
}

// One of every event, for cursor 3 (session 12) and object symbol 7.
void sendEveryEvent() {
    tuio::TuioCursor cursor(12, 3, 0.5f, 0.25f);
    app.addTuioCursor(cursor);
    cursor.setState(0.75f, 0.5f, 3.0f, 4.0f, 2.5f);
    app.updateTuioCursor(cursor);
    app.removeTuioCursor(cursor);

    tuio::TuioObject object(2147483647L, 7, 0.5f, 0.25f, 1.5f);
    app.addTuioObject(object);
    object.setState(7, 0.625f, 0.125f, 3.0f, 3.0f, 4.0f, 0.5f, 2.5f, 0.25f);
    app.updateTuioObject(object);
    app.removeTuioObject(object);
    app.refresh(tuio::TuioTime(1, 0));
}

}  // namespace

class AppStateTest : public CoreTest {};

TEST_F(AppStateTest, StartsFreshAndTheFirstTickThatGetsThereRecordsTheState) {
    EXPECT_EQ(app.server.state(), ServerSocket::notListening);
    EXPECT_EQ(app.lastServerState, -1);
    EXPECT_TRUE(app.automaticMode);
    EXPECT_FALSE(app.logTraffic);
    EXPECT_FALSE(app.tuioConnected);
    EXPECT_EQ(app.heldTuioClient(), nullptr);
    EXPECT_EQ(pendingCursorCount(), 0u);
    EXPECT_EQ(pendingLogCount(), 0u);

    app.automaticMode = false;
    t_timerTick();  // starts the socket library only
    EXPECT_EQ(app.lastServerState, -1);
    t_timerTick();
    EXPECT_EQ(app.lastServerState, ServerSocket::notListening);
}

// Every server state: added and moved cursors are queued only while a
// browser is active, removals always, objects never; no log lines while
// traffic logging is off.
class QueueByStateTest : public CoreTest,
                         public ::testing::WithParamInterface<ServerSocket::ServerState> {};

TEST_P(QueueByStateTest, QueuesCursorsByStateAndNeverObjects) {
    driveTo(GetParam());
    sendEveryEvent();

    std::vector<std::string> removal = {"R:3:" + std::to_string(-1.0f) + ":" +
                                        std::to_string(-1.0f)};
    if (GetParam() == ServerSocket::active) {
        std::vector<std::string> all = {
            "A:3:" + std::to_string(0.5f) + ":" + std::to_string(0.25f),
            "U:3:" + std::to_string(0.75f) + ":" + std::to_string(0.5f),
            removal[0],
        };
        EXPECT_EQ(queuedRecords(), all);
    } else {
        EXPECT_EQ(queuedRecords(), removal);
    }
    EXPECT_TRUE(queuedLog().empty());
    EXPECT_TRUE(win.takeCalls().empty()) << "the listener never touches the window";
    // Only a frame with records for an active browser wakes the window's tick.
    EXPECT_EQ(wakeupPending(), GetParam() == ServerSocket::active);
}

// The window takes a wake-up back just before each tick. Until that tick
// has started, further frames add none: it takes what they queued. A frame
// queued once it has started wakes the next.
TEST_F(AppStateTest, OneWakeupUntilTheTickHasRun) {
    driveTo(ServerSocket::active);
    auto frame = [](float x) {
        app.updateTuioCursor(tuio::TuioCursor(12, 3, x, 0.25f));
        app.refresh(tuio::TuioTime(1, 0));
    };
    frame(0.5f);
    ASSERT_TRUE(wakeupPending());
    app.cursorsQueued.clear();  // the tick is about to run, so a frame now is its
    frame(0.625f);
    EXPECT_FALSE(wakeupPending());
    t_timerTick();
    EXPECT_EQ(browser.takeFrames(2),
              (std::vector<std::string>{"3,U,0.500000,0.250000", "3,U,0.625000,0.250000"}));
    frame(0.75f);
    EXPECT_TRUE(wakeupPending());
}

// The datagrams the receive thread reads together are one batch: its
// frames wake the tick once, when the batch ends, and a batch that queued
// nothing wakes nothing.
TEST_F(AppStateTest, ABatchOfFramesWakesTheTickOnceAtItsEnd) {
    driveTo(ServerSocket::active);
    app.batchBegins();
    for (const float x : {0.5f, 0.625f}) {
        app.updateTuioCursor(tuio::TuioCursor(12, 3, x, 0.25f));
        app.refresh(tuio::TuioTime(1, 0));
    }
    EXPECT_FALSE(wakeupPending());
    app.batchEnds();
    ASSERT_TRUE(wakeupPending());
    app.cursorsQueued.clear();
    t_timerTick();
    EXPECT_EQ(browser.takeFrames(2),
              (std::vector<std::string>{"3,U,0.500000,0.250000", "3,U,0.625000,0.250000"}));
    app.batchBegins();
    app.batchEnds();
    EXPECT_FALSE(wakeupPending());
}

std::string stateName(const ::testing::TestParamInfo<ServerSocket::ServerState>& info) {
    const char* names[] = {"notListening", "listening", "connected", "active"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(AllStates, QueueByStateTest,
                         ::testing::Values(ServerSocket::notListening, ServerSocket::listening,
                                           ServerSocket::connected, ServerSocket::active),
                         stateName);

TEST_F(AppStateTest, LogsEveryEventWithItsTextWhetherOrNotItWasQueued) {
    driveTo(ServerSocket::notListening);  // nothing but the removal is queued here
    t_changeLogTraffic(true);
    sendEveryEvent();

    std::vector<std::string> expected = {
        "TUIO cursor added: cursorID=3, session=12, x=0.500000, y=0.250000",
        "TUIO cursor updated: cursorID=3, session=12, x=0.750000, y=0.500000, "
        "motionSpeed=5.000000, motionAccel=2.500000",
        "TUIO cursor removed: cursorID=3, session=12",
        "TUIO object added: symbol=7, session=2147483647, x=0.500000, y=0.250000, angle=1.500000",
        "TUIO object updated: symbol=7, session=2147483647, x=0.625000, y=0.125000, "
        "angle=3.000000, motion speed=5.000000 rotationSpeed=0.500000, motionAccel=2.500000, "
        "rotAccel=0.250000",
        "TUIO object removed: symbol=7, session=2147483647",
    };
    EXPECT_EQ(queuedLog(), expected);
    EXPECT_EQ(queuedRecords().size(), 1u);

    t_changeLogTraffic(false);
    sendEveryEvent();
    EXPECT_EQ(queuedLog().size(), expected.size());
}

// Real datagrams: the receive thread queues while this thread reads the
// queues; run under ThreadSanitizer too.
TEST_F(AppStateTest, ReceiveThreadQueuesRealEvents) {
    driveTo(ServerSocket::notListening);
    t_changeLogTraffic(true);
    app.tuioQuietAfter = std::chrono::hours(1);  // no line that the sender stopped
    t_tuio_connect(udpPort);
    ASSERT_TRUE(app.tuioConnected);

    TuioSource source(udpPort);
    source.frame({{5, 0.5f, 0.25f}});
    source.frame({});
    ASSERT_TRUE(waitFor([this] { return pendingLogCount() == 3; }, false));
    std::vector<std::string> log = queuedLog();
    // First the sender, once, then the events.
    EXPECT_EQ(log[0].rfind("TUIO arriving from 127.0.0.1:", 0), 0u) << log[0];
    log.erase(log.begin());
    EXPECT_EQ(log, (std::vector<std::string>{
                       "TUIO cursor added: cursorID=0, session=5, x=0.500000, y=0.250000",
                       "TUIO cursor removed: cursorID=0, session=5"}));
    EXPECT_EQ(queuedRecords().size(), 1u) << "only the removal, as no browser is active";
}

TEST_F(AppStateTest, StopForExitEndsReceivingAndTouchesNothingElse) {
    driveTo(ServerSocket::notListening);
    t_tuio_connect(udpPort);
    ASSERT_TRUE(app.heldTuioClient()->isConnected());
    win.takeCalls();

    app.stopTuioForExit();
    EXPECT_FALSE(app.heldTuioClient()->isConnected());
    EXPECT_TRUE(app.tuioConnected) << "no other effect of a disconnect";
    app.stopTuioForExit();  // again, as the destructor does after the window
    EXPECT_TRUE(win.takeCalls().empty());
}

// At exit both ports are free at once, before the program waits for
// anything (a name lookup that hangs): a copy started right after it gets
// them. Nothing is logged or shown on the way out.
TEST_F(AppStateTest, ReleasingThePortsForExitFreesBothAtOnce) {
    driveTo(ServerSocket::active);
    t_tuio_connect(udpPort);
    ASSERT_TRUE(app.tuioConnected);
    const int port = wsPort();
    win.takeCalls();
    win.takeLog();

    app.releasePortsForExit();
    EXPECT_TRUE(win.takeCalls().empty());
    EXPECT_TRUE(win.takeLog().empty());
    EXPECT_FALSE(app.holdsTuioClient());
    EXPECT_FALSE(app.tuioConnected);
    EXPECT_EQ(app.server.state(), ServerSocket::notListening);

    ServerSocket next;
    EXPECT_EQ(next.listen(port), 1);
    next.shutdown();
    tuio::TuioClient tuioNext(udpPort);
    tuioNext.connect(false);
    EXPECT_TRUE(tuioNext.isConnected());
}

// The process ends with a connected client still receiving a burst: the
// destructor must stop the receive thread before the queues go. A listener
// operation after that would show as a use after free (ASan) or a race (TSan).
TEST_F(AppStateTest, ExitWithAConnectedClientUnderTrafficIsClean) {
    driveTo(ServerSocket::notListening);
    t_changeLogTraffic(true);
    t_tuio_connect(udpPort);
    ASSERT_TRUE(app.tuioConnected);
    TuioSource source(udpPort);
    for (int i = 0; i < 500; ++i) source.frame({{1, (i % 100) / 100.0f, 0.5f}});
    ASSERT_TRUE(waitFor([this] { return pendingLogCount() > 0; }, false));
}
