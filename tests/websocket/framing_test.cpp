// Text frames, the send rules and client data after the handshake.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "platform/send_backlog.h"
#include "server_fixture.h"

namespace {

using namespace wstest;
namespace net = platform::net;

const char kTruncated[] = "WARNING: payload data > 125 bytes not implemented! Truncated.";

std::string frame(const std::string& payload) {
    return std::string("\x81") + static_cast<char>(payload.size()) + payload;
}

struct FrameCase {
    const char* name;
    std::string text;
    std::string payload;  // what the frame carries
    bool warned;
};

TEST_F(ServerTest, FramesOnTheWire) {
    const std::string a = "a";
    const std::vector<FrameCase> cases = {
        {"empty", "", "", false},
        {"the worked example", "3,A,0.500000,0.250000", "3,A,0.500000,0.250000", false},
        {"124 bytes", std::string(124, 'y'), std::string(124, 'y'), false},
        {"125 bytes fit", std::string(125, 'x'), std::string(125, 'x'), false},
        {"126 bytes are cut to 125", std::string(126, 'x'), std::string(125, 'x'), true},
        // A cut must not split a UTF-8 character.
        {"two-byte character across the cut", std::string(124, 'a') + "\xC3\xA9" + "zz",
         std::string(124, 'a'), true},
        {"three-byte character across the cut", std::string(123, 'a') + "\xE2\x82\xAC" + "z",
         std::string(123, 'a'), true},
        {"four-byte character across the cut", std::string(122, 'a') + "\xF0\x9F\x98\x80" + "z",
         std::string(122, 'a'), true},
        {"character ending at the cut", std::string(123, 'a') + "\xC3\xA9" + "\xC3\xA9",
         std::string(123, 'a') + "\xC3\xA9", true},
        {"character starting at the cut", std::string(125, 'a') + "\xC3\xA9", std::string(125, 'a'),
         true},
    };
    auto client = clientIn(ServerSocket::active);
    for (const FrameCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = frame(c.payload);
        EXPECT_EQ(server.frameAndSend(c.text.c_str()), static_cast<int>(expected.size()));
        EXPECT_EQ(client->readBytes(expected.size()), expected);
        EXPECT_EQ(serverLog.takeLog(), c.warned ? Lines{kTruncated} : Lines{});
        EXPECT_EQ(server.state(), ServerSocket::active);
    }
}

const char kIncomplete[] = "WARNING: incomplete send.  Buffered sending is not implemented!!";

// The lines of a drain, each 21 bytes (a 23-byte frame) and naming its place.
std::vector<std::string> drainLines(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        char line[32];
        std::snprintf(line, sizeof line, "%d,U,0.%06d,0.500000", i % 10, i % 1000000);
        lines.emplace_back(line);
    }
    return lines;
}

TEST_F(ServerTest, ADrainsFramesLeaveTogetherInOrder) {
    auto client = clientIn(ServerSocket::active);
    // Three lines, and more than the batch holds.
    static_assert(4000 * 23 > ServerSocket::kBatchBytes, "the batch goes out in more sends");
    for (int count : {3, 4000}) {
        SCOPED_TRACE(count);
        const std::vector<std::string> lines = drainLines(count);
        std::string wire;
        for (const std::string& line : lines) {
            EXPECT_TRUE(server.addFrame(line.c_str()));
            wire += frame(line);
        }
        EXPECT_EQ(server.sendFrames(), lines.size());
        EXPECT_EQ(client->readBytes(wire.size()), wire);
        EXPECT_TRUE(serverLog.takeLog().empty());
        EXPECT_EQ(server.state(), ServerSocket::active);
    }
    EXPECT_EQ(server.sendFrames(), 0u) << "nothing added since";
}

// A page that reads, caught in a hiccup (a garbage collection, a busy
// tab) while a fast stream goes on: the server hands over a megabyte of
// lines before the page reads again, about 20 ms of lines at 2,000,000 events
// a second. It is well inside the lag limit, so there is room for it:
// where the system tells how far behind a page is, the system's own send
// buffer; elsewhere one fitted to what the stream sent in that time. Nothing
// is cut or dropped, and the page then reads every line in order.
TEST_F(ServerTest, APageThatPausesGetsEveryLineOfABurstWhenItReadsAgain) {
    auto client = clientIn(ServerSocket::active);
    server.pageLagLimit = std::chrono::hours(1);  // room is tested here, not age
    constexpr int kDrains = 48;
    constexpr int kLinesEach = 1000;
    const std::vector<std::string> lines = drainLines(kLinesEach);
    std::size_t delivered = 0;
    for (int d = 0; d < kDrains && server.state() == ServerSocket::active; ++d) {
        for (const std::string& line : lines) server.addFrame(line.c_str());
        delivered += server.sendFrames();
    }
    EXPECT_EQ(serverLog.takeLog(), Lines{});
    ASSERT_EQ(server.state(), ServerSocket::active);
    EXPECT_EQ(delivered, static_cast<std::size_t>(kDrains) * kLinesEach);
    std::string wire;
    for (const std::string& line : lines) wire += frame(line);
    for (int d = 0; d < kDrains; ++d) {
        SCOPED_TRACE(d);
        ASSERT_EQ(client->readBytes(wire.size()), wire);
    }
}

// Where the system cannot tell how far behind a page is (Windows), the
// send buffer is the bound on its lag: it starts at kPageSendBuffer and
// follows what the stream sent in the last pageLagLimit, up to
// kPageSendBufferMost. Elsewhere the system sizes it.
TEST_F(ServerTest, ThePageSendBufferFollowsTheStreamWhereTheLagCannotBeMeasured) {
    auto client = clientIn(ServerSocket::active);
    if (net::sendBacklogKnown()) {
        EXPECT_EQ(server.pageSendBuffer(), 0) << "the system's own";
        return;
    }
    EXPECT_EQ(server.pageSendBuffer(), ServerSocket::kPageSendBuffer);
    server.pageLagLimit = std::chrono::hours(1);  // all of this stream is recent
    const std::vector<std::string> lines = drainLines(1000);
    constexpr int kDrains = 100;  // 2.3 MB
    std::string wire;
    for (const std::string& line : lines) wire += frame(line);
    std::thread page([&] {
        for (int d = 0; d < kDrains; ++d)
            if (client->readBytes(wire.size()) != wire) return;
    });
    std::size_t delivered = 0;
    for (int d = 0; d < kDrains && server.state() == ServerSocket::active; ++d) {
        for (const std::string& line : lines) server.addFrame(line.c_str());
        delivered += server.sendFrames();
    }
    page.join();
    EXPECT_EQ(delivered, static_cast<std::size_t>(kDrains) * lines.size());
    // At the last send: room for at least the 99 drains of 23,000 bytes before it.
    EXPECT_GE(server.pageSendBuffer(), 99 * 23000 * 4 / 5);
    EXPECT_LE(server.pageSendBuffer(), ServerSocket::kPageSendBufferMost);
}

TEST_F(ServerTest, ADrainLogsEachFrameAsASendWouldWithExhaustiveLogging) {
    auto client = clientIn(ServerSocket::active);
    server.exhaustiveLogging(true);
    EXPECT_TRUE(server.addFrame("3,A,0.500000,0.250000"));
    EXPECT_TRUE(server.addFrame(std::string(126, 'x').c_str()));
    EXPECT_TRUE(server.addFrame(""));
    EXPECT_EQ(server.sendFrames(), 3u);
    const std::string first = frame("3,A,0.500000,0.250000");
    const std::string second = frame(std::string(125, 'x'));
    EXPECT_EQ(client->readBytes(first.size() + second.size() + 2),
              first + second + std::string("\x81\x00", 2));
    EXPECT_EQ(serverLog.takeLog(), (Lines{kTruncated, "SENT 23 bytes: " + first,
                                          "SENT 127 bytes: " + second, "SENT 2 bytes: \x81"}));
}

// The platform takes only part of a drain. Where that part ends inside a
// frame, the browser holds a cut frame: the frames before it count as sent,
// the connection ends, and the browser drops the cut frame with it. Where it
// ends exactly between two frames, the rest is sent on.
TEST_F(ServerTest, ADrainTakenInPartEndsTheConnectionOnlyAtACutFrame) {
    struct Case {
        const char* name;
        int limit;  // bytes the platform takes per send
        std::size_t sent;
        bool ended;
    };
    const Case cases[] = {
        {"cut in the second frame", 30, 1, true},
        {"cut in the first frame", 10, 0, true},
        {"each send ends with a frame", 23, 3, false},
        {"each send ends with two frames", 46, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.shutdown();
        auto client = clientIn(ServerSocket::active);
        server.exhaustiveLogging(true);
        const std::vector<std::string> lines = drainLines(3);
        std::string wire;
        for (const std::string& line : lines) {
            EXPECT_TRUE(server.addFrame(line.c_str()));
            wire += frame(line);
        }
        net::limitSendsForTesting(c.limit);
        EXPECT_EQ(server.sendFrames(), c.sent);
        net::limitSendsForTesting(0);
        Lines expected;
        for (std::size_t i = 0; i < c.sent; ++i)
            expected.push_back("SENT 23 bytes: " + frame(lines[i]));
        if (c.ended) expected.push_back(kIncomplete);
        EXPECT_EQ(serverLog.takeLog(), expected);
        if (c.ended) {
            EXPECT_EQ(server.state(), ServerSocket::listening);
            EXPECT_EQ(server.clientSocket(), net::kNoSocket);
            bool eof = false;
            EXPECT_EQ(client->readToEnd(&eof), wire.substr(0, static_cast<std::size_t>(c.limit)));
            EXPECT_TRUE(eof);
        } else {
            EXPECT_EQ(server.state(), ServerSocket::active);
            EXPECT_EQ(client->readBytes(wire.size()), wire);
        }
        server.exhaustiveLogging(false);
    }
}

// A browser that stops reading: the batch's sends back up until one is
// refused or cut. Nothing more is taken after that, and the drain learns how
// many frames went out whole.
TEST_F(ServerTest, ADrainToABrowserThatStopsReadingDropsIt) {
    auto client = clientIn(ServerSocket::active);
    client->shrinkReceiveBuffer();
    int small = 1;  // the server's side backs up within a few batches too
    testsupport::setOption(server.clientSocket(), SOL_SOCKET, SO_SNDBUF, small);
    const std::string text(125, 'x');
    std::size_t added = 0;
    std::size_t sent = 0;
    ASSERT_TRUE(waitUntil([&] {
        for (int i = 0; i < 1000; ++i) {
            if (!server.addFrame(text.c_str())) {
                EXPECT_FALSE(server.addFrame(text.c_str())) << "nothing after the failed send";
                break;
            }
            ++added;
        }
        sent += server.sendFrames();
        return server.state() != ServerSocket::active;
    }));
    EXPECT_LT(sent, added);
    Lines log = serverLog.takeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0] == "socket send error: " + std::to_string(net::wouldBlockError()) ||
                log[0] == kIncomplete)
        << log[0];
    EXPECT_EQ(server.state(), ServerSocket::listening);
    EXPECT_EQ(server.clientSocket(), net::kNoSocket);
}

TEST_F(ServerTest, TrafficLineShowsTheSentBytesUpToTheFirstZero) {
    // The worked example: 21 bytes of text in a 23-byte frame.
    const std::string wire(
        "\x81\x15\x33\x2C\x41\x2C\x30\x2E\x35\x30\x30\x30\x30\x30\x2C\x30\x2E\x32\x35\x30\x30\x30"
        "\x30",
        23);
    auto client = clientIn(ServerSocket::active);
    server.exhaustiveLogging(true);
    EXPECT_EQ(server.frameAndSend("3,A,0.500000,0.250000"), 23);
    EXPECT_EQ(client->readBytes(23), wire);
    EXPECT_EQ(serverLog.takeLog(), (Lines{"SENT 23 bytes: " + wire}));

    // The zero length byte of an empty frame ends the copy.
    EXPECT_EQ(server.frameAndSend(""), 2);
    EXPECT_EQ(client->readBytes(2), std::string("\x81\x00", 2));
    EXPECT_EQ(serverLog.takeLog(), (Lines{"SENT 2 bytes: \x81"}));

    server.exhaustiveLogging(false);
    EXPECT_EQ(server.frameAndSend("3,A,0.500000,0.250000"), 23);
    EXPECT_EQ(client->readBytes(23), wire);
    EXPECT_TRUE(serverLog.takeLog().empty());
}

TEST_F(ServerTest, ClientFrameAfterTheHandshakeDropsTheClient) {
    auto client = clientIn(ServerSocket::active);
    // A masked text frame "Hi", as a browser would send it.
    const std::string clientFrame("\x81\x82\x01\x02\x03\x04\x49\x6B", 8);
    client->sendAll(clientFrame);
    EXPECT_EQ(pollRead(), ServerSocket::handshakeRefused);
    EXPECT_EQ(serverLog.takeLog(),
              (Lines{"Read 8 bytes from client: " + clientFrame, "Could not find WebSocket KEY."}));
    EXPECT_EQ(server.state(), ServerSocket::listening);
    EXPECT_EQ(server.clientSocket(), net::kNoSocket);
    bool eof = false;
    EXPECT_EQ(client->readToEnd(&eof), "") << "no close frame, no pong";
    EXPECT_TRUE(eof);
}

TEST_F(ServerTest, SendAfterTheClientWasClosedFailsQuietlyOnNoSocket) {
    auto client = clientIn(ServerSocket::active);
    server.closeClient();
    const std::string line = "socket send error: " + std::to_string(testsupport::kNotASocketError);
    EXPECT_EQ(server.frameAndSend("3,A,0.500000,0.250000"), 0);
    EXPECT_EQ(server.frameAndSend("3,U,0.500000,0.250000"), 0);
    EXPECT_EQ(serverLog.takeLog(), (Lines{line, line}));
    EXPECT_EQ(server.state(), ServerSocket::listening);
    EXPECT_EQ(server.clientSocket(), net::kNoSocket);
}

TEST_F(ServerTest, PeerThatHasGoneDoesNotKillTheProcess) {
    // A closed peer answers the next data with a reset; a send after that
    // fails with EPIPE, which would raise SIGPIPE without the layer's care.
    for (bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "peer reset" : "peer closed");
        server.shutdown();
        auto client = clientIn(ServerSocket::active);
        if (reset) {
            client->reset();
        } else {
            client->close();
        }
        ASSERT_TRUE(waitUntil([&] { return server.frameAndSend("1,U,0.1,0.2") == 0; }));
        Lines log = serverLog.takeLog();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_TRUE(log[0] ==
                        "socket send error: " + std::to_string(testsupport::kBrokenPipeError) ||
                    log[0] == "socket send error: " + std::to_string(testsupport::kResetError))
            << log[0];
        EXPECT_EQ(server.state(), ServerSocket::listening);
        EXPECT_EQ(server.clientSocket(), net::kNoSocket);
    }
}

TEST_F(ServerTest, ClientThatStopsReadingIsDroppedNotWaitedFor) {
    auto client = clientIn(ServerSocket::active);
    client->shrinkReceiveBuffer();
    // The server's side backs up soon too. Left to itself the kernel sizes
    // a loopback send buffer at a megabyte or more, thousands of frames, and
    // a slow machine (Wine, under load) takes longer to fill it than any
    // wait should last.
    int small = 1;
    testsupport::setOption(server.clientSocket(), SOL_SOCKET, SO_SNDBUF, small);
    const std::string text(125, 'x');
    // Never blocks: the socket buffers fill, then a send either fails with
    // would-block or goes out in part; either way the client is dropped.
    ASSERT_TRUE(waitUntil([&] {
        for (int i = 0; i < 1000 && server.state() == ServerSocket::active; ++i)
            server.frameAndSend(text.c_str());
        return server.state() != ServerSocket::active;
    }));
    Lines log = serverLog.takeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0] == "socket send error: " + std::to_string(net::wouldBlockError()) ||
                log[0] == "WARNING: incomplete send.  Buffered sending is not implemented!!")
        << log[0];
    EXPECT_EQ(server.state(), ServerSocket::listening);
    EXPECT_EQ(server.clientSocket(), net::kNoSocket);
}

TEST_F(ServerTest, FrameCutByAPartialSendEndsTheConnection) {
    auto client = clientIn(ServerSocket::active);
    net::limitSendsForTesting(10);
    EXPECT_EQ(server.frameAndSend("3,A,0.500000,0.250000"), 10);
    net::limitSendsForTesting(0);
    EXPECT_EQ(serverLog.takeLog(),
              Lines{"WARNING: incomplete send.  Buffered sending is not implemented!!"});
    // The browser must not read the next frame as the rest of this one.
    EXPECT_EQ(server.state(), ServerSocket::listening);
    EXPECT_EQ(server.clientSocket(), net::kNoSocket);
    bool eof = false;
    EXPECT_EQ(client->readToEnd(&eof), std::string("\x81\x15"
                                                   "3,A,0.50",
                                                   10));
    EXPECT_TRUE(eof);
}

}  // namespace

namespace {

// A page that reads far slower than touches come (20 kB/s against 6,000
// lines a second) is dropped before what waits for it is about a second
// old: by that check, or by a send the bounded buffers refuse. Every line
// it read while it was still served was fresh.
TEST_F(ServerTest, APageThatReadsTooSlowlyIsDroppedBeforeItsLinesAreOld) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point epoch = Clock::now();
    const auto micros = [&] {
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - epoch).count();
    };
    auto client = clientIn(ServerSocket::active);
    std::atomic<long long> droppedAt{-1};  // when the server let the page go
    long long oldestRead = 0;              // the age of the oldest line read before, in µs
    std::size_t linesRead = 0;
    std::thread page([&] {
        std::string stream;
        for (;;) {
            const std::string chunk = client->readBytes(2000);
            if (chunk.empty()) break;
            stream += chunk;
            std::size_t at = 0;
            while (stream.size() >= at + 2 &&
                   stream.size() >= at + 2 + static_cast<unsigned char>(stream[at + 1])) {
                const std::size_t len = static_cast<unsigned char>(stream[at + 1]);
                const long long sentAt = std::stoll(stream.substr(at + 2, len));
                const long long now = micros();
                const long long dropped = droppedAt.load();
                if (dropped < 0 || now < dropped) {
                    oldestRead = std::max(oldestRead, now - sentAt);
                    ++linesRead;
                }
                at += 2 + len;
            }
            stream.erase(0, at);
            if (chunk.size() < 2000) break;  // the connection ended
            // Once dropped, what is left is read at once.
            if (droppedAt.load() < 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });

    // 6,000 lines a second of 24 bytes each, each line the moment it was made.
    constexpr double kLinesPerSecond = 6000;
    long long made = 0;
    const Clock::time_point giveUp = Clock::now() + kDeadline;
    while (server.state() == ServerSocket::active && Clock::now() < giveUp) {
        const long long due =
            static_cast<long long>(static_cast<double>(micros()) * kLinesPerSecond / 1e6);
        for (; made < due; ++made) {
            char line[32];
            std::snprintf(line, sizeof line, "%022lld", static_cast<long long>(micros()));
            if (!server.addFrame(line)) break;
        }
        server.sendFrames();
        if (server.state() != ServerSocket::active) droppedAt = micros();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_NE(server.state(), ServerSocket::active) << "the slow page was never dropped";
    if (droppedAt < 0) droppedAt = micros();
    page.join();

    const Lines log = serverLog.takeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0] ==
                    "Closing client: it reads too slowly, and the touch events waiting for it are "
                    "almost a second old." ||
                log[0].rfind("socket send error: ", 0) == 0 || log[0] == kIncomplete)
        << log[0];
    EXPECT_GT(linesRead, 0u);
#ifndef _WIN32
    // Where the system tells how much the page has not read, that is the
    // bound; the margin is for a busy machine's late reads and ticks.
    EXPECT_LT(oldestRead, 2'000'000) << "a line reached the page that old (µs)";
#endif
}

}  // namespace

namespace {

// A page dropped because it reads too slowly, or because a send to it
// failed, is reset: what its connection still held for it never reaches it,
// where an orderly close would deliver it all, seconds late.
TEST_F(ServerTest, APageDroppedForNotKeepingUpIsResetAndGetsNothingThatWaited) {
    const std::string kBehind =
        "Closing client: it reads too slowly, and the touch events waiting for it are almost a "
        "second old.";
    const struct {
        const char* name;
        std::chrono::steady_clock::duration lagLimit;
        int linesPerDrain;
        bool ageMayDrop;  // else only a failed send can
    } cases[] = {
        {"too slow", std::chrono::milliseconds(50), 200, true},
        {"a send fails", std::chrono::hours(1), 2000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.shutdown();
        listenAnyPort();
        server.pageLagLimit = c.lagLimit;
        // A page whose window never opens past a few kilobytes.
        TestClient page(server.localPort(), 4096);
        ASSERT_TRUE(waitUntil([&] {
            server.acceptClient();
            return server.state() == ServerSocket::connected;
        }));
        page.sendAll(sampleRequest());
        ASSERT_EQ(pollRead(), ServerSocket::handshakeDone);
        ASSERT_EQ(page.readBytes(129), responseFor(kSampleAccept));
        serverLog.takeLog();
        std::size_t delivered = 0;  // bytes of the frames handed to the system
        ASSERT_TRUE(waitUntil([&] {
            for (int i = 0; i < c.linesPerDrain; ++i)
                if (!server.addFrame("0000000000000000000000")) break;
            delivered += server.sendFrames() * 24;
            return server.state() != ServerSocket::active;
        }));
        const Lines log = serverLog.takeLog();
        ASSERT_EQ(log.size(), 1u);
        bool eof = false;
        const std::string read = page.readToEnd(&eof);
        if (log[0] == kIncomplete) {
            // The system took part of a frame: that cut ends the connection
            // in order, the frames before it the page's.
            EXPECT_GE(read.size(), delivered);
            continue;
        }
        EXPECT_TRUE((c.ageMayDrop && log[0] == kBehind) ||
                    log[0].rfind("socket send error: ", 0) == 0)
            << log[0];
        // At most what the page's own receive buffer held, then a reset
        // (under Wine, read as the end of the connection).
        EXPECT_LT(read.size(), delivered / 4);
    }
}

}  // namespace
