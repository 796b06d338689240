// What the decoder has learnt of its senders that outlasts its own state: for
// each sender found to send every frame, that judgement and its frame
// interval; for one found to send only on change (a touch lifted for its
// silence came back), that. A decoder's reset (the client disconnecting, a page reloading in
// automatic mode) forgets the senders' frames and touches, but a tracker that
// was sending every frame still is: with a finger that jitters it never sends
// the two unchanged frames in a row that would teach it again, and if it then
// vanished its finger would stay down.
//
// One history may serve one decoder after another (each client the program
// makes in turn), so it is guarded by a lock of its own; it is read when a
// sender is first heard and written when one is judged, never per frame.
// Bounded (tuio/SenderRegistry.h): kKept senders at most, each for kKeptFor
// after it was last heard.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "platform/udp_receiver.h"
#include "tuio/SenderRegistry.h"

namespace tuio {

class SenderHistory {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kKept = SenderLimits::kRemembered;
    static constexpr Clock::duration kKeptFor = SenderLimits::kRememberedFor;

    // A sender as the decoder keeps it apart: its address and port (any
    // port: only the address counts), and the source it names.
    struct Key {
        platform::UdpSender from;
        bool anyPort = false;
        std::string source;
    };

    struct Judgement {
        bool everyFrame = false;  // false: only on change
        Clock::duration frameInterval{};
    };

    // What was found of the sender, as heard at `lastHeard`.
    void remember(const Key& key, const Judgement& judgement, Clock::time_point lastHeard);
    // What was found of the sender, if it was heard less than kKeptFor
    // before `now`.
    bool recall(const Key& key, Clock::time_point now, Judgement& judgement) const;

  private:
    struct Entry {
        Key key;
        Judgement judgement;
        Clock::time_point lastHeard;
    };
    static bool same(const Key& a, const Key& b);

    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace tuio
