// The senders TUIO comes from, as the decoder keeps them: how a datagram is
// matched to its sender, how many are kept and for how long, and what the
// arrival lines (tuio/SenderWatch.h) are told of each datagram.
//
// A sender is an address and port and, within it, each source a TUIO 1.1
// source message or a 2.0 "/tuio2/frm" names. Messages sent on their own,
// outside bundles and naming no source, from a port no sender uses are one
// sender's per address, whatever their ports: command-line tools send each
// from a process of its own, and so from a new port. Trackers that send
// bundles stay apart by their ports.
//
// The decoder reads each datagram once: the source name it gives is found
// there, and handed to the arrival lines, which keep only whether each
// address and port is sending or has gone quiet.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/udp_receiver.h"

namespace osc {
class ReceivedMessage;
}

namespace tuio {

// Every bound on the senders, in one place. Whatever arrives on the port,
// the tables stay this small.
struct SenderLimits {
    using Clock = std::chrono::steady_clock;

    // Senders (address, port and source) whose frames the decoder keeps at
    // once. A new one beyond that takes the place of the one quiet longest,
    // once that one has been quiet for kTakeOverAfter (its touches are lifted
    // first); until then the new one's TUIO is dropped, with a diagnostic.
    static constexpr std::size_t kDecoded = 32;
    static constexpr Clock::duration kTakeOverAfter = std::chrono::seconds(10);
    // A decoded sender with nothing down that has sent nothing for this long
    // is forgotten (at the decoder's next look); an address and port the
    // arrival lines named keeps its place this long after it went quiet, so
    // that senders that come and go (or forged addresses) cannot fill the
    // log with lines.
    static constexpr Clock::duration kForgetAfter = std::chrono::minutes(5);

    // Addresses and ports the arrival lines name at once: fewer than are
    // decoded, since each costs the operator lines. Those that find no place
    // are told of in one line until one finds a place again.
    static constexpr std::size_t kNamed = 16;
    // A named sender that sent nothing for this long is told to have
    // stopped.
    static constexpr Clock::duration kQuietAfter = std::chrono::seconds(5);

    // What the decoder learnt of its senders (tuio/SenderHistory.h) is kept
    // for this many, each this long after it was last heard.
    static constexpr std::size_t kRemembered = 64;
    static constexpr Clock::duration kRememberedFor = std::chrono::minutes(5);
};

// Whether a sender kept at `kept` (`anyPort`: made of messages on their
// own, so any port of the address) is the one a datagram from `from` is
// matched to when no sender has its address and port exactly. Only a
// message on its own that names no source (`loose`) looks so far.
inline bool takesAnyPort(const platform::UdpSender& kept, bool anyPort,
                         const platform::UdpSender& from, bool loose) {
    return loose && anyPort && kept.address == from.address;
}

// What the arrival lines hear of each datagram the decoder is handed.
class SenderArrivals {
  public:
    using Clock = std::chrono::steady_clock;
    virtual ~SenderArrivals() = default;
    // Whether a datagram from `from` would be told of: only then is the
    // source name of a bundle looked for.
    virtual bool wouldTell(const platform::UdpSender& from, bool loose) const = 0;
    // A datagram from `from` arrived at `now`, naming `source` (empty: none,
    // or not looked for); `tuio2` when it is TUIO 2.0; `loose` for a
    // message on its own that names no source.
    virtual void arrived(const platform::UdpSender& from, const std::string& source,
                         Clock::time_point now, bool tuio2, bool loose) = 0;
};

// The source a packet names, found by the decoder in one walk over its
// messages: the first TUIO 1.1 source message's name (in any profile), and
// the first "/tuio2/frm" if one comes before it.
struct PacketSource {
    const char* sourceMessage = nullptr;        // nullptr: none
    const osc::ReceivedMessage* frm = nullptr;  // before sourceMessage, if any

    // The name the arrival lines show: the frm's source if a frm comes
    // first (tuio2 then true), else the source message's; empty for none
    // or for a frm that is not well-formed.
    std::string arrivalName(bool* tuio2) const;
};

}  // namespace tuio
