// The page server's request reading without a socket: the request line,
// which Host it answers and which names a path may hold. The cases of the
// page server's own tests (tests/http/page_server_test.cpp), as the parser
// alone decides them.
#include "http/request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Feeds whole request heads, written out as strings, to http::parseRequest and checks the status,
// path and names that come back. A status of 0 means the request is accepted; otherwise it is the
// HTTP error to answer with. loopbackAt supplies the address and port a Host is judged against,
// and requestFor wraps a target in a head whose Host passes, so the outcome rests on the method
// and target. The rows also fix an order among the refusals: the method first, then the Host, then
// the path's names.
http::Reached loopbackAt(uint16_t port) {
    const unsigned char bytes[4] = {127, 0, 0, 1};
    http::Reached reached;
    std::memcpy(&reached.address, bytes, sizeof reached.address);
    reached.port = port;
    return reached;
}

// The head the page server's tests send for a target.
std::string requestFor(const std::string& target, const char* method = "GET") {
    // The conversion to std::string has to come first: a const char* plus ' ' would move the
    // pointer by 32 instead of joining text.
    return std::string(method) + ' ' + target +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\n\r\n";
}

using Names = std::vector<std::string>;

// The query and the fragment are cut off before the path is split, so
// "/quorvel/index.html?from=launcher" gives the names "quorvel" and "index.html". The last row
// also holds that bare line feeds are accepted as line ends, and that HTTP/1.0 may come without a
// Host.
TEST(Request, ReadsThePathIntoItsNames) {
    const http::Reached reached = loopbackAt(3336);
    const struct {
        std::string head;
        // Still percent-encoded: "/g%61me/index.html" stays as sent here, while its first name is
        // decoded to "game".
        std::string path;
        Names segments;
        // Kept apart because the names cannot tell "/quorvel" from "/quorvel/": a closing slash
        // adds no empty name. The root has no names at all and still counts as ending in a slash.
        bool endsInSlash;
        bool headOnly;
    } cases[] = {
        {requestFor("/"), "/", {}, true, false},
        {requestFor("/quorvel/"), "/quorvel/", {"quorvel"}, true, false},
        {requestFor("/quorvel"), "/quorvel", {"quorvel"}, false, false},
        {requestFor("/quorvel/index.html?from=launcher"),
         "/quorvel/index.html",
         {"quorvel", "index.html"},
         false,
         false},
        {requestFor("/quorvel/manual.html#faq"),
         "/quorvel/manual.html",
         {"quorvel", "manual.html"},
         false,
         false},
        {requestFor("/quorvel/web/demo.html"),
         "/quorvel/web/demo.html",
         {"quorvel", "web", "demo.html"},
         false,
         false},
        {requestFor("/game/"), "/game/", {"game"}, true, false},
        {requestFor("/g%61me/index.html"),
         "/g%61me/index.html",
         {"game", "index.html"},
         false,
         false},
        // Decoded once: what is left is a name, looked for and not found.
        {requestFor("/%252e%252e/secret.txt"),
         "/%252e%252e/secret.txt",
         {"%2e%2e", "secret.txt"},
         false,
         false},
        {requestFor("/quorvel/index.html/"),
         "/quorvel/index.html/",
         {"quorvel", "index.html"},
         true,
         false},
        {requestFor("/quorvel/manual.html", "HEAD"),
         "/quorvel/manual.html",
         {"quorvel", "manual.html"},
         false,
         true},
        {"GET /quorvel/ HTTP/1.0\n\n", "/quorvel/", {"quorvel"}, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        const http::Request r = http::parseRequest(c.head, reached);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.path, c.path);
        EXPECT_EQ(r.segments, c.segments);
        EXPECT_EQ(r.endsInSlash, c.endsInSlash);
        EXPECT_EQ(r.headOnly, c.headOnly);
    }
}

// 405 is for a method other than GET or HEAD, 400 for a head or escape that cannot be read, such
// as "%zz" or a cut-off "%2", and 403 for a readable path with a name that is refused. The name is
// judged after decoding, so "/%2e%2e/secret.txt" falls with "/../secret.txt".
TEST(Request, RefusesWhatItCannotServe) {
    const http::Reached reached = loopbackAt(3336);
    const struct {
        std::string head;
        int status;
    } cases[] = {
        {requestFor("/quorvel/", "POST"), 405},
        {requestFor("/quorvel/", "PUT"), 405},
        {requestFor("/quorvel/", "DELETE"), 405},
        {requestFor("/quorvel/", "PATCH"), 405},
        {requestFor("/quorvel/", "OPTIONS"), 405},
        {requestFor("/quorvel/", "TRACE"), 405},
        {requestFor("/quorvel/", "CONNECT"), 405},
        {"GET /quorvel/ HTTP/2.0\r\n\r\n", 400},
        {"GET /quorvel/\r\n\r\n", 400},
        {requestFor("http://127.0.0.1/quorvel/"), 400},
        {requestFor("*"), 400},
        {requestFor("/%zz"), 400},
        {requestFor("/quorvel/index.html%2"), 400},
        {requestFor("/../secret.txt"), 403},
        {requestFor("/quorvel/../../secret.txt"), 403},
        {requestFor("/quorvel/./index.html"), 403},
        {requestFor("/%2e%2e/secret.txt"), 403},
        {requestFor("/%2E%2e/secret.txt"), 403},
        {requestFor("/%2e%2e%2fsecret.txt"), 403},
        {requestFor("/..%2Fsecret.txt"), 403},
        {requestFor("/..%5csecret.txt"), 403},
        {requestFor("/..\\secret.txt"), 403},
        {requestFor("/quorvel/..%5c..%5csecret.txt"), 403},
        {requestFor("//etc/passwd"), 403},
        {requestFor("/quorvel//index.html"), 403},
        {requestFor("/C:/Windows/win.ini"), 403},
        {requestFor("/C%3A%5CWindows%5Cwin.ini"), 403},
        {requestFor("/quorvel/index.html::$DATA"), 403},
        {requestFor("/quorvel/index.html%00.txt"), 403},
        {requestFor("/quorvel/index.html."), 403},
        {requestFor("/quorvel/index.html%20"), 403},
        {requestFor("/quorvel/.hidden"), 403},
        {requestFor("/quorvel/nul"), 403},
        {requestFor("/quorvel/CON.html"), 403},
        {requestFor("/quorvel/com1.txt"), 403},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        const http::Request r = http::parseRequest(c.head, reached);
        EXPECT_EQ(r.status, c.status);
        // Names read before the refused one must not remain: "/quorvel/./index.html" may not leave
        // "quorvel" behind, or a caller could act on half a path. The 400 and 405 rows make no
        // demand on the names.
        if (c.status == 403) {
            EXPECT_TRUE(r.segments.empty());
        }
    }
}

// A Host naming another server or port gets 421, while a missing, doubled or malformed one gets
// 400; HTTP/1.0 alone may omit it. Two rows fix the order of the checks: "/../secret.txt" with a
// foreign Host gives 421 and not 403, and POST with a foreign Host gives 405.
TEST(Request, AnswersOnlyRequestsForThisServer) {
    const http::Reached reached = loopbackAt(3336);
    const struct {
        // Names the row in a failure message, since several heads differ only in their Host line.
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
        {"its address without a port", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 0},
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
    // Both hex cases and both kinds of slash are covered. Decoded, "web%2fquorvel-touch.js" would
    // be the single name "web/quorvel-touch.js", which reaches into a folder although it was split
    // off as one name.
    for (const char* path : {"/quorvel/web%2fquorvel-touch.js", "/quorvel/web%2Fdemo.html",
                             "/game%2findex.html", "/game%5cindex.html", "/%2f", "/a%2f/b"}) {
        SCOPED_TRACE(path);
        const http::Request r = http::parseRequest(
            std::string("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1:3336\r\n\r\n", reached);
        EXPECT_EQ(r.status, 403);
        EXPECT_TRUE(r.segments.empty());
    }
    // The counterpart with a real slash: the same file and Host are accepted, so the refusals
    // above come from the encoded separator and nothing else in the request.
    const http::Request plain = http::parseRequest(
        "GET /quorvel/web/quorvel-touch.js HTTP/1.1\r\nHost: 127.0.0.1:3336\r\n\r\n", reached);
    EXPECT_EQ(plain.status, 0);
    // The extra parentheses keep the commas inside the braces from being read as further macro
    // arguments.
    EXPECT_EQ(plain.segments, (std::vector<std::string>{"quorvel", "web", "quorvel-touch.js"}));
}

}  // namespace
