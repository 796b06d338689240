// The raw TUIO endpoint's RFC 6455 on bytes alone: requests however they
// arrive, frame headers of every length form, a client's frames unmasked,
// control frames and frames out of bounds.
#include "websocket/rfc6455.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace ws = websocket::rfc6455;

// Checks the WebSocket endpoint's parsing and encoding in the order a connection meets them: the
// opening request, frame headers, client frames, messages made of frames, closing, and the
// requested version. Parsing takes whatever bytes have arrived and answers with an outcome, so
// incomplete input is told apart from bad input. One frame is judged alone first; a separate
// message state then follows fragments and UTF-8 text across frames. Clients must mask their
// frames, and the server's own go out unmasked. This request is the ordinary case, which some
// tests cut short or extend.
const std::string kBrowserRequest =
    "GET /tuio HTTP/1.1\r\nHost: 127.0.0.1:3343\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
    "Origin: http://127.0.0.1:8000\r\nSec-WebSocket-Version: 13\r\n"
    "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

TEST(Rfc6455, OpeningRequests) {
    const struct {
        const char* name;
        std::string received;
        ws::RequestRead outcome;
        std::string key;
        // How many Origin headers came. A repeated one does not make the request bad, so whoever
        // uses the result has to look at the count; a repeated key, by contrast, is bad.
        std::size_t origins;
    } cases[] = {
        {"a browser's", kBrowserRequest, ws::RequestRead::ok, "dGhlIHNhbXBsZSBub25jZQ==", 1},
        {"names in lower case, tokens in lists",
         "GET / HTTP/1.1\r\nconnection: keep-alive, Upgrade\r\nupgrade: WebSocket\r\n"
         "sec-websocket-key:   abc  \r\n\r\n",
         ws::RequestRead::ok, "abc", 0},
        {"LF line ends",
         "GET / HTTP/1.1\nConnection: upgrade\nUpgrade: websocket\n"
         "Sec-WebSocket-Key: k\n\n",
         ws::RequestRead::ok, "k", 0},
        {"two Origin headers counted",
         "GET / HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nOrigin: a\r\n"
         "Origin: b\r\nSec-WebSocket-Key: k\r\n\r\n",
         ws::RequestRead::ok, "k", 2},
        {"headers not ended yet", kBrowserRequest.substr(0, 60), ws::RequestRead::incomplete, "",
         0},
        {"the last CR LF to come", kBrowserRequest.substr(0, kBrowserRequest.size() - 2),
         ws::RequestRead::incomplete, "", 0},
        {"no key", "GET / HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n",
         ws::RequestRead::bad, "", 0},
        {"two keys",
         "GET / HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Key: a\r\n"
         "Sec-WebSocket-Key: b\r\n\r\n",
         ws::RequestRead::bad, "", 0},
        {"no upgrade", "GET / HTTP/1.1\r\nSec-WebSocket-Key: k\r\n\r\n", ws::RequestRead::bad, "",
         0},
        {"not a GET",
         "POST / HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
         "Sec-WebSocket-Key: k\r\n\r\n",
         ws::RequestRead::bad, "", 0},
        {"a zero byte in a header",
         "GET / HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nOrigin: a" +
             std::string(1, '\0') + "b\r\nSec-WebSocket-Key: k\r\n\r\n",
         ws::RequestRead::bad, "", 0},
        {"a folded line",
         "GET / HTTP/1.1\r\nConnection: Upgrade\r\n Upgrade: websocket\r\n"
         "Sec-WebSocket-Key: k\r\n\r\n",
         ws::RequestRead::bad, "", 0},
        {"too long", "GET / HTTP/1.1\r\nX: " + std::string(ws::kMaxRequest, 'x'),
         ws::RequestRead::tooLong, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ws::UpgradeRequest r = ws::parseUpgradeRequest(c.received);
        EXPECT_EQ(r.outcome, c.outcome);
        // Key and origins mean something only for an accepted request, so the other rows stop at
        // the outcome. Among these, a request over kMaxRequest with no end of headers is tooLong,
        // not incomplete, so a caller need not wait for more.
        if (c.outcome != ws::RequestRead::ok) continue;
        EXPECT_EQ(r.key, c.key);
        EXPECT_EQ(r.origins, c.origins);
    }
    // What follows the request (a first frame) is not part of it.
    const ws::UpgradeRequest r = ws::parseUpgradeRequest(kBrowserRequest + "\x89\x80xxxx");
    // The six bytes appended are the start of a frame. The length must leave them out, so that a
    // caller can cut the request off and read on from there.
    EXPECT_EQ(r.length, kBrowserRequest.size());
    EXPECT_EQ(r.origin, "http://127.0.0.1:8000");
}

TEST(Rfc6455, FrameHeadersOfEveryLength) {
    const struct {
        // The values sit on both sides of each change of form: 125 is the last to fit the second
        // byte, 126 moves to two more bytes, and 65536 moves to eight.
        std::uint64_t length;
        std::string header;
    } cases[] = {
        {0, std::string("\x82\x00", 2)},
        {125, "\x82\x7d"},
        {126, std::string("\x82\x7e\x00\x7e", 4)},
        {65535, "\x82\x7e\xff\xff"},
        {65536, std::string("\x82\x7f\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
        {0x0102030405060708ull, "\x82\x7f\x01\x02\x03\x04\x05\x06\x07\x08"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Must hold the longest unmasked header, 2 + 8 = 10 bytes.
        char out[ws::kMaxHeader];
        const std::size_t n = ws::encodeFrameHeader(ws::binary, c.length, out);
        // Built with the returned size because most length forms contain zero bytes, at which a
        // plain C string would stop.
        EXPECT_EQ(std::string(out, n), c.header);
    }
    // 0x8a is the final bit with opcode 10, a pong, and 0x02 is the length with the mask bit
    // clear.
    EXPECT_EQ(ws::encodeFrame(ws::pong, "hi"), "\x8a\x02hi");
}

// A client frame: FIN and opcode, the mask bit and length, the mask, the
// masked payload.
std::string clientFrame(unsigned first, const std::string& payload, bool mask = true,
                        int lengthForm = 0) {
    std::string f(1, static_cast<char>(first));
    const char maskBit = mask ? '\x80' : '\x00';
    const std::size_t n = payload.size();
    // A lengthForm of 0 takes the shortest form that fits, 16 asks for at least the 16-bit form,
    // and 64 forces the 64-bit one. A payload too long for 16 bits falls through to 64 whatever
    // was asked.
    if (lengthForm == 0 && n <= 125) {
        f += static_cast<char>(maskBit | static_cast<char>(n));
    } else if (lengthForm <= 16 && n <= 0xFFFF) {
        f += static_cast<char>(maskBit | 126);
        // High byte first: a payload of 300 is 0x012C and goes out as 01 2C.
        f += static_cast<char>(n >> 8);
        f += static_cast<char>(n & 0xFF);
    } else {
        f += static_cast<char>(maskBit | 127);
        // Most significant byte first again, so 300 becomes six zero bytes followed by 01 2C.
        for (int i = 7; i >= 0; --i) f += static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    const std::string key = "\x12\x34\x56\x78";
    if (mask) f += key;
    // The four key bytes repeat over the payload: in "hello" the h is 0x68 ^ 0x12 = 0x7A, and the
    // o, fifth, meets 0x12 again and becomes 0x7D. Applying the same XOR once more restores the
    // text.
    for (std::size_t i = 0; i < n; ++i)
        f += mask ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
    return f;
}

TEST(Rfc6455, ClientFrames) {
    const std::string big(300, 'b');
    const struct {
        const char* name;
        std::string received;
        ws::FrameRead outcome;
        ws::Opcode opcode;
        std::string payload;
    } cases[] = {
        {"a masked text", clientFrame(0x81, "hello"), ws::FrameRead::ok, ws::text, "hello"},
        {"a ping", clientFrame(0x89, "p"), ws::FrameRead::ok, ws::ping, "p"},
        {"an empty pong", clientFrame(0x8A, ""), ws::FrameRead::ok, ws::pong, ""},
        {"a close with its code", clientFrame(0x88, "\x03\xe8"), ws::FrameRead::ok, ws::close,
         "\x03\xe8"},
        {"16-bit length", clientFrame(0x82, big), ws::FrameRead::ok, ws::binary, big},
        {"64-bit length", clientFrame(0x82, big, true, 64), ws::FrameRead::ok, ws::binary, big},
        {"a fragment", clientFrame(0x01, "a"), ws::FrameRead::ok, ws::text, "a"},
        {"half a header", "\x81", ws::FrameRead::incomplete, ws::text, ""},
        {"the mask still to come", clientFrame(0x81, "hello").substr(0, 4),
         ws::FrameRead::incomplete, ws::text, ""},
        {"the payload still to come", clientFrame(0x82, big).substr(0, 100),
         ws::FrameRead::incomplete, ws::binary, ""},
        {"unmasked", clientFrame(0x81, "hello", false), ws::FrameRead::protocolError, ws::text, ""},
        {"a reserved bit", clientFrame(0xC1, "x"), ws::FrameRead::protocolError, ws::text, ""},
        {"an unknown opcode", clientFrame(0x83, "x"), ws::FrameRead::protocolError, ws::text, ""},
        {"a fragmented ping", clientFrame(0x09, "x"), ws::FrameRead::protocolError, ws::ping, ""},
        {"a ping over 125 bytes", clientFrame(0x89, big), ws::FrameRead::protocolError, ws::ping,
         ""},
        {"over the bound", clientFrame(0x82, std::string(5000, 'x')), ws::FrameRead::tooBig,
         ws::binary, ""},
        {"over the bound, refused before it has come",
         clientFrame(0x82, std::string(1 << 20, 'x'), true, 64).substr(0, 14),
         ws::FrameRead::tooBig, ws::binary, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bound of 4096 applies to the payload length the header declares. The last row passes
        // just the 14 header bytes, 2 + 8 + 4, of a 1 MiB frame and must get tooBig at once, not
        // incomplete, so nothing is buffered for it.
        const ws::ClientFrame f = ws::parseClientFrame(c.received, 4096);
        EXPECT_EQ(f.outcome, c.outcome);
        // Opcode and payload are compared only for a whole, valid frame. A lone fragment counts as
        // one: whether it fits the message around it is left to checkDataFrame.
        if (f.outcome != ws::FrameRead::ok) continue;
        EXPECT_EQ(f.opcode, c.opcode);
        EXPECT_EQ(f.payload, c.payload);
        // The length covers header, mask and payload, 2 + 4 + 5 = 11 for "hello", and is what a
        // reader must drop to reach the next frame.
        EXPECT_EQ(f.length, c.received.size());
    }
    // Two frames in one read: the first, and where the second starts.
    const std::string two = clientFrame(0x89, "a") + clientFrame(0x88, "");
    // The ping takes 2 + 4 + 1 = 7 bytes, so the close frame is read from offset 7.
    const ws::ClientFrame first = ws::parseClientFrame(two, 4096);
    EXPECT_EQ(first.opcode, ws::ping);
    EXPECT_EQ(ws::parseClientFrame(two.substr(first.length), 4096).opcode, ws::close);
}

// A data frame as parseClientFrame gives it.
ws::ClientFrame dataFrame(bool fin, ws::Opcode opcode, const std::string& payload) {
    // Only what the message check is given here is filled in; length is not set, so a test that
    // needs it must use parseClientFrame.
    ws::ClientFrame f;
    f.outcome = ws::FrameRead::ok;
    f.fin = fin;
    f.opcode = opcode;
    f.payload = payload;
    return f;
}

// Messages frame by frame: how they may begin, go on and end, and their
// text, however it is cut.
TEST(Rfc6455, DataFramesMakeMessagesOneAtATime) {
    using F = ws::FrameCheck;
    const struct {
        const char* name;
        // Frames of one connection, in order. They may hold several messages, so the state has to
        // be ready for a new one after a final frame.
        std::vector<ws::ClientFrame> frames;
        F last;  // what the last frame gives; every frame before it is ok
    } cases[] = {
        {"a text in one frame", {dataFrame(true, ws::text, "caf\xc3\xa9")}, F::ok},
        {"an empty text", {dataFrame(true, ws::text, "")}, F::ok},
        {"a binary message is no text", {dataFrame(true, ws::binary, "\xff\xfe")}, F::ok},
        {"a text in three frames, characters cut between them",
         {dataFrame(false, ws::text, "\xe2"),
          dataFrame(false, ws::continuation, "\x82\xac \xf0\x9f"),
          dataFrame(true, ws::continuation, "\x98\x80")},
         F::ok},
        {"messages one after the other",
         {dataFrame(false, ws::binary, "a"), dataFrame(true, ws::continuation, "b"),
          dataFrame(true, ws::text, "c")},
         F::ok},
        {"a continuation with nothing begun",
         {dataFrame(true, ws::continuation, "x")},
         F::protocolError},
        {"a continuation after a message ended",
         {dataFrame(true, ws::text, "a"), dataFrame(true, ws::continuation, "b")},
         F::protocolError},
        {"a text begun inside a text",
         {dataFrame(false, ws::text, "a"), dataFrame(true, ws::text, "b")},
         F::protocolError},
        {"a binary begun inside a text",
         {dataFrame(false, ws::text, "a"), dataFrame(false, ws::binary, "b")},
         F::protocolError},
        {"an ISO 8859-1 byte", {dataFrame(true, ws::text, "caf\xe9")}, F::invalidText},
        {"a surrogate", {dataFrame(true, ws::text, "\xed\xa0\x80")}, F::invalidText},
        {"an overlong form", {dataFrame(true, ws::text, "\xc0\xaf")}, F::invalidText},
        {"a character the message's end cuts",
         {dataFrame(false, ws::text, "a\xe2\x82"), dataFrame(true, ws::continuation, "")},
         F::invalidText},
        // Known bad before the message ends: failed at once, not at its end.
        {"a frame's end that can begin no character",
         {dataFrame(false, ws::text, "a\xf4\x90")},
         F::invalidText},
        {"a bad byte in a continuation",
         {dataFrame(false, ws::text, "ok"), dataFrame(false, ws::continuation, "\xff")},
         F::invalidText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh for each row, then shared by its frames, since it must remember an open message
        // and a character cut between frames. In the three-frame row E2 ends the first frame, and
        // 82 AC completes it in the second.
        ws::MessageState message;
        // Writing i + 1 < size leaves the last frame out without subtracting from an unsigned
        // size. A failed ASSERT ends the whole test, as a wrong earlier step would make the last
        // result meaningless.
        for (std::size_t i = 0; i + 1 < c.frames.size(); ++i)
            ASSERT_EQ(ws::checkDataFrame(message, c.frames[i]), F::ok) << "frame " << i;
        // Text is judged as it arrives: F4 90 fails though the message is still open, because F4
        // can only be followed by 80 to 8F. A cut that could still be completed, E2 82, fails only
        // when the final frame brings nothing more.
        EXPECT_EQ(ws::checkDataFrame(message, c.frames.back()), c.last);
    }
    // The close codes sent for each kind of failure: 1002 for a protocol error, 1007 for text that
    // is not valid UTF-8.
    EXPECT_EQ(ws::failureCode(F::protocolError), 1002);
    EXPECT_EQ(ws::failureCode(F::invalidText), 1007);
}

// A client's close: which codes it may carry, and what answers it.
TEST(Rfc6455, CloseFramesAndTheirAnswers) {
    using F = ws::FrameCheck;
    const struct {
        const char* name;
        // Empty, or a two-byte code, high byte first, followed by a UTF-8 reason: 03 E8 is 1000. A
        // single byte is neither and is a protocol error.
        std::string payload;
        F outcome;
        // The payload to send back: the client's code without its reason, or nothing if it gave
        // none.
        std::string answer;
    } cases[] = {
        {"no code", "", F::ok, ""},
        {"1000 with a reason",
         "\x03\xe8"
         "bye \xc3\xa9",
         F::ok, "\x03\xe8"},
        {"1003", "\x03\xeb", F::ok, "\x03\xeb"},
        {"1007", "\x03\xef", F::ok, "\x03\xef"},
        {"1011", "\x03\xf3", F::ok, "\x03\xf3"},
        {"1014, registered since", "\x03\xf6", F::ok, "\x03\xf6"},
        {"3000, for libraries", "\x0b\xb8", F::ok, "\x0b\xb8"},
        {"4999, for applications", "\x13\x87", F::ok, "\x13\x87"},
        {"one byte", "\x03", F::protocolError, ""},
        {"0", std::string("\x00\x00", 2), F::protocolError, ""},
        {"999", "\x03\xe7", F::protocolError, ""},
        {"1004, reserved", "\x03\xec", F::protocolError, ""},
        {"1005, never sent", "\x03\xed", F::protocolError, ""},
        {"1006, never sent", "\x03\xee", F::protocolError, ""},
        {"1015, never sent", "\x03\xf7", F::protocolError, ""},
        {"1016, not assigned", "\x03\xf8", F::protocolError, ""},
        {"2999, not assigned", "\x0b\xb7", F::protocolError, ""},
        {"5000", "\x13\x88", F::protocolError, ""},
        {"65535", "\xff\xff", F::protocolError, ""},
        {"a reason that is not UTF-8", "\x03\xe8\xff", F::invalidText, ""},
        {"a reason cut inside a character", "\x03\xe8\xc3", F::invalidText, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand to show that checkClose replaces it in every case. A refused close
        // must leave it empty, not holding an earlier answer.
        std::string answer = "left over";
        EXPECT_EQ(ws::checkClose(c.payload, answer), c.outcome);
        EXPECT_EQ(answer, c.answer);
    }
}

// The protocol version a request asks for: 13, once, and nothing else.
TEST(Rfc6455, OnlyVersion13IsSpoken) {
    const struct {
        const char* name;
        std::string headers;
        bool spoken;
    } cases[] = {
        {"13", "Sec-WebSocket-Version: 13\r\n", true},
        {"13, blanks around it", "sec-websocket-version:  13 \r\n", true},
        {"8", "Sec-WebSocket-Version: 8\r\n", false},
        {"none", "", false},
        {"13 and 8 in one header", "Sec-WebSocket-Version: 13, 8\r\n", false},
        {"two headers", "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Version: 13\r\n", false},
        {"013", "Sec-WebSocket-Version: 013\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row's headers go in before the final CR LF, which makes the blank line that ends the
        // request; with no version header the request is still complete.
        const ws::UpgradeRequest r = ws::parseUpgradeRequest(
            "GET / HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
            "Sec-WebSocket-Key: k\r\n" +
            c.headers + "\r\n");
        // A wrong or missing version does not make the request bad, so a caller must ask
        // asksForVersion13 separately before accepting.
        ASSERT_EQ(r.outcome, ws::RequestRead::ok);
        // The value is matched as text once the blanks around it are gone: "013" is refused
        // although it is the same number, and a repeated header is refused even when both say 13.
        EXPECT_EQ(ws::asksForVersion13(r), c.spoken);
    }
}

}  // namespace
