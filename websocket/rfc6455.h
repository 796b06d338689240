// RFC 6455 as the raw TUIO endpoint (--tuio-ws-port) speaks it, as pure
// functions over bytes: an opening request read from what has arrived so far
// (in any number of reads, header names in any case), a frame header for any
// payload length, and a client's frames read and unmasked. The line port
// keeps its own, smaller rules (websocket/protocol.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace websocket::rfc6455 {

// The longest opening request taken; a longer one is refused.
inline constexpr std::size_t kMaxRequest = 8192;

enum class RequestRead {
    incomplete,  // the header block has not ended yet: wait for more
    ok,          // a WebSocket opening request
    tooLong,     // no end of the headers within kMaxRequest bytes
    bad,         // not a GET with Upgrade: websocket and a Sec-WebSocket-Key
};
struct UpgradeRequest {
    RequestRead outcome = RequestRead::incomplete;
    std::size_t length = 0;    // of the request, its empty line included
    std::string key;           // Sec-WebSocket-Key, blanks around it left out
    std::size_t origins = 0;   // how many Origin headers
    std::string origin;        // the first one's value
    std::size_t versions = 0;  // how many Sec-WebSocket-Version headers
    std::string version;       // the first one's value
};
UpgradeRequest parseUpgradeRequest(std::string_view received);

// The one protocol version this endpoint speaks (RFC 6455, 4.1).
inline constexpr char kVersion[] = "13";
// Whether the request asks for it, in one Sec-WebSocket-Version header. A
// request that does not is answered 426 Upgrade Required with the version
// (4.2.2), not 101.
bool asksForVersion13(const UpgradeRequest& request);

// The opcodes.
enum Opcode : std::uint8_t {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA,
};

// The header of a final, unmasked server frame with this opcode and payload
// length: 2 bytes up to 125, 4 up to 65535, else 10. out needs 10 bytes.
inline constexpr std::size_t kMaxHeader = 10;
std::size_t encodeFrameHeader(Opcode opcode, std::uint64_t payloadLength, char* out);
// A whole frame: header and payload.
std::string encodeFrame(Opcode opcode, std::string_view payload);

enum class FrameRead {
    incomplete,     // wait for more bytes
    ok,             // one frame read
    protocolError,  // unmasked, reserved bits, an unknown opcode, a control frame fragmented
                    // or over 125 bytes
    tooBig,         // a payload over the bound given
};
struct ClientFrame {
    FrameRead outcome = FrameRead::incomplete;
    std::size_t length = 0;  // of the frame on the wire
    bool fin = false;
    Opcode opcode = continuation;
    std::string payload;  // unmasked
};
// Reads the first frame of what a client has sent, if it is all there. A
// client's frames are masked (RFC 6455, 5.1); payloads over maxPayload are
// refused before they are waited for.
ClientFrame parseClientFrame(std::string_view received, std::size_t maxPayload);

// The close frame's payload: the status code, big-endian.
std::string closePayload(std::uint16_t code);

// What a frame of the client's, read whole, asks of the endpoint beyond its
// own form (RFC 6455, 5.4, 5.5.1, 7.4 and 8.1).
enum class FrameCheck {
    ok,
    protocolError,  // fail the connection with 1002
    invalidText,    // fail it with 1007: text that is not UTF-8
};
// The status codes the connection is failed with.
inline constexpr std::uint16_t kProtocolErrorCode = 1002;
inline constexpr std::uint16_t kInvalidTextCode = 1007;
// A message larger than the endpoint takes.
inline constexpr std::uint16_t kMessageTooBigCode = 1009;
std::uint16_t failureCode(FrameCheck check);

// The message the client's data frames are making, carried from one frame
// to the next: a text or binary frame begins one, continuation frames carry
// it on, a final frame ends it. Control frames may come between and do not
// belong to it.
struct MessageState {
    Opcode opcode = continuation;  // the message under way; continuation while none is
    std::string textTail;          // a text's last bytes, a character the next frame ends
};
// Checks a data frame (continuation, text or binary) against the message
// under way and moves it on: a continuation with no message begun, or a new
// message before the last one ended, is a protocol error; a text message
// must be UTF-8, and a frame that makes that impossible fails at once. Only
// a character cut between frames is kept.
FrameCheck checkDataFrame(MessageState& message, const ClientFrame& frame);

// Whether a close frame may carry this status code: one RFC 6455 defines
// for sending (1000 to 1003, 1007 to 1011), one registered since (1012 to
// 1014), or one of those for libraries and applications (3000 to 4999).
// 1004 to 1006 and 1015 must never be sent, and the rest are not assigned.
bool validCloseCode(std::uint16_t code);
// Checks a client's close frame payload: none at all, or a valid code and
// a reason in UTF-8. `answer` is then the payload of the close frame that
// answers it: its code, or none for none.
FrameCheck checkClose(std::string_view payload, std::string& answer);

}  // namespace websocket::rfc6455
