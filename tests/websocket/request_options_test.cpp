// Which requests ask for the object and blob lines: a table of request
// heads.
#include "websocket/request_options.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds request heads to the check for object lines and compares its yes or no. The query must
// have a parameter named exactly "objects", in lower case; with no value, or an empty one, it
// still asks, while 0, false and off decline.
struct Case {
    const char* requestLine;
    bool asks;
};

TEST(RequestOptions, AQueryNamingObjectsAsksForThem) {
    const Case cases[] = {
        {"GET / HTTP/1.1", false},
        {"GET /?objects HTTP/1.1", true},
        {"GET /?objects=1 HTTP/1.1", true},
        {"GET /?objects=yes HTTP/1.1", true},
        {"GET /?x&objects HTTP/1.1", true},
        {"GET /game?level=2&objects=1&y HTTP/1.1", true},
        {"GET /?objects= HTTP/1.1", true},
        {"GET /?objects=0 HTTP/1.1", false},
        {"GET /?objects=false HTTP/1.1", false},
        {"GET /?objects=off HTTP/1.1", false},
        {"GET /?objectsx HTTP/1.1", false},
        {"GET /?xobjects HTTP/1.1", false},
        {"GET /?x=objects HTTP/1.1", false},
        {"GET /objects HTTP/1.1", false},
        {"GET /#?objects HTTP/1.1", false},
        {"GET http://127.0.0.1:3334/?objects HTTP/1.1", true},
        {"GET /?OBJECTS HTTP/1.1", false},
        {"GET /?objects", false},  // not a whole request line
        {"", false},
    };
    for (const Case& c : cases) {
        // The Referer line carries "?objects" in every head, so the rows expecting false also show
        // that later headers are not searched. The text added after the request line supplies the
        // line end it needs.
        const std::string head = std::string(c.requestLine) +
                                 "\r\nHost: 127.0.0.1:3334\r\nUpgrade: websocket\r\n"
                                 "Referer: http://x/?objects\r\n\r\n";
        EXPECT_EQ(websocket::requestAsksForObjects(head), c.asks) << c.requestLine;
    }
    // Only the request line counts, and it must end.
    EXPECT_FALSE(websocket::requestAsksForObjects("GET /?objects HTTP/1.1"));
}

}  // namespace
