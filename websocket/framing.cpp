// ServerSocket: text frames and the one non-blocking send beneath them.
//
// Only one frame form goes out: final, unmasked, opcode text, one-byte
// length. Nothing is buffered for later: a send the platform cannot take
// at once is either partial (warned; a cut frame also drops the client) or
// an error (the client is dropped). A drain's frames are gathered in one
// buffer and leave with one send (addFrame, sendFrames), under the same rules.

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/format.h"
#include "platform/send_backlog.h"
#include "websocket/ServerSocket.h"
#include "websocket/protocol.h"
#include "websocket/raw_line.h"
#include "websocket/server_log.h"

namespace net = platform::net;

namespace {

constexpr std::size_t kMaxPayload = websocket::kMaxTextPayload;

// When a page is dropped for reading too slowly (pageLagLimit).
constexpr const char* kPageBehind =
    "Closing client: it reads too slowly, and the touch events waiting for it are almost a "
    "second old.";

static_assert(ServerSocket::kPageSendBuffer >= static_cast<int>(ServerSocket::kBatchBytes),
              "a page's least room holds one batch");

constexpr const char* kIncompleteSend =
    "WARNING: incomplete send.  Buffered sending is not implemented!!";

}  // namespace

// Frames text into out (room for kMaxTextFrame bytes), warning when it had
// to be cut. Returns the frame's length.
std::size_t ServerSocket::frameInto(const char* text, char* out) {
    const websocket::EncodedFrame frame = websocket::encodeTextFrame(text, out);
    if (frame.truncated) say("WARNING: payload data > 125 bytes not implemented! Truncated.");
    return frame.length;
}

void ServerSocket::say(const char* line) {
    if (pageName_.empty()) {
        consoleMsg(line);
        return;
    }
    // With several pages, each line of one names it.
    char named[4200];
    platform::formatBounded(named, sizeof named, "[%s] %s", pageName_.c_str(), line);
    consoleMsg(named);
}

int ServerSocket::frameAndSend(const char* text) {
    if (PageList* const pages = severalPages()) return pages->frameAndSend(text);
    char frame[websocket::kMaxTextFrame];
    const int frameLen = static_cast<int>(frameInto(text, frame));
    int n = send(frame, frameLen);
    if (n > 0 && n < frameLen) {
        // The browser now holds the start of a frame whose rest never comes:
        // it would read the next frames' bytes as this one's payload and hand
        // the page garbled lines. A connection cut mid-frame cannot be
        // repaired, so end it; the page reconnects and starts clean.
        closeClient();
    }
    return n;
}

bool ServerSocket::addFrame(const char* text) {
    if (PageList* const pages = severalPages()) return pages->addFrame(text);
    if (batchFailed_) return false;
    if (batchUsed_ == 0 && batchDelivered_ == 0 && pageFallenBehind()) {
        // Nothing of this drain goes out: it would reach the page too late.
        say(kPageBehind);
        dropClient();
        batchFailed_ = true;
        return false;
    }
    if (batch_ == nullptr) batch_ = std::make_unique<char[]>(kBatchBytes);
    if (batchUsed_ + 2 + kMaxPayload > kBatchBytes && !sendBatch()) {
        batchFailed_ = true;
        return false;
    }
    batchUsed_ += frameInto(text, batch_.get() + batchUsed_);
    return true;
}

std::size_t ServerSocket::sendFrames() {
    if (PageList* const pages = severalPages()) return pages->sendFrames();
    if (!batchFailed_ && batchUsed_ > 0) sendBatch();
    const std::size_t delivered = batchDelivered_;
    batchUsed_ = 0;
    batchDelivered_ = 0;
    batchFailed_ = false;
    return delivered;
}

bool ServerSocket::sendBatch() {
    const char* const batch = batch_.get();
    const std::size_t used = std::exchange(batchUsed_, 0);
    std::size_t sent = 0;
    std::size_t frameStart = 0;  // of the first frame not yet wholly sent
    while (sent < used) {
        // Where the system cannot tell how far behind the page is, the room
        // for this send is fitted to the stream first.
        if (!net::sendBacklogKnown()) fitSendBuffer(used - sent);
        const int n =
            net::sendBytes(clientSocket_.get(), batch + sent, static_cast<int>(used - sent));
        if (n == net::kSocketError) {
            sendFailed();
            return false;
        }
        sent += static_cast<std::size_t>(n);
        noteSent(n);
        for (;;) {
            const std::size_t frameLen = 2 + static_cast<unsigned char>(batch[frameStart + 1]);
            if (frameStart + frameLen > sent) break;
            logSent(batch + frameStart, static_cast<int>(frameLen));
            ++batchDelivered_;
            frameStart += frameLen;
            if (frameStart == used) break;
        }
        // Taken up to a frame's end: the next call tells whether the rest
        // fits. Anything else leaves a cut frame (or, from a platform that
        // took nothing without an error, no way on).
        if (n == 0 || frameStart != sent) {
            say(kIncompleteSend);
            closeClient();
            return false;
        }
    }
    return true;
}

int ServerSocket::sendText(const char* text) {
    // The terminator is not sent. The text goes out from where it is: a
    // copy would change nothing on the wire.
    return send(text, static_cast<int>(std::strlen(text)));
}

int ServerSocket::send(const char* buf, int datalen) {
    int n = net::sendBytes(clientSocket_.get(), buf, datalen);
    if (n == net::kSocketError) {
        sendFailed();
        return 0;
    }
    noteSent(n);
    if (n < datalen) {
        say(kIncompleteSend);
        return n;
    }
    logSent(buf, datalen);
    return n;
}

void ServerSocket::sendFailed() {
    // A full send buffer lands here too: the client is not keeping up, and
    // nothing is queued for it.
    int err = net::lastError();
    char line[256];
    platform::formatBounded(line, sizeof line, "socket send error: %d", err);
    say(line);
    dropClient();
}

void ServerSocket::logSent(const char* buf, int datalen) {
    if (!exhaustiveLogging_) return;
    char line[4096];
    int used = platform::formatBounded(line, sizeof line, "SENT %d bytes: ", datalen);
    // The frame buffer has no terminator: stop at datalen as well.
    websocket_detail::appendRawBytes(line, sizeof line, used, buf,
                                     static_cast<std::size_t>(datalen));
    say(line);
}

void ServerSocket::noteSent(int n) {
    if (n > 0) sendAge_.handed(static_cast<std::size_t>(n), std::chrono::steady_clock::now());
}

bool ServerSocket::pageFallenBehind() {
    // Nothing to ask the system where it cannot tell: the send buffer is
    // the bound (sendBatch). Nothing waits here in front of the system's
    // send: only what the system holds for the page counts.
    if (!net::sendBacklogKnown()) return false;
    return sendAge_.olderThan(clientSocket_.get(), 0, std::chrono::steady_clock::now(),
                              pageLagLimit);
}

void ServerSocket::fitSendBuffer(std::size_t sending) {
    // What was sent in the last pageLagLimit.
    const std::uint64_t recent =
        sendAge_.handedSince(std::chrono::steady_clock::now() - pageLagLimit);
    // Room for that and for what is about to go: a page that reads is never
    // refused what the stream sent in the last pageLagLimit, however it
    // comes (a burst's long drain grows the room as it goes out), and the
    // buffer of one that does not read is full once its oldest byte is that
    // old; the next send is then refused and the page dropped, as the age
    // check drops it where it can look. It grows at once and shrinks only by
    // half or more, so a steady stream does not resize it at every send.
    const int fit = static_cast<int>(
        std::clamp<std::uint64_t>(recent + sending, static_cast<std::uint64_t>(kPageSendBuffer),
                                  static_cast<std::uint64_t>(kPageSendBufferMost)));
    if (fit > pageSendBuffer_ || fit <= pageSendBuffer_ / 2) {
        if (net::setSendBuffer(clientSocket_.get(), fit) == 0) pageSendBuffer_ = fit;
    }
}
