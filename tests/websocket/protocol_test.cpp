// The server's protocol parts on bytes alone, no socket: the key read from a
// request, the accept value of a key, a text frame, the end of the headers.
// Accept values were computed independently (Python's hashlib).
#include "websocket/protocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using websocket::KeyRead;

// Byte strings go straight into the handshake and framing functions, and the results are compared
// with fixed expectations. Reading the key, deriving the accept value, encoding a text frame and
// finding the end of the headers are checked apart, with no state carried between them. The key
// reader and the accept function meet at one limit: 987 bytes is the longest key either takes.
// Several rows fix exact behaviour at an edge, so a more lenient parser would fail them too.
TEST(Protocol, TheKeyReadFromARequest) {
    const std::string sample = "dGhlIHNhbXBsZSBub25jZQ==";
    const std::string head = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    // Closes the header block with its blank line. Many rows leave it out, because the key is
    // found as soon as its own line has ended.
    const std::string tail = "Sec-WebSocket-Version: 13\r\n\r\n";
    const struct {
        const char* name;
        std::string request;
        KeyRead outcome;
        std::string key;
    } cases[] = {
        {"CR LF", head + "Sec-WebSocket-Key: " + sample + "\r\n" + tail, KeyRead::found, sample},
        {"LF alone", "GET /\nSec-WebSocket-Key: " + sample + "\nHost: a\n\n", KeyRead::found,
         sample},
        {"blanks belong to the key", head + "Sec-WebSocket-Key: " + sample + " \t\r\n",
         KeyRead::found, sample + " \t"},
        {"a second space starts the key", head + "Sec-WebSocket-Key:  k\r\n", KeyRead::found, " k"},
        {"empty key", head + "Sec-WebSocket-Key: \r\n", KeyRead::found, ""},
        {"the first of two", head + "Sec-WebSocket-Key: a\r\nSec-WebSocket-Key: b\r\n",
         KeyRead::found, "a"},
        {"anywhere, not only at a line's start", "xSec-WebSocket-Key: a\r\n", KeyRead::found, "a"},
        {"longest that fits", head + "Sec-WebSocket-Key: " + std::string(987, 'A') + "\r\n",
         KeyRead::found, std::string(987, 'A')},
        {"one too long", head + "Sec-WebSocket-Key: " + std::string(988, 'A') + "\r\n",
         KeyRead::keyTooLong, ""},
        {"no line end after it", head + "Sec-WebSocket-Key: " + sample, KeyRead::keyUnended, ""},
        {"another case", head + "sec-websocket-key: " + sample + "\r\n", KeyRead::noKeyHeader, ""},
        {"no space after the colon", head + "Sec-WebSocket-Key:" + sample + "\r\n",
         KeyRead::noKeyHeader, ""},
        {"plain HTTP", head + "\r\n", KeyRead::noKeyHeader, ""},
        {"empty", "", KeyRead::noKeyHeader, ""},
        {"after a zero byte, not seen", head + std::string(1, '\0') + "Sec-WebSocket-Key: a\r\n",
         KeyRead::noKeyHeader, ""},
        {"a zero byte ends the key's text", head + "Sec-WebSocket-Key: a" + std::string(1, '\0'),
         KeyRead::keyUnended, ""},
        {"a client frame", std::string("\x81\x85\x01\x02\x03\x04hello", 11), KeyRead::noKeyHeader,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const websocket::HandshakeKey found = websocket::parseHandshakeKey(c.request);
        EXPECT_EQ(found.outcome, c.outcome);
        // Every outcome other than found expects an empty key. A key that is found is kept byte
        // for byte after the single space that follows the colon: trailing blanks and a second
        // leading space stay, and they change the accept value.
        EXPECT_EQ(std::string(found.key), c.key);
    }
}

TEST(Protocol, TheAcceptValueOfAKey) {
    const struct {
        std::string key;
        const char* accept;  // nullptr: none
    } cases[] = {
        {"dGhlIHNhbXBsZSBub25jZQ==", "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="},  // RFC 6455, 1.3
        {"dGhlIHNhbXBsZSBub25jZQ== \t", "Z9vs56bSQWBfWvxatOBlx8k9gNI="},
        {" dGhlIHNhbXBsZSBub25jZQ==", "s3mCG3XUBfFRrUGpYOBQiHm5i8g="},
        {"", "Kfh9QIsMVZcl6xEPYxPHzW8SZ8w="},
        {std::string(987, 'A'), "TA2iPmVJYEvBoHWOj/UPGoPH8us="},
        {std::string(988, 'A'), nullptr},
    };
    for (const auto& c : cases) {
        // Cuts the 987 and 988 byte keys to a readable length in failure messages; the empty key
        // is fine, as a substring may start at the end.
        SCOPED_TRACE(c.key.substr(0, 30));
        // Left unset on purpose of the check below: the text compare needs a terminated string
        // even after a refusal, so acceptValue must write an empty one when it returns false. On
        // success it holds 28 base64 characters, from a 20-byte SHA-1 digest, and a terminator.
        char accept[websocket::kAcceptSize];
        EXPECT_EQ(websocket::acceptValue(c.key, accept, sizeof accept), c.accept != nullptr);
        EXPECT_STREQ(accept, c.accept != nullptr ? c.accept : "");
    }
}

TEST(Protocol, TextFrames) {
    const struct {
        const char* name;
        std::string text;
        // The first byte 0x81 is a final text frame and the second is the payload length: 0x15 is
        // 21, the size of the worked example. Literals are split after the length where the next
        // character is a hex digit, which the escape would otherwise swallow.
        std::string frame;
        bool truncated;
    } cases[] = {
        {"empty", "", std::string("\x81\x00", 2), false},
        {"the worked example", "3,A,0.500000,0.250000",
         "\x81\x15"
         "3,A,0.500000,0.250000",
         false},
        {"125 bytes", std::string(125, 'x'), "\x81\x7d" + std::string(125, 'x'), false},
        {"126 bytes cut to 125", std::string(126, 'x'), "\x81\x7d" + std::string(125, 'x'), true},
        {"no character split by the cut", std::string(124, 'a') + "\xC3\xA9z",
         "\x81\x7c" + std::string(124, 'a'), true},
        {"zero bytes are payload", std::string("a\0b", 3),
         std::string("\x81\x03"
                     "a\0b",
                     5),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char out[websocket::kMaxTextFrame];
        const websocket::EncodedFrame frame = websocket::encodeTextFrame(c.text, out);
        // Compared by the returned length, since a payload may hold zero bytes. In the
        // split-character row the 125-byte limit falls between C3 and A9, so the cut moves back to
        // 124 bytes, 0x7c.
        EXPECT_EQ(std::string(out, frame.length), c.frame);
        EXPECT_EQ(frame.truncated, c.truncated);
    }
}

TEST(Protocol, TheEndOfTheHeaderBlock) {
    const struct {
        std::string request;
        // True once an empty line has come, with CR LF and bare LF mixed freely. A zero byte does
        // not hide the ending behind it, whereas the key reader sees nothing past one.
        bool complete;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", true},
        {"GET / HTTP/1.1\nHost: a\n\n", true},
        {"GET / HTTP/1.1\r\nHost: a\n\r\n", true},
        {"GET / HTTP/1.1\r\nHost: a\r\n", false},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r", false},
        {std::string("GET / HTTP/1.1\r\nHost: a\0\r\n\r\n", 29), true},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(websocket::headerBlockComplete(c.request), c.complete);
    }
}

}  // namespace
