// ServerSocket: text frames and the one non-blocking send beneath them.
//
// Only one frame form goes out: final, unmasked, opcode text, one-byte
// length. Nothing is buffered for later: a send the platform cannot take
// at once is either partial (warned; a cut frame also drops the client) or
// an error (the client is dropped).

#include <cstring>

#include "platform/format.h"
#include "platform/utf8.h"
#include "websocket/ServerSocket.h"
#include "websocket/raw_line.h"
#include "websocket/server_log.h"

namespace net = platform::net;

namespace {

constexpr std::size_t kMaxPayload = 125;

// sendText's copy buffer: one for the process, grown by doubling and never
// released, so steady sending allocates nothing. Used on the UI thread only.
char* gSendBuf = nullptr;
std::size_t gSendBufLen = 0;

}  // namespace

int ServerSocket::frameAndSend(const char* text) {
    std::size_t len = std::strlen(text);
    if (len > kMaxPayload) {
        consoleMsg("WARNING: payload data > 125 bytes not implemented! Truncated.");
        // Browsers fail the whole connection on a text frame that is not
        // valid UTF-8: the cut must not split a character.
        len = platform::utf8::wholeCharacters(text, kMaxPayload);
    }
    char frame[2 + kMaxPayload];
    frame[0] = static_cast<char>(0x81);  // FIN, opcode 1 (text)
    frame[1] = static_cast<char>(len);   // no mask bit, length 0 to 125
    std::memcpy(frame + 2, text, len);
    const int frameLen = static_cast<int>(len + 2);
    int n = send(frame, frameLen);
    if (n > 0 && n < frameLen) {
        // The browser now holds the start of a frame whose rest never comes:
        // it would read the next frames' bytes as this one's payload and hand
        // the page garbled lines. A connection cut mid-frame cannot be
        // repaired, so end it; the page reconnects and starts clean.
        closeClient();
    }
    return n;
}

void ServerSocket::holdSends(bool hold) {
    net::holdSends(clientSocket, hold);
}

int ServerSocket::sendText(const char* text) {
    std::size_t need = std::strlen(text) + 1;
    if (gSendBuf == nullptr) {
        gSendBufLen = 256;
        gSendBuf = new char[gSendBufLen];
    }
    while (need > gSendBufLen) {
        delete[] gSendBuf;
        gSendBufLen *= 2;
        gSendBuf = new char[gSendBufLen];
    }
    std::memcpy(gSendBuf, text, need);
    return send(gSendBuf, static_cast<int>(need - 1));
}

int ServerSocket::send(const char* buf, int datalen) {
    int n = net::sendBytes(clientSocket, buf, datalen);
    if (n == net::kSocketError) {
        // A full send buffer lands here too: the client is not keeping up,
        // and nothing is queued for it.
        int err = net::lastError();
        char line[256];
        platform::formatBounded(line, sizeof line, "socket send error: %d", err);
        consoleMsg(line);
        closeClient();
        return 0;
    }
    if (n < datalen) {
        consoleMsg("WARNING: incomplete send.  Buffered sending is not implemented!!");
        return n;
    }
    if (exhaustiveLogging_) {
        char line[4096];
        int used = platform::formatBounded(line, sizeof line, "SENT %d bytes: ", datalen);
        // The frame buffer has no terminator: stop at datalen as well.
        websocket_detail::appendRawBytes(line, sizeof line, used, buf,
                                         static_cast<std::size_t>(datalen));
        consoleMsg(line);
    }
    return n;
}
