// How old the oldest byte is that a page has not read yet, for the rule that
// drops a page reading too slowly before what waits for it is old: a touch
// seconds old is a wrong one. Both WebSocket ports keep one per page.
//
// The bytes are marked with the moment they were handed on towards the page
// (to the system's send, or to a queue of the port's own in front of it);
// what the page has not read is what that queue still holds plus what the
// system tells of its own (platform/send_backlog.h). Where the system tells
// nothing (Windows), only the port's own queue is known, and the bound on
// the rest is the send buffer's size.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "platform/net.h"

namespace websocket {

class SendAge {
  public:
    using Clock = std::chrono::steady_clock;

    // A page that reads too slowly is dropped before what waits for it is
    // this old, unless its port is told otherwise.
    static constexpr Clock::duration kDefaultLimit = std::chrono::milliseconds(750);

    // For a new page: nothing handed on yet.
    void reset();
    // n bytes were handed on towards the page at `now`.
    void handed(std::size_t n, Clock::time_point now);
    // Whether the oldest byte the page has not read was handed on more than
    // `limit` before `now`. `waiting` of the bytes handed on are still in
    // the port's own queue; the rest went to the system's send on s. Asks
    // the system (two calls) at most once every 10 ms and says false in
    // between, however often it is asked.
    bool olderThan(platform::net::Socket s, std::size_t waiting, Clock::time_point now,
                   Clock::duration limit);

    // How many bytes were handed on since `since`, as far as the marks
    // tell (bytes that share a mark count as handed on at its time). Forgets
    // the marks before it but the last, where those bytes begin; for a port
    // that never asks olderThan (where the system tells nothing).
    std::uint64_t handedSince(Clock::time_point since);

  private:
    // One mark per handing on, those close in time merged, at most kMarks.
    struct Mark {
        std::uint64_t end;  // total_ after it
        Clock::time_point at;
    };
    static constexpr std::size_t kMarks = 256;
    std::deque<Mark> marks_;
    std::uint64_t total_ = 0;
    std::size_t widestWindow_ = 0;  // the widest receive window the page offered
    Clock::time_point lastLook_{};
};

}  // namespace websocket
