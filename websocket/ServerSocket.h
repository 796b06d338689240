// ServerSocket: the program's own minimal WebSocket server (RFC 6455).
//
// One listening TCP socket and at most one client. No thread of its own and
// never waits: every socket is non-blocking and every operation does one step
// and returns. Driven by polling from the user-interface thread. Every line it
// logs goes through consoleMsg() (websocket/server_log.h).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/net.h"

class ServerSocket {
  public:
    // Connection states, shared with the core and shown by the window.
    enum ServerState : int32_t {
        notListening = 0,  // no server; listen may be called
        listening = 1,     // waiting for a client
        connected = 2,     // client accepted, opening handshake not yet done
        active = 3,        // handshake done; text frames may be sent
    };
    // What one readData() did.
    enum ReadResult : int {
        nothingRead = 0,       // no data yet; the state is unchanged
        clientDropped = 1,     // receive error, peer closed, or no handshake in time
        handshakeRefused = 2,  // no usable key, an Origin not allowed, or no response sent
        handshakeDone = 3,     // the response went out; the state is now active
    };

    ServerSocket();

    // Lifecycle.
    static int initSocket();   // 1 started, 0 failed; sets ourInitialized
    static int initialized();  // ourInitialized as 1 or 0
    int listen(int32_t port);  // 1 now listening, 0 failed
    int acceptClient();        // 1 accepted or nothing pending, 0 error
    void closeClient();
    void shutdown();
    int32_t state() const { return state_.load(); }
    void exhaustiveLogging(bool state) { exhaustiveLogging_ = state; }

    // Receive and opening handshake.
    // A ReadResult; after clientDropped and handshakeRefused the client has
    // been closed and the state is listening.
    int readData();
    int sendHandshake();  // bytes sent, 0 after a send error

    // Sending.
    int sendText(const char* text);
    int send(const char* buf, int datalen);
    int frameAndSend(const char* text);

    // Frames that leave together, for a drain of many lines: each addFrame
    // frames one text as frameAndSend does, into a buffer of the server's own
    // (kBatchBytes, so a drain of any length uses no more), which goes out
    // with one platform send when the next frame would not fit and at
    // sendFrames. The rules are send's, frame by frame: with exhaustive
    // logging each frame that went out whole is logged as "SENT ...". A send
    // that fails logs the error and closes the client; one that takes only
    // part warns and closes the client too, since the browser now holds a
    // frame whose rest never comes (a browser drops a frame cut by the
    // close; the frames before it reach the page). A send that stops exactly
    // at the end of a frame is followed by another for the rest, which the
    // platform takes, refuses or cuts, as it would have the next frame.
    //
    // addFrame returns false once a send of the batch has failed: the client
    // is gone and the text was not taken. sendFrames sends what is left and
    // returns how many of the frames added since the last sendFrames went
    // out whole, the first ones in the order added.
    static constexpr std::size_t kBatchBytes = 64 * 1024;
    bool addFrame(const char* text);
    std::size_t sendFrames();

    // The TCP port the listening socket is bound to (0 when not listening).
    // Lets tests listen on port 0 and find the port the system chose.
    int localPort() const;

    static bool ourInitialized;

    char protocolName[64];
    // Read by the TUIO receive thread; written only on the user-interface thread.
    std::atomic<int32_t> state_;
    char acceptKey[1024];
    bool exhaustiveLogging_;
    platform::net::Socket listenSocket;
    platform::net::Socket clientSocket;

    // A client still `connected` this long after it was accepted is closed by
    // readData, so one that never sends its handshake cannot keep every page
    // out. 5 s by default; tests shorten it.
    std::chrono::steady_clock::duration handshakeLimit;
    std::chrono::steady_clock::time_point acceptedAt;  // of the current client
    // The local IPv4 address (network byte order) that listen binds to:
    // every interface (0) unless the command line names one, such as
    // 127.0.0.1 to keep the server to this machine.
    uint32_t listenAddress = 0;
    // The origins whose pages may connect (websocket/origin.h), as
    // parseOrigin gives them; empty, the start: every page.
    std::vector<std::string> allowedOrigins;

    // The page whose handshake completed last asked for object and blob
    // lines in its request (websocket/request_options.h). Read by the TUIO
    // receive thread; it counts only while the state is active.
    bool pageAsksForObjects() const { return pageAsksForObjects_.load(); }
    std::atomic<bool> pageAsksForObjects_{false};

  private:
    // The frames added and not yet sent: kBatchBytes once first used, kept.
    std::unique_ptr<char[]> batch_;
    std::size_t batchUsed_ = 0;
    std::size_t batchDelivered_ = 0;  // frames of this batch that went out whole
    bool batchFailed_ = false;        // a send of this batch failed
    bool sendBatch();
    void sendFailed();
    void logSent(const char* buf, int datalen);
};
