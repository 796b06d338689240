// Which senders TUIO comes from, told to the operator: one line when the
// first datagram of a sender (an address and port; for messages sent on
// their own, as the decoder keeps them, the address from any port) arrives,
// with the TUIO source name it gives, and one when nothing has come from it
// for a while after it had been sending. Never a line per datagram.
//
// The decoder tells it of each datagram (tuio/SenderRegistry.h, which also
// gives its bounds: kMaxSenders named at once, a quiet place kept for
// kForgetAfter). It keeps only whether each is sending or has gone quiet.
//
// Driven by one thread, the client's receive thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/udp_receiver.h"
#include "tuio/SenderRegistry.h"

namespace tuio {

class SenderWatch : public SenderArrivals {
  public:
    using Clock = std::chrono::steady_clock;
    // Receives one complete log line.
    using Note = std::function<void(const char* line)>;

    static constexpr std::size_t kMaxSenders = SenderLimits::kNamed;
    static constexpr Clock::duration kQuietAfter = SenderLimits::kQuietAfter;
    static constexpr Clock::duration kForgetAfter = SenderLimits::kForgetAfter;
    // A source name is shown up to this many characters, printable ASCII
    // only: it comes from the network.
    static constexpr std::size_t kSourceShown = 64;

    explicit SenderWatch(Note note, Clock::duration quietAfter = kQuietAfter);

    // Whether a datagram from `from` would be told of (a sender not watched,
    // or one back after going quiet): only then is its source name needed.
    // `loose`: a message on its own that names no source, which belongs to
    // the sender of its address and port if there is one, or else to the
    // address's sender of such messages from any port.
    bool wouldTell(const platform::UdpSender& from, bool loose = false) const override;
    // A datagram from `from` arrived at `now`; `source` is its TUIO source
    // name, empty when it gave none (or was not asked for); `tuio2` when it
    // is TUIO 2.0 (the line then names the protocol).
    void arrived(const platform::UdpSender& from, const std::string& source, Clock::time_point now,
                 bool tuio2 = false, bool loose = false) override;
    // Tells of the senders that have gone quiet by `now`. Returns when to
    // look next; Clock::time_point::max() while no sender is sending.
    Clock::time_point check(Clock::time_point now);
    // Forgets every sender, as at the start.
    void reset();

    // A sender as the log names it: "192.0.2.7:50123", with ' (source
    // "NAME")' after it when it gave one.
    static std::string senderName(const platform::UdpSender& from, const std::string& source);

    // The texts, for tests.
    static std::string arrivalLine(const platform::UdpSender& from, const std::string& source,
                                   bool tuio2 = false);
    std::string quietLine(const platform::UdpSender& from) const;
    static std::string tooManyLine();

  private:
    struct Sender {
        platform::UdpSender from;  // for one of any port, the latest
        bool sending = true;
        Clock::time_point lastSeen;
        Clock::time_point quietSince;
        bool anyPort = false;
    };
    Sender* find(const platform::UdpSender& from, bool loose);
    const Sender* find(const platform::UdpSender& from, bool loose) const;
    void tell(const std::string& line) const;

    Note note_;
    const Clock::duration quietAfter_;
    std::vector<Sender> senders_;
    bool tooManyTold_ = false;
    // No sender can go quiet before this; a check before it has nothing to do.
    Clock::time_point nextDue_ = Clock::time_point::max();
    mutable std::size_t lastFound_ = 0;  // where the last datagram's sender was
};

}  // namespace tuio
