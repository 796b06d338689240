// Which senders TUIO comes from, told to the operator: one line when the
// first datagram of a sender (an address and port; for messages sent on
// their own, as the decoder keeps them, the address from any port) arrives, with the TUIO
// source name it gives, and one when nothing has come from it for a while
// after it had been sending. Never a line per datagram.
//
// The table is bounded whatever arrives: at most kMaxSenders are watched. A
// sender that went quiet keeps its place for kForgetAfter, so that senders
// that come and go (or forged addresses) cannot fill the log with lines: a
// place is taken over only once it has been quiet that long, and senders
// that find no place are told of in one line until one finds a place again.
//
// Driven by one thread, the client's receive thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/udp_receiver.h"

namespace tuio {

class SenderWatch {
  public:
    using Clock = std::chrono::steady_clock;
    // Receives one complete log line.
    using Note = std::function<void(const char* line)>;

    static constexpr std::size_t kMaxSenders = 16;
    static constexpr Clock::duration kQuietAfter = std::chrono::seconds(5);
    static constexpr Clock::duration kForgetAfter = std::chrono::minutes(5);
    // A source name is shown up to this many characters, printable ASCII
    // only: it comes from the network.
    static constexpr std::size_t kSourceShown = 64;

    explicit SenderWatch(Note note, Clock::duration quietAfter = kQuietAfter);

    // Whether a datagram from `from` would be told of (a sender not watched,
    // or one back after going quiet): only then is its source name needed.
    // `loose`: a message on its own that names no source, which belongs to
    // the sender of its address and port if there is one, or else to the
    // address's sender of such messages from any port.
    bool wouldTell(const platform::UdpSender& from, bool loose = false) const;
    // A datagram from `from` arrived at `now`; `source` is its TUIO source
    // name, empty when it gave none (or was not asked for); `tuio2` when it
    // is TUIO 2.0 (the line then names the protocol).
    void arrived(const platform::UdpSender& from, const std::string& source, Clock::time_point now,
                 bool tuio2 = false, bool loose = false);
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
