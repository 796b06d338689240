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
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net.h"
#include "platform/owned_socket.h"
#include "websocket/page_list.h"
#include "websocket/send_age.h"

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

    // What initSocket() and listen() did.
    enum StartResult : int {
        startFailed = 0,  // logged why; nothing changed
        started = 1,      // the socket library is up, or the server now listening
    };
    // What one acceptClient() did.
    enum AcceptResult : int {
        acceptError = 0,     // logged; the state is unchanged
        acceptedOrNone = 1,  // a client was accepted (connected), or none was waiting
    };

    ServerSocket();

    // Lifecycle.
    static StartResult initSocket();  // sets ourInitialized
    static int initialized();         // ourInitialized as 1 or 0
    StartResult listen(int32_t port);
    AcceptResult acceptClient();
    void closeClient();
    void shutdown();
    // At exit: closes both sockets without a word and leaves the state
    // notListening; the log may be gone by then.
    void releaseSockets();
    int32_t state() const { return state_.load(); }
    void exhaustiveLogging(bool state) {
        exhaustiveLogging_ = state;
        pages_.exhaustiveLogging(state);
    }
    bool exhaustiveLoggingOn() const { return exhaustiveLogging_; }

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

    // The sockets, kNoSocket where none is open, for watching (the tick's
    // schedule) and for tests.
    platform::net::Socket listenSocket() const { return listenSocket_.get(); }
    platform::net::Socket clientSocket() const { return clientSocket_.get(); }
    // The last computed Sec-WebSocket-Accept value, kept until the next
    // handshake; empty at the start.
    const char* acceptKey() const { return acceptKey_; }
    void forgetAcceptKey() { acceptKey_[0] = '\0'; }
    // When the current client was accepted.
    std::chrono::steady_clock::time_point acceptedAt() const { return acceptedAt_; }

    static bool ourInitialized;

    // Settings, given before listen.
    // A page that reads too slowly is dropped, as one whose send fails,
    // before what waits for it is this old: a touch event seconds old is a
    // wrong one. Where the system tells how much the page has not read
    // (Linux) that is looked at as each drain starts (addFrame), and the
    // page's send buffer is the one the system sizes itself (megabytes on a
    // fast connection), so a page that reads has room for a hiccup at
    // millions of events a second. Where it cannot tell (Windows) the send
    // buffer is the bound: before each send of a drain it is fitted to what
    // the stream sent in the last pageLagLimit and what is about to go, from
    // kPageSendBuffer to kPageSendBufferMost (fitSendBuffer), so that it is
    // full once its oldest byte is about that old, at any rate. Tests
    // shorten it.
    std::chrono::steady_clock::duration pageLagLimit = websocket::SendAge::kDefaultLimit;
    // The least room: one batch of a drain (kBatchBytes), which the first
    // send of a page or of a stream after a rest may bring.
    static constexpr int kPageSendBuffer = 64 * 1024;
    // The most: what Linux grows a fast connection's buffer to by default,
    // about 90 ms of lines at 2,000,000 events a second.
    static constexpr int kPageSendBufferMost = 4 * 1024 * 1024;
    // The send buffer's size where this side sets it (see pageLagLimit);
    // 0 where the system sizes it.
    int pageSendBuffer() const { return pageSendBuffer_; }
    // The room in the system for a connection whose port keeps a queue of
    // its own in front of the system's send (the TUIO WebSocket): that
    // queue takes what a burst brings, and what the system holds for the
    // page stays bounded, not grown to megabytes.
    static constexpr int kQueuedPageSendBuffer = 256 * 1024;
    static void boundPageSendBuffer(platform::net::Socket s);
    // How many line pages may be served at once (--pages). 1, the start, is
    // the one page as always: one client, backlog 1, all as described here.
    // With more, each page is served by a ServerSocket of its own under the
    // same rules (handshake deadline, a client frame ends that page only, a
    // page that cannot keep up is dropped alone), the state is the best of
    // theirs (active while any page is), every frame goes to every active
    // page, and each page's log lines name it.
    int pageLimit = 1;
    static constexpr int kMaxPages = 8;
    // With several pages: object and blob lines go to every page (--objects)
    // rather than only to those that asked for them.
    bool objectLinesToAll = false;
    // With several pages: a page whose handshake has just completed is held
    // out of the frames every page gets (addFrame, frameAndSend) until
    // welcomeJoiningPages has sent it lines of its own first, so that the
    // caller can tell it what the others already know. Off, the start: a
    // page gets every frame from its handshake on.
    bool holdJoiningPages = false;
    // Sends each held page the texts, as one drain of its own, and from then
    // on every frame as the others. A page whose send fails is dropped, as
    // in any drain.
    void welcomeJoiningPages(const std::vector<std::string>& texts) {
        pages_.welcomeJoining(texts);
    }
    // The active pages held so.
    std::size_t joiningPages() const { return pages_.joining(); }
    // With several pages: how many are connected, and how many active.
    std::size_t connectedPages() const { return pages_.connected(); }
    std::size_t activePages() const { return pages_.active(); }

    // A client still `connected` this long after it was accepted is closed by
    // readData, so one that never sends its handshake cannot keep every page
    // out. 5 s by default; tests shorten it.
    std::chrono::steady_clock::duration handshakeLimit;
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
    // Read by the TUIO receive thread; written only on the user-interface thread.
    std::atomic<int32_t> state_;
    char acceptKey_[1024];
    bool exhaustiveLogging_;
    platform::net::OwnedSocket listenSocket_;
    platform::net::OwnedSocket clientSocket_;
    std::chrono::steady_clock::time_point acceptedAt_;  // of the current client

    // What was handed to the page's connection when, to tell how old the
    // oldest byte it has not read is.
    websocket::SendAge sendAge_;
    int pageSendBuffer_ = 0;
    void noteSent(int n);
    bool pageFallenBehind();
    void fitSendBuffer(std::size_t sending);

    // Several pages (pageLimit > 1): the list that serves them, and the
    // one place that tells whether it does.
    friend class PageList;
    PageList pages_{*this};
    PageList* severalPages() { return pageLimit > 1 ? &pages_ : nullptr; }
    std::string pageName_;  // a page's address:port, in its log lines

    void say(const char* line);
    // Logs who connected, with the peer's name where it is known in time.
    void logPeer(const sockaddr_in& peer, socklen_t peerLen);
    // Takes an accepted client: its send buffer bounded, state connected.
    void adoptClient(platform::net::OwnedSocket client);
    std::size_t frameInto(const char* text, char* out);

    // readData's steps after a receive brought n bytes.
    int handleRequest(const char* received, int n);
    // With an allow-list: whether the request was refused (and answered,
    // and the client closed) for its Origin or its Host.
    bool refusedByAllowList(std::string_view request);
    // Answers a page refused by the allow-list with the 403 (or the given
    // answer) and closes it; true.
    bool refuseOrigin(const char* line, const char* answer = nullptr);

    // The frames added and not yet sent: kBatchBytes once first used, kept.
    std::unique_ptr<char[]> batch_;
    std::size_t batchUsed_ = 0;
    std::size_t batchDelivered_ = 0;  // frames of this batch that went out whole
    bool batchFailed_ = false;        // a send of this batch failed
    bool sendBatch();
    void sendFailed();
    // closeClient's steps with an abortive close, for a page dropped because
    // it reads too slowly or its send failed: what is still queued for it is
    // thrown away, not delivered late. (A cut frame ends the connection
    // gracefully: the frames before it are the page's.)
    void dropClient();
    void logSent(const char* buf, int datalen);
};
