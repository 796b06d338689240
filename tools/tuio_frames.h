// TUIO frames as a tracker sends them, for the sender command, its tests and
// the benchmarks.
//
// A frame is the set of cursors (and, on request, objects and blobs) present
// at one instant. On the wire in TUIO 1.1 it is one OSC bundle per profile
// (/tuio/2Dcur, then /tuio/2Dobj and /tuio/2Dblb where they are in use):
// source, alive, one set per component, fseq. In TUIO 2.0 it is one bundle:
// /tuio2/frm, ptr, tok and bnd messages, /tuio2/alv last. Frames come from
// two places: moving fingers (and markers and blobs) generated on smooth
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

// A tagged object on the surface (a fiducial marker), TUIO 1.1 /tuio/2Dobj.
struct Object {
    int32_t session;
    int32_t symbol;  // the marker's class id
    float x, y;
    float angle;   // radians, 0..2 pi
    float vx, vy;  // velocity in surface widths per second
    float va;      // turning speed, radians per second
    float accel;   // change of speed per second
    float raccel;  // change of turning speed per second
};

// The shape of something that touches the surface, TUIO 1.1 /tuio/2Dblb.
struct Blob {
    int32_t session;
    float x, y;
    float angle;
    float width, height;  // of the rotated bounding box, in surface widths and heights
    float area;           // of the shape itself, as a part of the surface
    float vx, vy, va, accel, raccel;
};

struct Frame {
    std::vector<Cursor> cursors;  // every cursor alive in this frame
    int32_t fseq;                 // frame sequence number, -1 for a repeat
    std::vector<Object> objects = {};
    std::vector<Blob> blobs = {};
};

// How frames go on the wire, beyond TUIO 1.1 cursors.
struct Encoding {
    bool tuio2 = false;    // TUIO 2.0 instead of 1.1
    bool objects = false;  // TUIO 1.1: send the /tuio/2Dobj profile in every frame
    bool blobs = false;    // TUIO 1.1: send the /tuio/2Dblb profile in every frame
    std::string source;    // 1.1: the source message; 2.0: frm's "name:instance@address"
    // TUIO 2.0 only: frm's time tag (OSC/NTP, 1 means "now") and sensor
    // size (width << 16 | height).
    std::uint64_t timeTag = 1;
    std::uint32_t dimension = 0;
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

// Encodes a frame of cursors as TUIO 1.1 OSC bundles, one per datagram, in
// sending order.
std::vector<std::string> encodeFrame(const Frame& frame, const std::string& source);

// Encodes a frame as `how` says. TUIO 1.1: the /tuio/2Dcur bundles as above,
// then those of /tuio/2Dobj and /tuio/2Dblb if they are in use (each profile
// has its own alive list; the frame's fseq ends each). TUIO 2.0: frm, ptr for
// each cursor, tok for each object, bnd for each blob, then alv of every
// session; a frame too large for one datagram is split into bundles that each
// start with the same frm, only the last carrying alv. A TUIO 2.0 frame id is
// the frame's fseq (a repeat, -1, must be given its number by the caller).
std::vector<std::string> encodeFrame(const Frame& frame, const Encoding& how);

// Moving fingers: `fingers` slots, each drawing its own Lissajous path. With
// hold, every slot keeps one touch for the whole run; otherwise each slot
// touches for three quarters of a cycle and lifts for the rest, the slots
// staggered, so touches begin and end all through the run. Each new touch
// gets a new session ID.
class FingerPlayer {
  public:
    // Session IDs start at firstSession.
    FingerPlayer(int fingers, double cycleSeconds, bool hold, int32_t firstSession = 1);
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

// Markers and blobs that stay on the surface for the whole run, with the
// session IDs 1..objects+blobs: each marker (symbol 0, 1, ...) turns in its
// place while it drifts on a small circle, each blob wanders a Lissajous
// path, turning and changing its size.
class ThingPlayer {
  public:
    ThingPlayer(int objects, int blobs);
    int32_t sessions() const { return objects_ + blobs_; }
    void at(double t, std::vector<Object>& objects, std::vector<Blob>& blobs) const;

  private:
    int objects_, blobs_;
};

// One step of a script: a frame to send after `waitMs` extra milliseconds.
// Velocities of objects and blobs are derived as those of cursors.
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
    bool objects = false;  // some frame has an object
    bool blobs = false;    // some frame has a blob
};

// Parses a whole script. Velocities and accelerations are derived from the
// positions of the same session in the previous frame, taking frameInterval
// plus the waits as the time between them. Throws ScriptError.
Script parseScript(std::istream& in, double frameIntervalMs);

}  // namespace tuiosend
