#include "websocket/protocol.h"

#include <cstring>

#include "platform/crypto.h"
#include "platform/utf8.h"
#include "websocket/header_end.h"
#include "websocket/rfc6455.h"

namespace websocket {

HandshakeKey parseHandshakeKey(std::string_view request) {
    // The request is text up to its first zero byte.
    const std::size_t zero = request.find('\0');
    if (zero != std::string_view::npos) request = request.substr(0, zero);
    const std::size_t header = request.find(kKeyHeader);
    if (header == std::string_view::npos) return {KeyRead::noKeyHeader, {}};
    const std::string_view rest = request.substr(header + kKeyHeader.size());
    const std::size_t end = rest.find_first_of("\r\n");
    // A key that no line end follows may go on in bytes not read yet: an
    // answer on what is here could be wrong, and would make a client active
    // that never sent a whole request. A browser ends the key line.
    if (end == std::string_view::npos) return {KeyRead::keyUnended, {}};
    // Too long for the key text: refused rather than cut, which would answer
    // with a wrong accept value.
    if (end > kMaxKeyLength) return {KeyRead::keyTooLong, {}};
    return {KeyRead::found, rest.substr(0, end)};
}

bool acceptValue(std::string_view key, char* out, std::size_t outSize) {
    if (outSize > 0) out[0] = '\0';
    if (key.size() > kMaxKeyLength) return false;
    char keyText[1024];
    std::memcpy(keyText, key.data(), key.size());
    std::memcpy(keyText + key.size(), kGuid.data(), kGuid.size());
    unsigned char digest[platform::crypto::kSha1Size];
    if (!platform::crypto::sha1(keyText, key.size() + kGuid.size(), digest)) return false;
    return platform::crypto::base64(digest, sizeof digest, out, outSize);
}

EncodedFrame encodeTextFrame(std::string_view text, char* out) {
    std::size_t len = text.size();
    const bool truncated = len > kMaxTextPayload;
    if (truncated) len = platform::utf8::wholeCharacters(text.data(), kMaxTextPayload);
    // Final, unmasked, opcode text; at most 125 bytes take the one-byte
    // length, so the header is 2 bytes.
    const std::size_t header = rfc6455::encodeFrameHeader(rfc6455::text, len, out);
    std::memcpy(out + header, text.data(), len);
    return {header + len, truncated};
}

bool headerBlockComplete(std::string_view request) {
    return findHeaderEnd(request, kNoLimit, BlankLine::anyLineEnds).state == HeaderEnd::complete;
}

}  // namespace websocket
