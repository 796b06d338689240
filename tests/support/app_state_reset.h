// Puts the one application state back as a fresh process has it, so tests
// that share it pass in any order in one process.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/AppContainer.h"
#include "platform/net.h"

namespace testsupport {

// Resets `app`, the server's socket-library flag and the socket layer's test
// hooks. Closes the server's sockets and drops a TUIO client still held.
inline void resetTheApplicationState() {
    app.dropTuioClient();
    ServerSocket& server = app.server;
    server.shutdown();
    server.exhaustiveLogging(false);
    server.forgetAcceptKey();
    server.handshakeLimit = std::chrono::seconds(5);
    server.listenAddress = 0;
    server.allowedOrigins.clear();
    app.tuioWs.shutdown();
    app.tuioWs.allowedOrigins.clear();
    app.tuioWsPort = 0;
    app.tuioWsShown = AppContainer::kTuioWsNotShown;
    app.tuioWsRetryAt = {};
    ServerSocket::ourInitialized = false;
    platform::net::failStartupForTesting(false);
    platform::net::failListenForTesting(false);
    platform::net::limitSendsForTesting(0);
    platform::net::setNameResolverForTesting(nullptr);

    std::vector<BasicCursor> cursors;
    app.takeCursors(cursors);
    std::vector<std::string> lines;
    app.takeLog(lines);
    app.lastServerState = -1;
    app.tuioConnected = false;
    app.logTraffic = false;
    app.automaticMode = true;
    app.tuioQuietAfter = tuio::SenderWatch::kQuietAfter;
    app.cursorsOnPage.clear();
    app.pageServed = false;
    app.pagesOnStatus = 0;
    server.pageLimit = 1;
    server.objectLinesToAll = false;
    app.sendObjects = false;
    app.autoRetry = AppContainer::AutomaticRetry{};
    app.frameQueuedCursors = false;
    app.tickWakeupPending = false;
    app.cursorsQueued.clear();
}

// A base for fixtures whose members use `app` (a window, say): base classes
// are built before members, so each test starts from a fresh state.
struct FreshApplicationState {
    FreshApplicationState() { resetTheApplicationState(); }
};

}  // namespace testsupport
