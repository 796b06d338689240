// Reading an --allow-origin value: the origins a user writes, in the form
// browsers send them, and what is no origin.
#include "websocket/origin.h"

#include <gtest/gtest.h>

#include <string>

namespace {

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
