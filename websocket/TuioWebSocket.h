// The raw TUIO endpoint (--tuio-ws-port): a WebSocket server on a port of its
// own that sends every TUIO datagram, as it arrived, as one binary message to
// every page connected to it, for pages that read TUIO themselves (a TUIO
// client library in the browser). Up to kMaxClients pages at once.
//
// Unlike the line port's minimal server, full RFC 6455 here: requests in
// several reads, header names in any case, version 13 only (426 for
// another), every payload length, ping answered with pong, the closing
// handshake, client frames masked and bounded, their messages in order and
// their text UTF-8 (else the connection fails with 1002 or 1007). A page that
// does not keep up (what waits for it is almost a second old, or a megabyte)
// or does not read the answer to its close in time is dropped with a reset,
// so that nothing queued reaches it late. Polled from the
// user-interface thread like the line port; only offer() is called from the
// TUIO receive thread. Every line it logs goes through consoleMsg().
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net.h"
#include "platform/owned_socket.h"
#include "platform/wakeup.h"
#include "websocket/rfc6455.h"
#include "websocket/send_age.h"

class TuioWebSocket {
  public:
    using Clock = std::chrono::steady_clock;

    // Pages served at once; one more is answered 503 and closed.
    static constexpr std::size_t kMaxClients = 8;
    // What may wait for one page; a page with more unsent is dropped alone.
    static constexpr std::size_t kClientQueueBytes = 1024 * 1024;
    // Datagrams waiting for the tick; past it the oldest go, counted.
    static constexpr std::size_t kInboxBytes = 4 * 1024 * 1024;
    // The largest frame payload a page may send (its pings, a close reason).
    static constexpr std::size_t kMaxClientPayload = 4096;

    TuioWebSocket() = default;
    TuioWebSocket(const TuioWebSocket&) = delete;
    TuioWebSocket& operator=(const TuioWebSocket&) = delete;

    // Settings, given before listen: as the line port's.
    std::uint32_t listenAddress = 0;
    std::vector<std::string> allowedOrigins;
    Clock::duration handshakeLimit = std::chrono::seconds(5);
    // A page that reads too slowly is dropped, as the line port drops one
    // (websocket/send_age.h), before what waits for it is this old: what
    // this endpoint still queues for it and what the system holds unread.
    // Tests shorten it.
    Clock::duration pageLagLimit = websocket::SendAge::kDefaultLimit;
    // A page that sent its close has this long to read the answer; then its
    // connection is reset, so that pages that close and never read cannot
    // keep the places. Tests change it.
    Clock::duration closeLimit = std::chrono::seconds(2);
    // Signalled (from the receive thread) when a datagram waits.
    platform::Wakeup* wakeup = nullptr;

    // Opens the listening socket on TCP `port`; logs the outcome.
    bool listen(std::uint16_t port);
    // Closes every page and the listening socket, without a word.
    void shutdown();
    bool listening() const { return listenSocket_.open(); }
    int localPort() const;

    // Any thread: one TUIO datagram, for every page open now.
    void offer(const char* data, std::size_t size);
    // One step: accept, read, answer, forward what was offered, send.
    void poll();
    // Pages whose handshake is done.
    std::size_t openPages() const { return openPages_.load(); }
    // Pages connected, handshake done or not.
    std::size_t connectedPages() const { return clients_.size(); }
    // How soon poll() wants to run again when nothing wakes it: at once
    // while a page is in its handshake or closing or datagrams wait to be
    // forwarded, soon while bytes wait to go out, a little later while pages
    // are open (to read their pings and closes) and while none is (to
    // accept one).
    Clock::duration pollWithin() const;

  private:
    enum class Phase { handshake, open, closing };
    struct Client {
        platform::net::OwnedSocket socket;
        std::string name;  // address:port
        Phase phase = Phase::handshake;
        std::string in;   // received, not yet read
        std::string out;  // to send, from outAt on
        std::size_t outAt = 0;
        Clock::time_point acceptedAt;
        Clock::time_point closingSince;            // when it sent its close
        websocket::rfc6455::MessageState message;  // of its data frames
        websocket::SendAge age;                    // of what it has not read
        bool gone = false;
    };

    void acceptPages();
    void readFrom(Client& c);
    void handshake(Client& c);
    // With an allow-list: whether the page was refused (answered and
    // closed) for its Origin or its Host.
    bool refusedByAllowList(Client& c, const websocket::rfc6455::UpgradeRequest& request);
    void readFrames(Client& c);
    void queue(Client& c, const std::string& bytes);
    void flush(Client& c);
    void leave(Client& c, const char* why);
    // Leaves with an abortive close: what is still queued for the page is
    // thrown away and the page told with a reset, so that nothing sent
    // before reaches it late. For a page dropped because it does not keep
    // up or its connection failed.
    void drop(Client& c, const char* why);
    void closeWith(Client& c, std::uint16_t code, const char* why);
    // Fails the connection as RFC 6455 says for what check found.
    void failWith(Client& c, websocket::rfc6455::FrameCheck check);

    platform::net::OwnedSocket listenSocket_;
    int port_ = 0;
    bool failLogged_ = false;  // the port could not be opened, and the log said so
    std::vector<Client> clients_;
    std::atomic<std::size_t> openPages_{0};

    mutable std::mutex inboxMutex_;
    std::deque<std::string> inbox_;  // guarded by inboxMutex_
    std::size_t inboxBytes_ = 0;     // guarded by inboxMutex_
    std::size_t inboxDropped_ = 0;   // guarded by inboxMutex_
    std::vector<std::string> taking_;
};
