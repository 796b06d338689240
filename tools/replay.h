// quorvel-tuio-send --replay: the UDP datagrams of a capture for one port,
// sent again with their original spacing.
#pragma once

#include <cstdint>
#include <string>

#include "tools/run_control.h"

namespace tuiosend {

struct ReplayOptions {
    std::string path;
    // Which datagrams of the capture are played: those for port; without
    // portGiven, those of the capture's one UDP port, or of port if it has
    // several.
    std::uint16_t port = 3333;
    bool portGiven = false;
    double speed = 1;  // 2: twice as fast
    bool loop = false;
    bool keepGaps = false;        // pauses longer than kLongestGap as captured
    bool keepFseq = false;        // frame numbers as captured, not renumbered from the clock
    std::uint32_t toAddress = 0;  // host byte order
    std::uint16_t toPort = 3333;
    std::string toText;  // as given, for messages
};

// A pause in a capture longer than this (a tracker left alone, a damaged
// time stamp) is played as kShortenedGap, unless keepGaps.
constexpr std::int64_t kLongestGapNs = 30'000'000'000;
constexpr std::int64_t kShortenedGapNs = 1'000'000'000;

// The time a replay keeps and waits by, and whether it is to stop: the
// steady clock and the stop signals, or a test's own.
class ReplayClock {
  public:
    virtual ~ReplayClock() = default;
    virtual Clock::time_point now() = 0;
    // Returns at t or later, or sooner once a stop is requested.
    virtual void sleepUntil(Clock::time_point t) = 0;
    virtual bool stopRequested() = 0;
};
ReplayClock& systemReplayClock();

// Reads the capture through once to check it and learn its length, then
// plays it (again and again with loop) until it ends or a stop signal
// comes. Returns the exit status: 0 done, 1 a failure of the system (the
// file cannot be read, a datagram cannot be sent), 2 a capture that is not
// one, has nothing for the port, or is cut off (its whole packets before
// the cut are played).
int replay(const ReplayOptions& options, ReplayClock& clock = systemReplayClock());

}  // namespace tuiosend
