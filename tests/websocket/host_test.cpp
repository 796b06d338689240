// With --allow-origin, both WebSocket ports answer only a request that names
// this server as its Host: a page whose site rebinds its own name to this
// machine sends its listed-looking request under that name. Without the
// list every request is answered as always, whatever its Host.
#include "server_fixture.h"
#include "websocket/TuioWebSocket.h"

namespace {

using namespace wstest;

// Ends in a single CRLF, as does kListed, so each request below adds the blank line that closes
// its headers.
const std::string kKey = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
// The origin is the one put on the list below, so a refusal can only come from the Host and not
// from the Origin.
const std::string kListed = "Origin: https://tables.example\r\n";

// One server goes through three setups in turn: one page with the list, several pages with it, and
// one page without it. It is shut down before each change and then listens again.
TEST_F(ServerTest, WithTheAllowListOnlyRequestsThatNameThisServerAreAnswered) {
    const std::string misdirected =
        "HTTP/1.1 421 Misdirected Request\r\nContent-Type: text/plain\r\nContent-Length: 43\r\n"
        "Connection: close\r\n\r\nThis server does not answer to that name.\r\n";
    const std::string badRequest =
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain\r\nContent-Length: 27\r\n"
        "Connection: close\r\n\r\nA request names one Host.\r\n";
    ServerSocket::initSocket();
    // Builds the expected log line with the Host exactly as the client sent it, port and any
    // trailing text included.
    const auto refusedFor = [](const std::string& host, int port) {
        return "Refused a client that asked for Host \"" + host +
               "\": with --allow-origin only localhost, 127.0.0.1, [::1] and 127.0.0.1 at port " +
               std::to_string(port) + " are answered.";
    };
    server.allowedOrigins = {"https://tables.example"};
    listenAnyPort();
    const std::string port = std::to_string(server.localPort());
    const struct {
        std::string hostLines;
        std::string answer;  // empty: the handshake is answered
        std::string logged;
    } cases[] = {
        {"Host: 127.0.0.1:" + port + "\r\n", "", ""},
        {"host: LOCALHOST:" + port + "\r\n", "", ""},
        {"Host: [::1]\r\n", "", ""},
        {"Host: rebinder.example:" + port + "\r\n", misdirected,
         refusedFor("rebinder.example:" + port, server.localPort())},
        {"Host: 127.0.0.1.rebinder.example\r\n", misdirected,
         refusedFor("127.0.0.1.rebinder.example", server.localPort())},
        {"Host: 127.0.0.1:1\r\n", misdirected, refusedFor("127.0.0.1:1", server.localPort())},
        {"Host: 127.0.0.1:" + port + "/x\r\n", badRequest,
         refusedFor("127.0.0.1:" + port + "/x", server.localPort())},
        {"", badRequest,
         "Refused a client that sent no Host: with --allow-origin only requests that name "
         "this server are answered."},
        {"Host: 127.0.0.1:" + port + "\r\nHost: rebinder.example\r\n", badRequest,
         "Refused a client that sent more than one Host header: a browser sends one, and "
         "with --allow-origin only requests that name this server are answered."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostLines);
        auto client = connectClient();
        // No Upgrade, Connection or version header is sent: ServerSocket completes the handshake
        // without them.
        const std::string request = "GET / HTTP/1.1\r\n" + c.hostLines + kListed + kKey + "\r\n";
        client->sendAll(request);
        if (c.answer.empty()) {
            EXPECT_EQ(pollRead(), ServerSocket::handshakeDone);
            // An accepted connection stays open, so the reply is read by its exact length and not
            // up to the end of the stream.
            EXPECT_EQ(client->readBytes(129), responseFor(kSampleAccept));
            server.closeClient();
            // Drops this case's lines, since a refused case counts on finding exactly two.
            serverLog.takeLog();
            continue;
        }
        EXPECT_EQ(pollRead(), ServerSocket::handshakeRefused);
        // A refusal frees the server for the next page by itself, so this path needs no
        // closeClient() before the next case connects.
        EXPECT_EQ(server.state(), ServerSocket::listening);
        const Lines log = serverLog.takeLog();
        ASSERT_EQ(log.size(), 2u);
        // Only the second line is compared; the one before it is not the refusal.
        EXPECT_EQ(log[1], c.logged);
        bool eof = false;
        EXPECT_EQ(client->readToEnd(&eof), c.answer);
        EXPECT_TRUE(eof);
    }
    // Each of several pages is judged so too.
    server.shutdown();
    server.pageLimit = 2;
    listenAnyPort();
    TestClient rebound(server.localPort());
    rebound.sendAll("GET / HTTP/1.1\r\nHost: rebinder.example\r\n" + kListed + kKey + "\r\n");
    // acceptClient() is not called here: with a pageLimit of 2, readData() alone has to bring the
    // waiting page to its refusal.
    ASSERT_TRUE(waitUntil([&] { return server.readData() == ServerSocket::handshakeRefused; }));
    const Lines log = serverLog.takeLog();
    // The server has listened afresh since `port` was set, so the number is asked for again.
    const std::string line = refusedFor("rebinder.example", server.localPort());
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const std::string& l) {
        // Compares only the end of each line and requires it to be longer than the expected text,
        // because with several pages something stands before the message.
        return l.size() > line.size() && l.compare(l.size() - line.size(), line.size(), line) == 0;
    })) << log.back();
    bool eof = false;
    EXPECT_EQ(rebound.readToEnd(&eof), misdirected);

    // Without the list any Host is answered, byte for byte as always.
    server.shutdown();
    server.pageLimit = 1;
    server.allowedOrigins.clear();
    auto any = clientIn(ServerSocket::connected);
    // With the list, two Host lines would get 400; here neither they nor the missing Origin
    // matter.
    any->sendAll("GET / HTTP/1.1\r\nHost: rebinder.example:1\r\nHost: a\r\n" + kKey + "\r\n");
    EXPECT_EQ(pollRead(), ServerSocket::handshakeDone);
    EXPECT_EQ(any->readBytes(129), responseFor(kSampleAccept));
}

TEST(TuioWebSocketHost, WithTheAllowListOnlyRequestsThatNameThisServerAreAnswered) {
    RecordingServerLog log;
    TuioWebSocket endpoint;
    // No ServerSocket starts the socket library in this test, so it is started here before
    // listen().
    ASSERT_EQ(platform::net::startup(), 0);
    ASSERT_TRUE(endpoint.listen(0));
    const std::string port = std::to_string(endpoint.localPort());
    const std::string upgrade =
        "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Version: 13\r\n";
    // The last case repeats the second one's Host with the list off, which shows that the list
    // alone turns 421 into 101.
    const struct {
        bool listed;
        std::string hostLines;
        std::string answerStart;
    } cases[] = {
        {true, "Host: localhost:" + port + "\r\n", "HTTP/1.1 101 Switching Protocols\r\n"},
        {true, "Host: rebinder.example:" + port + "\r\n", "HTTP/1.1 421 Misdirected Request\r\n"},
        {true, "Host: 127.0.0.1:1\r\n", "HTTP/1.1 421 Misdirected Request\r\n"},
        {true, "", "HTTP/1.1 400 Bad Request\r\n"},
        {true, "Host: localhost\r\nHost: localhost\r\n", "HTTP/1.1 400 Bad Request\r\n"},
        {false, "Host: rebinder.example:" + port + "\r\n", "HTTP/1.1 101 Switching Protocols\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hostLines + (c.listed ? "with the list" : "without the list"));
        // The endpoint keeps listening while the list changes, so the list has to be consulted for
        // each new page.
        endpoint.allowedOrigins.clear();
        if (c.listed) endpoint.allowedOrigins = {"https://tables.example"};
        // Empties the log before connecting, so that the wait below does not end on a line left by
        // the previous case.
        log.takeLog();
        TestClient client(endpoint.localPort());
        client.sendAll("GET / HTTP/1.1\r\n" + c.hostLines + upgrade + kListed + kKey + "\r\n");
        Lines lines;
        // One poll() may not be enough to accept, read and answer, so it is repeated until
        // something is logged.
        ASSERT_TRUE(waitUntil([&] {
            endpoint.poll();
            for (std::string& l : log.takeLog()) lines.push_back(std::move(l));
            return !lines.empty();
        }));
        EXPECT_EQ(client.readBytes(c.answerStart.size()), c.answerStart);
        // Cases that expect a 101 skip the log check; for the others the last line must report a
        // refused page and mention the Host.
        if (c.answerStart.find("101") == std::string::npos) {
            EXPECT_NE(lines.back().find("refused page"), std::string::npos) << lines.back();
            EXPECT_NE(lines.back().find("Host"), std::string::npos) << lines.back();
        }
    }
}

}  // namespace
