// ServerSocket with several line pages (pageLimit > 1, --pages): each page is
// served by a ServerSocket of its own, which keeps the one-page rules for it;
// this one listens, accepts into free places, reads every page, and hands
// every frame to every active page.

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/format.h"
#include "websocket/ServerSocket.h"
#include "websocket/server_log.h"

namespace net = platform::net;

namespace {

// How many pages are active, whenever that changes.
constexpr char kPagesConnected[] = "Pages connected: %zu of %d.";
// A page that left during a drain, for the frames it did not get.
constexpr char kPageUnsent[] =
    "The browser's connection ended; %zu touch events queued for it were not sent.";

}  // namespace

std::size_t ServerSocket::activePages() const {
    return static_cast<std::size_t>(
        std::count_if(pages_.begin(), pages_.end(),
                      [](const std::unique_ptr<ServerSocket>& p) { return p->state() == active; }));
}

std::size_t ServerSocket::joiningPages() const {
    return static_cast<std::size_t>(
        std::count_if(pages_.begin(), pages_.end(), [](const std::unique_ptr<ServerSocket>& p) {
            return p->state() == active && p->joining_;
        }));
}

ServerSocket::AcceptResult ServerSocket::acceptPage() {
    // Past the limit the next page waits in the backlog, as the one page's
    // successor does.
    if (pages_.size() >= static_cast<std::size_t>(pageLimit)) return acceptedOrNone;
    sockaddr_in peer{};
    socklen_t peerLen = sizeof peer;
    net::OwnedSocket client(net::acceptPeer(listenSocket_.get(), &peer, &peerLen));
    if (!client.open()) {
        if (net::lastError() == net::wouldBlockError()) return acceptedOrNone;
        say("error encountered during accept()");
        return acceptError;
    }
    auto page = std::make_unique<ServerSocket>();
    char name[64];
    platform::formatBounded(name, sizeof name, "%s:%d", net::dottedAddress(peer),
                            ntohs(peer.sin_port));
    page->pageName_ = name;
    page->handshakeLimit = handshakeLimit;
    page->pageLagLimit = pageLagLimit;
    page->allowedOrigins = allowedOrigins;
    page->exhaustiveLogging_ = exhaustiveLogging_;
    page->logPeer(peer, peerLen);
    page->adoptClient(std::move(client));
    pages_.push_back(std::move(page));
    pagesChanged();
    return acceptedOrNone;
}

int ServerSocket::readPages() {
    // Another page may be waiting for a free place.
    acceptPage();
    int result = nothingRead;
    for (auto& page : pages_) {
        // A handshake done anywhere is what the caller shows.
        const bool wasActive = page->state() == active;
        const int r = page->readData();
        if (r == handshakeDone && !wasActive && holdJoiningPages) page->joining_ = true;
        if (r == handshakeDone || result == nothingRead) result = r;
    }
    pagesChanged();
    return result;
}

void ServerSocket::pagesChanged() {
    // A page whose client was closed is gone.
    pages_.erase(std::remove_if(pages_.begin(), pages_.end(),
                                [](const std::unique_ptr<ServerSocket>& p) {
                                    return p->state() != connected && p->state() != active;
                                }),
                 pages_.end());
    int32_t best = listening;
    bool objects = false;
    for (const auto& page : pages_) {
        best = std::max(best, page->state());
        objects = objects || (page->state() == active && page->pageAsksForObjects());
    }
    // Object lines are queued while any page wants them.
    pageAsksForObjects_ = objects;
    state_ = listenSocket_.open() ? best : notListening;
    const std::size_t now = activePages();
    if (now != pagesShown_) {
        pagesShown_ = now;
        char line[256];
        platform::formatBounded(line, sizeof line, kPagesConnected, now, pageLimit);
        say(line);
    }
}

int ServerSocket::frameAndSendToPages(const char* text) {
    int sent = 0;
    for (auto& page : pages_)
        if (page->state() == active && !page->joining_)
            sent = std::max(sent, page->frameAndSend(text));
    pagesChanged();
    return sent;
}

bool ServerSocket::addFrameForPages(const char* text) {
    // Object and blob lines (o..., b...) go only to the pages that asked
    // for them, unless every page is to get them.
    const bool objectLine = text[0] == 'o' || text[0] == 'b';
    bool anyActive = false;
    for (auto& page : pages_) {
        // A page whose send failed in this drain is counted on: what it
        // did not get is its own count of lines not sent.
        const bool served = page->state() == active && !page->joining_;
        if (!served && !page->batchFailed_) continue;
        anyActive = anyActive || served;
        if (objectLine && !objectLinesToAll && !page->pageAsksForObjects()) continue;
        ++page->drainOffered_;
        if (served) page->addFrame(text);
    }
    if (anyActive) ++pagesDrain_;
    return anyActive;
}

std::size_t ServerSocket::sendFramesToPages() {
    const std::size_t offered = std::exchange(pagesDrain_, 0);
    std::size_t bestGone = 0;  // of the pages that left
    for (auto& page : pages_) {
        if (page->state() != active && page->batchUsed_ == 0 && page->batchDelivered_ == 0 &&
            !page->batchFailed_)
            continue;  // not in this drain
        const std::size_t delivered = page->sendFrames();
        const std::size_t offeredHere = std::exchange(page->drainOffered_, 0);
        if (page->state() == active) continue;
        bestGone = std::max(bestGone, delivered);
        // The page has gone with part of the drain: its own count.
        if (delivered < offeredHere) {
            char line[256];
            platform::formatBounded(line, sizeof line, kPageUnsent, offeredHere - delivered);
            page->say(line);
        }
    }
    // The pages still served got every frame meant for them.
    const bool anyLeft = activePages() > 0;
    pagesChanged();
    return anyLeft ? offered : bestGone;
}

void ServerSocket::welcomeJoiningPages(const std::vector<std::string>& texts) {
    for (auto& page : pages_) {
        if (!page->joining_) continue;
        page->joining_ = false;
        if (page->state() != active) continue;
        for (const std::string& text : texts)
            if (!page->addFrame(text.c_str())) break;
        page->sendFrames();
    }
    pagesChanged();
}
