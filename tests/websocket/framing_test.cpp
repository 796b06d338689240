// Text frames, the send rules and client data after the handshake.

#ifndef _WIN32
#include <netinet/tcp.h>
#endif

#include "platform/net.h"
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

#ifndef _WIN32  // left out on Windows (tests/CMakeLists.txt)
bool corked(int fd) {
    int on = 0;
    socklen_t len = sizeof on;
    ::getsockopt(fd, IPPROTO_TCP, TCP_CORK, &on, &len);
    return on != 0;
}

TEST_F(ServerTest, HeldSendsLeaveTogetherWhenLetGo) {
    server.holdSends(true);  // no client: nothing to hold, nothing breaks
    auto client = clientIn(ServerSocket::active);
    server.holdSends(true);
    EXPECT_TRUE(corked(server.clientSocket));
    EXPECT_EQ(server.frameAndSend("0,U,0.500000,0.500000"), 23);
    EXPECT_EQ(server.frameAndSend("1,U,0.500000,0.500000"), 23);
    server.holdSends(false);
    EXPECT_FALSE(corked(server.clientSocket));
    EXPECT_EQ(client->readBytes(46),
              frame("0,U,0.500000,0.500000") + frame("1,U,0.500000,0.500000"));
    EXPECT_TRUE(serverLog.takeLog().empty());
}
#endif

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
    EXPECT_EQ(server.clientSocket, net::kNoSocket);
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
    EXPECT_EQ(server.clientSocket, net::kNoSocket);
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
        EXPECT_EQ(server.clientSocket, net::kNoSocket);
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
    testsupport::setOption(server.clientSocket, SOL_SOCKET, SO_SNDBUF, small);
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
    EXPECT_EQ(server.clientSocket, net::kNoSocket);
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
    EXPECT_EQ(server.clientSocket, net::kNoSocket);
    bool eof = false;
    EXPECT_EQ(client->readToEnd(&eof), std::string("\x81\x15"
                                                   "3,A,0.50",
                                                   10));
    EXPECT_TRUE(eof);
}

}  // namespace
