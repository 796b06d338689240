// The TUIO frame logic, written once for every profile ("/tuio/2Dcur",
// "/tuio/2Dobj", "/tuio/2Dblb", and TUIO 2.0's components): the alive list and the set messages of
// the frame in progress, which may span several packets, and at the frame's fseq the removals,
// additions and updates, each once, then refresh.
//
// What differs between the profiles (the address, a set message's values,
// how a new session becomes a cursor or an object, which listener operations
// hear of it) is a profile's traits; everything else is ProfileFrames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tuio/CursorNumbers.h"
#include "tuio/DropReason.h"
#include "tuio/Inline.h"
#include "tuio/TuioBlob.h"
#include "tuio/TuioCursor.h"
#include "tuio/TuioListener.h"
#include "tuio/TuioObject.h"
#include "tuio/TuioTime.h"

namespace osc {
class ReceivedMessage;
class ReceivedMessageArgumentStream;
}  // namespace osc

namespace tuio {

struct FrameLimits {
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
};

struct CursorProfile {
    static constexpr const char* kAddress = "/tuio/2Dcur";
    static constexpr const char* kMalformed = "dropped malformed /tuio/2Dcur message";
    struct Set {
        float x, y, xSpeed, ySpeed, motionAccel;
    };
    using Entity = TuioCursor;

    // A set message's type tags: the command, the session ID, the values.
    static constexpr char kSetTags[] = "sifffff";
    // Reads a set message's values after the session ID, to its end, from
    // oscpack's argument stream or a message read in place. False when one
    // is not a finite number.
    template <class Args>
    static bool readSet(Args& args, Set& set);
    // A session seen for the first time; it takes a cursor number.
    Entity added(std::int32_t sessionID, const Set& set);
    // A session gone; its number becomes free.
    void removed(const Entity& gone);
    static bool unchanged(const Entity& known, const Set& set);
    static void update(Entity& known, const Set& set);
    static void tellRemoved(TuioListener& l, const Entity& e) { l.removeTuioCursor(e); }
    static void tellAdded(TuioListener& l, const Entity& e) { l.addTuioCursor(e); }
    static void tellUpdated(TuioListener& l, const Entity& e) { l.updateTuioCursor(e); }

    // The numbers are shared by every sender's cursors, so no two fingers
    // down at once have the same one; the decoder owns them.
    CursorNumbers* numbers = nullptr;
};

struct ObjectProfile {
    static constexpr const char* kAddress = "/tuio/2Dobj";
    static constexpr const char* kMalformed = "dropped malformed /tuio/2Dobj message";
    struct Set {
        std::int32_t symbolID;
        float x, y, angle, xSpeed, ySpeed, rotationSpeed, motionAccel, rotationAccel;
    };
    using Entity = TuioObject;

    static constexpr char kSetTags[] = "siiffffffff";
    template <class Args>
    static bool readSet(Args& args, Set& set);
    Entity added(std::int32_t sessionID, const Set& set);
    void removed(const Entity& gone);
    static bool unchanged(const Entity& known, const Set& set);
    static void update(Entity& known, const Set& set);
    static void tellRemoved(TuioListener& l, const Entity& e) { l.removeTuioObject(e); }
    static void tellAdded(TuioListener& l, const Entity& e) { l.addTuioObject(e); }
    static void tellUpdated(TuioListener& l, const Entity& e) { l.updateTuioObject(e); }

    CursorNumbers* numbers = nullptr;  // the objects' own, shared as the cursors' are
};

struct BlobProfile {
    static constexpr const char* kAddress = "/tuio/2Dblb";
    static constexpr const char* kMalformed = "dropped malformed /tuio/2Dblb message";
    struct Set {
        float x, y, angle, width, height, area, xSpeed, ySpeed, rotationSpeed, motionAccel,
            rotationAccel;
    };
    using Entity = TuioBlob;

    static constexpr char kSetTags[] = "sifffffffffff";
    template <class Args>
    static bool readSet(Args& args, Set& set);
    Entity added(std::int32_t sessionID, const Set& set);
    void removed(const Entity& gone);
    static bool unchanged(const Entity& known, const Set& set);
    static void update(Entity& known, const Set& set);
    static void tellRemoved(TuioListener& l, const Entity& e) { l.removeTuioBlob(e); }
    static void tellAdded(TuioListener& l, const Entity& e) { l.addTuioBlob(e); }
    static void tellUpdated(TuioListener& l, const Entity& e) { l.updateTuioBlob(e); }

    CursorNumbers* numbers = nullptr;  // the blobs' own
};

// What became of a frame handed to endFrame.
struct FrameOutcome {
    bool late = false;        // discarded as late (or as broken)
    std::size_t changes = 0;  // removals, additions and updates told
};

// One profile's sessions and its frame in progress. Not thread-safe.
template <class Profile>
class ProfileFrames {
  public:
    using Set = typename Profile::Set;
    using Entity = typename Profile::Entity;

    enum class Read {
        taken,      // the message is part of the frame in progress (or ignored)
        frameEnds,  // fseq: call endFrame with it
        dropped,    // malformed; `detail` says why
    };
    explicit ProfileFrames(Profile profile = Profile{}) : profile_(profile) {}

    // Reads one message of this profile. Never throws for bad input.
    Read read(const osc::ReceivedMessage& message, std::int32_t& fseq, DropDetail& detail);

    // The same steps for a protocol whose messages are read elsewhere
    // (TUIO 2.0): a component's values, and the frame's alive list (sorted,
    // without duplicates). addSet is false when the frame already holds
    // kMaxSessions other sessions.
    bool addSet(std::int32_t sessionID, const Set& set) { return frame_.addSet(sessionID, set); }
    void setAlive(const std::vector<std::int32_t>& sortedIDs);
    bool frameSpoilt() const { return frame_.spoilt; }
    // Forgets the frame in progress (not the sessions).
    void dropFrame() { frame_.clear(); }
    // The frame's fseq has arrived: a late frame's changes are discarded;
    // otherwise they are applied and handed to every listener, removals
    // first (so their numbers are free for this frame's additions), then
    // additions and updates, then refresh. Exceptions thrown by a listener
    // pass through, with the state already complete.
    FrameOutcome endFrame(std::int32_t fseq, const std::vector<TuioListener*>& listeners);
    // As if a frame with an empty alive list had come: every session is
    // removed and told of, then refresh (if anything was removed). The frame
    // in progress is forgotten. Returns how many were removed.
    std::size_t removeAll(const std::vector<TuioListener*>& listeners);
    // Sessions known now.
    std::size_t sessionCount() const { return known_.size(); }
    // Whether `sessionID` is known now.
    bool knows(std::int32_t sessionID) const;
    // Appends the sessions known now to `out`, until it holds `most`.
    void appendSessions(std::vector<std::int32_t>& out, std::size_t most) const;
    // Forgets every session and the frame in progress, telling no one; their
    // numbers become free.
    void reset();

  private:
    // The messages of the frame seen so far.
    struct PendingFrame {
        bool haveAlive = false;
        bool spoilt = false;              // discarded at its end
        std::vector<std::int32_t> alive;  // sorted, without duplicates
        // In arrival order, one entry per session (a later set replaces it).
        std::vector<std::pair<std::int32_t, Set>> sets;
        // Where each session's entry in `sets` is: an open-addressing table
        // of 1 + its index (0: empty), made when first needed and kept, and
        // the slots in use, so that clearing it costs what the frame held.
        // While the sessions come in ascending order (as trackers send
        // them) each is new and none is looked up: the table is filled only
        // once one comes out of order.
        std::vector<std::uint16_t> setIndex;
        std::vector<std::uint16_t> usedSlots;
        bool indexed = false;  // every entry of `sets` is in setIndex

        void clear();
        // False when the frame already holds kMaxSessions other sessions.
        bool addSet(std::int32_t sessionID, const Set& set);

      private:
        // Where a session's search in the table begins.
        static std::size_t firstSlot(std::int32_t sessionID);
        // Puts every entry of `sets` in the table.
        void indexAll();
        void index(std::int32_t sessionID, std::size_t slotValue);
    };
    // Twice the sessions a frame may hold, a power of two.
    static constexpr int kSetIndexBits = 11;
    static constexpr std::size_t kSetIndexSize = std::size_t{1} << kSetIndexBits;
    static_assert(kSetIndexSize == 2 * FrameLimits::kMaxSessions, "twice a frame's sessions");
    static_assert(FrameLimits::kMaxSessions < 0xFFFF, "indexes fit the table's slots");

    // read() for any message but the ones every frame holds.
    Read readAnyMessage(const osc::ReceivedMessage& message, std::int32_t& fseq,
                        DropDetail& detail);
    // A set message's session and values, from either reader.
    template <class Args>
    Read readSetMessage(Args& args, DropDetail& detail);
    // An alive message's IDs, `count` at most, each from `next` until it
    // is false; they become the frame's alive list.
    template <class NextID>
    void takeAlive(std::size_t count, NextID next);
    // False for a late frame; otherwise moves lastAccepted_ on as needed.
    bool acceptFrame(std::int32_t fseq);
    // Applies the frame: the removals, then its sets (additions and
    // updates), then tells them; how many changes.
    std::size_t commit(TuioTime frameTime, const std::vector<TuioListener*>& listeners);
    // Takes out the known sessions the frame's alive list no longer names,
    // into removed_.
    void removeGone();
    // The frame's sets: new sessions into added_, changed ones into updated_.
    void applySets(TuioTime frameTime);
    QUORVEL_INLINE void tellChanges(TuioTime frameTime,
                                    const std::vector<TuioListener*>& listeners) const;
    // Puts the sessions a frame added, after the `knownBefore` it kept, in
    // order among them.
    void mergeAdded(std::size_t knownBefore);
    // Empties the lists commit() tells from.
    void releaseLarge();

    using Known = std::pair<std::int32_t, Entity>;
    Profile profile_;
    PendingFrame frame_;
    std::vector<Known> known_;       // by session ID, ascending
    std::int64_t lastAccepted_ = 0;  // 0: none accepted yet
    // What commit() tells, kept so that a frame allocates nothing once they
    // have grown to the sender's number of sessions; and the sessions a
    // frame added below known ones, while they are merged in.
    std::vector<Entity> removed_, added_, updated_;
    std::vector<Known> merged_;
    std::vector<std::int32_t> aliveRead_;  // an alive message being read
    // The lists above keep their memory for a frame of as many sessions as
    // a surface reports, and give back what a larger one grew.
    static constexpr std::size_t kKeptCapacity = 64;
};

extern template class ProfileFrames<CursorProfile>;
extern template class ProfileFrames<ObjectProfile>;
extern template class ProfileFrames<BlobProfile>;

}  // namespace tuio
