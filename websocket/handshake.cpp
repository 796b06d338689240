// ServerSocket: the one receive step and the RFC 6455 opening handshake.
//
// Each call works only on what its single receive returned; nothing is kept
// between calls. Whatever arrives is treated as a handshake request, so a
// frame from the client (which never has the key header) drops it.

#include <chrono>
#include <cstring>

#include "platform/crypto.h"
#include "platform/format.h"
#include "websocket/ServerSocket.h"
#include "websocket/origin.h"
#include "websocket/raw_line.h"
#include "websocket/request_options.h"
#include "websocket/server_log.h"

namespace net = platform::net;

namespace {

// Matched byte for byte: exactly one space after the colon.
constexpr char kKeyHeader[] = "Sec-WebSocket-Key: ";
constexpr std::size_t kKeyHeaderLen = sizeof kKeyHeader - 1;
constexpr char kGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr std::size_t kGuidLen = sizeof kGuid - 1;
constexpr char kResponse[] =
    "HTTP/1.1 101 Switching Protocols\r\n"
    "Upgrade: websocket\r\n"
    "Connection: Upgrade\r\n"
    "Sec-WebSocket-Accept: %s\r\n\r\n";

// A handshake from a page whose Origin is not allowed (--allow-origin) is
// answered with this, and the client closed.
#define QUORVEL_FORBIDDEN_BODY "This page's origin may not connect here.\r\n"
constexpr char kForbidden[] =
    "HTTP/1.1 403 Forbidden\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 42\r\n"
    "Connection: close\r\n\r\n" QUORVEL_FORBIDDEN_BODY;
static_assert(sizeof QUORVEL_FORBIDDEN_BODY - 1 == 42, "Content-Length is the body's");
#undef QUORVEL_FORBIDDEN_BODY

constexpr char kOriginRefused[] =
    "Refused the page from Origin \"%s\": it is not in the --allow-origin list.";
constexpr char kNoOriginRefused[] =
    "Refused a client that sent no Origin: only pages from the --allow-origin list may connect.";

// Logged when a client accepted for a handshake has not sent one within
// handshakeLimit.
constexpr char kHandshakeTimedOut[] =
    "Closing client: it did not complete the WebSocket handshake in time.";

constexpr std::size_t kKeyTextSize = 1024;
// The key and the GUID must fit the key text with its terminator.
constexpr std::size_t kMaxKeyLen = kKeyTextSize - 1 - kGuidLen;  // 987

// Base64 of the SHA-1 digest of keyText; out gets 28 characters and a zero.
bool computeAccept(const char* keyText, std::size_t len, char* out, std::size_t outSize) {
    unsigned char digest[platform::crypto::kSha1Size];
    if (!platform::crypto::sha1(keyText, len, digest)) return false;
    return platform::crypto::base64(digest, sizeof digest, out, outSize);
}

}  // namespace

int ServerSocket::readData() {
    char received[4096];
    int n = net::receive(clientSocket, received, sizeof received - 1);
    if (n == net::kSocketError) {
        int err = net::lastError();
        if (err == net::wouldBlockError()) {
            // Only silence can run out the time: any data ends `connected`
            // in this call, as an answered handshake or a dropped client.
            if (state_ == connected &&
                std::chrono::steady_clock::now() - acceptedAt >= handshakeLimit) {
                consoleMsg(kHandshakeTimedOut);
                closeClient();
                return clientDropped;
            }
            return nothingRead;
        }
        char line[256];
        platform::formatBounded(line, sizeof line, "socket receive error: %d", err);
        consoleMsg(line);
        closeClient();
        return clientDropped;
    }
    if (n == 0) {
        consoleMsg("Zero byte read occurred.  Closing client.");
        closeClient();
        return clientDropped;
    }

    char line[4128];
    int used = platform::formatBounded(line, sizeof line, "Read %d bytes from client: ", n);
    websocket_detail::appendRawBytes(line, sizeof line, used, received,
                                     static_cast<std::size_t>(n));
    consoleMsg(line);

    received[n] = '\0';
    char* header = std::strstr(received, kKeyHeader);
    char* key = header == nullptr ? nullptr : header + kKeyHeaderLen;
    std::size_t keyLen = key == nullptr ? 0 : std::strcspn(key, "\r\n");
    char keyText[kKeyTextSize];
    // A key too long for the key text is refused like a missing one, rather
    // than cut (which would answer with a wrong accept value). So is a key
    // that no line end follows: it may go on in bytes not read yet, and an
    // answer would make a client active that never sent a whole request. A
    // browser ends the key line, and its headers with an empty line.
    if (key == nullptr || key[keyLen] == '\0' || keyLen > kMaxKeyLen) {
        consoleMsg("Could not find WebSocket KEY.");
        closeClient();
        return handshakeRefused;
    }
    // With an allow-list, only the pages it names get an answer.
    if (!allowedOrigins.empty()) {
        std::string origin;
        const bool sent = websocket::findOrigin(received, origin);
        if (!sent || !websocket::originAllowed(allowedOrigins, origin)) {
            if (sent)
                platform::formatBounded(line, sizeof line, kOriginRefused,
                                        websocket::shownOrigin(origin).c_str());
            else
                platform::formatBounded(line, sizeof line, "%s", kNoOriginRefused);
            consoleMsg(line);
            // A failed send has closed the client already.
            sendText(kForbidden);
            closeClient();
            return handshakeRefused;
        }
    }
    // Only blanks up to the line end belong to the key; everything after it
    // has been logged already, so the receive buffer may end the key here.
    key[keyLen] = '\0';

    platform::formatBounded(line, sizeof line, "FOUND WEB SOCKET KEY: >%s<", key);
    consoleMsg(line);
    platform::formatBounded(line, sizeof line, "RESPONDING IN PROTOCOL: %s", protocolName);
    consoleMsg(line);

    std::memcpy(keyText, key, keyLen);
    std::memcpy(keyText + keyLen, kGuid, kGuidLen);
    keyText[keyLen + kGuidLen] = '\0';
    char accept[64];
    if (!computeAccept(keyText, keyLen + kGuidLen, accept, sizeof accept)) {
        // Without a digest there is no answer a client would accept.
        closeClient();
        return handshakeRefused;
    }
    platform::formatBounded(line, sizeof line, "Computed hashed, uuencoded key: %s", accept);
    consoleMsg(line);
    platform::formatBounded(acceptKey, sizeof acceptKey, "%s", accept);

    if (sendHandshake() != 0) {
        // A partial send has been warned about by send() and counts as sent.
        consoleMsg("Handshake complete.  Ready to send TUIO events over WebSocket!");
        pageAsksForObjects_ = websocket::requestAsksForObjects(
            std::string_view(received, static_cast<std::size_t>(n)));
        state_ = active;
        return handshakeDone;
    }
    // send() has logged the error and closed the client already.
    closeClient();
    return handshakeRefused;
}

int ServerSocket::sendHandshake() {
    char response[1024];
    platform::formatBounded(response, sizeof response, kResponse, acceptKey);
    return sendText(response);
}
