// The cursor queue over a long run: bounded under overload, nothing of one
// browser sent to the next, and no finger left down on a page when the TUIO
// client goes.
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "core/texts.h"
#include "harness.h"
#include "tuio/TuioClient.h"

using namespace coretest;

namespace {

const std::string kLift0 = "0,R,-1.000000,-1.000000";
const std::string kLift1 = "1,R,-1.000000,-1.000000";

class QueueTest : public CoreTest {
  protected:
    std::vector<BasicCursor> queued() { return app.queuedCursors(); }
    // Ticks a while and returns whatever reached the browser meanwhile.
    std::vector<std::string> framesAfterTicks(Browser& b) {
        for (int i = 0; i < 20; ++i) {
            t_timerTick();
            b.poll();
        }
        std::vector<std::string> out(b.frames.begin(), b.frames.end());
        b.frames.clear();
        return out;
    }
};

// A tracker far faster than the browser: the queue stays bounded by the
// number of fingers, each finger's newest position is what waits, and every
// add and lift is there in its order.
TEST_F(QueueTest, UnderOverloadMovesOfOneCursorCoalesceAndAddsAndLiftsStay) {
    driveTo(ServerSocket::active);
    constexpr int kFingers = 10;
    constexpr int kRounds = 5000;
    std::vector<tuio::TuioCursor> fingers;
    for (int f = 0; f < kFingers; ++f) {
        fingers.emplace_back(100 + f, f, 0.0f, 0.0f);
        app.addTuioCursor(fingers.back());
    }
    std::vector<std::string> expectedAddsAndLifts;
    for (int f = 0; f < kFingers; ++f) expectedAddsAndLifts.push_back("A" + std::to_string(f));
    for (int r = 1; r <= kRounds; ++r) {
        for (tuio::TuioCursor& c : fingers) {
            c.setState(r / float(kRounds), c.getCursorID() / 16.0f, 0, 0, 0);
            app.updateTuioCursor(c);
        }
        if (r == kRounds / 2) {
            // Finger 9 lifts and a new one takes its number.
            app.removeTuioCursor(fingers[9]);
            fingers[9] = tuio::TuioCursor(200, 9, 0.0f, 0.0f);
            app.addTuioCursor(fingers[9]);
            expectedAddsAndLifts.push_back("R9");
            expectedAddsAndLifts.push_back("A9");
        }
    }
    for (tuio::TuioCursor& c : fingers) {
        app.removeTuioCursor(c);
        expectedAddsAndLifts.push_back("R" + std::to_string(c.getCursorID()));
    }

    const std::vector<BasicCursor> q = queued();
    EXPECT_LT(q.size(), AppContainer::kCoalesceMovesAbove + 4 * kFingers)
        << "of " << kFingers * kRounds << " moves";
    std::vector<std::string> addsAndLifts;
    std::map<std::string, float> lastX;  // each finger's last queued position
    for (const BasicCursor& c : q) {
        if (c.op == coretext::kOpUpdated) {
            EXPECT_TRUE(lastX.count(c.id)) << "a move before its add: " << c.id;
            lastX[c.id] = c.x;
        } else {
            addsAndLifts.push_back(c.op + c.id);
            if (c.op == coretext::kOpAdded) lastX[c.id] = -2;
            if (c.op == coretext::kOpRemoved) {
                EXPECT_EQ(lastX[c.id], c.id == "9" && addsAndLifts.size() == kFingers + 1
                                           ? kRounds / 2 / float(kRounds)
                                           : 1.0f)
                    << "the newest position waits before the lift of " << c.id;
                lastX.erase(c.id);
            }
        }
    }
    EXPECT_EQ(addsAndLifts, expectedAddsAndLifts);
}

// However the browser leaves, what was queued for it does not reach the
// next one: only the lifts queued after it left do, one per cursor number.
struct LeaveCase {
    const char* name;
    void (*leave)(Browser&);
    friend std::ostream& operator<<(std::ostream& os, const LeaveCase& c) { return os << c.name; }
};

class PageLeavesTest : public QueueTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(PageLeavesTest, WhatWasQueuedForItIsNotSentToTheNext) {
    driveTo(ServerSocket::active);
    tuio::TuioCursor a(10, 0, 0.5f, 0.5f), b(11, 1, 0.25f, 0.25f);
    app.addTuioCursor(a);
    app.updateTuioCursor(a);
    app.addTuioCursor(b);
    app.removeTuioCursor(b);

    win.takeLog();
    GetParam().leave(browser);
    ASSERT_TRUE(waitFor([] { return app.server.state() != ServerSocket::active; }));
    // Lifts while no browser is there; cursor number 0 lifts twice.
    app.removeTuioCursor(a);
    app.removeTuioCursor(tuio::TuioCursor(12, 0, 0, 0));
    app.removeTuioCursor(tuio::TuioCursor(13, 1, 0, 0));
    t_timerTick();
    EXPECT_TRUE(
        logged("The browser's connection ended; 4 touch events queued for it were not sent."))
        << ::testing::PrintToString(win.log);

    if (app.server.state() == ServerSocket::notListening) t_listenButtonClick(0);
    Browser next;
    next.connectTo(wsPort());
    next.sendHandshake();
    ASSERT_TRUE(waitFor([] { return app.server.state() == ServerSocket::active; }));
    EXPECT_EQ(framesAfterTicks(next), (std::vector<std::string>{kLift0, kLift1}));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PageLeavesTest,
    ::testing::Values(LeaveCase{"ItCloses", [](Browser& b) { b.close(); }},
                      LeaveCase{"TheServerIsClosed", [](Browser&) { t_shutdown(); }}),
    [](const ::testing::TestParamInfo<LeaveCase>& info) { return std::string(info.param.name); });

// When the TUIO client goes while a page is active, by whatever way, the
// page first hears that every finger it was told of has lifted.
struct DropCase {
    const char* name;
    void (*drop)();
    friend std::ostream& operator<<(std::ostream& os, const DropCase& c) { return os << c.name; }
};

class TuioGoesTest : public QueueTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(TuioGoesTest, ThePageHearsEveryFingerItKnewOfLift) {
    driveTo(ServerSocket::active);
    t_tuio_connect(udpPort);
    ASSERT_TRUE(app.tuioConnected);
    TuioSource source(udpPort);
    source.frame({{7, 0.5f, 0.5f}, {8, 0.25f, 0.25f}});
    browser.takeFrames(2);
    source.frame({{7, 0.5f, 0.5f}});  // finger 8 (number 1) lifts
    EXPECT_EQ(browser.takeFrames(1), std::vector<std::string>{kLift1});
    source.frame({{7, 0.5f, 0.5f}, {9, 0.75f, 0.75f}});  // a new finger takes number 1
    EXPECT_EQ(browser.takeFrames(1), std::vector<std::string>{"1,A,0.750000,0.750000"});

    GetParam().drop();
    EXPECT_EQ(framesAfterTicks(browser), (std::vector<std::string>{kLift0, kLift1}));
    EXPECT_EQ(app.server.state(), ServerSocket::active);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TuioGoesTest,
    ::testing::Values(DropCase{"ByHand", [] { t_tuio_disconnect(); }},
                      DropCase{"ByTheHealthCheck", [] { app.heldTuioClient()->disconnect(); }},
                      DropCase{"ReplacedByAutomaticMode",
                               [] {
                                   app.automaticMode = true;
                                   app.heldTuioClient()->disconnect();
                               }}),
    [](const ::testing::TestParamInfo<DropCase>& info) { return std::string(info.param.name); });

}  // namespace

// With Exhaustive logging on and no browser served the tick never reaches
// the traffic log, for as long as that lasts: what waits stays bounded, the
// newest lines are the ones kept, and the log says how many went.
TEST_F(QueueTest, TheTrafficLogWaitingToBeShownStaysBoundedAndKeepsTheNewest) {
    driveTo(ServerSocket::listening);
    app.logTraffic = true;
    constexpr int kMoves = 50000;
    tuio::TuioCursor finger(7, 0, 0.0f, 0.0f);
    for (int i = 1; i <= kMoves; ++i) {
        finger.setState(i / float(kMoves), 0.5f, 0, 0, 0);
        app.updateTuioCursor(finger);
        ASSERT_LE(pendingLogCount(), AppContainer::kPendingLogMax);
    }
    const std::size_t kept = pendingLogCount();
    t_timerTick();  // listening: accepts, shows nothing
    EXPECT_EQ(pendingLogCount(), kept);

    // Stopped by hand, the tick goes on to show what waits.
    t_shutdown();
    win.takeLog();
    t_timerTick();
    const std::vector<std::string> log = win.takeLog();
    ASSERT_EQ(log.size(), kept + 1);
    char first[128];
    std::snprintf(first, sizeof first, coretext::kPendingLogDropped, kMoves - kept);
    EXPECT_EQ(log.front(), first);
    char last[256];
    std::snprintf(last, sizeof last, coretext::kCursorUpdated, 0, 7L, 1.0, 0.5, 0.0, 0.0);
    EXPECT_EQ(log.back(), last);
    app.logTraffic = false;
}
