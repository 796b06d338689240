// The server's protocol parts as pure functions over bytes: the opening
// handshake's request read for its key, the accept value computed from a key,
// and a text frame encoded into a buffer. No socket and no log here; the
// server calls them in its receive and send steps and logs what they found.
#pragma once

#include <cstddef>
#include <string_view>

namespace websocket {

// The header the key is found by, matched byte for byte: the name in this
// case, the colon and exactly one space.
inline constexpr std::string_view kKeyHeader = "Sec-WebSocket-Key: ";
// The RFC 6455 GUID appended to the key before hashing.
inline constexpr std::string_view kGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// The key and the GUID fit a key text of 1024 bytes with its terminator.
inline constexpr std::size_t kMaxKeyLength = 1024 - 1 - kGuid.size();  // 987

// What reading a request for its key found.
enum class KeyRead {
    found,        // key holds the key, as received
    noKeyHeader,  // no "Sec-WebSocket-Key: " before the first zero byte
    keyUnended,   // no line end follows the key: it may go on in bytes not read yet
    keyTooLong,   // longer than kMaxKeyLength
};
struct HandshakeKey {
    KeyRead outcome;
    std::string_view key;  // into the request; empty unless found
};

// Reads the bytes of one receive as an opening handshake request. The text
// ends at its first zero byte; the first "Sec-WebSocket-Key: " anywhere in it
// gives the key, which runs to the first CR or LF. Blanks belong to the key,
// and the key may be empty. Nothing else of the request is looked at.
HandshakeKey parseHandshakeKey(std::string_view request);

// The Sec-WebSocket-Accept value for key: the Base64 text of the SHA-1 digest
// of the key followed by the GUID, 28 characters, into out (at least
// kAcceptSize bytes, terminated). False when the platform could not compute
// it, or the key is longer than kMaxKeyLength.
inline constexpr std::size_t kAcceptSize = 29;
bool acceptValue(std::string_view key, char* out, std::size_t outSize);

// The answer that completes an opening handshake, on either port, filled
// with the accept value: 101 bytes and the value's 28.
inline constexpr char kSwitchingResponse[] =
    "HTTP/1.1 101 Switching Protocols\r\n"
    "Upgrade: websocket\r\n"
    "Connection: Upgrade\r\n"
    "Sec-WebSocket-Accept: %s\r\n\r\n";

// The only frame the line port sends: final, unmasked, opcode text, a
// one-byte length, so at most 125 payload bytes in 127 bytes.
inline constexpr std::size_t kMaxTextPayload = 125;
inline constexpr std::size_t kMaxTextFrame = 2 + kMaxTextPayload;
struct EncodedFrame {
    std::size_t length;  // of the frame written, 2 to kMaxTextFrame
    bool truncated;      // the text was longer than kMaxTextPayload and was cut
};
// Frames text into out (kMaxTextFrame bytes of room). A text too long is cut
// to at most 125 bytes, never inside a UTF-8 character: a browser fails the
// whole connection on a text frame that is not valid UTF-8.
EncodedFrame encodeTextFrame(std::string_view text, char* out);

// Whether a request's header block is whole within request: the empty line
// (CR LF CR LF, or LF LF) that ends it is there. Zero bytes do not end it.
bool headerBlockComplete(std::string_view request);

}  // namespace websocket
