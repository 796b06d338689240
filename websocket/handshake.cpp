// ServerSocket: the one receive step and the RFC 6455 opening handshake.
//
// Each call works only on what its single receive returned; nothing is kept
// between calls. Whatever arrives is treated as a handshake request, so a
// frame from the client (which never has the key header) drops it.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/format.h"
#include "websocket/ServerSocket.h"
#include "websocket/engine.h"
#include "websocket/origin.h"
#include "websocket/protocol.h"
#include "websocket/raw_line.h"
#include "websocket/request_options.h"
#include "websocket/server_log.h"

namespace net = platform::net;

namespace {

// The protocol the handshake log names.
constexpr char kProtocolName[] = "RFC6455 / hybi-17";

// With --allow-origin a request must also name this server as its Host
// (websocket::checkHost), or it is answered with one of these.
#define QUORVEL_MISDIRECTED_BODY "This server does not answer to that name.\r\n"
constexpr char kMisdirected[] =
    "HTTP/1.1 421 Misdirected Request\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 43\r\n"
    "Connection: close\r\n\r\n" QUORVEL_MISDIRECTED_BODY;
static_assert(sizeof QUORVEL_MISDIRECTED_BODY - 1 == 43, "Content-Length is the body's");
#undef QUORVEL_MISDIRECTED_BODY
#define QUORVEL_BAD_REQUEST_BODY "A request names one Host.\r\n"
constexpr char kBadRequest[] =
    "HTTP/1.1 400 Bad Request\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 27\r\n"
    "Connection: close\r\n\r\n" QUORVEL_BAD_REQUEST_BODY;
static_assert(sizeof QUORVEL_BAD_REQUEST_BODY - 1 == 27, "Content-Length is the body's");
#undef QUORVEL_BAD_REQUEST_BODY

constexpr char kOriginRefused[] =
    "Refused the page from Origin \"%s\": it is not in the --allow-origin list.";
constexpr char kNoOriginRefused[] =
    "Refused a client that sent no Origin: only pages from the --allow-origin list may connect.";
constexpr char kSeveralOriginsRefused[] =
    "Refused a client that sent more than one Origin header: a browser sends one, and only "
    "pages from the --allow-origin list may connect.";
constexpr char kUnendedRefused[] =
    "Refused a client whose request did not arrive whole in one read: with --allow-origin "
    "only a whole request is judged.";
constexpr char kHostRefused[] =
    "Refused a client that asked for Host \"%s\": with --allow-origin only localhost, "
    "127.0.0.1, [::1] and %s at port %d are answered.";
constexpr char kNoHostRefused[] =
    "Refused a client that sent no Host: with --allow-origin only requests that name this "
    "server are answered.";
constexpr char kSeveralHostsRefused[] =
    "Refused a client that sent more than one Host header: a browser sends one, and with "
    "--allow-origin only requests that name this server are answered.";

// Logged when a client accepted for a handshake has not sent one within
// handshakeLimit.
constexpr char kHandshakeTimedOut[] =
    "Closing client: it did not complete the WebSocket handshake in time.";

}  // namespace

int ServerSocket::readData() {
    if (PageList* const pages = severalPages()) return pages->read();
    char received[4096];
    const websocket::engine::Receive got = websocket::engine::receiveSome(
        clientSocket_.get(), received, static_cast<int>(sizeof received - 1));
    switch (got.what) {
        case websocket::engine::Received::data:
            break;
        case websocket::engine::Received::nothing:
            // Only silence can run out the time: any data ends `connected`
            // in this call, as an answered handshake or a dropped client.
            if (state_ == connected &&
                std::chrono::steady_clock::now() - acceptedAt_ >= handshakeLimit) {
                say(kHandshakeTimedOut);
                closeClient();
                return clientDropped;
            }
            return nothingRead;
        case websocket::engine::Received::failed: {
            char line[256];
            platform::formatBounded(line, sizeof line, "socket receive error: %d", got.error);
            say(line);
            closeClient();
            return clientDropped;
        }
        case websocket::engine::Received::closed:
            say("Zero byte read occurred.  Closing client.");
            closeClient();
            return clientDropped;
    }
    return handleRequest(received, got.count);
}

int ServerSocket::handleRequest(const char* received, int n) {
    char line[4128];
    const int used = platform::formatBounded(line, sizeof line, "Read %d bytes from client: ", n);
    websocket_detail::appendRawBytes(line, sizeof line, used, received,
                                     static_cast<std::size_t>(n));
    say(line);

    const std::string_view request(received, static_cast<std::size_t>(n));
    const websocket::HandshakeKey found = websocket::parseHandshakeKey(request);
    if (found.outcome != websocket::KeyRead::found) {
        say("Could not find WebSocket KEY.");
        closeClient();
        return handshakeRefused;
    }
    if (!allowedOrigins.empty() && refusedByAllowList(request)) return handshakeRefused;

    const std::string key(found.key);
    platform::formatBounded(line, sizeof line, "FOUND WEB SOCKET KEY: >%s<", key.c_str());
    say(line);
    platform::formatBounded(line, sizeof line, "RESPONDING IN PROTOCOL: %s", kProtocolName);
    say(line);

    char accept[websocket::kAcceptSize];
    if (!websocket::acceptValue(found.key, accept, sizeof accept)) {
        // Without a digest there is no answer a client would accept.
        closeClient();
        return handshakeRefused;
    }
    platform::formatBounded(line, sizeof line, "Computed hashed, uuencoded key: %s", accept);
    say(line);
    platform::formatBounded(acceptKey_, sizeof acceptKey_, "%s", accept);

    if (sendHandshake() != 0) {
        // A partial send has been warned about by send() and counts as sent.
        say("Handshake complete.  Ready to send TUIO events over WebSocket!");
        pageAsksForObjects_ = websocket::requestAsksForObjects(
            std::string_view(received, static_cast<std::size_t>(n)));
        state_ = active;
        return handshakeDone;
    }
    // send() has logged the error and closed the client already.
    closeClient();
    return handshakeRefused;
}

bool ServerSocket::refusedByAllowList(std::string_view request) {
    // Only the pages the list names get an answer, judged on the whole
    // request: every byte of its header block, which must have come whole
    // in this one receive.
    if (!websocket::headerBlockComplete(request)) return refuseOrigin(kUnendedRefused);
    const websocket::OriginHeaders origins = websocket::findOrigins(request);
    char line[1024];
    switch (websocket::judgeOrigins(allowedOrigins, origins)) {
        case websocket::OriginVerdict::allowed:
            break;
        case websocket::OriginVerdict::several:
            return refuseOrigin(kSeveralOriginsRefused);
        case websocket::OriginVerdict::none:
            return refuseOrigin(kNoOriginRefused);
        case websocket::OriginVerdict::notListed:
            platform::formatBounded(line, sizeof line, kOriginRefused,
                                    websocket::shownOrigin(origins.value).c_str());
            return refuseOrigin(line);
    }
    // And only a request for this server under a name of its own, not a
    // page that reached it by a name rebound to this machine.
    const int port = net::localPort(clientSocket_.get());
    const websocket::engine::HostJudged host =
        websocket::engine::judgeHost(request, clientSocket_.get(), port);
    switch (host.verdict) {
        case websocket::HostVerdict::meantForUs:
            return false;
        case websocket::HostVerdict::none:
            return refuseOrigin(kNoHostRefused, kBadRequest);
        case websocket::HostVerdict::several:
            return refuseOrigin(kSeveralHostsRefused, kBadRequest);
        case websocket::HostVerdict::elsewhere:
        case websocket::HostVerdict::invalid:
            break;
    }
    platform::formatBounded(line, sizeof line, kHostRefused,
                            websocket::shownOrigin(host.value).c_str(), host.reached.c_str(), port);
    return refuseOrigin(
        line, host.verdict == websocket::HostVerdict::elsewhere ? kMisdirected : kBadRequest);
}

bool ServerSocket::refuseOrigin(const char* line, const char* answer) {
    say(line);
    // A failed send has closed the client already.
    sendText(answer != nullptr ? answer : websocket::kForbiddenAnswer);
    closeClient();
    return true;
}

int ServerSocket::sendHandshake() {
    char response[1024];
    platform::formatBounded(response, sizeof response, websocket::kSwitchingResponse, acceptKey_);
    return sendText(response);
}
