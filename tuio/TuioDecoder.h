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
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tuio/CursorNumbers.h"
#include "tuio/Diagnostics.h"
#include "tuio/TuioCursor.h"
#include "tuio/TuioListener.h"
#include "tuio/TuioObject.h"

namespace osc {
class ReceivedMessage;
}

namespace tuio {

class TuioDecoder {
  public:
    // Session IDs one alive list may name, and set messages for distinct
    // sessions one frame may collect: far more fingers and markers than any
    // surface reports, so only a broken sender reaches it. The limit keeps a
    // stream of frames that never end from growing memory without bound, and
    // the nearest-free-number search of a frame's additions cheap. (A single
    // 64 KiB datagram could carry some 1100 cursor set messages or an alive
    // list of over 10000 IDs.)
    static constexpr std::size_t kMaxSessions = 1024;
    // A positive fseq at most this far below the last accepted one is a late
    // (reordered) frame; a larger jump back is a tracker that restarted.
    static constexpr std::int64_t kLateFrameWindow = 100;

    // One line per dropped packet or message goes to `diagnostics`
    // (nullptr: none).
    explicit TuioDecoder(std::FILE* diagnostics = stderr);
    // The same lines through a rate limit (the client's: see Diagnostics.h).
    explicit TuioDecoder(RateLimitedLines& diagnostics);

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

  private:
    struct CursorSet {
        float x, y, xSpeed, ySpeed, motionAccel;
    };
    struct ObjectSet {
        std::int32_t symbolID;
        float x, y, angle, xSpeed, ySpeed, rotationSpeed, motionAccel, rotationAccel;
    };

    // The messages of one profile's frame seen so far.
    template <class Set>
    struct PendingFrame {
        bool haveAlive = false;
        std::vector<std::int32_t> alive;  // sorted, without duplicates
        // In arrival order, one entry per session (a later set replaces it).
        std::vector<std::pair<std::int32_t, Set>> sets;
        std::unordered_map<std::int32_t, std::size_t> setIndex;

        void clear();
        bool isAlive(std::int32_t sessionID) const;
        // False when the frame already holds kMaxSessions other sessions.
        bool addSet(std::int32_t sessionID, const Set& set);
    };

    enum class Profile { cursor, object };

    // Each returns false when the message was dropped.
    bool handleMessage(const osc::ReceivedMessage& message);
    bool handleProfileMessage(Profile profile, const osc::ReceivedMessage& message);
    void handleFseq(Profile profile, std::int32_t fseq);
    // False for a late frame; otherwise moves lastAccepted on as needed.
    static bool acceptFrame(std::int32_t fseq, std::int64_t& lastAccepted);
    void commitCursors(TuioTime frameTime);
    void commitObjects(TuioTime frameTime);
    void diagnose(const char* what, const char* detail) const;

    std::FILE* diagnostics_ = nullptr;
    RateLimitedLines* limitedDiagnostics_ = nullptr;
    std::vector<TuioListener*> listeners_;

    PendingFrame<CursorSet> cursorFrame_;
    PendingFrame<ObjectSet> objectFrame_;
    std::int64_t lastCursorFrame_ = 0;  // 0: none accepted yet
    std::int64_t lastObjectFrame_ = 0;

    std::map<std::int32_t, TuioCursor> cursors_;  // by session ID
    std::map<std::int32_t, TuioObject> objects_;
    CursorNumbers cursorNumbers_;
};

}  // namespace tuio
