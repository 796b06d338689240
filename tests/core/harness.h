// What the core's tests share: a browser on a plain TCP socket, a TUIO
// source on real UDP datagrams, held ports, and a fixture that installs the
// recording window and drives the server into a given state for real.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_state_reset.h"
#include "core/AppContainer.h"
#include "core/control.h"
#include "recording_window.h"
#include "test_socket.h"

class UdpTransmitSocket;

namespace coretest {

// Polls pred until it holds, running one service tick before each look when
// tick is true. The limit is generous on purpose: it only stops a broken
// test, it never decides a result.
bool waitFor(const std::function<bool()>& pred, bool tick = true);

// A UDP port that was free a moment ago (for a TUIO client to bind).
int freeUdpPort();

// Keeps a port taken for as long as it lives (no address reuse), so binding
// it again fails.
class HeldPort {
  public:
    enum Kind { udp, tcp };
    explicit HeldPort(Kind kind);
    ~HeldPort();
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
    int port() const { return port_; }
    void release();

  private:
    testsupport::Fd fd_ = testsupport::kNoFd;
    int port_ = 0;
};

// Whether line is what follows a failed bind of a port that another socket
// holds: "TCP port N on every interface could not be opened: <the system's
// reason> (error E). Another program holds the port, perhaps another
// Quorvel; choose another with --ws-port ..." (UDP and --tuio-port for TUIO).
::testing::AssertionResult explainsTakenPort(const std::string& line, HeldPort::Kind kind,
                                             int port);

// The browser side: an RFC 6455 client on a non-blocking TCP socket that
// sends the opening handshake and collects the server's text frames.
class Browser {
  public:
    Browser() = default;
    ~Browser();
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    // Connects to 127.0.0.1:port. receiveBuffer > 0 shrinks the socket's
    // receive buffer first (to make the server's sends back up).
    void connectTo(int port, int receiveBuffer = 0);
    // The request's target is /chat unless given (e.g. "/?objects").
    void sendHandshake(const char* target = "/chat");
    // Reads whatever has arrived and splits it into the response and frames.
    void poll();
    void close();

    bool handshakeDone() const { return responseComplete_; }
    const std::string& response() const { return response_; }
    // Payloads of the complete text frames received so far, oldest first.
    std::deque<std::string> frames;
    // Waits (ticking) until n frames are there; takes and returns them.
    std::vector<std::string> takeFrames(std::size_t n, bool tick = true);

  private:
    testsupport::Fd fd_ = testsupport::kNoFd;
    std::string bytes_;
    std::string response_;
    bool responseComplete_ = false;
};

// A TUIO source: sends one bundle per frame to 127.0.0.1:port.
class TuioSource {
  public:
    struct Finger {
        int sessionID;
        float x, y;
    };
    explicit TuioSource(int port);
    ~TuioSource();
    // Sends "/tuio/2Dcur" alive (the fingers' session IDs), one set per
    // finger and fseq.
    void frame(const std::vector<Finger>& fingers);

  private:
    std::unique_ptr<UdpTransmitSocket> socket_;
    int fseq_ = 0;
};

using testsupport::resetTheApplicationState;

// Installs the recording window, starts from a fresh application state, and
// makes the two automatic-mode commands
// use this test's ports: Listen asks for port 0 (the system picks a free one,
// read back with wsPort()), Connect uses a UDP port free at set-up.
class CoreTest : public ::testing::Test {
  protected:
    void SetUp() override;

    int wsPort() const { return app.server.localPort(); }
    // The window calls other than log lines, in order.
    std::vector<std::string> takeWindowCalls();
    // True if msg was logged since the last takeLog().
    bool logged(const std::string& msg) const;
    std::size_t countLogged(const std::string& msg) const;

    // Starts the socket library as the first tick does, turns automatic mode
    // off (without the log line) and drives the server to s by real means:
    // listen, a browser connecting, the handshake.
    // The browser's request goes to `target`.
    void driveTo(ServerSocket::ServerState s, const char* target = "/chat");

    std::size_t pendingCursorCount();
    std::size_t pendingLogCount();

    RecordingWindow win;
    Browser browser;
    int udpPort = 0;
};

}  // namespace coretest
