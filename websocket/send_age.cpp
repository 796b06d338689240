#include "websocket/send_age.h"

#include "platform/send_backlog.h"

namespace websocket {

namespace {

// Handings on closer together than this share one mark.
constexpr std::chrono::milliseconds kMarkGrain{5};
// How often the system is asked how far behind the page is.
constexpr std::chrono::milliseconds kLookEvery{10};

}  // namespace

void SendAge::reset() {
    marks_.clear();
    total_ = 0;
    widestWindow_ = 0;
    lastLook_ = {};
}

void SendAge::handed(std::size_t n, Clock::time_point now) {
    if (n == 0) return;
    total_ += n;
    if (!marks_.empty() && (now - marks_.back().at < kMarkGrain || marks_.size() >= kMarks)) {
        // Those bytes count as handed on with the ones before: older, never
        // younger.
        marks_.back().end = total_;
        return;
    }
    marks_.push_back({total_, now});
}

bool SendAge::olderThan(platform::net::Socket s, std::size_t waiting, Clock::time_point now,
                        Clock::duration limit) {
    if (now - lastLook_ < kLookEvery) return false;
    lastLook_ = now;
    std::uint64_t unread = waiting;
    const platform::net::SendBacklog backlog = platform::net::sendBacklog(s);
    if (backlog.known) {
        if (backlog.window > widestWindow_) widestWindow_ = backlog.window;
        // What the page's receive buffer holds unread shows as the window it
        // offers less than its widest. Only a window nearly closed is
        // counted: a page that has read everything may not say so until its
        // window has opened by half (TCP's window update), and small
        // messages take more of its buffer than their bytes. Then the page
        // is not keeping up, and its buffer holds about the widest window's
        // worth unread.
        unread += backlog.queued;
        if (backlog.window < widestWindow_ / 4) unread += widestWindow_ - backlog.window;
    }
    if (unread > total_) unread = total_;
    const std::uint64_t firstUnread = total_ - unread;
    while (!marks_.empty() && marks_.front().end <= firstUnread) marks_.pop_front();
    if (marks_.empty()) return false;
    return now - marks_.front().at > limit;
}

std::uint64_t SendAge::handedSince(Clock::time_point since) {
    while (marks_.size() >= 2 && marks_[1].at <= since) marks_.pop_front();
    if (marks_.empty()) return 0;
    const std::uint64_t before = marks_.front().at <= since ? marks_.front().end : 0;
    return total_ - before;
}

}  // namespace websocket
