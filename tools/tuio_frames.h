// TUIO 1.1 cursor frames as a tracker sends them, for the sender command, its
// tests and the benchmarks.
//
// A frame is the set of cursors present at one instant. On the wire it is one
// OSC bundle of the /tuio/2Dcur profile: source, alive, one set per cursor,
// fseq. Frames come from two places: moving fingers generated on smooth
// paths, and a plain-text script (format in tools/README.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tuiosend {

struct Cursor {
    int32_t session;
    float x, y;    // normalised position, 0..1 across the surface
    float vx, vy;  // velocity in surface widths per second
    float accel;   // change of speed per second
};

struct Frame {
    std::vector<Cursor> cursors;  // every cursor alive in this frame
    int32_t fseq;                 // frame sequence number, -1 for a repeat
};

// Many TUIO receivers (those on oscpack's own socket, for one) read at most
// 4098 bytes of a datagram and drop the rest as malformed, so no datagram is
// larger than this, though Quorvel itself reads any datagram whole. A frame that
// does not fit is split the way TUIO trackers do it: every datagram repeats
// source and the whole alive list, carries its share of the set messages and
// ends with fseq -1; the last one carries the frame's own fseq.
constexpr std::size_t kMaxDatagram = 4096;
// The alive list of one frame must leave room for set messages: about 60
// bytes per cursor for its set, 4 for its entry in alive.
constexpr int kMaxCursors = 500;

// Encodes a frame as OSC bundles, one per datagram, in sending order.
std::vector<std::string> encodeFrame(const Frame& frame, const std::string& source);

// Moving fingers: `fingers` slots, each drawing its own Lissajous path. With
// hold, every slot keeps one touch for the whole run; otherwise each slot
// touches for three quarters of a cycle and lifts for the rest, the slots
// staggered, so touches begin and end all through the run. Each new touch
// gets a new session ID.
class FingerPlayer {
  public:
    FingerPlayer(int fingers, double cycleSeconds, bool hold);
    // The cursors alive at time t (seconds since the start); velocities are
    // the path's derivatives, accel the change of speed since the last call.
    std::vector<Cursor> at(double t);

  private:
    struct Slot {
        int32_t session = 0;  // 0: not touching
        int touch = -1;       // which touch of this slot the session belongs to
        float lastSpeed = 0;
    };
    int fingers_;
    double cycle_;
    bool hold_;
    int32_t nextSession_ = 1;
    std::vector<Slot> slots_;
};

// One step of a script: a frame to send after `waitMs` extra milliseconds.
struct ScriptStep {
    double waitMs;   // pause before this frame (on top of the frame interval)
    bool fseqGiven;  // the script set this frame's sequence number
    Frame frame;     // fseq only meaningful when fseqGiven
    int line;        // where the frame stands in the script
};

struct ScriptError : std::runtime_error {
    ScriptError(int line, const std::string& what);
    int line;
};

struct Script {
    std::vector<ScriptStep> steps;
    double endWaitMs = 0;  // a wait after the last frame
};

// Parses a whole script. Velocities and accelerations are derived from the
// positions of the same session in the previous frame, taking frameInterval
// plus the waits as the time between them. Throws ScriptError.
Script parseScript(std::istream& in, double frameIntervalMs);

}  // namespace tuiosend
