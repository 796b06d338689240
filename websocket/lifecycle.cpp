// ServerSocket: starting the socket library, listening, accepting, closing.

#include <algorithm>
#include <utility>

#include "platform/error_text.h"
#include "platform/format.h"
#include "platform/send_backlog.h"
#include "websocket/ServerSocket.h"
#include "websocket/engine.h"
#include "websocket/server_log.h"

namespace net = platform::net;

namespace {

// The longest an accept waits for the peer's name. A DNS server that does not
// answer holds a lookup for seconds, and the tick that accepts must not stall
// the window that long; a name not known by then is shown as the numbers.
constexpr std::chrono::milliseconds kNameLookupWait{50};

// After "system call to bind() failed.": which port on which address, the
// system's reason, and what the user can do about it.
constexpr char kBindFailedWhere[] = "TCP port %d on %s could not be opened: %s. %s";
constexpr char kEveryInterface[] = "every interface";
// After "Listening on port %d" when listening on one address only.
constexpr char kListeningOnlyOn[] = "Listening on address %s only, not on every interface.";
constexpr char kPortTakenAdvice[] =
    "Another program holds the port, perhaps another Quorvel; choose another with --ws-port or "
    "in the Websocket Port box.";
constexpr char kAddressNotHereAdvice[] =
    "That address is not one of this machine's; choose another with --listen-address.";
constexpr char kNotPermittedAdvice[] =
    "The system does not let this program have that port; choose another with --ws-port or in "
    "the Websocket Port box.";
constexpr char kOtherAdvice[] = "Choose another port with --ws-port or in the Websocket Port box.";

void explainBindFailure(uint32_t address, uint16_t port, int error) {
    const char* advice = kOtherAdvice;
    switch (platform::bindTrouble(error)) {
        case platform::BindTrouble::portTaken:
            advice = kPortTakenAdvice;
            break;
        case platform::BindTrouble::addressNotHere:
            advice = kAddressNotHereAdvice;
            break;
        case platform::BindTrouble::notPermitted:
            advice = kNotPermittedAdvice;
            break;
        case platform::BindTrouble::other:
            break;
    }
    char where[32];
    if (address == 0) {
        platform::formatBounded(where, sizeof where, "%s", kEveryInterface);
    } else {
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_addr.s_addr = address;
        platform::formatBounded(where, sizeof where, "%s", net::dottedAddress(bound));
    }
    char line[1024];
    platform::formatBounded(line, sizeof line, kBindFailedWhere, port, where,
                            platform::errorText(error).c_str(), advice);
    consoleMsg(line);
}

}  // namespace

bool ServerSocket::ourInitialized = false;

ServerSocket::ServerSocket()
    : handshakeLimit(std::chrono::seconds(5)), state_(notListening), exhaustiveLogging_(false) {
    acceptKey_[0] = '\0';
}

ServerSocket::StartResult ServerSocket::initSocket() {
    // The log texts keep the Winsock name: users and support know the
    // lines by it, whatever the platform beneath.
    if (net::startup() != 0) {
        consoleMsg("Error while calling WSAStartup.");
        return startFailed;
    }
    ourInitialized = true;
    consoleMsg("WSAStartup successful");
    return started;
}

int ServerSocket::initialized() {
    return ourInitialized ? 1 : 0;
}

ServerSocket::StartResult ServerSocket::listen(int32_t port) {
    if (state_ != notListening) {
        consoleMsg("Internal error: Socket cannot listen in this state.");
        return startFailed;
    }
    if (!ourInitialized && initSocket() == startFailed) {
        consoleMsg("Socket was not initialized, tried and failed.");
        return startFailed;
    }

    // Only the low 16 bits name a TCP port; the log line shows what the
    // caller asked for. One waits while the one page is served, as it
    // always has; with several pages, as many as may be served.
    const uint16_t tcpPort = static_cast<uint16_t>(port & 0xFFFF);
    const websocket::engine::Listener opened = websocket::engine::openListener(
        listenSocket_, listenAddress, tcpPort, std::max(pageLimit, 1));
    switch (opened.step) {
        case websocket::engine::ListenStep::listening:
            break;
        case websocket::engine::ListenStep::socketFailed:
            consoleMsg("system call to socket() failed.");
            return startFailed;
        case websocket::engine::ListenStep::bindFailed:
            consoleMsg("system call to bind() failed.");
            explainBindFailure(listenAddress, tcpPort, opened.error);
            return startFailed;
        case websocket::engine::ListenStep::listenFailed:
            // A failed listen would leave a socket that can never accept,
            // and every later tick would log an accept error while the
            // window shows "Listening". Reported like a failed bind so the
            // caller can try again.
            consoleMsg("system call to listen() failed.");
            return startFailed;
    }

    char line[256];
    platform::formatBounded(line, sizeof line, "Listening on port %d", port);
    consoleMsg(line);
    if (listenAddress != 0) {
        // The port line says nothing of where; one that names the address
        // when it is not every interface.
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        bound.sin_addr.s_addr = listenAddress;
        platform::formatBounded(line, sizeof line, kListeningOnlyOn, net::dottedAddress(bound));
        consoleMsg(line);
    }
    // The first page's accept then finds the name lookup ready.
    net::prepareNameLookup(kNameLookupWait);
    state_ = listening;
    return started;
}

ServerSocket::AcceptResult ServerSocket::acceptClient() {
    PageList* const pages = severalPages();
    if (pages != nullptr && state_ != notListening)
        return static_cast<AcceptResult>(pages->accept());
    if (state_ != listening) {
        consoleMsg("Internal error, accepting clients but not listening");
        return acceptError;
    }

    websocket::engine::Peer peer;
    switch (websocket::engine::acceptOne(listenSocket_.get(), peer)) {
        case websocket::engine::AcceptStep::none:
            // No pending connection is the usual outcome of a poll.
            return acceptedOrNone;
        case websocket::engine::AcceptStep::failed:
            consoleMsg("error encountered during accept()");
            return acceptError;
        case websocket::engine::AcceptStep::accepted:
            break;
    }
    logPeer(peer.address, peer.length);
    adoptClient(std::move(peer.socket));
    return acceptedOrNone;
}

void ServerSocket::logPeer(const sockaddr_in& peer, socklen_t peerLen) {
    char host[1025];
    char serv[32];
    const net::NameLookup named =
        net::lookupPeerName(peer, peerLen, host, sizeof host, serv, sizeof serv, kNameLookupWait);
    // A name not known in time comes back as the numbers, in the same line.
    if (named != net::NameLookup::failed) {
        char line[1024];
        platform::formatBounded(line, sizeof line, "Connection from %s.  Also known as %s:%s",
                                net::dottedAddress(peer), host, serv);
        say(line);
    } else {
        say("Client connected.");
    }
}

void ServerSocket::adoptClient(net::OwnedSocket client) {
    clientSocket_ = std::move(client);
    // Where the system cannot tell how far behind the page is, what may
    // wait for it is bounded here, not left to the system to grow; it is
    // fitted to the stream as it flows (fitSendBuffer).
    pageSendBuffer_ = 0;
    if (!net::sendBacklogKnown()) {
        net::setSendBuffer(clientSocket_.get(), kPageSendBuffer);
        pageSendBuffer_ = kPageSendBuffer;
    }
    sendAge_.reset();
    acceptedAt_ = std::chrono::steady_clock::now();
    state_ = connected;
}

void ServerSocket::boundPageSendBuffer(net::Socket s) {
    net::setSendBuffer(s, kQueuedPageSendBuffer);
}

void ServerSocket::closeClient() {
    pages_.closeAll();
    clientSocket_.close();
    state_ = listening;
}

void ServerSocket::dropClient() {
    pages_.closeAll();
    clientSocket_.abort();
    state_ = listening;
}

void ServerSocket::shutdown() {
    // No close frame: the client's TCP connection is simply closed.
    releaseSockets();
    consoleMsg("closing client and shutting down server listening post...");
}

void ServerSocket::releaseSockets() {
    pages_.reset();
    listenSocket_.close();
    clientSocket_.close();
    state_ = notListening;
}

int ServerSocket::localPort() const {
    return net::localPort(listenSocket_.get());
}
