#include "tuio/ProfileFrames.h"

#include <osc/OscReceivedElements.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "tuio/CheckedMessage.h"
#include "tuio/Inline.h"

namespace tuio {

namespace {

template <class... F>
bool allFinite(F... values) {
    return (std::isfinite(values) && ...);
}

bool onlyInt32Tags(const char* tags) {
    for (; *tags != '\0'; ++tags)
        if (*tags != osc::INT32_TYPE_TAG) return false;
    return true;
}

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
    indexed = false;
}

template <class Profile>
std::size_t ProfileFrames<Profile>::PendingFrame::firstSlot(std::int32_t sessionID) {
    // Session IDs from the wire: spread by a multiplicative hash (Knuth's:
    // 2^32 over the golden ratio), whose top bits pick the slot; probed
    // linearly from there. The table is never more than half full.
    constexpr std::uint32_t kGoldenRatio32 = 2654435761u;
    return (static_cast<std::uint32_t>(sessionID) * kGoldenRatio32) >> (32 - kSetIndexBits);
}

template <class Profile>
void ProfileFrames<Profile>::PendingFrame::index(std::int32_t sessionID, std::size_t slotValue) {
    constexpr std::size_t kMask = kSetIndexSize - 1;
    std::size_t slot = firstSlot(sessionID);
    while (setIndex[slot] != 0) slot = (slot + 1) & kMask;
    setIndex[slot] = static_cast<std::uint16_t>(slotValue);
    usedSlots.push_back(static_cast<std::uint16_t>(slot));
}

template <class Profile>
void ProfileFrames<Profile>::PendingFrame::indexAll() {
    if (setIndex.empty()) {
        setIndex.assign(kSetIndexSize, 0);
        usedSlots.reserve(FrameLimits::kMaxSessions);
    }
    for (std::size_t i = 0; i < sets.size(); ++i) index(sets[i].first, i + 1);
    indexed = true;
}

template <class Profile>
bool ProfileFrames<Profile>::PendingFrame::addSet(std::int32_t sessionID, const Set& set) {
    if (!indexed) {
        if (sets.empty() || sessionID > sets.back().first) {
            // Above every session so far: a new one.
            if (sets.size() >= FrameLimits::kMaxSessions) return false;
            sets.push_back({sessionID, set});
            return true;
        }
        indexAll();
    }
    constexpr std::size_t kMask = kSetIndexSize - 1;
    std::size_t slot = firstSlot(sessionID);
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
                                                                             DropDetail& detail) {
    osc::int32 s;
    Set set;
    args >> s;
    if (!Profile::readSet(args, set)) {
        detail.set(DropReason::setNotFinite);
        return Read::dropped;
    }
    if (!frame_.addSet(s, set)) {
        detail.set(DropReason::tooManySessions);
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
    // Trackers mostly send the list in order already, without repeats.
    if (std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<std::int32_t>()) !=
        ids.end()) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    }
    frame_.alive.swap(ids);
    frame_.haveAlive = true;
}

template <class Profile>
typename ProfileFrames<Profile>::Read ProfileFrames<Profile>::read(
    const osc::ReceivedMessage& message, std::int32_t& fseq, DropDetail& detail) {
    // The messages of every frame, "set", "alive" and "fseq" with the type
    // tags TUIO gives them, are read in place; anything else, and whatever
    // is wrong with a message, goes the general way below.
    if (const char* tags = message.TypeTags(); tags != nullptr && tags[0] == osc::STRING_TYPE_TAG) {
        const std::size_t count = message.ArgumentCount();
        const char* command = checked::argumentsBegin(tags, count);
        switch (command[0]) {
            case 's':
                // "set" ends with its first block.
                if (checked::equals(command, "set") && count == sizeof Profile::kSetTags - 1 &&
                    std::memcmp(tags, Profile::kSetTags, sizeof Profile::kSetTags) == 0) {
                    checked::Arguments args(command + 4);
                    return readSetMessage(args, detail);
                }
                break;
            case 'a':
                if (checked::equals(command, "alive") && count - 1 <= FrameLimits::kMaxSessions &&
                    onlyInt32Tags(tags + 1)) {
                    checked::Arguments args(checked::stringEnd(command));
                    std::size_t left = count - 1;
                    takeAlive(left, [&](std::vector<std::int32_t>& ids) {
                        if (left == 0) return false;
                        --left;
                        osc::int32 id;
                        args >> id;
                        ids.push_back(id);
                        return true;
                    });
                    return Read::taken;
                }
                break;
            case 'f':
                if (checked::equals(command, "fseq") && count == 2 &&
                    tags[1] == osc::INT32_TYPE_TAG) {
                    checked::Arguments args(checked::stringEnd(command));
                    osc::int32 number;
                    args >> number;
                    fseq = number;
                    return Read::frameEnds;
                }
                break;
            default:
                break;
        }
        // Names the tracker (TUIO 1.1); the decoder keeps each one's frames
        // apart by it.
        if (checked::equals(command, "source")) return Read::taken;
    }
    return readAnyMessage(message, fseq, detail);
}

template <class Profile>
typename ProfileFrames<Profile>::Read ProfileFrames<Profile>::readAnyMessage(
    const osc::ReceivedMessage& message, std::int32_t& fseq, DropDetail& detail) {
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
                detail.set(DropReason::aliveTooLong);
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
            detail.describe(command);
            return Read::dropped;
        }
    } catch (const osc::Exception& e) {
        detail.describe(e.what());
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

// The three steps of commit(), each called once from it.
template <class Profile>
void ProfileFrames<Profile>::removeGone() {
    // Without an alive message nobody is gone. Both are in order: one walk
    // along the alive list finds who is, and the known ones stay in order
    // as the gone ones are taken out.
    if (!frame_.haveAlive) return;
    const std::vector<std::int32_t>& alive = frame_.alive;
    auto kept = known_.begin();
    auto nextAlive = alive.cbegin();
    for (auto it = known_.begin(); it != known_.end(); ++it) {
        while (nextAlive != alive.cend() && *nextAlive < it->first) ++nextAlive;
        if (nextAlive != alive.cend() && *nextAlive == it->first) {
            if (kept != it) *kept = std::move(*it);
            ++kept;
            continue;
        }
        profile_.removed(it->second);
        removed_.push_back(it->second);
    }
    known_.erase(kept, known_.end());
}

template <class Profile>
void ProfileFrames<Profile>::applySets(TuioTime frameTime) {
    // The sets come mostly in the order of both lists: each is looked for
    // first where the last one was found, and only then searched.
    const std::vector<std::int32_t>& alive = frame_.alive;
    const std::size_t knownBefore = known_.size();
    std::size_t nextKnown = 0;
    std::size_t nextAliveAt = 0;
    const auto findKnown = [&](std::int32_t s) -> Known* {
        if (nextKnown < knownBefore && known_[nextKnown].first == s) return &known_[nextKnown++];
        const auto end = known_.begin() + static_cast<std::ptrdiff_t>(knownBefore);
        const auto at = std::lower_bound(
            known_.begin(), end, s, [](const Known& k, std::int32_t id) { return k.first < id; });
        if (at == end || at->first != s) return nullptr;
        nextKnown = static_cast<std::size_t>(at - known_.begin()) + 1;
        return &*at;
    };
    // A frame without an alive message adds nothing: only the known are.
    const auto isAlive = [&](std::int32_t s) {
        if (nextAliveAt < alive.size() && alive[nextAliveAt] == s) {
            ++nextAliveAt;
            return true;
        }
        const auto at = std::lower_bound(alive.begin(), alive.end(), s);
        if (at == alive.end() || *at != s) return false;
        nextAliveAt = static_cast<std::size_t>(at - alive.begin()) + 1;
        return true;
    };
    for (const auto& [s, set] : frame_.sets) {
        if (frame_.haveAlive && !isAlive(s)) continue;
        Known* found = findKnown(s);
        if (found == nullptr) {
            if (!frame_.haveAlive) continue;
            Entity entity = profile_.added(s, set);
            entity.setTuioTime(frameTime);
            // After the known ones for now; merged in below.
            known_.emplace_back(s, entity);
            added_.push_back(entity);
            continue;
        }
        Entity& entity = found->second;
        // Trackers repeat set messages against packet loss; a repeat is no change.
        if (Profile::unchanged(entity, set)) continue;
        Profile::update(entity, set);
        entity.setTuioTime(frameTime);
        updated_.push_back(entity);
    }
    frame_.clear();
    if (known_.size() > knownBefore) mergeAdded(knownBefore);
}

template <class Profile>
QUORVEL_INLINE void ProfileFrames<Profile>::tellChanges(
    TuioTime frameTime, const std::vector<TuioListener*>& listeners) const {
    for (TuioListener* l : listeners) {
        for (const Entity& e : removed_) Profile::tellRemoved(*l, e);
        for (const Entity& e : added_) Profile::tellAdded(*l, e);
        for (const Entity& e : updated_) Profile::tellUpdated(*l, e);
        l->refresh(frameTime);
    }
}

template <class Profile>
std::size_t ProfileFrames<Profile>::commit(TuioTime frameTime,
                                           const std::vector<TuioListener*>& listeners) {
    removed_.clear();
    added_.clear();
    updated_.clear();
    // Removals first, so their numbers are free for this frame's additions.
    removeGone();
    applySets(frameTime);
    // The state is complete before the first call, so a listener that throws
    // leaves no half-applied frame behind.
    tellChanges(frameTime, listeners);
    const std::size_t changes = removed_.size() + added_.size() + updated_.size();
    releaseLarge();
    return changes;
}

template <class Profile>
void ProfileFrames<Profile>::mergeAdded(std::size_t knownBefore) {
    const auto byID = [](const Known& a, const Known& b) { return a.first < b.first; };
    const auto middle = known_.begin() + static_cast<std::ptrdiff_t>(knownBefore);
    std::sort(middle, known_.end(), byID);
    // Trackers give new sessions higher IDs than any before: then they stay
    // where they are.
    if (knownBefore == 0 || middle[-1].first < middle->first) return;
    // From the back: the larger of the last known and the last added goes
    // last, and so on.
    merged_.assign(middle, known_.end());
    std::size_t out = known_.size();
    std::size_t k = knownBefore;
    std::size_t a = merged_.size();
    while (a > 0) {
        if (k > 0 && known_[k - 1].first > merged_[a - 1].first)
            known_[--out] = std::move(known_[--k]);
        else
            known_[--out] = std::move(merged_[--a]);
    }
    if (merged_.capacity() > kKeptCapacity)
        std::vector<Known>().swap(merged_);
    else
        merged_.clear();
}

template <class Profile>
void ProfileFrames<Profile>::releaseLarge() {
    // What a frame larger than kKeptCapacity grew is given back, so that
    // every profile of every sender does not hold its largest frame for good.
    const auto release = [](std::vector<Entity>& v) {
        if (v.capacity() > kKeptCapacity)
            std::vector<Entity>().swap(v);
        else
            v.clear();
    };
    release(removed_);
    release(added_);
    release(updated_);
    // The same for the sessions known, once most of a burst has gone.
    if (known_.capacity() > kKeptCapacity && known_.size() < known_.capacity() / 4)
        known_.shrink_to_fit();
}

template <class Profile>
bool ProfileFrames<Profile>::knows(std::int32_t sessionID) const {
    const auto at = std::lower_bound(known_.begin(), known_.end(), sessionID,
                                     [](const Known& k, std::int32_t id) { return k.first < id; });
    return at != known_.end() && at->first == sessionID;
}

template <class Profile>
void ProfileFrames<Profile>::appendSessions(std::vector<std::int32_t>& out,
                                            std::size_t most) const {
    for (auto it = known_.begin(); it != known_.end() && out.size() < most; ++it)
        out.push_back(it->first);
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
