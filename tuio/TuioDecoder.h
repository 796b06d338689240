// TuioDecoder: turns TUIO 1.1 packets (OSC bundles or messages) into
// listener calls. It owns no socket: the client's receive thread hands it
// each datagram, and tests and the fuzzer hand it bytes directly.
//
// Per profile ("/tuio/2Dcur", "/tuio/2Dobj") it collects the alive list and
// the set messages of the frame in progress, which may span several packets,
// and at the frame's fseq delivers removals, additions and updates, each
// once, then refresh. Other profiles and the source message are ignored.
//
// Not thread-safe: one thread at a time drives it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tuio/Diagnostics.h"
#include "tuio/ProfileFrames.h"
#include "tuio/TuioListener.h"

namespace osc {
class ReceivedMessage;
}

namespace tuio {

// Two layers: the OSC packet layer (tuio/OscPacket.h) checks a datagram and
// hands on its messages; the TUIO frame logic (tuio/ProfileFrames.h), one
// per profile, makes them frames. This class routes the one to the other and
// writes the diagnostics.
class TuioDecoder {
  public:
    // See FrameLimits.
    static constexpr std::size_t kMaxSessions = FrameLimits::kMaxSessions;
    static constexpr std::int64_t kLateFrameWindow = FrameLimits::kLateFrameWindow;

    // One line per dropped packet or message goes to `diagnostics`
    // (nullptr: none).
    explicit TuioDecoder(std::FILE* diagnostics = stderr);
    // The same lines, a repeat once and few a second (the client's: see
    // Diagnostics.h).
    explicit TuioDecoder(DiagnosticLines& diagnostics);

    void addListener(TuioListener* listener);
    void removeListener(TuioListener* listener);

    // Decodes one OSC packet. A packet that is not well-formed OSC is dropped
    // whole; a well-formed one may still hold TUIO messages with wrong
    // arguments, which are dropped one by one. Returns false when anything
    // was dropped. Never throws for bad input; exceptions thrown by a
    // listener pass through.
    bool processPacket(const char* data, std::size_t size);

    // Forgets every cursor, object and unfinished frame without telling the
    // listeners, as if no packet had been seen.
    void reset();

    // The name a packet's TUIO source message gives ("/tuio/2Dcur source
    // NAME" in any profile), as sent; empty when it has none or is not
    // well-formed. Reads the packet only: nothing is decoded or delivered.
    static std::string sourceName(const char* data, std::size_t size);

  private:
    // Each returns false when the message was dropped.
    bool handleMessage(const osc::ReceivedMessage& message);
    template <class Profile>
    bool handleProfileMessage(ProfileFrames<Profile>& frames, const osc::ReceivedMessage& message);
    void diagnose(const char* what, const char* detail) const;

    std::FILE* diagnostics_ = nullptr;
    DiagnosticLines* limitedDiagnostics_ = nullptr;
    std::vector<TuioListener*> listeners_;

    ProfileFrames<CursorProfile> cursors_;
    ProfileFrames<ObjectProfile> objects_;
};

}  // namespace tuio
