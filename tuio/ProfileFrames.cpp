#include "tuio/ProfileFrames.h"

#include <osc/OscReceivedElements.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tuio {

namespace {

template <class... F>
bool allFinite(F... values) {
    return (std::isfinite(values) && ...);
}

// Reading a message in place, after oscpack's ReceivedMessage has checked it
// whole: its constructor walks every argument against the message's end, so
// within a checked message these find what oscpack's reader finds, and read
// nothing beyond it.

// Where oscpack has a string end: after the first 4-byte block, counted from
// its start, whose last byte is NUL.
const char* checkedStringEnd(const char* string) {
    const char* p = string + 3;
    while (*p != '\0') p += 4;
    return p + 1;
}

// The first argument of a message with arguments, given its type tags
// (ReceivedMessage::TypeTags(), just after the tag string's ',').
const char* checkedArgumentsBegin(const char* tags) {
    return checkedStringEnd(tags - 1);
}

bool onlyInt32Tags(const char* tags) {
    for (; *tags != '\0'; ++tags)
        if (*tags != osc::INT32_TYPE_TAG) return false;
    return true;
}

// The 4-byte arguments that follow, in the order the type tags give them
// (matched before), big-endian as oscpack reads them.
class CheckedArguments {
  public:
    explicit CheckedArguments(const char* at) : at_(at) {}
    CheckedArguments& operator>>(osc::int32& value) {
        value = static_cast<osc::int32>(word());
        return *this;
    }
    CheckedArguments& operator>>(float& value) {
        const std::uint32_t bits = word();
        std::memcpy(&value, &bits, sizeof value);
        return *this;
    }
    // The tags matched held nothing after the last.
    CheckedArguments& operator>>(const osc::MessageTerminator&) { return *this; }

  private:
    std::uint32_t word() {
        const auto* b = reinterpret_cast<const unsigned char*>(at_);
        at_ += 4;
        return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 |
               b[3];
    }
    const char* at_;
};

}  // namespace

// --- the two profiles ----------------------------------------------------------

template <class Args>
bool CursorProfile::readSet(Args& args, Set& set) {
    args >> set.x >> set.y >> set.xSpeed >> set.ySpeed >> set.motionAccel >> osc::EndMessage;
    return allFinite(set.x, set.y, set.xSpeed, set.ySpeed, set.motionAccel);
}

TuioCursor CursorProfile::added(std::int32_t sessionID, const Set& set) {
    TuioCursor cursor(sessionID, numbers->take(set.x, set.y), set.x, set.y);
    update(cursor, set);
    return cursor;
}

void CursorProfile::removed(const TuioCursor& gone) {
    numbers->release(gone.getCursorID(), gone.getX(), gone.getY());
}

bool CursorProfile::unchanged(const TuioCursor& known, const Set& set) {
    return known.getX() == set.x && known.getY() == set.y && known.getXSpeed() == set.xSpeed &&
           known.getYSpeed() == set.ySpeed && known.getMotionAccel() == set.motionAccel;
}

void CursorProfile::update(TuioCursor& known, const Set& set) {
    known.setState(set.x, set.y, set.xSpeed, set.ySpeed, set.motionAccel);
}

template <class Args>
bool ObjectProfile::readSet(Args& args, Set& set) {
    args >> set.symbolID >> set.x >> set.y >> set.angle >> set.xSpeed >> set.ySpeed >>
        set.rotationSpeed >> set.motionAccel >> set.rotationAccel >> osc::EndMessage;
    return allFinite(set.x, set.y, set.angle, set.xSpeed, set.ySpeed, set.rotationSpeed,
                     set.motionAccel, set.rotationAccel);
}

TuioObject ObjectProfile::added(std::int32_t sessionID, const Set& set) {
    TuioObject object(sessionID, set.symbolID, set.x, set.y, set.angle,
                      numbers->take(set.x, set.y));
    update(object, set);
    return object;
}

void ObjectProfile::removed(const TuioObject& gone) {
    numbers->release(gone.getObjectID(), gone.getX(), gone.getY());
}

bool ObjectProfile::unchanged(const TuioObject& known, const Set& set) {
    return known.getSymbolID() == set.symbolID && known.getX() == set.x && known.getY() == set.y &&
           known.getAngle() == set.angle && known.getXSpeed() == set.xSpeed &&
           known.getYSpeed() == set.ySpeed && known.getRotationSpeed() == set.rotationSpeed &&
           known.getMotionAccel() == set.motionAccel &&
           known.getRotationAccel() == set.rotationAccel;
}

void ObjectProfile::update(TuioObject& known, const Set& set) {
    known.setState(set.symbolID, set.x, set.y, set.angle, set.xSpeed, set.ySpeed, set.rotationSpeed,
                   set.motionAccel, set.rotationAccel);
}

template <class Args>
bool BlobProfile::readSet(Args& args, Set& set) {
    args >> set.x >> set.y >> set.angle >> set.width >> set.height >> set.area >> set.xSpeed >>
        set.ySpeed >> set.rotationSpeed >> set.motionAccel >> set.rotationAccel >> osc::EndMessage;
    return allFinite(set.x, set.y, set.angle, set.width, set.height, set.area, set.xSpeed,
                     set.ySpeed, set.rotationSpeed, set.motionAccel, set.rotationAccel);
}

TuioBlob BlobProfile::added(std::int32_t sessionID, const Set& set) {
    TuioBlob blob(sessionID, numbers->take(set.x, set.y), set.x, set.y, set.angle, set.width,
                  set.height, set.area);
    update(blob, set);
    return blob;
}

void BlobProfile::removed(const TuioBlob& gone) {
    numbers->release(gone.getBlobID(), gone.getX(), gone.getY());
}

bool BlobProfile::unchanged(const TuioBlob& known, const Set& set) {
    return known.getX() == set.x && known.getY() == set.y && known.getAngle() == set.angle &&
           known.getWidth() == set.width && known.getHeight() == set.height &&
           known.getArea() == set.area && known.getXSpeed() == set.xSpeed &&
           known.getYSpeed() == set.ySpeed && known.getRotationSpeed() == set.rotationSpeed &&
           known.getMotionAccel() == set.motionAccel &&
           known.getRotationAccel() == set.rotationAccel;
}

void BlobProfile::update(TuioBlob& known, const Set& set) {
    known.setState(set.x, set.y, set.angle, set.width, set.height, set.area, set.xSpeed, set.ySpeed,
                   set.rotationSpeed, set.motionAccel, set.rotationAccel);
}

// --- the frame in progress -----------------------------------------------------

template <class Profile>
void ProfileFrames<Profile>::PendingFrame::clear() {
    haveAlive = false;
    spoilt = false;
    alive.clear();
    sets.clear();
    for (const std::uint16_t slot : usedSlots) setIndex[slot] = 0;
    usedSlots.clear();
}

template <class Profile>
bool ProfileFrames<Profile>::PendingFrame::isAlive(std::int32_t sessionID) const {
    return std::binary_search(alive.begin(), alive.end(), sessionID);
}

template <class Profile>
bool ProfileFrames<Profile>::PendingFrame::addSet(std::int32_t sessionID, const Set& set) {
    if (setIndex.empty()) {
        setIndex.assign(kSetIndexSize, 0);
        usedSlots.reserve(FrameLimits::kMaxSessions);
        sets.reserve(16);
    }
    // Session IDs from the wire: spread by a multiplicative hash, probed
    // linearly. The table is never more than half full.
    constexpr std::size_t kMask = kSetIndexSize - 1;
    std::size_t slot = ((static_cast<std::uint32_t>(sessionID) * 2654435761u) >> 21) & kMask;
    for (; setIndex[slot] != 0; slot = (slot + 1) & kMask) {
        auto& entry = sets[setIndex[slot] - 1u];
        if (entry.first == sessionID) {
            entry.second = set;
            return true;
        }
    }
    if (sets.size() >= FrameLimits::kMaxSessions) return false;
    sets.emplace_back(sessionID, set);
    setIndex[slot] = static_cast<std::uint16_t>(sets.size());
    usedSlots.push_back(static_cast<std::uint16_t>(slot));
    return true;
}

// --- messages ------------------------------------------------------------------

template <class Profile>
template <class Args>
typename ProfileFrames<Profile>::Read ProfileFrames<Profile>::readSetMessage(Args& args,
                                                                             std::string& detail) {
    osc::int32 s;
    Set set;
    args >> s;
    if (!Profile::readSet(args, set)) {
        detail = "set value is not a finite number";
        return Read::dropped;
    }
    if (!frame_.addSet(s, set)) {
        detail = "too many sessions in one frame";
        return Read::dropped;
    }
    return Read::taken;
}

template <class Profile>
template <class NextID>
void ProfileFrames<Profile>::takeAlive(std::size_t count, NextID next) {
    // Read apart, so that a list malformed halfway leaves the frame's as it
    // was, then swapped in: both keep their memory.
    std::vector<std::int32_t>& ids = aliveRead_;
    ids.clear();
    ids.reserve(count);
    while (next(ids)) {
    }
    // Trackers mostly send the list in order already.
    if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    frame_.alive.swap(ids);
    frame_.haveAlive = true;
}

template <class Profile>
typename ProfileFrames<Profile>::Read ProfileFrames<Profile>::read(
    const osc::ReceivedMessage& message, std::int32_t& fseq, std::string& detail) {
    // The messages of every frame, "set", "alive" and "fseq" with the type
    // tags TUIO gives them, are read in place; anything else, and whatever
    // is wrong with a message, goes the general way below.
    if (const char* tags = message.TypeTags(); tags != nullptr && tags[0] == osc::STRING_TYPE_TAG) {
        const char* command = checkedArgumentsBegin(tags);
        CheckedArguments args(checkedStringEnd(command));
        if (std::strcmp(command, "set") == 0) {
            if (std::strcmp(tags, Profile::kSetTags) == 0) return readSetMessage(args, detail);
        } else if (std::strcmp(command, "alive") == 0) {
            const std::size_t count = message.ArgumentCount() - 1;
            if (count <= FrameLimits::kMaxSessions && onlyInt32Tags(tags + 1)) {
                std::size_t left = count;
                takeAlive(count, [&](std::vector<std::int32_t>& ids) {
                    if (left == 0) return false;
                    --left;
                    osc::int32 id;
                    args >> id;
                    ids.push_back(id);
                    return true;
                });
                return Read::taken;
            }
        } else if (std::strcmp(command, "fseq") == 0) {
            if (std::strcmp(tags, "si") == 0) {
                osc::int32 number;
                args >> number;
                fseq = number;
                return Read::frameEnds;
            }
        }
    }
    try {
        osc::ReceivedMessageArgumentStream args = message.ArgumentStream();
        const char* command = nullptr;
        args >> command;

        if (std::strcmp(command, "set") == 0) {
            return readSetMessage(args, detail);
        } else if (std::strcmp(command, "alive") == 0) {
            const std::size_t count = message.ArgumentCount() - 1;
            if (count > FrameLimits::kMaxSessions) {
                // Without its alive list the frame cannot be told right:
                // it is not applied at all.
                frame_.spoilt = true;
                detail = "alive list too long";
                return Read::dropped;
            }
            takeAlive(count, [&](std::vector<std::int32_t>& ids) {
                if (args.Eos()) return false;
                osc::int32 id;
                args >> id;
                ids.push_back(id);
                return true;
            });
        } else if (std::strcmp(command, "fseq") == 0) {
            osc::int32 number;
            args >> number >> osc::EndMessage;
            fseq = number;
            return Read::frameEnds;
        } else if (std::strcmp(command, "source") == 0) {
            // Names the tracker (TUIO 1.1); the decoder keeps each one's
            // frames apart by it.
        } else {
            detail = command;
            return Read::dropped;
        }
    } catch (const osc::Exception& e) {
        detail = e.what();
        return Read::dropped;
    }
    return Read::taken;
}

// --- frames --------------------------------------------------------------------

template <class Profile>
bool ProfileFrames<Profile>::acceptFrame(std::int32_t fseq) {
    // -1 marks a frame repeated without new content, and neither it nor 0
    // says where the tracker's count stands: processed, count unchanged.
    if (fseq <= 0) return true;
    if (fseq < lastAccepted_ && lastAccepted_ - fseq <= FrameLimits::kLateFrameWindow) return false;
    lastAccepted_ = fseq;
    return true;
}

template <class Profile>
void ProfileFrames<Profile>::setAlive(const std::vector<std::int32_t>& sortedIDs) {
    frame_.alive = sortedIDs;
    frame_.haveAlive = true;
}

template <class Profile>
FrameOutcome ProfileFrames<Profile>::endFrame(std::int32_t fseq,
                                              const std::vector<TuioListener*>& listeners) {
    const TuioTime frameTime = TuioTime::getSessionTime();
    FrameOutcome outcome;
    if (frame_.spoilt) {
        // Its changes are not applied, but the frame did end.
        outcome.late = true;
        frame_.clear();
        for (TuioListener* l : listeners) l->refresh(frameTime);
    } else if (acceptFrame(fseq)) {
        outcome.changes = commit(frameTime, listeners);
    } else {
        outcome.late = true;
        frame_.clear();
    }
    return outcome;
}

template <class Profile>
std::size_t ProfileFrames<Profile>::removeAll(const std::vector<TuioListener*>& listeners) {
    frame_.clear();
    if (known_.empty()) return 0;
    frame_.haveAlive = true;
    return commit(TuioTime::getSessionTime(), listeners);
}

template <class Profile>
std::size_t ProfileFrames<Profile>::commit(TuioTime frameTime,
                                           const std::vector<TuioListener*>& listeners) {
    // A frame without an alive message removes nothing and adds nothing.
    const auto isAlive = [&](std::int32_t s) {
        return frame_.haveAlive ? frame_.isAlive(s) : known_.count(s) != 0;
    };

    // Removals first, so their numbers are free for this frame's additions.
    std::vector<Entity>& removed = removed_;
    std::vector<Entity>& added = added_;
    std::vector<Entity>& updated = updated_;
    releaseLarge();
    // Without an alive message nobody is gone. Both are in order: one walk
    // along the alive list finds who is.
    auto nextAlive = frame_.alive.cbegin();
    for (auto it = known_.begin(); frame_.haveAlive && it != known_.end();) {
        while (nextAlive != frame_.alive.cend() && *nextAlive < it->first) ++nextAlive;
        if (nextAlive != frame_.alive.cend() && *nextAlive == it->first) {
            ++it;
            continue;
        }
        profile_.removed(it->second);
        removed.push_back(it->second);
        it = known_.erase(it);
    }
    for (const auto& [s, set] : frame_.sets) {
        if (!isAlive(s)) continue;
        auto found = known_.find(s);
        if (found == known_.end()) {
            Entity entity = profile_.added(s, set);
            entity.setTuioTime(frameTime);
            known_.emplace(s, entity);
            added.push_back(entity);
            continue;
        }
        Entity& entity = found->second;
        // Trackers repeat set messages against packet loss; a repeat is no change.
        if (Profile::unchanged(entity, set)) continue;
        Profile::update(entity, set);
        entity.setTuioTime(frameTime);
        updated.push_back(entity);
    }
    frame_.clear();

    // The state is complete before the first call, so a listener that throws
    // leaves no half-applied frame behind.
    for (TuioListener* l : listeners) {
        for (const Entity& e : removed) Profile::tellRemoved(*l, e);
        for (const Entity& e : added) Profile::tellAdded(*l, e);
        for (const Entity& e : updated) Profile::tellUpdated(*l, e);
        l->refresh(frameTime);
    }
    const std::size_t changes = removed.size() + added.size() + updated.size();
    releaseLarge();
    return changes;
}

template <class Profile>
void ProfileFrames<Profile>::releaseLarge() {
    // Kept for a frame of as many sessions as a surface reports; what a
    // larger one grew is given back, so that every profile of every sender
    // does not hold its largest frame for good.
    constexpr std::size_t kKept = 64;
    for (std::vector<Entity>* v : {&removed_, &added_, &updated_}) {
        if (v->capacity() > kKept)
            std::vector<Entity>().swap(*v);
        else
            v->clear();
    }
}

template <class Profile>
void ProfileFrames<Profile>::reset() {
    frame_.clear();
    for (const auto& [s, entity] : known_) profile_.removed(entity);
    known_.clear();
    lastAccepted_ = 0;
}

template class ProfileFrames<CursorProfile>;
template class ProfileFrames<ObjectProfile>;
template class ProfileFrames<BlobProfile>;

}  // namespace tuio
