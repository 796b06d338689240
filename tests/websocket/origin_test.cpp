// Reading an --allow-origin value: the origins a user writes, in the form
// browsers send them, and what is no origin.
#include "websocket/origin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Tables of input and expected result drive the checks on origins and Host values, and small
// request blocks drive those on header lookup. An origin is rewritten to one normal form, with
// lower case and the scheme's default port dropped, or refused. A Host value gets one of three
// answers: meant for this server, elsewhere, or invalid, judged against the address the connection
// reached and the server's port. Header lookup gives a value and a count, so a repeated header can
// be told from a single one. The tests share no state and need no order.
TEST(Origin, WhatAUserWritesIsTheFormBrowsersSend) {
    const struct {
        const char* text;
        const char* origin;  // nullptr: refused
    } cases[] = {
        {"http://127.0.0.1:8000", "http://127.0.0.1:8000"},
        {"HTTPS://Tables.Example", "https://tables.example"},
        {"http://localhost:80", "http://localhost"},
        {"https://tables.example:443", "https://tables.example"},
        {"https://tables.example:80", "https://tables.example:80"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"http://[::1]:80", "http://[::1]"},
        {"chrome-extension://abcdef", "chrome-extension://abcdef"},
        {"file://", "file://"},
        {"null", "null"},
        {"NULL", "null"},
        {"", nullptr},
        {"127.0.0.1:8000", nullptr},
        {"http://", nullptr},
        {"http://127.0.0.1:8000/", nullptr},
        {"http://127.0.0.1:8000/game.html", nullptr},
        {"http://127.0.0.1:8000?x", nullptr},
        {"http://user@127.0.0.1", nullptr},
        {"http://127.0.0.1:0", nullptr},
        {"http://127.0.0.1:65536", nullptr},
        {"http://127.0.0.1:", nullptr},
        {"http://a b", nullptr},
        {"http://a\r\nb", nullptr},
        {"1http://a", nullptr},
        {"http://[::1", nullptr},
        {"file://host", nullptr},
    };
    for (const auto& c : cases) {
        std::string origin = "unchanged";
        const bool ok = websocket::parseOrigin(c.text, origin);
        EXPECT_EQ(ok, c.origin != nullptr) << c.text;
        EXPECT_EQ(origin, c.origin != nullptr ? c.origin : "unchanged") << c.text;
    }
}

}  // namespace

namespace {

// Which Host a server answers: the names that always lead to this machine
// and the address the connection came in on, with the server's port or
// none; any other name (a site that rebinds its own name to this machine)
// or port is elsewhere.
TEST(Host, OnlyThisMachinesNamesAndTheServersPortAreMeantForIt) {
    using websocket::HostCheck;
    // In network byte order, as the system gives them.
    const auto ipv4 = [](unsigned char a, unsigned char b, unsigned char c, unsigned char d) {
        // The four bytes are laid down in address order and copied as they lie, so the result is
        // in network byte order on any machine. Building the number with shifts instead would give
        // a value that depends on the machine's own byte order.
        const unsigned char bytes[4] = {a, b, c, d};
        uint32_t address = 0;
        std::memcpy(&address, bytes, sizeof address);
        return address;
    };
    const uint32_t loopback = ipv4(127, 0, 0, 1);
    const uint32_t lan = ipv4(192, 0, 2, 7);
    const struct {
        const char* host;
        uint32_t reached;
        HostCheck check;
    } cases[] = {
        {"127.0.0.1:3336", loopback, HostCheck::meantForUs},
        {"localhost:3336", loopback, HostCheck::meantForUs},
        {"LocalHost:3336", loopback, HostCheck::meantForUs},
        {"[::1]:3336", loopback, HostCheck::meantForUs},
        {"127.0.0.1", loopback, HostCheck::meantForUs},
        {"localhost", loopback, HostCheck::meantForUs},
        {"localhost:", loopback, HostCheck::meantForUs},
        {"127.0.0.1:03336", loopback, HostCheck::meantForUs},
        {"192.0.2.7:3336", lan, HostCheck::meantForUs},
        {"192.0.2.7", lan, HostCheck::meantForUs},
        {"localhost:3336", lan, HostCheck::meantForUs},
        // Not the address the connection came in on.
        {"192.0.2.7:3336", loopback, HostCheck::elsewhere},
        {"192.0.2.8:3336", lan, HostCheck::elsewhere},
        {"127.0.0.2:3336", loopback, HostCheck::elsewhere},
        {"0.0.0.0:3336", 0, HostCheck::elsewhere},
        // A name rebound to this machine, or one like it.
        {"rebinder.example:3336", loopback, HostCheck::elsewhere},
        {"rebinder.example", loopback, HostCheck::elsewhere},
        {"localhost.:3336", loopback, HostCheck::elsewhere},
        {"localhost.rebinder.example:3336", loopback, HostCheck::elsewhere},
        {"127.0.0.1.nip.io:3336", loopback, HostCheck::elsewhere},
        {"2130706433:3336", loopback, HostCheck::elsewhere},
        {"[::ffff:127.0.0.1]:3336", loopback, HostCheck::elsewhere},
        // Another port.
        {"127.0.0.1:80", loopback, HostCheck::elsewhere},
        {"localhost:3337", loopback, HostCheck::elsewhere},
        {"[::1]:33360", loopback, HostCheck::elsewhere},
        // No host and port.
        {"", loopback, HostCheck::invalid},
        {":3336", loopback, HostCheck::invalid},
        {"127.0.0.1:port", loopback, HostCheck::invalid},
        {"127.0.0.1:70000", loopback, HostCheck::invalid},
        {"127.0.0.1:0", loopback, HostCheck::invalid},
        {"127.0.0.1:3336:3336", loopback, HostCheck::invalid},
        {"user@127.0.0.1:3336", loopback, HostCheck::invalid},
        {"127.0.0.1:3336/", loopback, HostCheck::invalid},
        {"127.0.0.1 :3336", loopback, HostCheck::invalid},
        {"[::1", loopback, HostCheck::invalid},
        {"[::1]3336", loopback, HostCheck::invalid},
        {"[]:3336", loopback, HostCheck::invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        // The server's port is 3336 in every row. Ports are compared as numbers, so "03336"
        // matches, and a missing or empty port is accepted. One that is no port at all, such as 0
        // or 70000, makes the value invalid rather than elsewhere.
        EXPECT_EQ(websocket::checkHost(c.host, c.reached, 3336), c.check);
    }
    const std::string withZero("127.0.0.1\0:3336", 15);
    EXPECT_EQ(websocket::checkHost(withZero, loopback, 3336), HostCheck::invalid);
}

TEST(Host, HeadersOfANameAreFoundInAnyCaseAndCounted) {
    // Two lines match: "hOsT" and the later "Host". "X-Host" and "Hostname" only contain the name,
    // and the last "Host" stands after the blank line, outside the headers.
    const std::string block =
        "GET / HTTP/1.1\r\nX-Host: a\r\nhOsT:  127.0.0.1:3334 \r\nHostname: b\r\n"
        "Host: localhost\r\n\r\nHost: after\r\n";
    const websocket::HeaderValues hosts = websocket::findHeaders(block, "host");
    EXPECT_EQ(hosts.count, 2u);
    // With several matches the value is that of the first, with the blanks around it removed.
    EXPECT_EQ(hosts.value, "127.0.0.1:3334");
    // An empty value still counts as a header, and bare LF line ends are accepted.
    EXPECT_EQ(websocket::findHeaders("GET / HTTP/1.1\nHost:\n\n", "host").count, 1u);
    EXPECT_EQ(websocket::findHeaders("GET / HTTP/1.1\r\n\r\n", "host").count, 0u);
}

}  // namespace
