#include "websocket/page_list.h"

#include <algorithm>
#include <utility>

#include "platform/format.h"
#include "websocket/ServerSocket.h"
#include "websocket/engine.h"
#include "websocket/server_log.h"

namespace {

// How many pages are active, whenever that changes.
constexpr char kPagesConnected[] = "Pages connected: %zu of %d.";
// A page that left during a drain, for the frames it did not get.
constexpr char kPageUnsent[] =
    "The browser's connection ended; %zu touch events queued for it were not sent.";

}  // namespace

PageList::PageList(ServerSocket& server) : server_(server) {}

PageList::~PageList() = default;

void PageList::closeAll() {
    pages_.clear();
}

void PageList::reset() {
    closeAll();
    shown_ = 0;
}

std::size_t PageList::active() const {
    return static_cast<std::size_t>(std::count_if(pages_.begin(), pages_.end(), [](const Page& p) {
        return p.socket->state() == ServerSocket::active;
    }));
}

std::size_t PageList::joining() const {
    return static_cast<std::size_t>(std::count_if(pages_.begin(), pages_.end(), [](const Page& p) {
        return p.socket->state() == ServerSocket::active && p.joining;
    }));
}

void PageList::exhaustiveLogging(bool state) {
    for (Page& page : pages_) page.socket->exhaustiveLogging(state);
}

int PageList::accept() {
    // Past the limit the next page waits in the backlog, as the one page's
    // successor does.
    if (pages_.size() >= static_cast<std::size_t>(server_.pageLimit))
        return ServerSocket::acceptedOrNone;
    websocket::engine::Peer peer;
    switch (websocket::engine::acceptOne(server_.listenSocket(), peer)) {
        case websocket::engine::AcceptStep::none:
            return ServerSocket::acceptedOrNone;
        case websocket::engine::AcceptStep::failed:
            server_.say("error encountered during accept()");
            return ServerSocket::acceptError;
        case websocket::engine::AcceptStep::accepted:
            break;
    }
    auto page = std::make_unique<ServerSocket>();
    page->pageName_ = websocket::engine::peerName(peer.address);
    page->handshakeLimit = server_.handshakeLimit;
    page->pageLagLimit = server_.pageLagLimit;
    page->allowedOrigins = server_.allowedOrigins;
    page->exhaustiveLogging_ = server_.exhaustiveLogging_;
    page->logPeer(peer.address, peer.length);
    page->adoptClient(std::move(peer.socket));
    pages_.push_back(Page{std::move(page)});
    changed();
    return ServerSocket::acceptedOrNone;
}

int PageList::read() {
    // Another page may be waiting for a free place.
    accept();
    int result = ServerSocket::nothingRead;
    for (Page& page : pages_) {
        // A handshake done anywhere is what the caller shows.
        const bool wasActive = page.socket->state() == ServerSocket::active;
        const int r = page.socket->readData();
        if (r == ServerSocket::handshakeDone && !wasActive && server_.holdJoiningPages)
            page.joining = true;
        if (r == ServerSocket::handshakeDone || result == ServerSocket::nothingRead) result = r;
    }
    changed();
    return result;
}

void PageList::changed() {
    // A page whose client was closed is gone.
    pages_.erase(std::remove_if(pages_.begin(), pages_.end(),
                                [](const Page& p) {
                                    return p.socket->state() != ServerSocket::connected &&
                                           p.socket->state() != ServerSocket::active;
                                }),
                 pages_.end());
    int32_t best = ServerSocket::listening;
    bool objects = false;
    for (const Page& page : pages_) {
        best = std::max(best, page.socket->state());
        objects = objects || (page.socket->state() == ServerSocket::active &&
                              page.socket->pageAsksForObjects());
    }
    // Object lines are queued while any page wants them.
    server_.pageAsksForObjects_ = objects;
    server_.state_ = server_.listenSocket_.open() ? best : ServerSocket::notListening;
    const std::size_t now = active();
    if (now != shown_) {
        shown_ = now;
        char line[256];
        platform::formatBounded(line, sizeof line, kPagesConnected, now, server_.pageLimit);
        server_.say(line);
    }
}

int PageList::frameAndSend(const char* text) {
    int sent = 0;
    for (Page& page : pages_)
        if (page.socket->state() == ServerSocket::active && !page.joining)
            sent = std::max(sent, page.socket->frameAndSend(text));
    changed();
    return sent;
}

bool PageList::addFrame(const char* text) {
    // Object and blob lines (o..., b...) go only to the pages that asked
    // for them, unless every page is to get them.
    const bool objectLine = text[0] == 'o' || text[0] == 'b';
    bool anyActive = false;
    for (Page& page : pages_) {
        // A page whose send failed in this drain is counted on: what it
        // did not get is its own count of lines not sent.
        const bool served = page.socket->state() == ServerSocket::active && !page.joining;
        if (!served && !page.socket->batchFailed_) continue;
        anyActive = anyActive || served;
        if (objectLine && !server_.objectLinesToAll && !page.socket->pageAsksForObjects()) continue;
        ++page.drainOffered;
        if (served) page.socket->addFrame(text);
    }
    if (anyActive) ++drain_;
    return anyActive;
}

std::size_t PageList::sendFrames() {
    const std::size_t offered = std::exchange(drain_, 0);
    std::size_t bestGone = 0;  // of the pages that left
    for (Page& page : pages_) {
        ServerSocket& s = *page.socket;
        if (s.state() != ServerSocket::active && s.batchUsed_ == 0 && s.batchDelivered_ == 0 &&
            !s.batchFailed_)
            continue;  // not in this drain
        const std::size_t delivered = s.sendFrames();
        const std::size_t offeredHere = std::exchange(page.drainOffered, 0);
        if (s.state() == ServerSocket::active) continue;
        bestGone = std::max(bestGone, delivered);
        // The page has gone with part of the drain: its own count.
        if (delivered < offeredHere) {
            char line[256];
            platform::formatBounded(line, sizeof line, kPageUnsent, offeredHere - delivered);
            s.say(line);
        }
    }
    // The pages still served got every frame meant for them.
    const bool anyLeft = active() > 0;
    changed();
    return anyLeft ? offered : bestGone;
}

void PageList::welcomeJoining(const std::vector<std::string>& texts) {
    for (Page& page : pages_) {
        if (!page.joining) continue;
        page.joining = false;
        if (page.socket->state() != ServerSocket::active) continue;
        for (const std::string& text : texts)
            if (!page.socket->addFrame(text.c_str())) break;
        page.socket->sendFrames();
    }
    changed();
}
