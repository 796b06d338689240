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
        auto client = openPage();
        log.takeLog();
        client->sendAll(c.frame);
        ASSERT_TRUE(pollUntil([&] { return endpoint.connectedPages() == 0; }));
        const auto closing = readFrame(*client);
        EXPECT_EQ(closing.first, 0x88u);
        EXPECT_EQ(closing.second, c.code);
        const Lines left = log.takeLog();
        ASSERT_EQ(left.size(), 1u);
        EXPECT_NE(left[0].find(c.why), std::string::npos) << left[0];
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

}  // namespace
