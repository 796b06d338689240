// The raw TUIO endpoint against real loopback clients: the handshake however
// it arrives, every datagram as one binary message, ping, close, bounds, and
// a page that stops reading dropped alone.
#include <atomic>
#include <thread>

#include "server_fixture.h"
#include "websocket/TuioWebSocket.h"
#include "websocket/rfc6455.h"

namespace {

using namespace wstest;
namespace ws = websocket::rfc6455;

const std::string kRequest =
    "GET / HTTP/1.1\r\nhost: 127.0.0.1\r\nupgrade: websocket\r\nconnection: Upgrade\r\n"
    "origin: http://127.0.0.1:8000\r\nsec-websocket-version: 13\r\n"
    "sec-websocket-key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

// A masked client frame.
std::string clientFrame(unsigned first, const std::string& payload) {
    std::string f(1, static_cast<char>(first));
    f += static_cast<char>(0x80 | payload.size());
    const std::string key = "\x0f\xf0\x55\xaa";
    f += key;
    for (std::size_t i = 0; i < payload.size(); ++i)
        f += static_cast<char>(payload[i] ^ key[i % 4]);
    return f;
}

class TuioWebSocketTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(platform::net::startup(), 0);
        ASSERT_TRUE(endpoint.listen(0));
        log.takeLog();
    }

    // Polls until pred holds.
    bool pollUntil(const std::function<bool()>& pred) {
        return waitUntil([&] {
            endpoint.poll();
            return pred();
        });
    }

    // A client with its handshake done and the 101 read.
    std::unique_ptr<TestClient> openPage(const std::string& request = kRequest) {
        auto client = std::make_unique<TestClient>(endpoint.localPort());
        const std::size_t before = endpoint.openPages();
        client->sendAll(request);
        EXPECT_TRUE(pollUntil([&] { return endpoint.openPages() > before; }));
        EXPECT_EQ(client->readBytes(responseFor(kSampleAccept).size()), responseFor(kSampleAccept));
        return client;
    }

    // Reads one server frame: its first byte and payload.
    static std::pair<unsigned, std::string> readFrame(TestClient& c) {
        const std::string head = c.readBytes(2);
        if (head.size() < 2) return {0, ""};
        std::uint64_t len = static_cast<unsigned char>(head[1]) & 0x7F;
        EXPECT_EQ(static_cast<unsigned char>(head[1]) & 0x80, 0u) << "server frames are unmasked";
        if (len >= 126) {
            const std::string ext = c.readBytes(len == 126 ? 2 : 8);
            len = 0;
            for (char b : ext) len = (len << 8) | static_cast<unsigned char>(b);
        }
        return {static_cast<unsigned char>(head[0]), c.readBytes(static_cast<std::size_t>(len))};
    }

    // A page that sends `frames` is closed with `code` (the close frame's
    // payload) and one log line that names `why`.
    void expectClosedFor(const std::string& frames, const std::string& code, const char* why) {
        auto client = openPage();
        log.takeLog();
        client->sendAll(frames);
        ASSERT_TRUE(pollUntil([&] { return endpoint.connectedPages() == 0; }));
        const auto closing = readFrame(*client);
        EXPECT_EQ(closing.first, 0x88u);
        EXPECT_EQ(closing.second, code);
        const Lines left = log.takeLog();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_NE(left[0].find(why), std::string::npos) << left[0];
    }

    RecordingServerLog log;
    TuioWebSocket endpoint;
};

TEST_F(TuioWebSocketTest, AHandshakeInPiecesThenEveryDatagramAsItArrived) {
    TestClient client(endpoint.localPort());
    // The request in three reads, cut inside a header name and its end.
    for (const std::string& piece :
         {kRequest.substr(0, 20), kRequest.substr(20, 100), kRequest.substr(120)}) {
        client.sendAll(piece);
        for (int i = 0; i < 20; ++i) endpoint.poll();
    }
    ASSERT_TRUE(pollUntil([&] { return endpoint.openPages() == 1; }));
    EXPECT_EQ(client.readBytes(129), responseFor(kSampleAccept));
    const Lines opened = log.takeLog();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("TUIO WebSocket: page 127.0.0.1:", 0), 0u) << opened[0];
    EXPECT_NE(opened[0].find(" connected (1 of 8)."), std::string::npos) << opened[0];

    // Every payload length form, bytes as they were, zero bytes too.
    const std::vector<std::string> datagrams = {std::string("#bundle\0\0\0\0\0\0\0\0\1", 16),
                                                std::string(125, 'a'), std::string(126, 'b'),
                                                std::string(65535, 'c'), std::string(65536, 'd')};
    for (const std::string& d : datagrams) endpoint.offer(d.data(), d.size());
    endpoint.poll();
    for (const std::string& d : datagrams) {
        const auto [first, payload] = readFrame(client);
        EXPECT_EQ(first, 0x82u);
        EXPECT_EQ(payload, d);
    }
}

TEST_F(TuioWebSocketTest, PingIsAnsweredAndCloseEndsTheConnection) {
    auto client = openPage();
    log.takeLog();
    client->sendAll(clientFrame(0x89, "are you there") + clientFrame(0x81, "ignored"));
    {
        // The endpoint polled on a thread of its own while the page reads.
        std::atomic<bool> stop{false};
        std::thread polling([&] {
            while (!stop) {
                endpoint.poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const auto pong = readFrame(*client);
        EXPECT_EQ(pong.first, 0x8Au);
        EXPECT_EQ(pong.second, "are you there");

        client->sendAll(clientFrame(0x88, "\x03\xe8"));
        const auto closing = readFrame(*client);
        EXPECT_EQ(closing.first, 0x88u);
        EXPECT_EQ(closing.second, "\x03\xe8");
        bool eof = false;
        EXPECT_EQ(client->readToEnd(&eof), "");
        EXPECT_TRUE(eof);
        stop = true;
        polling.join();
    }
    EXPECT_EQ(endpoint.connectedPages(), 0u);
    const Lines left = log.takeLog();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find(" left: closing handshake done."), std::string::npos) << left[0];
}

TEST_F(TuioWebSocketTest, FramesOutOfBoundsCloseThePageWithACode) {
    const struct {
        const char* name;
        std::string frame;
        std::string code;
        const char* why;
    } cases[] = {
        {"unmasked", std::string("\x81\x02hi", 4), "\x03\xea", "it broke the WebSocket protocol"},
        {"too big", std::string("\x82\xfe\x20\x00", 4) + "mask", "\x03\xf1",
         "it sent a message too big"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectClosedFor(c.frame, c.code, c.why);
    }
}

TEST_F(TuioWebSocketTest, RefusedPagesAreAnsweredAndClosed) {
    endpoint.allowedOrigins = {"https://tables.example"};
    TestClient stranger(endpoint.localPort());
    stranger.sendAll(kRequest);
    ASSERT_TRUE(pollUntil([&] { return !log.takeLog().empty(); }));
    bool eof = false;
    EXPECT_EQ(stranger.readToEnd(&eof).rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u);

    TestClient notWebSocket(endpoint.localPort());
    notWebSocket.sendAll("GET / HTTP/1.1\r\nHost: a\r\n\r\n");
    ASSERT_TRUE(
        pollUntil([&] { return endpoint.connectedPages() == 0 && !log.takeLog().empty(); }));
    EXPECT_EQ(notWebSocket.readToEnd(&eof).rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u);

    // Eight pages at once; a ninth is told so.
    endpoint.allowedOrigins.clear();
    std::vector<std::unique_ptr<TestClient>> pages;
    for (std::size_t i = 0; i < TuioWebSocket::kMaxClients; ++i) pages.push_back(openPage());
    TestClient ninth(endpoint.localPort());
    ASSERT_TRUE(pollUntil([&] {
        for (const std::string& l : log.takeLog())
            if (l.find("pages are connected already") != std::string::npos) return true;
        return false;
    }));
    EXPECT_EQ(ninth.readToEnd(&eof).rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u);
    EXPECT_EQ(endpoint.openPages(), TuioWebSocket::kMaxClients);
}

TEST_F(TuioWebSocketTest, APageThatStopsReadingIsDroppedAloneTheOtherGetsEveryDatagram) {
    // The bound on what may wait, alone: not the one on its age.
    endpoint.pageLagLimit = std::chrono::hours(1);
    auto reader = openPage();
    auto stuck = openPage();
    stuck->shrinkReceiveBuffer();
    log.takeLog();
    constexpr int kCount = 200;  // 12 MB: far more than may wait for one page
    std::atomic<int> got{0};
    std::thread reading([&] {
        for (int i = 0; i < kCount; ++i) {
            const auto frame = readFrame(*reader);
            if (frame.second.size() != 60000 || frame.second[0] != static_cast<char>(i % 256))
                return;
            ++got;
        }
    });
    for (int i = 0; i < kCount; ++i) {
        const std::string d(60000, static_cast<char>(i % 256));
        endpoint.offer(d.data(), d.size());
        // At the pace of the page that reads: it keeps up, the other not.
        ASSERT_TRUE(pollUntil([&] { return got.load() >= i - 4; }));
    }
    EXPECT_TRUE(pollUntil([&] { return got.load() == kCount; }));
    reading.join();
    EXPECT_EQ(got.load(), kCount);
    EXPECT_EQ(endpoint.openPages(), 1u);
    const Lines logged = log.takeLog();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(" left: it does not read what is sent to it."), std::string::npos)
        << logged[0];
}

// A page that sends its close after a burst of pings and reads nothing more
// holds its place only until the close deadline: then it is reset, and a
// page that comes later is served.
TEST_F(TuioWebSocketTest, PagesThatCloseAndNeverReadAreResetAtTheDeadline) {
    endpoint.pageLagLimit = std::chrono::hours(1);  // the deadline alone
    endpoint.closeLimit = std::chrono::hours(1);
    // More pongs than the connection of a page that does not read holds
    // (its send buffer and the page's receive buffer: about half a
    // megabyte), fewer than may wait for it (a megabyte).
    constexpr int kPings = 8000;
    std::string pings;
    for (int i = 0; i < 64; ++i) pings += clientFrame(0x89, std::string(125, 'p'));
    std::vector<std::unique_ptr<TestClient>> closers;
    Lines logged;
    for (std::size_t i = 0; i < TuioWebSocket::kMaxClients; ++i) {
        auto c = std::make_unique<TestClient>(endpoint.localPort(), 4096);
        c->sendAll(kRequest);
        // Its handshake done (the pages before may be closing by now).
        ASSERT_TRUE(pollUntil([&] {
            for (std::string& l : log.takeLog()) logged.push_back(std::move(l));
            return logged.size() == i + 1;
        }));
        EXPECT_NE(logged[i].find(" connected ("), std::string::npos) << logged[i];
        for (int sent = 0; sent < kPings; sent += 64) {
            c->sendAll(pings);
            endpoint.poll();
        }
        c->sendAll(clientFrame(0x88, "\x03\xe8"));
        closers.push_back(std::move(c));
    }
    // All eight closing, none able to take the answer.
    ASSERT_TRUE(pollUntil([&] { return endpoint.openPages() == 0; }));
    for (std::string& l : log.takeLog()) logged.push_back(std::move(l));
    ASSERT_EQ(endpoint.connectedPages(), TuioWebSocket::kMaxClients)
        << ::testing::PrintToString(logged);
    EXPECT_EQ(logged.size(), TuioWebSocket::kMaxClients) << ::testing::PrintToString(logged);
    TestClient refused(endpoint.localPort());
    ASSERT_TRUE(pollUntil([&] {
        for (const std::string& l : log.takeLog())
            if (l.find("pages are connected already") != std::string::npos) return true;
        return false;
    }));
    bool eof = false;
    EXPECT_EQ(refused.readToEnd(&eof).rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u);

    // The deadline passes.
    endpoint.closeLimit = std::chrono::milliseconds(0);
    ASSERT_TRUE(pollUntil([&] { return endpoint.connectedPages() == 0; }));
    logged = log.takeLog();
    ASSERT_EQ(logged.size(), TuioWebSocket::kMaxClients) << ::testing::PrintToString(logged);
    for (const std::string& l : logged)
        EXPECT_NE(l.find(" left: it did not read the answer to its close in time."),
                  std::string::npos)
            << l;
    // Each is reset: what still waited for it is not delivered, only what
    // its own receive buffer held. (A reset may be read as the end of the
    // connection: under Wine it is.)
    for (auto& c : closers) EXPECT_LT(c->readToEnd(&eof).size(), std::size_t{kPings} * 127 / 4);
    auto next = openPage();
    EXPECT_EQ(endpoint.openPages(), 1u);
}

// A page that falls behind is dropped before what waits for it is old, long
// before the bound on its bytes, and reset: what the system still held for
// it is not delivered.
TEST_F(TuioWebSocketTest, APageThatFallsBehindIsDroppedByAgeAndReset) {
    endpoint.pageLagLimit = std::chrono::milliseconds(50);
    TestClient slow(endpoint.localPort(), 4096);
    slow.sendAll(kRequest);
    ASSERT_TRUE(pollUntil([&] { return endpoint.openPages() == 1; }));
    log.takeLog();
    // Far more than the page's receive buffer holds, more than its
    // connection holds (where the system does not tell what waits there,
    // only what waits here is known to be unread), less than may wait.
    constexpr std::size_t kCount = 9000;
    const std::string datagram(100, 'd');
    static_assert(kCount * (100 + 2) < TuioWebSocket::kClientQueueBytes);
    for (std::size_t i = 0; i < kCount; ++i) endpoint.offer(datagram.data(), datagram.size());
    ASSERT_TRUE(pollUntil([&] { return endpoint.connectedPages() == 0; }));
    const Lines logged = log.takeLog();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(" left: it reads too slowly, and the TUIO datagrams waiting for it "
                             "are almost a second old."),
              std::string::npos)
        << logged[0];
    // It gets at most what its own receive buffer held (the 101 first),
    // then a reset (under Wine, read as the end of the connection).
    bool eof = false;
    EXPECT_LT(slow.readToEnd(&eof).size(), kCount * (datagram.size() + 2) / 4);
}

// What RFC 6455 does not let a client send fails the connection with the
// code it names.
TEST_F(TuioWebSocketTest, FramesRfc6455RefusesFailTheConnectionWithItsCode) {
    const struct {
        const char* name;
        std::string frames;
        std::string code;  // of the close frame the page gets
        const char* why;
    } cases[] = {
        {"a continuation with nothing begun", clientFrame(0x80, "x"), "\x03\xea",
         "it broke the WebSocket protocol"},
        {"a text begun inside another", clientFrame(0x01, "a") + clientFrame(0x81, "b"), "\x03\xea",
         "it broke the WebSocket protocol"},
        {"text that is not UTF-8", clientFrame(0x81, "caf\xe9"), "\x03\xef",
         "it sent text that is not UTF-8"},
        {"a character cut by the message's end",
         clientFrame(0x01, "\xe2\x82") + clientFrame(0x80, ""), "\x03\xef",
         "it sent text that is not UTF-8"},
        {"a close of one byte", clientFrame(0x88, "\x03"), "\x03\xea",
         "it broke the WebSocket protocol"},
        {"close code 999", clientFrame(0x88, "\x03\xe7"), "\x03\xea",
         "it broke the WebSocket protocol"},
        {"close code 1005", clientFrame(0x88, "\x03\xed"), "\x03\xea",
         "it broke the WebSocket protocol"},
        {"close code 1006", clientFrame(0x88, "\x03\xee"), "\x03\xea",
         "it broke the WebSocket protocol"},
        {"close code 5000", clientFrame(0x88, "\x13\x88"), "\x03\xea",
         "it broke the WebSocket protocol"},
        {"a close reason that is not UTF-8", clientFrame(0x88, "\x03\xe8\xff"), "\x03\xef",
         "it sent text that is not UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectClosedFor(c.frames, c.code, c.why);
    }
}

// What RFC 6455 lets a client send is taken: a text in pieces that cut a
// character, a ping between them, a binary message, a close with no code.
TEST_F(TuioWebSocketTest, MessagesInPiecesAndAnEmptyCloseAreTaken) {
    auto client = openPage();
    log.takeLog();
    client->sendAll(clientFrame(0x01, "caf\xc3") + clientFrame(0x89, "between") +
                    clientFrame(0x00, "\xa9 \xe2\x82") + clientFrame(0x80, "\xac") +
                    clientFrame(0x82, "\xff\xfe") + clientFrame(0x89, "after"));
    std::atomic<bool> stop{false};
    std::thread polling([&] {
        while (!stop) {
            endpoint.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    EXPECT_EQ(readFrame(*client), std::make_pair(0x8Au, std::string("between")));
    EXPECT_EQ(readFrame(*client), std::make_pair(0x8Au, std::string("after")));
    client->sendAll(clientFrame(0x88, ""));
    EXPECT_EQ(readFrame(*client), std::make_pair(0x88u, std::string()));
    bool eof = false;
    EXPECT_EQ(client->readToEnd(&eof), "");
    EXPECT_TRUE(eof);
    stop = true;
    polling.join();
    const Lines left = log.takeLog();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find(" left: closing handshake done."), std::string::npos) << left[0];
}

// A request for another protocol version is answered with the one spoken.
TEST_F(TuioWebSocketTest, AnotherVersionIsAnswered426WithVersion13) {
    for (const char* version : {"8", "13, 8", ""}) {
        SCOPED_TRACE(version);
        std::string request = kRequest;
        const std::string line = "sec-websocket-version: 13\r\n";
        request.replace(request.find(line), line.size(),
                        *version == '\0'
                            ? std::string()
                            : "Sec-WebSocket-Version: " + std::string(version) + "\r\n");
        TestClient client(endpoint.localPort());
        client.sendAll(request);
        ASSERT_TRUE(pollUntil([&] { return !log.takeLog().empty(); }));
        bool eof = false;
        EXPECT_EQ(client.readToEnd(&eof),
                  "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\n"
                  "Content-Length: 0\r\nConnection: close\r\n\r\n");
        EXPECT_TRUE(eof);
        EXPECT_EQ(endpoint.openPages(), 0u);
    }
}

}  // namespace
