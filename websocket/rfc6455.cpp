/*
 * Turns a WebSocket client's bytes into requests and frames, checks them, and builds the bytes
 * sent back. Nothing is kept here between calls: a parser that answers incomplete starts over when
 * called with more bytes, and on success tells in length how many it used. parseClientFrame judges
 * a frame by its own form; checkDataFrame then judges it against the caller's MessageState, so
 * data frames must be passed in the order they arrived. Both checkDataFrame and checkClose test
 * their text with continueText.
 */
#include "websocket/rfc6455.h"

#include "platform/utf8.h"
#include "websocket/header_end.h"

namespace websocket::rfc6455 {

namespace {

// Folds ASCII letters only, whatever the locale; other bytes compare as they are.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// A value of nothing but blanks gives an empty view, returned early because the length sum below
// needs a first character.
std::string_view trimmed(std::string_view v) {
    const std::size_t first = v.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return v.substr(first, v.find_last_not_of(" \t") - first + 1);
}

// Whether a comma-separated header value lists token (any case).
bool listsToken(std::string_view value, std::string_view token) {
    // Items are compared whole after trimming: "keep-alive, Upgrade" lists upgrade, "upgrades"
    // does not.
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        if (sameText(trimmed(value.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// Takes bytes of a text message: what tail held (a character the last
// frame began) and then bytes. False when they are not UTF-8 or, with more
// frames to come, cannot become UTF-8 whatever follows; otherwise tail keeps
// a character they leave begun (none when final).
bool continueText(std::string& tail, std::string_view bytes, bool final) {
    // Declared outside the if because bytes may view it until the end of the function.
    std::string joined;
    if (!tail.empty()) {
        joined.reserve(tail.size() + bytes.size());
        joined.append(tail).append(bytes);
        bytes = joined;
    }
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t n = platform::utf8::characterLength(bytes.data() + at, bytes.size() - at);
        // The scan stops at the first place without a whole character. For E2 82 AC cut after 82,
        // the first frame stops at 0 and leaves E2 82 in tail; the next frame's AC is joined to
        // them and the three pass as one character.
        if (n == 0) break;
        at += n;
    }
    const std::size_t rest = bytes.size() - at;
    if (rest > 0 && (final || !platform::utf8::beginsCharacter(bytes.data() + at, rest)))
        return false;
    // At this point bytes views joined or the caller's frame, not tail, so tail can be
    // overwritten.
    tail.assign(bytes.substr(at));
    return true;
}

}  // namespace

// The count must be exactly one: a repeated header fails even if both say 13.
bool asksForVersion13(const UpgradeRequest& request) {
    return request.versions == 1 && request.version == kVersion;
}

// Meant for a failed check: any value but invalidText, ok included, gives 1002.
std::uint16_t failureCode(FrameCheck check) {
    return check == FrameCheck::invalidText ? kInvalidTextCode : kProtocolErrorCode;
}

// The opcode continuation doubles as "no message under way", so the same comparison catches a
// stray continuation and, turned round, a new message begun too early.
FrameCheck checkDataFrame(MessageState& message, const ClientFrame& frame) {
    if (frame.opcode == continuation) {
        if (message.opcode == continuation) return FrameCheck::protocolError;
    } else {
        if (message.opcode != continuation) return FrameCheck::protocolError;
        message.opcode = frame.opcode;
    }
    // Read before a final frame resets the opcode; otherwise the last frame of a text would go
    // unchecked.
    const bool isText = message.opcode == text;
    if (frame.fin) message.opcode = continuation;
    if (isText && !continueText(message.textTail, frame.payload, frame.fin))
        return FrameCheck::invalidText;
    return FrameCheck::ok;
}

bool validCloseCode(std::uint16_t code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
           (code >= 3000 && code <= 4999);
}

FrameCheck checkClose(std::string_view payload, std::string& answer) {
    // Cleared first, so a failed check or an empty payload leaves no answer behind.
    answer.clear();
    if (payload.empty()) return FrameCheck::ok;
    if (payload.size() == 1) return FrameCheck::protocolError;
    // The casts keep a byte over 0x7F from being sign-extended: 03 E8 must give 1000.
    const auto code = static_cast<std::uint16_t>((static_cast<unsigned char>(payload[0]) << 8) |
                                                 static_cast<unsigned char>(payload[1]));
    if (!validCloseCode(code)) return FrameCheck::protocolError;
    std::string tail;
    if (!continueText(tail, payload.substr(2), true)) return FrameCheck::invalidText;
    // Only the code is echoed; the client's reason is checked but not sent back.
    answer.assign(payload.substr(0, 2));
    return FrameCheck::ok;
}

UpgradeRequest parseUpgradeRequest(std::string_view received) {
    UpgradeRequest request;
    const HeaderEnd end = findHeaderEnd(received, kMaxRequest, BlankLine::sameLineEnds);
    if (end.state != HeaderEnd::complete) {
        request.outcome =
            end.state == HeaderEnd::tooLong ? RequestRead::tooLong : RequestRead::incomplete;
        return request;
    }
    request.length = end.length;
    // The header lines, up to the first byte of the empty line's end.
    const std::size_t endLen = received[end.length - 2] == '\r' ? 4 : 2;
    // Keeping one byte of the ending lets the loop treat the last header like the others: with CR
    // LF it is the CR, stripped as usual; with bare LF it is the LF, after which the loop stops.
    const std::string_view block = received.substr(0, end.length - endLen + 1);
    // Set ahead, so that each early return below reports bad; only the last test turns it into ok.
    request.outcome = RequestRead::bad;
    std::size_t at = block.find('\n');
    std::string_view requestLine = block.substr(0, at);
    if (!requestLine.empty() && requestLine.back() == '\r') requestLine.remove_suffix(1);
    if (requestLine.substr(0, 4) != "GET ") return request;
    bool upgrade = false;
    bool connectionUpgrade = false;
    bool keyFound = false;
    while (at != std::string_view::npos && at + 1 < block.size()) {
        const std::size_t start = at + 1;
        at = block.find('\n', start);
        std::string_view line =
            block.substr(start, at == std::string_view::npos ? block.npos : at - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;
        // A folded line, or a zero or other control byte, is nothing a
        // browser sends.
        if (line.front() == ' ' || line.front() == '\t') return request;
        // Compared as unsigned, since bytes from 0x80 up would be negative where char is signed
        // and be refused as control bytes.
        for (char c : line)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) return request;
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) return request;
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (sameText(name, "upgrade")) {
            upgrade = listsToken(value, "websocket");
        } else if (sameText(name, "connection")) {
            connectionUpgrade = listsToken(value, "upgrade");
        } else if (sameText(name, "sec-websocket-key")) {
            if (keyFound) return request;  // two keys: which one?
            keyFound = true;
            request.key.assign(value);
        } else if (sameText(name, "origin")) {
            // Later headers raise the count but leave the first value, so a caller can tell a
            // repeated header from a single one.
            if (++request.origins == 1) request.origin.assign(value);
        } else if (sameText(name, "sec-websocket-version")) {
            if (++request.versions == 1) request.version.assign(value);
        }
    }
    if (upgrade && connectionUpgrade && keyFound && !request.key.empty())
        request.outcome = RequestRead::ok;
    return request;
}

std::size_t encodeFrameHeader(Opcode opcode, std::uint64_t payloadLength, char* out) {
    out[0] = static_cast<char>(0x80 | opcode);  // FIN
    if (payloadLength <= 125) {
        out[1] = static_cast<char>(payloadLength);
        return 2;
    }
    // 126 in the length byte announces two more bytes, high byte first: 300 is written as 126, 1,
    // 44.
    if (payloadLength <= 0xFFFF) {
        out[1] = 126;
        out[2] = static_cast<char>(payloadLength >> 8);
        out[3] = static_cast<char>(payloadLength & 0xFF);
        return 4;
    }
    out[1] = 127;
    // The shift runs from 56 down to 0, so the highest byte goes out first.
    for (int i = 0; i < 8; ++i)
        out[2 + i] = static_cast<char>((payloadLength >> (8 * (7 - i))) & 0xFF);
    return 10;
}

std::string encodeFrame(Opcode opcode, std::string_view payload) {
    char header[kMaxHeader];
    const std::size_t headerLen = encodeFrameHeader(opcode, payload.size(), header);
    std::string frame(header, headerLen);
    frame.append(payload);
    return frame;
}

// The outcome starts as incomplete, so each plain return below means "wait for more".
ClientFrame parseClientFrame(std::string_view received, std::size_t maxPayload) {
    ClientFrame frame;
    if (received.size() < 2) return frame;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(received[i]); };
    frame.fin = (byte(0) & 0x80) != 0;
    const unsigned op = byte(0) & 0x0F;
    frame.opcode = static_cast<Opcode>(op);
    const bool masked = (byte(1) & 0x80) != 0;
    const bool known =
        op == continuation || op == text || op == binary || op == close || op == ping || op == pong;
    // Two bytes are enough to refuse a frame, so this comes before any wait for the extended
    // length.
    if ((byte(0) & 0x70) != 0 || !masked || !known) {
        frame.outcome = FrameRead::protocolError;
        return frame;
    }
    std::uint64_t length = byte(1) & 0x7F;
    std::size_t at = 2;
    if (length == 126) {
        if (received.size() < 4) return frame;
        length = (static_cast<std::uint64_t>(byte(2)) << 8) | byte(3);
        at = 4;
    } else if (length == 127) {
        if (received.size() < 10) return frame;
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | byte(2 + static_cast<std::size_t>(i));
        at = 10;
        // The 64-bit length must have its top bit clear, which also keeps the sum of header, mask
        // and length below from wrapping.
        if (length >> 63) {
            frame.outcome = FrameRead::protocolError;
            return frame;
        }
    }
    // Unknown opcodes are gone by now, so this leaves just close, ping and pong.
    const bool control = op >= close;
    if (control && (!frame.fin || length > 125)) {
        frame.outcome = FrameRead::protocolError;
        return frame;
    }
    if (length > maxPayload) {
        frame.outcome = FrameRead::tooBig;
        return frame;
    }
    if (received.size() < at + 4 + length) return frame;
    const std::string_view mask = received.substr(at, 4);
    at += 4;
    frame.payload.resize(static_cast<std::size_t>(length));
    // The four mask bytes repeat: payload byte 4 uses mask byte 0 again.
    for (std::size_t i = 0; i < length; ++i)
        frame.payload[i] = static_cast<char>(received[at + i] ^ mask[i % 4]);
    // Counts header, mask and payload: 5 masked bytes make 2 + 4 + 5 = 11, where the next frame
    // begins.
    frame.length = at + static_cast<std::size_t>(length);
    frame.outcome = FrameRead::ok;
    return frame;
}

std::string closePayload(std::uint16_t code) {
    // The braces make a string of these two characters, 03 EA for 1002; parentheses would read the
    // first as a repeat count.
    return std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
}

}  // namespace websocket::rfc6455
