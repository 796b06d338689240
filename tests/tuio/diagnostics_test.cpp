// Diagnostics on standard error: a line that repeats is written once and
// then counted, lines that differ stay a few a second, however fast bad
// datagrams arrive, and the counts are said.
#include "tuio/Diagnostics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/output.h"
#include "tuio/TuioClient.h"
#include "tuio_test_support.h"

namespace {

using namespace tuiotest;
using namespace std::chrono_literals;
using Clock = tuio::DiagnosticLines::Clock;

TEST(Diagnostics, WritesAFewLinesAPeriodThenOneLineWithTheCountHeldBack) {
    std::vector<std::string> written;
    tuio::DiagnosticLines lines([&](const char* line) { written.emplace_back(line); }, 3, 1s, 2s);
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < 10; ++i) lines.write(("line " + std::to_string(i)).c_str(), t0);
    EXPECT_EQ(written, (std::vector<std::string>{"line 0", "line 1", "line 2"}));
    EXPECT_EQ(lines.suppressed(), 7u);

    // Still within the period: held back as well.
    lines.write("late", t0 + 999ms);
    EXPECT_EQ(written.size(), 3u);

    // The next period starts with the count, then the line.
    lines.write("next", t0 + 1s);
    ASSERT_EQ(written.size(), 5u);
    EXPECT_EQ(written[3],
              "TuioClient: 8 more diagnostic lines were not written (at most 3 a second are)");
    EXPECT_EQ(written[4], "next");
    EXPECT_EQ(lines.suppressed(), 0u);

    // A flush with nothing held back writes nothing; with some, their count.
    lines.flush();
    EXPECT_EQ(written.size(), 5u);
    for (int i = 0; i < 3; ++i) lines.write(("more " + std::to_string(i)).c_str(), t0 + 1s);
    lines.flush();
    ASSERT_EQ(written.size(), 8u);
    EXPECT_EQ(written.back(),
              "TuioClient: 1 more diagnostic lines were not written (at most 3 a second are)");
}

// A taken port asked for five times a second while a page stays: one line,
// and one with the count when it changes or stops, however long it goes on.
TEST(Diagnostics, ALineThatRepeatsIsWrittenOnceAndCountedUntilItChangesOrStops) {
    std::vector<std::string> written;
    std::vector<Clock::time_point> asked;
    tuio::DiagnosticLines lines([&](const char* line) { written.emplace_back(line); }, 5, 1s, 2s,
                                [&](Clock::time_point when) { asked.push_back(when); });
    const char* taken = "TuioClient: cannot listen on UDP port 3333: Address already in use";
    const Clock::time_point t0 = Clock::now();
    Clock::time_point t = t0;
    // An hour of it: the repeats take nothing from the lines a second.
    for (int i = 0; i < 18000; ++i, t += 200ms) lines.write(taken, t);
    EXPECT_EQ(written, (std::vector<std::string>{taken}));
    // The first repeat asked for a look once it may have stopped.
    EXPECT_EQ(asked, (std::vector<Clock::time_point>{t0 + 200ms + 2s}));

    // Still going: the look finds it so and says when to look again.
    const Clock::time_point last = t - 200ms;
    EXPECT_EQ(lines.expire(last + 1s), last + 2s);
    EXPECT_EQ(written.size(), 1u);

    // It changes: the count, then the new line.
    lines.write("TuioClient: cannot listen on UDP port 3333: Permission denied", last + 1s);
    EXPECT_EQ(written, (std::vector<std::string>{
                           taken, "TuioClient: the line above was repeated 17999 more times",
                           "TuioClient: cannot listen on UDP port 3333: Permission denied"}));
    written.clear();

    // It stops: the look after the quiet while writes the count; the next
    // time the line comes it is written again.
    lines.restart();
    written.clear();
    t = t0;
    for (int i = 0; i < 3; ++i, t += 200ms) lines.write(taken, t);
    const Clock::time_point third = t - 200ms;
    EXPECT_EQ(lines.expire(third + 1999ms), third + 2s);
    EXPECT_EQ(lines.expire(third + 2s), std::nullopt);
    EXPECT_EQ(written, (std::vector<std::string>{
                           taken, "TuioClient: the line above was repeated 2 more times"}));
    lines.write(taken, third + 2s + 100ms);
    EXPECT_EQ(written.back(), taken);

    // A line that comes again only after the quiet while is no repeat: it is
    // written each time. A flush says a count held.
    written.clear();
    lines.write(taken, t + 10s);
    lines.write(taken, t + 20s);
    EXPECT_EQ(written, (std::vector<std::string>{taken, taken}));
    lines.write(taken, t + 20s + 100ms);
    lines.flush();
    EXPECT_EQ(written.back(), "TuioClient: the line above was repeated 1 more times");
}

// The count speaks of "the line above": another line of the program's that
// is about to come out (on either stream) has the count written first.
TEST(Diagnostics, ARepeatCountComesBeforeAnyOtherLine) {
    const char* taken = "TuioClient: cannot listen on UDP port 3333: Address already in use";
    std::vector<std::string> written;
    tuio::DiagnosticLines lines([&](const char* line) { written.emplace_back(line); }, 5, 1s, 2s);
    const Clock::time_point t0 = Clock::now();
    // Nothing to count: another line writes nothing.
    lines.write(taken, t0);
    lines.beforeOtherLine();
    EXPECT_EQ(written, (std::vector<std::string>{taken}));

    lines.write(taken, t0 + 100ms);
    lines.write(taken, t0 + 200ms);
    lines.beforeOtherLine();
    EXPECT_EQ(written, (std::vector<std::string>{
                           taken, "TuioClient: the line above was repeated 2 more times"}));
    // Told: the next time the line comes it is written again, and the look
    // after the quiet while finds nothing more to say.
    lines.write(taken, t0 + 300ms);
    EXPECT_EQ(written.back(), taken);
    EXPECT_EQ(lines.expire(t0 + 3s), std::nullopt);
    EXPECT_EQ(written.size(), 3u);
}

// The process's own: a line of the message log on standard output while a
// diagnostic repeats, and standard error has told the count before it.
TEST(Diagnostics, ALogLineOnStandardOutputEndsTheRepeatItFollows) {
    namespace output = platform::output;
    ASSERT_TRUE(output::standardError().finish(60s));
    ASSERT_TRUE(output::standardOutput().finish(60s));
    tuio::diagnostics().restart();
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    const char* junk = "TuioClient: dropped a datagram that is not OSC from 127.0.0.1";
    // Back to back, well within the while that makes them repeats.
    for (int i = 0; i < 3; ++i) tuio::diagnostic("%s", junk);
    // Each stream's writer writes in its own time: what comes before the
    // log line on standard error is whatever was put there before it.
    output::standardOutput().put("Zero byte read occurred.  Closing client.\n");
    ASSERT_TRUE(output::standardError().finish(60s));
    const std::string errBefore = ::testing::internal::GetCapturedStderr();
    ::testing::internal::CaptureStderr();
    tuio::diagnostic("%s", junk);
    tuio::diagnostics().flush();
    ASSERT_TRUE(output::standardOutput().finish(60s));
    ASSERT_TRUE(output::standardError().finish(60s));
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string errAfter = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "Zero byte read occurred.  Closing client.\n");
    EXPECT_EQ(errBefore,
              std::string(junk) + "\nTuioClient: the line above was repeated 2 more times\n");
    EXPECT_EQ(errAfter, std::string(junk) + "\n");
}

// A real client and real datagrams: the process's diagnostics go to
// standard error through its queued writer.
TEST(Diagnostics, JunkDatagramsGiveAFewLinesOnStandardError) {
    const int port = freeUdpPort();
    RecordingListener listener;
    tuio::TuioClient client(port);
    client.addTuioListener(&listener);
    client.connect(false);
    ASSERT_TRUE(client.isConnected());

    // Other tests in this process may have spent this second's lines.
    ASSERT_TRUE(platform::output::standardError().finish(60s));
    tuio::diagnostics().restart();
    ::testing::internal::CaptureStderr();
    Sender sender(port);
    // The same junk again and again, then junk that differs each time.
    for (int i = 0; i < 300; ++i) sender.send(Packet{'j', 'u', 'n', 'k'});
    for (int i = 0; i < 300; ++i) {
        sender.send(build([i](osc::OutboundPacketStream& p) {
            p << osc::BeginMessage(("/junk/" + std::to_string(i)).c_str()) << osc::EndMessage;
        }));
    }
    sender.send(cursorFrame({7}, {{7, 0.25f, 0.5f}}, 1));
    const bool heard = listener.waitForEvent("+c 7#0 (0.25,0.5)");
    client.disconnect();  // says the counts held
    ASSERT_TRUE(platform::output::standardError().finish(60s));
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(heard);

    std::vector<std::string> shown;
    std::size_t start = 0;
    for (std::size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1)
        shown.push_back(err.substr(start, end - start));
    ASSERT_GE(shown.size(), 4u) << err;
    EXPECT_LE(shown.size(), 16u) << err;  // a second or two of lines at most
    // The same junk: once, then its count (the system may have dropped
    // some of the datagrams on the way).
    EXPECT_EQ(shown[0].rfind("TuioClient: dropped", 0), 0u) << err;
    unsigned long repeats = 0;
    ASSERT_EQ(
        std::sscanf(shown[1].c_str(), "TuioClient: the line above was repeated %lu", &repeats), 1)
        << err;
    EXPECT_GE(repeats, 1u);
    EXPECT_LE(repeats, 299u);
    EXPECT_EQ(shown[2], "TuioClient: dropped message with unknown address: /junk/0") << err;
    EXPECT_NE(shown.back().find("more diagnostic lines were not written"), std::string::npos)
        << err;
}

}  // namespace
