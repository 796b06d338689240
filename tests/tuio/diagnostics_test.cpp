// Diagnostics on standard error stay a few lines a second, however fast bad
// datagrams arrive, and say how many they held back.
#include "tuio/Diagnostics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tuio/TuioClient.h"
#include "tuio_test_support.h"

namespace {

using namespace tuiotest;
using Clock = tuio::RateLimitedLines::Clock;

TEST(Diagnostics, WritesAFewLinesAPeriodThenOneLineWithTheCountHeldBack) {
    std::vector<std::string> written;
    tuio::RateLimitedLines lines([&](const char* line) { written.emplace_back(line); }, 3,
                                 std::chrono::seconds(1));
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < 10; ++i) lines.write(("line " + std::to_string(i)).c_str(), t0);
    EXPECT_EQ(written, (std::vector<std::string>{"line 0", "line 1", "line 2"}));
    EXPECT_EQ(lines.suppressed(), 7u);

    // Still within the period: held back as well.
    lines.write("late", t0 + std::chrono::milliseconds(999));
    EXPECT_EQ(written.size(), 3u);

    // The next period starts with the count, then the line.
    lines.write("next", t0 + std::chrono::seconds(1));
    ASSERT_EQ(written.size(), 5u);
    EXPECT_EQ(written[3],
              "TuioClient: 8 more diagnostic lines were not written (at most 3 a second are)");
    EXPECT_EQ(written[4], "next");
    EXPECT_EQ(lines.suppressed(), 0u);

    // A flush with nothing held back writes nothing; with some, their count.
    lines.flush();
    EXPECT_EQ(written.size(), 5u);
    for (int i = 0; i < 3; ++i) lines.write("more", t0 + std::chrono::seconds(1));
    lines.flush();
    ASSERT_EQ(written.size(), 8u);
    EXPECT_EQ(written.back(),
              "TuioClient: 1 more diagnostic lines were not written (at most 3 a second are)");
}

// A stream of junk to a real client: the decoder reports each datagram it
// drops, but standard error gets only the first few and then, when the
// client is disconnected, the count.
TEST(Diagnostics, JunkDatagramsGiveAFewLinesOnStandardError) {
    const int port = freeUdpPort();
    RecordingListener listener;
    tuio::TuioClient client(port);
    client.addTuioListener(&listener);
    client.connect(false);
    ASSERT_TRUE(client.isConnected());

    // Other tests in this process may have spent this second's lines.
    tuio::diagnostics().restart();
    ::testing::internal::CaptureStderr();
    Sender sender(port);
    for (int i = 0; i < 300; ++i) sender.send(Packet{'j', 'u', 'n', 'k'});
    sender.send(cursorFrame({7}, {{7, 0.25f, 0.5f}}, 1));
    const bool heard = listener.waitForEvent("+c 7#0 (0.25,0.5)");
    client.disconnect();
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(heard);

    std::vector<std::string> shown;
    std::size_t start = 0;
    for (std::size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1)
        shown.push_back(err.substr(start, end - start));
    ASSERT_GE(shown.size(), 2u) << err;
    EXPECT_LE(shown.size(), 12u) << err;  // a second or two of lines at most
    EXPECT_EQ(shown.front().rfind("TuioClient: dropped", 0), 0u) << err;
    EXPECT_NE(shown.back().find("more diagnostic lines were not written"), std::string::npos)
        << err;
}

}  // namespace
