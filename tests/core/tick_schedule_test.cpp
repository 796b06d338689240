// The schedule's two guards against a loop that never sleeps, with the real
// tick and server: a socket that keeps waking runs which change nothing, and
// state that keeps changing from run to run.
#include "core/tick_schedule.h"

#include "harness.h"

using namespace coretest;
using Clock = TickSchedule::Clock;

class TickScheduleTest : public CoreTest {
  protected:
    TickSchedule::Plan run(TickSchedule::Wake by, Clock::time_point now) {
        schedule.tickStarting(by);
        t_timerTick();
        return schedule.tickEnded(now);
    }
    TickSchedule schedule;
};

// Readiness the tick does not clear (an accept that keeps failing) would
// wake the loop again at once: such a socket is looked at again at the retry
// pace, and watched again after that run.
TEST_F(TickScheduleTest, ASocketThatWokeARunWhichChangedNothingWaitsForTheRetryPace) {
    const auto now = Clock::now();
    driveTo(ServerSocket::listening);
    TickSchedule::Plan plan = run(TickSchedule::Wake::listenSocket, now);
    EXPECT_EQ(plan.listenSocket, platform::net::kNoSocket);
    EXPECT_EQ(plan.due, now + AppContainer::kAutoRetryInterval);
    plan = run(TickSchedule::Wake::timer, now);
    EXPECT_EQ(plan.listenSocket, app.server.listenSocket());
    EXPECT_FALSE(plan.due.has_value()) << "listening with no page: nothing is due";

    driveTo(ServerSocket::active);
    plan = run(TickSchedule::Wake::clientSocket, now);
    EXPECT_EQ(plan.clientSocket, platform::net::kNoSocket);
    EXPECT_EQ(plan.due, now + AppContainer::kAutoRetryInterval);
    plan = run(TickSchedule::Wake::receiveThread, now);
    EXPECT_EQ(plan.clientSocket, app.server.clientSocket());
    EXPECT_FALSE(plan.due.has_value()) << "a page open and nobody touching: nothing is due";
}

// A run that changes the state is followed at once, but never more than
// kAtOnceInARow times in a row.
TEST_F(TickScheduleTest, RunsThatKeepChangingTheStateFollowAtOnceOnlyAFewTimesInARow) {
    const auto now = Clock::now();
    driveTo(ServerSocket::listening);
    for (std::size_t i = 1; i <= TickSchedule::kAtOnceInARow + 1; ++i) {
        SCOPED_TRACE(i);
        schedule.tickStarting(TickSchedule::Wake::timer);
        app.tuioConnected = !app.tuioConnected;  // as a run that changed it would
        const TickSchedule::Plan plan = schedule.tickEnded(now);
        EXPECT_EQ(plan.due,
                  i <= TickSchedule::kAtOnceInARow ? now : now + AppContainer::kAutoRetryInterval);
    }
    app.tuioConnected = false;
    run(TickSchedule::Wake::timer, now);
    schedule.tickStarting(TickSchedule::Wake::timer);
    app.tuioConnected = true;
    EXPECT_EQ(schedule.tickEnded(now).due, now) << "a quiet run starts the count again";
    app.tuioConnected = false;
}
