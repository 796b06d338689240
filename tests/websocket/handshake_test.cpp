// The receive step and the opening handshake, against a real loopback client.
// Expected accept values were computed independently (Python's hashlib).

#ifndef _WIN32
#include <netinet/tcp.h>
#endif

#include "platform/net.h"
#include "server_fixture.h"

namespace {

using namespace wstest;
namespace net = platform::net;

// The count is that of the whole request, so a test that expects this line also expects the
// request to arrive in a single receive. A request split over two reads would log a smaller number
// and fail the comparison.
std::string readLine(const std::string& request) {
    return "Read " + std::to_string(request.size()) + " bytes from client: " + request;
}

// Gives the log up to the computed accept value, the part that a finished handshake and one whose
// answer cannot be sent have in common. The caller appends what follows. Tests compare the whole
// list, so the order here matters as much as the text.
Lines handshakeLines(const std::string& request, const std::string& key,
                     const std::string& accept) {
    return {readLine(request), "FOUND WEB SOCKET KEY: >" + key + "<",
            "RESPONDING IN PROTOCOL: RFC6455 / hybi-17",
            "Computed hashed, uuencoded key: " + accept};
}

TEST_F(ServerTest, Rfc6455SampleGetsItsAcceptValueAndThe129ByteResponse) {
    const std::string request = sampleRequest();
    const std::string response = responseFor(kSampleAccept);
    ASSERT_EQ(response.size(), 129u);
    for (bool traffic : {false, true}) {
        SCOPED_TRACE(traffic ? "traffic logging on" : "traffic logging off");
        // The pass before leaves the server active with its client, so each pass drops that
        // connection first and takes a new one from the handshake on.
        server.shutdown();
        auto client = clientIn(ServerSocket::connected);
        server.exhaustiveLogging(traffic);
        client->sendAll(request);

        EXPECT_EQ(pollRead(), ServerSocket::handshakeDone);
        EXPECT_EQ(server.state(), ServerSocket::active);
        EXPECT_STREQ(server.acceptKey(), kSampleAccept);
        Lines expected = handshakeLines(request, "dGhlIHNhbXBsZSBub25jZQ==", kSampleAccept);
        // The traffic line comes between the accept value and the completion line, and is the one
        // difference between the two passes.
        if (traffic) expected.push_back("SENT 129 bytes: " + response);
        expected.push_back("Handshake complete.  Ready to send TUIO events over WebSocket!");
        EXPECT_EQ(serverLog.takeLog(), expected);

        // The response, unframed, and nothing else before the first frame.
        EXPECT_EQ(client->readBytes(129), response);
        server.exhaustiveLogging(false);
        // The 3 counts what goes out: two header bytes and one of payload. 0x81 is a final text
        // frame and 0x01 an unmasked length of 1. In the literal below, the x ends the \x01 escape
        // because it is no hex digit.
        EXPECT_EQ(server.frameAndSend("x"), 3);
        // These bytes are read straight after the 129 of the response, so a stray byte between the
        // two would shift them and fail here.
        EXPECT_EQ(client->readBytes(3), "\x81\x01x");
    }
}

// One request and what must come of it. A refused case leaves key and accept empty, and the test
// does not look at them.
struct KeyCase {
    const char* name;
    std::string request;
    // Either handshakeDone or handshakeRefused. Anything but handshakeDone is checked against the
    // "Could not find WebSocket KEY." log, so a refusal for another reason does not fit this
    // table.
    int result;
    std::string key;     // the logged key, when one is found
    std::string accept;  // the accept value, when the handshake completes
};

// The cases pin down that the key is the text between the header name with its one space and the
// first CR or LF, with nothing trimmed. It is hashed as it stands: a second space or a trailing
// tab gives another accept value.
TEST_F(ServerTest, KeyExtractionCases) {
    const std::string sample = "dGhlIHNhbXBsZSBub25jZQ==";
    // Has no blank line, so a case can put its key line between this and tail, which ends the
    // request. Cases that leave tail out test a request that stops early or has its own line ends.
    const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string tail = "Sec-WebSocket-Version: 13\r\n\r\n";
    const std::vector<KeyCase> cases = {
        {"LF line ends", "GET / HTTP/1.1\nSec-WebSocket-Key: " + sample + "\nHost: a\n\n",
         ServerSocket::handshakeDone, sample, kSampleAccept},
        {"trailing blanks are part of the key",
         head + "Sec-WebSocket-Key: " + sample + " \t\r\n" + tail, ServerSocket::handshakeDone,
         sample + " \t", "Z9vs56bSQWBfWvxatOBlx8k9gNI="},
        {"two spaces: the key starts with one",
         head + "Sec-WebSocket-Key:  " + sample + "\r\n" + tail, ServerSocket::handshakeDone,
         " " + sample, "s3mCG3XUBfFRrUGpYOBQiHm5i8g="},
        {"empty key hashes the GUID alone", head + "Sec-WebSocket-Key: \r\n" + tail,
         ServerSocket::handshakeDone, "", "Kfh9QIsMVZcl6xEPYxPHzW8SZ8w="},
        // Without a line end the key may go on in data not yet read: an answer
        // on what is here would be wrong, and would make a stray client active.
        {"key at the end of the data, no line end", head + "Sec-WebSocket-Key: " + sample,
         ServerSocket::handshakeRefused, "", ""},
        {"key line ended, rest of the request still to come",
         head + "Sec-WebSocket-Key: " + sample + "\r\n", ServerSocket::handshakeDone, sample,
         kSampleAccept},
        {"first of two key headers",
         head + "Sec-WebSocket-Key: " + sample +
             "\r\nSec-WebSocket-Key: x3JJHMbDL1EzLkh9GBhXDw==\r\n" + tail,
         ServerSocket::handshakeDone, sample, kSampleAccept},
        {"longest key that fits",
         head + "Sec-WebSocket-Key: " + std::string(987, 'A') + "\r\n" + tail,
         ServerSocket::handshakeDone, std::string(987, 'A'), "TA2iPmVJYEvBoHWOj/UPGoPH8us="},
        {"over-long key", head + "Sec-WebSocket-Key: " + std::string(988, 'A') + "\r\n" + tail,
         ServerSocket::handshakeRefused, "", ""},
        {"header in another case", head + "sec-websocket-key: " + sample + "\r\n" + tail,
         ServerSocket::handshakeRefused, "", ""},
        {"no space after the colon", head + "Sec-WebSocket-Key:" + sample + "\r\n" + tail,
         ServerSocket::handshakeRefused, "", ""},
        {"plain HTTP request", head + "\r\n", ServerSocket::handshakeRefused, "", ""},
        {"a CR alone ends the key", head + "Sec-WebSocket-Key: " + sample + "\r" + tail,
         ServerSocket::handshakeDone, sample, kSampleAccept},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A completed case leaves the server active, a refused one leaves it listening. Shutting
        // down first gives both the same start.
        server.shutdown();
        auto client = clientIn(ServerSocket::connected);
        client->sendAll(c.request);
        EXPECT_EQ(pollRead(), c.result);

        // The result picks the checks: a finished handshake has its log, state, accept value and
        // response compared, while a refused one must leave no client and send nothing.
        if (c.result == ServerSocket::handshakeDone) {
            Lines expected = handshakeLines(c.request, c.key, c.accept);
            expected.push_back("Handshake complete.  Ready to send TUIO events over WebSocket!");
            EXPECT_EQ(serverLog.takeLog(), expected);
            EXPECT_EQ(server.state(), ServerSocket::active);
            EXPECT_EQ(std::string(server.acceptKey()), c.accept);
            // The length is 129 whatever the key: a SHA-1 digest is 20 bytes, which Base64 always
            // turns into 28 characters. Even the 987-byte key gives a response of this size.
            EXPECT_EQ(client->readBytes(129), responseFor(c.accept));
        } else {
            // A key that is too long is logged in the same words as one that is absent. No "FOUND"
            // line may come before the refusal.
            EXPECT_EQ(serverLog.takeLog(),
                      (Lines{readLine(c.request), "Could not find WebSocket KEY."}));
            EXPECT_EQ(server.state(), ServerSocket::listening);
            EXPECT_EQ(server.clientSocket(), net::kNoSocket);
            // An empty read alone could also mean that the connection is open and silent, so the
            // end of the stream is checked as well.
            bool eof = false;
            EXPECT_EQ(client->readToEnd(&eof), "") << "no answer is sent";
            EXPECT_TRUE(eof);
        }
    }
}

// Takes the limit through three situations: a silent client is dropped, a request already waiting
// is answered even when the limit is over, and an active client is not held to it.
TEST_F(ServerTest, AClientThatSendsNoHandshakeInTimeIsClosed) {
    const Lines timedOut = {"Closing client: it did not complete the WebSocket handshake in time."};
    // Connected and silent, as a stray `nc` would be: it must not hold the
    // one place for ever.
    server.handshakeLimit = std::chrono::milliseconds(20);
    // The limit is set before the client connects, so it is already in force for this connection.
    auto idle = clientIn(ServerSocket::connected);
    EXPECT_EQ(pollRead(), ServerSocket::clientDropped);
    EXPECT_EQ(serverLog.takeLog(), timedOut);
    EXPECT_EQ(server.state(), ServerSocket::listening);
    EXPECT_EQ(server.clientSocket(), net::kNoSocket);
    bool eof = false;
    EXPECT_EQ(idle->readToEnd(&eof), "");
    EXPECT_TRUE(eof);

    // A request that is waiting when the limit has passed (a tick came late)
    // is still answered.
    server.handshakeLimit = std::chrono::milliseconds(0);
    // A limit of 0 has run out by the first read, so the handshakeDone below shows that waiting
    // data is taken before the limit is judged. The other order would give clientDropped.
    auto late = connectClient();
    late->sendAll(sampleRequest());
    // With no time allowed, a read made before the request arrives would drop the client. The wait
    // makes sure that the single readData call below finds data.
    ASSERT_TRUE(testsupport::waitReadable(server.clientSocket(), 20000));
    EXPECT_EQ(server.readData(), ServerSocket::handshakeDone);
    EXPECT_EQ(late->readBytes(129), responseFor(kSampleAccept));

    // The limit is for the handshake: an active page may stay silent.
    serverLog.takeLog();
    // The limit is still 0 here, so a server that applied it in the active state would return
    // clientDropped instead of nothingRead.
    EXPECT_EQ(server.readData(), ServerSocket::nothingRead);
    EXPECT_TRUE(serverLog.takeLog().empty());
    EXPECT_EQ(server.state(), ServerSocket::active);
}

// A read that finds no data must be told apart from the zero byte read of a closed connection: the
// client stays and nothing is logged. This counts on a handshake limit that does not run out
// during the test.
TEST_F(ServerTest, NothingArrivedIsQuiet) {
    auto client = clientIn(ServerSocket::connected);
    EXPECT_EQ(server.readData(), ServerSocket::nothingRead);
    EXPECT_TRUE(serverLog.takeLog().empty());
    EXPECT_EQ(server.state(), ServerSocket::connected);
}

// An orderly close shows up as a read of zero bytes and a reset as a receive error. The log line
// differs, but both must end with the client dropped and the server listening again.
TEST_F(ServerTest, ClientLeavingBeforeSendingIsDropped) {
    struct {
        bool reset;
        std::string line;
    } const cases[] = {
        {false, "Zero byte read occurred.  Closing client."},
        // Wine reads the reset of an idle connection as an orderly close.
        {true, testsupport::underWine()
                   ? "Zero byte read occurred.  Closing client."
                   : "socket receive error: " + std::to_string(testsupport::kResetError)},
    };
    for (const auto& c : cases) {
        // The expected line serves as the label. Under Wine both cases carry the same one.
        SCOPED_TRACE(c.line);
        server.shutdown();
        auto client = clientIn(ServerSocket::connected);
        if (c.reset) {
            client->reset();
        } else {
            client->close();
        }
        EXPECT_EQ(pollRead(), ServerSocket::clientDropped);
        EXPECT_EQ(serverLog.takeLog(), (Lines{c.line}));
        EXPECT_EQ(server.state(), ServerSocket::listening);
        EXPECT_EQ(server.clientSocket(), net::kNoSocket);
    }
}

#ifndef _WIN32  // left out on Windows (tests/CMakeLists.txt)
// The request is good and its key is found and hashed, but the send fails. The server must then
// give up the client as it does for a refused request, and not become active.
TEST_F(ServerTest, ResponseThatCannotBeSentDropsTheClient) {
    auto client = clientIn(ServerSocket::connected);
    const std::string request = sampleRequest();
    client->sendAll(request);
    // The request stays readable after the reset; the answer cannot go out.
    client->reset();
    // Sending before the reset has arrived could still succeed, so the test waits until the
    // server's own socket is closed. Should getsockopt fail, the zeroed info holds state 0, which
    // is not TCP_CLOSE, and the wait goes on.
    ASSERT_TRUE(waitUntil([&] {
        tcp_info info{};
        socklen_t len = sizeof info;
        ::getsockopt(server.clientSocket(), IPPROTO_TCP, TCP_INFO, &info, &len);
        return info.tcpi_state == TCP_CLOSE;
    }));

    // Called once and directly, as the wait above has settled what the read and the send will
    // meet.
    EXPECT_EQ(server.readData(), ServerSocket::handshakeRefused);
    Lines expected = handshakeLines(request, "dGhlIHNhbXBsZSBub25jZQ==", kSampleAccept);
    // Stands where the completion line would be. The read takes the bytes that are waiting, so the
    // reset comes to light in the send.
    expected.push_back("socket send error: " + std::to_string(ECONNRESET));
    EXPECT_EQ(serverLog.takeLog(), expected);
    EXPECT_EQ(server.state(), ServerSocket::listening);
    EXPECT_EQ(server.clientSocket(), net::kNoSocket);
}
#endif

}  // namespace

namespace {

// Who may connect (--allow-origin): the Origin a handshake carries, checked
// against the list. A refused one gets a 403 and its connection closed, with
// one line naming the Origin; the server listens for the next page.
struct OriginCase {
    const char* name;
    // Empty for a client that sends no Origin at all, which has its own refusal line, apart from
    // that for an Origin with an empty value.
    std::string originLines;  // header lines with their CR LF, between the others
    bool allowed;
    // Empty for allowed cases, whose log is thrown away without a check.
    std::string logged;  // the refusal's line
};

TEST_F(ServerTest, OnlyPagesFromAllowedOriginsAreAnswered) {
    // The Content-Length of 42 is the 40 characters of the sentence and its CR LF. A change to the
    // text must change the number too.
    const std::string forbidden =
        "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 42\r\n"
        "Connection: close\r\n\r\nThis page's origin may not connect here.\r\n";
    const std::string notListed = "\": it is not in the --allow-origin list.";
    const std::vector<OriginCase> cases = {
        {"listed", "Origin: http://127.0.0.1:8000\r\n", true, ""},
        {"another case and blanks", "origin:   HTTP://127.0.0.1:8000 \t\r\n", true, ""},
        {"a page opened from a file", "Origin: file://\r\n", true, ""},
        {"the default port the browser leaves out", "Origin: https://tables.example\r\n", true, ""},
        {"a page from a file, as Chromium sends it, when null is not listed", "Origin: null\r\n",
         false, "Refused the page from Origin \"null" + notListed},
        {"another port", "Origin: http://127.0.0.1:8001\r\n", false,
         "Refused the page from Origin \"http://127.0.0.1:8001" + notListed},
        {"another host", "Origin: http://localhost:8000\r\n", false,
         "Refused the page from Origin \"http://localhost:8000" + notListed},
        {"a path is no origin", "Origin: http://127.0.0.1:8000/\r\n", false,
         "Refused the page from Origin \"http://127.0.0.1:8000/" + notListed},
        {"no Origin", "", false,
         "Refused a client that sent no Origin: only pages from the --allow-origin list may "
         "connect."},
        {"an empty one", "Origin:\r\n", false, "Refused the page from Origin \"" + notListed},
        {"only another header's name ends in it", "Sec-WebSocket-Origin: file://\r\n", false,
         "Refused a client that sent no Origin: only pages from the --allow-origin list may "
         "connect."},
        {"control bytes and quotes are not quoted as they are",
         "Origin: http://a\x1b[2J\"b\\c\x7f\r\n", false,
         "Refused the page from Origin \"http://a?[2J?b?c?" + notListed},
        {"a long one is cut", "Origin: http://" + std::string(300, 'x') + "\r\n", false,
         "Refused the page from Origin \"http://" + std::string(128 - 7, 'x') + "..." + notListed},
    };
    ServerSocket::initSocket();
    for (const OriginCase& c : cases) {
        SCOPED_TRACE(c.name);
        server.shutdown();
        server.allowedOrigins = {"http://127.0.0.1:8000", "file://", "https://tables.example"};
        auto client = clientIn(ServerSocket::connected);
        // The key is valid and the request complete in each case, so the Origin lines alone decide
        // the result.
        const std::string request =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.localPort()) + "\r\n" +
            c.originLines + "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
        client->sendAll(request);
        if (c.allowed) {
            EXPECT_EQ(pollRead(), ServerSocket::handshakeDone);
            EXPECT_EQ(client->readBytes(129), responseFor(kSampleAccept));
            // Empties the log so that these lines do not turn up in the next case's comparison.
            serverLog.takeLog();
            continue;
        }
        EXPECT_EQ(pollRead(), ServerSocket::handshakeRefused);
        EXPECT_EQ(server.state(), ServerSocket::listening);
        EXPECT_EQ(server.clientSocket(), net::kNoSocket);
        // There is no line about the key, though the request has a good one: the Origin is judged
        // before the key is reported.
        EXPECT_EQ(serverLog.takeLog(), (Lines{readLine(request), c.logged}));
        bool eof = false;
        EXPECT_EQ(client->readToEnd(&eof), forbidden);
        EXPECT_TRUE(eof);
    }

    // The server listens on: the next page from a listed origin is served.
    auto next = connectClient();
    // There was no shutdown since the last case, a refusal, so the server must have gone back to
    // listening by itself. The list is still set, and the Host differs from the Origin's host,
    // which does not matter.
    next->sendAll("GET / HTTP/1.1\r\nHost: localhost:" + std::to_string(server.localPort()) +
                  "\r\nOrigin: http://127.0.0.1:8000\r\nSec-WebSocket-Key: " +
                  std::string("dGhlIHNhbXBsZSBub25jZQ==") + "\r\n\r\n");
    EXPECT_EQ(pollRead(), ServerSocket::handshakeDone);

    // An empty list, the start, lets every page in, with an Origin or none.
    server.shutdown();
    server.allowedOrigins.clear();
    auto any = clientIn(ServerSocket::connected);
    // Carries neither Origin nor Host, so it passes only because the list is empty.
    any->sendAll("GET / HTTP/1.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n");
    EXPECT_EQ(pollRead(), ServerSocket::handshakeDone);
}

}  // namespace

namespace {

// With --allow-origin the whole request is judged: requests crafted to pass
// the list by what a browser never sends are refused with the 403 and one
// line, and the server listens on.
TEST_F(ServerTest, TheAllowListCannotBeFooledByACraftedRequest) {
    const std::string forbidden =
        "HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\nContent-Length: 42\r\n"
        "Connection: close\r\n\r\nThis page's origin may not connect here.\r\n";
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    // The valid key comes first, ahead of whatever a case adds, so a refusal cannot be put down to
    // a missing or cut key.
    const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1:3334\r\n" + key;
    const std::string notListed = "\": it is not in the --allow-origin list.";
    // Header lines that fill the request so that what follows them lies past
    // the one receive's 4095 bytes.
    const auto padding = [&](std::size_t upTo) {
        // The 13 is "X-Padding: " and its CR LF, so head and this line together fill exactly upTo
        // bytes: head is 83, and 4095 gives 3999 p's. An upTo below head.size() + 13 would wrap
        // round, as the sizes are unsigned.
        return "X-Padding: " + std::string(upTo - head.size() - 13, 'p') + "\r\n";
    };
    const struct {
        const char* name;
        std::string request;
        // A CR, a zero byte and the three bytes of the folded line each show up as one question
        // mark within the quoted Origin.
        std::string logged;
        bool wholeAnswer;  // the client reads the whole 403 (its request was all read)
    } cases[] = {
        {"a zero byte within a listed origin",
         head + "Origin: https://tables.example" + std::string(1, '\0') + ".evil.com\r\n\r\n",
         "Refused the page from Origin \"https://tables.example?.evil.com" + notListed, true},
        {"two Origin headers, the first listed",
         head + "Origin: https://tables.example\r\nOrigin: https://evil.example\r\n\r\n",
         "Refused a client that sent more than one Origin header: a browser sends one, and only "
         "pages from the --allow-origin list may connect.",
         true},
        {"two Origin headers in other cases",
         head + "origin: https://tables.example\r\nORIGIN: https://tables.example\r\n\r\n",
         "Refused a client that sent more than one Origin header: a browser sends one, and only "
         "pages from the --allow-origin list may connect.",
         true},
        {"a CR within the value", head + "Origin: https://tables.example\r.evil.com\r\n\r\n",
         "Refused the page from Origin \"https://tables.example?.evil.com" + notListed, true},
        {"a folded line continues the origin",
         head + "Origin: https://tables.example\r\n\t.evil.com\r\n\r\n",
         "Refused the page from Origin \"https://tables.example?.evil.com" + notListed, true},
        {"a listed origin, its headers not ended", head + "Origin: https://tables.example\r\n",
         "Refused a client whose request did not arrive whole in one read: with --allow-origin "
         "only a whole request is judged.",
         true},
        {"an unlisted origin past the one receive",
         head + padding(4095) + "Origin: https://evil.example\r\n\r\n",
         "Refused a client whose request did not arrive whole in one read: with --allow-origin "
         "only a whole request is judged.",
         false},
        {"an origin cut by the end of the receive",
         head + padding(4095 - 30) + "Origin: https://tables.example.evil.com\r\n\r\n",
         "Refused a client whose request did not arrive whole in one read: with --allow-origin "
         "only a whole request is judged.",
         false},
    };
    ServerSocket::initSocket();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.shutdown();
        server.allowedOrigins = {"https://tables.example"};
        auto client = clientIn(ServerSocket::connected);
        client->sendAll(c.request);
        EXPECT_EQ(pollRead(), ServerSocket::handshakeRefused);
        EXPECT_EQ(server.state(), ServerSocket::listening);
        EXPECT_EQ(server.clientSocket(), net::kNoSocket);
        const Lines log = serverLog.takeLog();
        // Must be an ASSERT, since the lines below index both entries. A wrong count ends the test
        // with the remaining cases not run.
        ASSERT_EQ(log.size(), 2u);
        // Only the start is compared: for the padded requests the byte count and the text are
        // those of the first receive and not of the whole request.
        EXPECT_EQ(log[0].rfind("Read ", 0), 0u);
        EXPECT_EQ(log[1], c.logged);
        bool eof = false;
        const std::string answer = client->readToEnd(&eof);
        // A request left partly unread may end in a reset that takes the
        // answer with it; a browser never sends one.
        if (c.wholeAnswer) {
            EXPECT_EQ(answer, forbidden);
            EXPECT_TRUE(eof);
        } else {
            // Accepts any leading part of the 403, down to nothing, but no other bytes. An answer
            // longer than the 403 fails too, because substr stops at its end.
            EXPECT_EQ(answer, forbidden.substr(0, answer.size()));
        }
    }
}

}  // namespace
