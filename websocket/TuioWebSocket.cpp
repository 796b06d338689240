/*
 * Hands TUIO datagrams to a bounded number of WebSocket pages, one binary frame per datagram.
 * Datagrams enter through offer, which puts them in a mutex-guarded inbox. Each poll accepts and
 * reads pages, empties the inbox into every open page's own output buffer, then sends what the
 * connections take. A page goes from handshake to open and, if it asks to close, to closing. A
 * page that ends is only marked gone and leaves the list at the end of poll, so references to
 * pages stay good during a pass. Nothing happens in poll until listen has succeeded.
 */
#include "websocket/TuioWebSocket.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/error_text.h"
#include "platform/format.h"
#include "websocket/ServerSocket.h"
#include "websocket/engine.h"
#include "websocket/origin.h"
#include "websocket/protocol.h"
#include "websocket/rfc6455.h"
#include "websocket/server_log.h"

namespace net = platform::net;
namespace ws = websocket::rfc6455;

namespace {

constexpr char kListening[] =
    "TUIO WebSocket: listening on port %d; pages there get the TUIO datagrams as they arrive.";
constexpr char kCannotListen[] = "TUIO WebSocket: TCP port %d could not be opened: %s.";
constexpr char kPageOpen[] = "TUIO WebSocket: page %s connected (%zu of %zu).";
constexpr char kPageLeft[] = "TUIO WebSocket: page %s left: %s.";
constexpr char kRefusedOrigin[] =
    "TUIO WebSocket: refused page %s from Origin \"%s\": it is not in the --allow-origin list.";
constexpr char kRefusedHost[] =
    "TUIO WebSocket: refused page %s asking for Host \"%s\": with --allow-origin only "
    "localhost, 127.0.0.1, [::1] and %s at port %d are answered.";
constexpr char kRefusedHostCount[] =
    "TUIO WebSocket: refused page %s: it sent no Host or more than one, and with "
    "--allow-origin only requests that name this server are answered.";
constexpr char kRefusedFull[] = "TUIO WebSocket: refused page %s: %zu pages are connected already.";
constexpr char kDropped[] =
    "TUIO WebSocket: %zu TUIO datagrams were dropped before they could be sent.";

// The bare answers below each carry a zero Content-Length and Connection: close, so the browser
// waits for no body and does not reuse the connection, which is closed right after.
constexpr char kBadRequest[] =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr char kMisdirected[] =
    "HTTP/1.1 421 Misdirected Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
constexpr char kFull[] =
    "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// Naming version 13 in the answer tells the client which version it would have to ask for.
constexpr char kUpgradeRequired[] =
    "HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\nContent-Length: 0\r\n"
    "Connection: close\r\n\r\n";

// The most one poll reads from one page, so that none can hold the tick.
constexpr std::size_t kReadPerPoll = 64 * 1024;
// The most one platform send is handed of what waits for a page.
constexpr std::size_t kSendPerCall = 1 << 20;

// How soon poll wants to run again (pollWithin): at once while a page is in
// its handshake or closing or datagrams wait; soon while bytes wait to go
// out, but not so often that a page that never reads keeps the loop busy; a
// little later while pages are open (their pings and closes) and while none
// is (to accept one).
constexpr std::chrono::milliseconds kPollAtOnce{5};
constexpr std::chrono::milliseconds kPollWhileSending{20};
constexpr std::chrono::milliseconds kPollForAPage{50};
constexpr std::chrono::milliseconds kPollWhileOpen{100};

// Why a page was dropped or closed, after "page %s left: ".
constexpr char kTooSlow[] =
    "it reads too slowly, and the TUIO datagrams waiting for it are almost a second old";
constexpr char kNotReading[] = "it does not read what is sent to it";
constexpr char kCloseNotRead[] = "it did not read the answer to its close in time";
constexpr char kWrongVersion[] = "it did not ask for WebSocket version 13";
constexpr char kBrokeProtocol[] = "it broke the WebSocket protocol";
constexpr char kNotUtf8[] = "it sent text that is not UTF-8";
constexpr char kTooBig[] = "it sent a message too big";

void log(const char* line) {
    consoleMsg(line);
}

}  // namespace

// May be called repeatedly: an open listener is kept as it is, whatever port is asked for, so
// changing the port takes a shutdown first. On failure nothing is kept but the note that it was
// logged, and the next call tries again.
bool TuioWebSocket::listen(std::uint16_t port) {
    if (listenSocket_.open()) return true;
    const websocket::engine::Listener opened = websocket::engine::openListener(
        listenSocket_, listenAddress, port, static_cast<int>(kMaxClients));
    char line[512];
    if (opened.step != websocket::engine::ListenStep::listening) {
        // Tried again and again while the port stays taken: said once.
        if (!failLogged_) {
            platform::formatBounded(line, sizeof line, kCannotListen, port,
                                    platform::errorText(opened.error).c_str());
            log(line);
        }
        failLogged_ = true;
        return false;
    }
    port_ = port;
    // A success rearms the message, so a failure after a later shutdown is logged once more.
    failLogged_ = false;
    platform::formatBounded(line, sizeof line, kListening, port);
    log(line);
    return true;
}

// Pages are let go without a close frame or a log line. The count goes to zero before the inbox is
// emptied, so an offer that starts after that keeps nothing.
void TuioWebSocket::shutdown() {
    clients_.clear();
    openPages_ = 0;
    listenSocket_.close();
    std::lock_guard<std::mutex> lock(inboxMutex_);
    inbox_.clear();
    inboxBytes_ = 0;
}

// Asks the socket rather than returning port_, so after listening on port 0 it gives the port the
// system chose.
int TuioWebSocket::localPort() const {
    return net::localPort(listenSocket_.get());
}

// Copies the datagram into the inbox and sends nothing itself; framing and sending are left to
// poll. The page count is read without the lock, so the usual case of no page costs no locking.
void TuioWebSocket::offer(const char* data, std::size_t size) {
    // With no page open nothing is kept: a page gets what arrives after its
    // handshake.
    if (openPages_.load() == 0) return;
    bool first;
    {
        std::lock_guard<std::mutex> lock(inboxMutex_);
        first = inbox_.empty();
        inbox_.emplace_back(data, size);
        inboxBytes_ += size;
        // Over the limit the oldest datagrams go first, since the newest matter most. With a limit
        // of 100 bytes, 60 and 30 waiting and 40 arriving, the sum is 130, the 60 is dropped and
        // 70 remain. The newest is kept even if it alone exceeds the limit.
        while (inboxBytes_ > kInboxBytes && inbox_.size() > 1) {
            inboxBytes_ -= inbox_.front().size();
            inbox_.pop_front();
            ++inboxDropped_;
        }
    }
    // Only the datagram that finds the inbox empty signals; those after it are taken by the same
    // poll. The signal comes after the lock is released, so a woken thread does not run straight
    // into it.
    if (first && wakeup != nullptr) wakeup->signal();
}

// The shortest wait wins: a page in handshake or closing, or a waiting datagram, decides at once.
// Unsent bytes matter only when neither is there.
TuioWebSocket::Clock::duration TuioWebSocket::pollWithin() const {
    bool sending = false;
    for (const Client& c : clients_) {
        if (c.phase != Phase::open) return kPollAtOnce;
        sending = sending || c.outAt < c.out.size();
    }
    {
        std::lock_guard<std::mutex> lock(inboxMutex_);
        if (!inbox_.empty()) return kPollAtOnce;
    }
    if (sending) return kPollWhileSending;
    return clients_.empty() ? kPollForAPage : kPollWhileOpen;
}

// One pass, whose order matters: reading comes before the inbox is taken, so a page whose
// handshake completes in this pass gets the datagrams taken in it, and flushing comes before the
// age check, so a page is judged only by what it would not take.
void TuioWebSocket::poll() {
    if (!listenSocket_.open()) return;
    acceptPages();
    for (Client& c : clients_) {
        if (!c.gone) readFrom(c);
        // Checked after the read, so a request already waiting is still accepted on the last poll
        // before the limit.
        if (!c.gone && c.phase == Phase::handshake && Clock::now() - c.acceptedAt >= handshakeLimit)
            leave(c, "no WebSocket handshake in time");
    }

    std::size_t dropped = 0;
    {
        // The strings are moved out under the lock and framed after it, so offer never waits for
        // encoding or a socket.
        std::lock_guard<std::mutex> lock(inboxMutex_);
        taking_.assign(std::make_move_iterator(inbox_.begin()),
                       std::make_move_iterator(inbox_.end()));
        inbox_.clear();
        inboxBytes_ = 0;
        // Taken and reset together, so each log line counts only the drops since the one before.
        dropped = std::exchange(inboxDropped_, 0);
    }
    if (dropped > 0) {
        char line[256];
        platform::formatBounded(line, sizeof line, kDropped, dropped);
        log(line);
    }
    for (const std::string& datagram : taking_) {
        // Encoded once for all pages: frames from a server carry no mask, so the same bytes suit
        // each of them.
        const std::string frame = ws::encodeFrame(ws::binary, datagram);
        for (Client& c : clients_)
            if (!c.gone && c.phase == Phase::open) queue(c, frame);
    }
    taking_.clear();

    const Clock::time_point now = Clock::now();
    for (Client& c : clients_) {
        if (!c.gone) flush(c);
        // Pages in handshake have had their own deadline above. A closing page whose closeLimit
        // has not run out is still held to pageLagLimit by the second test.
        if (c.gone || c.phase == Phase::handshake) continue;
        // A page that does not read what it is sent holds its place no
        // longer than this, closing or not.
        if (c.phase == Phase::closing && now - c.closingSince >= closeLimit)
            drop(c, kCloseNotRead);
        else if (c.age.olderThan(c.socket.get(), c.out.size() - c.outAt, now, pageLagLimit))
            drop(c, kTooSlow);
    }
    // The one place where pages leave the list during polling; leave and drop only mark them,
    // since they run inside loops over it.
    clients_.erase(
        std::remove_if(clients_.begin(), clients_.end(), [](const Client& c) { return c.gone; }),
        clients_.end());
    // Recounted because pages may have left or begun closing since handshake last set it; at zero,
    // offer stops keeping datagrams.
    openPages_ = static_cast<std::size_t>(std::count_if(
        clients_.begin(), clients_.end(), [](const Client& c) { return c.phase == Phase::open; }));
}

// Takes every waiting connection until there is none or accepting fails.
void TuioWebSocket::acceptPages() {
    for (;;) {
        websocket::engine::Peer peer;
        if (websocket::engine::acceptOne(listenSocket_.get(), peer) !=
            websocket::engine::AcceptStep::accepted)
            return;
        net::OwnedSocket& s = peer.socket;
        const std::string name = websocket::engine::peerName(peer.address);
        // Pages in handshake or closing hold a place too. One too many is accepted and answered
        // with the 503, not left waiting in the backlog. The answer gets a single try, whatever
        // its result.
        if (clients_.size() >= kMaxClients) {
            net::sendBytes(s.get(), kFull, static_cast<int>(std::strlen(kFull)));
            char line[256];
            platform::formatBounded(line, sizeof line, kRefusedFull, name.c_str(), clients_.size());
            log(line);
            continue;
        }
        // What may wait for the page in the system is bounded as for a line
        // page, not left to the system to grow to megabytes.
        ServerSocket::boundPageSendBuffer(s.get());
        Client c;
        c.socket = std::move(s);
        c.name = name;
        c.acceptedAt = Clock::now();
        clients_.push_back(std::move(c));
    }
}

// Reads until nothing waits, the page is gone or the poll's share is used. The share is tested
// before each receive, so it can be overrun by less than one buffer: at 65,535 bytes taken, one
// more receive may bring 4096.
void TuioWebSocket::readFrom(Client& c) {
    std::size_t taken = 0;
    char buf[4096];
    while (taken < kReadPerPoll && !c.gone) {
        const websocket::engine::Receive got =
            websocket::engine::receiveSome(c.socket.get(), buf, static_cast<int>(sizeof buf));
        switch (got.what) {
            case websocket::engine::Received::data:
                break;
            case websocket::engine::Received::nothing:
                return;
            case websocket::engine::Received::failed:
                leave(c, "its connection failed");
                return;
            case websocket::engine::Received::closed:
                leave(c, c.phase == Phase::closing ? "closed" : "it closed the connection");
                return;
        }
        const auto n = static_cast<std::size_t>(got.count);
        taken += n;
        // Still read while closing, so that the page's own close of the connection is noticed.
        if (c.phase == Phase::closing) continue;  // the rest is of no use
        c.in.append(buf, n);
        // Two separate tests, not an else: a successful handshake opens the page, and frames that
        // arrived behind the request in the same receive are read right away.
        if (c.phase == Phase::handshake) handshake(c);
        if (c.phase == Phase::open) readFrames(c);
    }
}

// Runs after each receive and parses the gathered bytes from the start until the request is
// complete. Each refusal answers first and then closes the page; only a request that passes them
// all changes the phase.
void TuioWebSocket::handshake(Client& c) {
    const ws::UpgradeRequest request = ws::parseUpgradeRequest(c.in);
    switch (request.outcome) {
        case ws::RequestRead::incomplete:
            return;
        case ws::RequestRead::tooLong:
        case ws::RequestRead::bad:
            net::sendBytes(c.socket.get(), kBadRequest, static_cast<int>(std::strlen(kBadRequest)));
            leave(c, "not a WebSocket handshake");
            return;
        case ws::RequestRead::ok:
            break;
    }
    if (!ws::asksForVersion13(request)) {
        net::sendBytes(c.socket.get(), kUpgradeRequired,
                       static_cast<int>(std::strlen(kUpgradeRequired)));
        leave(c, kWrongVersion);
        return;
    }
    if (!allowedOrigins.empty() && refusedByAllowList(c, request)) return;
    char accept[websocket::kAcceptSize];
    // The length is tested first, so acceptValue never sees a key longer than kMaxKeyLength.
    if (request.key.size() > websocket::kMaxKeyLength ||
        !websocket::acceptValue(request.key, accept, sizeof accept)) {
        net::sendBytes(c.socket.get(), kBadRequest, static_cast<int>(std::strlen(kBadRequest)));
        leave(c, "not a WebSocket handshake");
        return;
    }
    char response[256];
    platform::formatBounded(response, sizeof response, websocket::kSwitchingResponse, accept);
    // Only the request goes; what follows it belongs to the first frames. This must come after the
    // allow-list check, which reads the request text from c.in.
    c.in.erase(0, request.length);
    c.phase = Phase::open;
    // Queued rather than sent, so the response stands ahead of every datagram in the page's
    // buffer; flush sends it later in the same poll.
    queue(c, response);
    char line[256];
    // The 1 is this page, left out of the count: with two others open the log says 3.
    const std::size_t open = 1 + static_cast<std::size_t>(std::count_if(
                                     clients_.begin(), clients_.end(), [&](const Client& o) {
                                         return &o != &c && o.phase == Phase::open && !o.gone;
                                     }));
    platform::formatBounded(line, sizeof line, kPageOpen, c.name.c_str(), open, kMaxClients);
    log(line);
    // Set here and not only at the end of poll, so that offer keeps datagrams from this moment on.
    openPages_ = open;
}

// True means the page has been logged, answered, closed and marked gone, and the caller must stop.
// It does not go through leave, as the refusal has a log line of its own. The Host is judged only
// once the Origin has passed.
bool TuioWebSocket::refusedByAllowList(Client& c, const ws::UpgradeRequest& request) {
    const char* answer = websocket::kForbiddenAnswer;
    char line[512];
    if (websocket::judgeOrigins(allowedOrigins, {request.origins, request.origin}) !=
        websocket::OriginVerdict::allowed) {
        platform::formatBounded(line, sizeof line, kRefusedOrigin, c.name.c_str(),
                                websocket::shownOrigin(request.origin).c_str());
    } else {
        // Only a request for this server under a name of its own, not a
        // page that reached it by a name rebound to this machine.
        const int port = localPort();
        const websocket::engine::HostJudged host = websocket::engine::judgeHost(
            std::string_view(c.in).substr(0, request.length), c.socket.get(), port);
        switch (host.verdict) {
            case websocket::HostVerdict::meantForUs:
                return false;
            case websocket::HostVerdict::none:
            case websocket::HostVerdict::several:
                platform::formatBounded(line, sizeof line, kRefusedHostCount, c.name.c_str());
                break;
            case websocket::HostVerdict::elsewhere:
            case websocket::HostVerdict::invalid:
                platform::formatBounded(line, sizeof line, kRefusedHost, c.name.c_str(),
                                        websocket::shownOrigin(host.value).c_str(),
                                        host.reached.c_str(), port);
                break;
        }
        // A well-formed Host naming another server gets the 421; a missing, repeated or invalid
        // one gets the 400. A refused Origin keeps the 403 set at the top.
        answer = host.verdict == websocket::HostVerdict::elsewhere ? kMisdirected : kBadRequest;
    }
    log(line);
    net::sendBytes(c.socket.get(), answer, static_cast<int>(std::strlen(answer)));
    c.socket.close();
    c.gone = true;
    return true;
}

// Handles every complete frame gathered so far; a partial one stays in c.in for the next receive.
// Both conditions are tested each round because answering a frame can drop the page or start its
// closing.
void TuioWebSocket::readFrames(Client& c) {
    while (!c.gone && c.phase == Phase::open) {
        const ws::ClientFrame frame = ws::parseClientFrame(c.in, kMaxClientPayload);
        switch (frame.outcome) {
            case ws::FrameRead::incomplete:
                return;
            case ws::FrameRead::protocolError:
                closeWith(c, ws::kProtocolErrorCode, kBrokeProtocol);
                return;
            case ws::FrameRead::tooBig:
                closeWith(c, ws::kMessageTooBigCode, kTooBig);
                return;
            case ws::FrameRead::ok:
                break;
        }
        c.in.erase(0, frame.length);
        // The pong waits its turn behind the datagrams already queued, so it never lands inside a
        // frame that is partly sent.
        if (frame.opcode == ws::ping) {
            queue(c, ws::encodeFrame(ws::pong, frame.payload));
        } else if (frame.opcode == ws::close) {
            // The closing handshake: its code answered, then the connection
            // closed once the answer is out.
            std::string answer;
            const ws::FrameCheck check = ws::checkClose(frame.payload, answer);
            if (check != ws::FrameCheck::ok) {
                failWith(c, check);
                return;
            }
            queue(c, ws::encodeFrame(ws::close, answer));
            // From here poll queues no more datagrams for the page, so the close answer is its
            // last frame, and flush ends the connection once the buffer is empty.
            c.phase = Phase::closing;
            c.closingSince = Clock::now();
        } else if (frame.opcode != ws::pong) {
            // What a page writes is let go (this endpoint reads nothing),
            // but only as RFC 6455 lets it be written.
            const ws::FrameCheck check = ws::checkDataFrame(c.message, frame);
            if (check != ws::FrameCheck::ok) {
                failWith(c, check);
                return;
            }
        }
    }
}

void TuioWebSocket::failWith(Client& c, ws::FrameCheck check) {
    closeWith(c, ws::failureCode(check),
              check == ws::FrameCheck::invalidText ? kNotUtf8 : kBrokeProtocol);
}

// Appends whole frames only. When the unsent bytes and the new ones together exceed
// kClientQueueBytes, the page is dropped, so callers must expect c.gone afterwards.
void TuioWebSocket::queue(Client& c, const std::string& bytes) {
    if (c.out.size() - c.outAt + bytes.size() > kClientQueueBytes) {
        drop(c, kNotReading);
        return;
    }
    c.age.handed(bytes.size(), Clock::now());
    // Sent bytes are cut off only once they are more than half the buffer, so each cut moves fewer
    // bytes than it frees. With 100 bytes held, 60 sent moves the other 40, while 50 sent moves
    // nothing.
    if (c.outAt > 0 && c.outAt * 2 > c.out.size()) {
        c.out.erase(0, c.outAt);
        c.outAt = 0;
    }
    c.out.append(bytes);
}

// Sends until the buffer is empty or the connection takes no more; outAt then marks where the next
// poll goes on, even in the middle of a frame.
void TuioWebSocket::flush(Client& c) {
    while (c.outAt < c.out.size()) {
        const int n = net::sendBytes(
            c.socket.get(), c.out.data() + c.outAt,
            static_cast<int>(std::min<std::size_t>(c.out.size() - c.outAt, kSendPerCall)));
        if (n == net::kSocketError) {
            if (net::lastError() == net::wouldBlockError()) return;
            drop(c, "its connection failed");
            return;
        }
        // Zero bytes taken counts as no progress; returning keeps the loop from spinning.
        if (n <= 0) return;
        c.outAt += static_cast<std::size_t>(n);
    }
    c.out.clear();
    c.outAt = 0;
    // Reached only with everything sent, so the answer to the page's close has been handed to the
    // system.
    if (c.phase == Phase::closing) leave(c, "closing handshake done");
}

// Ends a page for a fault of its own. The frame is appended directly, not through queue, whose
// limit could drop the page before the code is sent. Sending resumes at outAt, so a half-sent
// frame is completed first and the close frame stays readable.
void TuioWebSocket::closeWith(Client& c, std::uint16_t code, const char* why) {
    // The close frame goes out after what is queued, as far as the
    // connection takes it now; the page is closed either way.
    c.out.append(ws::encodeFrame(ws::close, ws::closePayload(code)));
    while (c.outAt < c.out.size()) {
        const int n = net::sendBytes(c.socket.get(), c.out.data() + c.outAt,
                                     static_cast<int>(c.out.size() - c.outAt));
        if (n <= 0) break;
        c.outAt += static_cast<std::size_t>(n);
    }
    leave(c, why);
}

// The common end of a page: logs, closes and marks it. Only the first reason is logged, since a
// page already gone is left alone.
void TuioWebSocket::leave(Client& c, const char* why) {
    if (c.gone) return;
    char line[256];
    platform::formatBounded(line, sizeof line, kPageLeft, c.name.c_str(), why);
    log(line);
    c.socket.close();
    c.gone = true;
}

// For a page that does not keep up or whose connection failed: the abort comes before leave's
// ordinary close, so that what the system still holds for it is thrown away, not delivered late.
void TuioWebSocket::drop(Client& c, const char* why) {
    if (c.gone) return;
    c.socket.abort();
    leave(c, why);
}
