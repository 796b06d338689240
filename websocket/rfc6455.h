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
    std::size_t length = 0;   // of the request, its empty line included
    std::string key;          // Sec-WebSocket-Key, blanks around it left out
    std::size_t origins = 0;  // how many Origin headers
    std::string origin;       // the first one's value
};
UpgradeRequest parseUpgradeRequest(std::string_view received);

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

}  // namespace websocket::rfc6455
