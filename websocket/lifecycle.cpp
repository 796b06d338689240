// ServerSocket: starting the socket library, listening, accepting, closing.

#include <cstring>

#include "platform/error_text.h"
#include "platform/format.h"
#include "websocket/ServerSocket.h"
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
    : state_(notListening),
      exhaustiveLogging_(false),
      listenSocket(net::kNoSocket),
      clientSocket(net::kNoSocket),
      handshakeLimit(std::chrono::seconds(5)) {
    platform::formatBounded(protocolName, sizeof protocolName, "%s", "RFC6455 / hybi-17");
    acceptKey[0] = '\0';
}

int ServerSocket::initSocket() {
    // The log texts keep the Winsock name: users and support know the
    // lines by it, whatever the platform beneath.
    if (net::startup() != 0) {
        consoleMsg("Error while calling WSAStartup.");
        return 0;
    }
    ourInitialized = true;
    consoleMsg("WSAStartup successful");
    return 1;
}

int ServerSocket::initialized() {
    return ourInitialized ? 1 : 0;
}

int ServerSocket::listen(int32_t port) {
    if (state_ != notListening) {
        consoleMsg("Internal error: Socket cannot listen in this state.");
        return 0;
    }
    if (!ourInitialized && initSocket() == 0) {
        consoleMsg("Socket was not initialized, tried and failed.");
        return 0;
    }

    listenSocket = net::openTcpSocket();
    if (listenSocket == net::kNoSocket) {
        consoleMsg("system call to socket() failed.");
        return 0;
    }
    // Never wait in accept: the tick polls.
    net::setNonBlocking(listenSocket);

    // Only the low 16 bits name a TCP port; the log line shows what the
    // caller asked for.
    const uint16_t tcpPort = static_cast<uint16_t>(port & 0xFFFF);
    const int bound = listenAddress == 0 ? net::bindAnyIPv4(listenSocket, tcpPort)
                                         : net::bindIPv4(listenSocket, listenAddress, tcpPort);
    if (bound == net::kSocketError) {
        const int error = net::lastError();  // before the close can change it
        net::closeSocket(listenSocket);
        consoleMsg("system call to bind() failed.");
        explainBindFailure(listenAddress, tcpPort, error);
        return 0;
    }
    // A failed listen would leave a socket that can never accept, and every
    // later tick would log an accept error while the window shows
    // "Listening". Report it like a failed bind so the caller can try again.
    if (net::listenOn(listenSocket, 1) == net::kSocketError) {
        net::closeSocket(listenSocket);
        consoleMsg("system call to listen() failed.");
        return 0;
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
    state_ = listening;
    return 1;
}

int ServerSocket::acceptClient() {
    if (state_ != listening) {
        consoleMsg("Internal error, accepting clients but not listening");
        return 0;
    }

    sockaddr_in peer;
    std::memset(&peer, 0, sizeof peer);
    socklen_t peerLen = sizeof peer;
    clientSocket = net::acceptPeer(listenSocket, &peer, &peerLen);
    if (clientSocket == net::kNoSocket) {
        // No pending connection is the usual outcome of a poll, not an error.
        if (net::lastError() == net::wouldBlockError()) return 1;
        consoleMsg("error encountered during accept()");
        return 0;
    }

    char host[1025];
    char serv[32];
    const net::NameLookup named =
        net::lookupPeerName(peer, peerLen, host, sizeof host, serv, sizeof serv, kNameLookupWait);
    // A name not known in time comes back as the numbers, in the same line.
    if (named != net::NameLookup::failed) {
        char line[1024];
        platform::formatBounded(line, sizeof line, "Connection from %s.  Also known as %s:%s",
                                net::dottedAddress(peer), host, serv);
        consoleMsg(line);
    } else {
        consoleMsg("Client connected.");
    }
    acceptedAt = std::chrono::steady_clock::now();
    state_ = connected;
    return 1;
}

void ServerSocket::closeClient() {
    net::closeSocket(clientSocket);
    state_ = listening;
}

void ServerSocket::shutdown() {
    // No close frame: the client's TCP connection is simply closed.
    net::closeSocket(listenSocket);
    net::closeSocket(clientSocket);
    state_ = notListening;
    consoleMsg("closing client and shutting down server listening post...");
}

int ServerSocket::localPort() const {
    return net::localPort(listenSocket);
}
