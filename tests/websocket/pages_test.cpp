// Several line pages at once (pageLimit > 1): each gets every frame, each
// page's log lines name it, and what ends one page ends it alone.
#include <atomic>
#include <regex>
#include <thread>

#include "server_fixture.h"

namespace {

using namespace wstest;

class PagesTest : public ServerTest {
  protected:
    // Accepts and answers a page; returns it with its 101 read.
    std::unique_ptr<TestClient> openPage() {
        auto client = std::make_unique<TestClient>(server.localPort());
        const std::size_t before = server.activePages();
        client->sendAll(sampleRequest());
        EXPECT_TRUE(waitUntil([&] {
            if (server.state() == ServerSocket::listening)
                server.acceptClient();
            else
                server.readData();
            return server.activePages() > before;
        }));
        EXPECT_EQ(client->readBytes(129), responseFor(kSampleAccept));
        return client;
    }
    static std::string frame(const std::string& text) {
        return std::string("\x81") + static_cast<char>(text.size()) + text;
    }
};

TEST_F(PagesTest, EveryPageGetsEveryFrameAndItsLinesNameIt) {
    server.pageLimit = 3;
    listenAnyPort();
    auto first = openPage();
    auto second = openPage();
    EXPECT_EQ(server.state(), ServerSocket::active);
    EXPECT_EQ(server.activePages(), 2u);
    const Lines log = serverLog.takeLog();
    // Every line of a page names it; the count is said when it changes.
    const std::regex named(R"(^\[127\.0\.0\.1:\d+\] )");
    std::size_t counts = 0;
    for (const std::string& line : log) {
        if (line.rfind("Pages connected: ", 0) == 0) {
            ++counts;
            continue;
        }
        EXPECT_TRUE(std::regex_search(line, named)) << line;
    }
    EXPECT_EQ(counts, 2u);
    EXPECT_EQ(log.back(), "Pages connected: 2 of 3.");

    // A drain and a single frame reach both.
    for (const char* line : {"0,A,0.500000,0.250000", "0,U,0.600000,0.250000"})
        EXPECT_TRUE(server.addFrame(line));
    EXPECT_EQ(server.sendFrames(), 2u);
    EXPECT_EQ(server.frameAndSend("typed"), 7);
    const std::string wire =
        frame("0,A,0.500000,0.250000") + frame("0,U,0.600000,0.250000") + frame("typed");
    EXPECT_EQ(first->readBytes(wire.size()), wire);
    EXPECT_EQ(second->readBytes(wire.size()), wire);

    // A frame from one page ends that page alone.
    serverLog.takeLog();
    second->sendAll("\x81\x81\x01\x02\x03\x04x");
    ASSERT_TRUE(waitUntil([&] {
        server.readData();
        return server.activePages() == 1;
    }));
    const Lines after = serverLog.takeLog();
    ASSERT_GE(after.size(), 3u);
    EXPECT_TRUE(
        std::regex_match(after[after.size() - 2],
                         std::regex(R"(\[127\.0\.0\.1:\d+\] Could not find WebSocket KEY\.)")))
        << after[after.size() - 2];
    EXPECT_EQ(after.back(), "Pages connected: 1 of 3.");
    EXPECT_EQ(server.state(), ServerSocket::active);
    EXPECT_EQ(server.frameAndSend("still"), 7);
    EXPECT_EQ(first->readBytes(7), frame("still"));

    // The last page gone, the server listens again.
    first->close();
    ASSERT_TRUE(waitUntil([&] {
        server.readData();
        return server.state() == ServerSocket::listening;
    }));
}

TEST_F(PagesTest, APageThatStopsReadingIsDroppedAloneWithItsOwnCount) {
    server.pageLimit = 2;
    listenAnyPort();
    auto reader = openPage();
    auto stuck = openPage();
    stuck->shrinkReceiveBuffer();
    serverLog.takeLog();
    // The reader reads until it has what was offered to it.
    std::atomic<std::size_t> target{static_cast<std::size_t>(-1)};
    std::atomic<std::size_t> read{0};
    std::thread reading([&] {
        while (read < target) {
            // A drain's worth at a time.
            const std::string got = reader->readBytes(200 * 23);
            read += got.size();
            if (got.size() < 200 * 23) break;
        }
    });
    std::size_t offered = 0;
    ASSERT_TRUE(waitUntil([&] {
        for (int i = 0; i < 200; ++i) {
            if (!server.addFrame("0,U,0.500000,0.250000")) break;
        }
        const std::size_t sent = server.sendFrames();
        EXPECT_EQ(sent, 200u) << "the page that reads gets every frame";
        offered += 200;
        // At a pace the page that reads keeps up with on a busy machine.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return server.activePages() == 1;
    }));
    const Lines log = serverLog.takeLog();
    // One drain more, after which the reader knows it has all.
    target = (offered + 200) * 23;
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(server.addFrame("0,U,0.500000,0.250000"));
    EXPECT_EQ(server.sendFrames(), 200u);
    offered += 200;
    reading.join();
    EXPECT_EQ(read.load(), offered * 23);
    // The stuck page's own lines: why it went, and what it did not get.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(std::regex_match(
        log[0],
        std::regex(
            R"(\[127\.0\.0\.1:\d+\] (socket send error: \d+|WARNING: incomplete send\.  Buffered sending is not implemented!!|Closing client: it reads too slowly.*))")))
        << log[0];
    EXPECT_TRUE(std::regex_match(
        log[1],
        std::regex(
            R"(\[127\.0\.0\.1:\d+\] The browser's connection ended; \d+ touch events queued for it were not sent\.)")))
        << log[1];
    EXPECT_EQ(log[2], "Pages connected: 1 of 2.");
}

TEST_F(PagesTest, ObjectLinesGoOnlyToThePagesThatAskedForThem) {
    server.pageLimit = 2;
    listenAnyPort();
    auto plain = openPage();
    EXPECT_FALSE(server.pageAsksForObjects());
    auto asking = std::make_unique<TestClient>(server.localPort());
    asking->sendAll(
        "GET /?objects HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    ASSERT_TRUE(waitUntil([&] {
        server.readData();
        return server.activePages() == 2;
    }));
    EXPECT_EQ(asking->readBytes(129), responseFor(kSampleAccept));
    EXPECT_TRUE(server.pageAsksForObjects()) << "queued while any page wants them";

    for (const char* line : {"0,A,0.500000,0.250000", "o0,A,0.500000,0.250000,12,1.570796"})
        EXPECT_TRUE(server.addFrame(line));
    EXPECT_EQ(server.sendFrames(), 2u) << "both pages still served";
    const std::string cursor = frame("0,A,0.500000,0.250000");
    const std::string object = frame("o0,A,0.500000,0.250000,12,1.570796");
    EXPECT_EQ(asking->readBytes(cursor.size() + object.size()), cursor + object);
    EXPECT_EQ(server.frameAndSend("next"), 6);
    EXPECT_EQ(plain->readBytes(cursor.size() + 6), cursor + frame("next"))
        << "no object line for the page that did not ask";

    // With --objects every page gets them.
    server.objectLinesToAll = true;
    EXPECT_TRUE(server.addFrame("o0,R,0.500000,0.250000,12,1.570796"));
    EXPECT_EQ(server.sendFrames(), 1u);
    EXPECT_EQ(plain->readBytes(object.size()), frame("o0,R,0.500000,0.250000,12,1.570796"));

    // The asking page gone, none asks any more.
    asking->close();
    ASSERT_TRUE(waitUntil([&] {
        server.readData();
        return server.activePages() == 1;
    }));
    EXPECT_FALSE(server.pageAsksForObjects());
}

TEST_F(PagesTest, EachPageHasItsOwnHandshakeDeadlineAndTheLimitHolds) {
    server.pageLimit = 2;
    server.handshakeLimit = std::chrono::milliseconds(50);
    listenAnyPort();
    auto page = openPage();
    TestClient silent(server.localPort());
    TestClient third(server.localPort());  // waits in the backlog
    ASSERT_TRUE(waitUntil([&] {
        server.readData();
        for (const std::string& line : serverLog.takeLog())
            if (line.find(
                    "] Closing client: it did not complete the WebSocket handshake in time.") !=
                std::string::npos)
                return true;
        return false;
    }));
    EXPECT_EQ(server.activePages(), 1u);
    EXPECT_LE(server.connectedPages(), 2u);
    EXPECT_EQ(server.frameAndSend("x"), 3);
    EXPECT_EQ(page->readBytes(3), frame("x"));
}

}  // namespace
