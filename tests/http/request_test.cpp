// The page server's request reading without a socket: which Host it answers
// and which names a path may hold.
#include "http/request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

http::Reached loopbackAt(uint16_t port) {
    const unsigned char bytes[4] = {127, 0, 0, 1};
    http::Reached reached;
    std::memcpy(&reached.address, bytes, sizeof reached.address);
    reached.port = port;
    return reached;
}

TEST(Request, AnswersOnlyRequestsForThisServer) {
    const http::Reached reached = loopbackAt(3336);
    const struct {
        const char* title;
        std::string head;
        int status;
    } cases[] = {
        {"its address and port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:3336\r\n\r\n", 0},
        {"localhost", "GET / HTTP/1.1\r\nHost: localhost:3336\r\n\r\n", 0},
        {"no port", "GET / HTTP/1.1\r\nhost: LOCALHOST\r\n\r\n", 0},
        {"HEAD too", "HEAD / HTTP/1.1\r\nHost: [::1]:3336\r\n\r\n", 0},
        {"HTTP/1.0 without a Host, as it was", "GET / HTTP/1.0\r\n\r\n", 0},
        {"a name rebound to this machine", "GET / HTTP/1.1\r\nHost: rebinder.example:3336\r\n\r\n",
         421},
        {"rebound, in HTTP/1.0", "GET / HTTP/1.0\r\nHost: rebinder.example:3336\r\n\r\n", 421},
        {"rebound, asking for a path that is refused anyway",
         "GET /../secret.txt HTTP/1.1\r\nHost: rebinder.example:3336\r\n\r\n", 421},
        {"another port", "GET / HTTP/1.1\r\nHost: 127.0.0.1:3337\r\n\r\n", 421},
        {"HTTP/1.1 without a Host", "GET / HTTP/1.1\r\nUser-Agent: x\r\n\r\n", 400},
        {"two Hosts, the first this one's",
         "GET / HTTP/1.1\r\nHost: 127.0.0.1:3336\r\nHost: rebinder.example\r\n\r\n", 400},
        {"an empty Host", "GET / HTTP/1.1\r\nHost:\r\n\r\n", 400},
        {"a Host that is no host", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", 400},
        {"another method first", "POST / HTTP/1.1\r\nHost: rebinder.example\r\n\r\n", 405},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(http::parseRequest(c.head, reached).status, c.status);
    }
}

// A decoded separator is refused on its own, not only beside "..": a name
// that holds one would name a file in another folder.
TEST(Request, RefusesASeparatorDecodedInsideAName) {
    const http::Reached reached = loopbackAt(3336);
    for (const char* path : {"/quorvel/web%2fquorvel-touch.js", "/quorvel/web%2Fdemo.html",
                             "/game%2findex.html", "/game%5cindex.html", "/%2f", "/a%2f/b"}) {
        SCOPED_TRACE(path);
        const http::Request r = http::parseRequest(
            std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1:3336\r\n\r\n", reached);
        EXPECT_EQ(r.status, 403);
        EXPECT_TRUE(r.segments.empty());
    }
    const http::Request plain = http::parseRequest(
        "GET /quorvel/web/quorvel-touch.js HTTP/1.1\r\nHost: 127.0.0.1:3336\r\n\r\n", reached);
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.segments, (std::vector<std::string>{"quorvel", "web", "quorvel-touch.js"}));
}

}  // namespace
