#include "tuio/TuioDecoder.h"

#include <osc/OscReceivedElements.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace tuio {

namespace {

constexpr const char* kCursorProfile = "/tuio/2Dcur";
constexpr const char* kObjectProfile = "/tuio/2Dobj";
constexpr const char* kTuioPrefix = "/tuio/";

// oscpack keeps sizes in an int32; anything larger would be truncated by its
// ReceivedPacket constructor and parsed as a different, shorter packet.
constexpr std::size_t kMaxPacketSize = 0x7FFFFFFC;

// Where oscpack takes the string that starts at `at` to end: it looks only
// at the last byte of each 4-byte block, and the string ends with the first
// block whose last byte is NUL. Returns the offset after that block, or 0.
std::size_t oscStringEnd(const char* message, std::size_t at, std::size_t size) {
    for (std::size_t i = at + 3; i < size; i += 4) {
        if (message[i] == '\0') return i + 1;
    }
    return 0;
}

// oscpack 1.1.0 does not check a blob argument's size field against the
// end of the message: it reads past the packet, and lets a blob longer than
// the message pass. TUIO sends no blobs, so a message with one is dropped
// before oscpack parses it. The type tags are found exactly as oscpack finds
// them; whatever else is wrong with a message is left to oscpack, which
// rejects it.
bool hasBlobArgument(const char* message, std::size_t size) {
    const std::size_t tagsAt = oscStringEnd(message, 0, size);
    if (tagsAt == 0 || tagsAt >= size || message[tagsAt] != ',') return false;
    for (std::size_t i = tagsAt + 1; i < size && message[i] != '\0'; ++i) {
        if (message[i] == osc::BLOB_TYPE_TAG) return true;
    }
    return false;
}

// oscpack 1.1.0 adds 4 to a bundle element's size in 32 bits: a size of
// 0xFFFFFFFC wraps to 0, and its bundle parser then loops for ever on one
// 20-byte datagram, with the receive thread stuck in it and disconnect()
// waiting for it. So the element sizes of every bundle are checked against
// the bundle's end before oscpack walks them.
bool bundleElementsFit(const char* bundle, std::size_t size) {
    constexpr std::size_t kHeader = 16;  // "#bundle\0" and the time tag
    if (size < kHeader) return true;     // oscpack rejects it
    std::size_t at = kHeader;
    while (at < size) {
        if (size - at < 4) return false;
        const auto byte = [&](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(bundle[at + i]));
        };
        const std::uint32_t elementSize = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        at += 4;
        if (elementSize > size - at) return false;
        at += elementSize;
    }
    return true;
}

// Constructs a bundle view once its element sizes are known to fit.
template <class Source>
osc::ReceivedBundle checkedBundle(const Source& source, const char* contents, std::size_t size) {
    if (!bundleElementsFit(contents, size)) {
        throw osc::MalformedBundleException("bundle element larger than its bundle");
    }
    return osc::ReceivedBundle(source);
}

template <class... F>
bool allFinite(F... values) {
    return (std::isfinite(values) && ...);
}

}  // namespace

// --- the frame in progress ---------------------------------------------------

template <class Set>
void TuioDecoder::PendingFrame<Set>::clear() {
    haveAlive = false;
    alive.clear();
    sets.clear();
    setIndex.clear();
}

template <class Set>
bool TuioDecoder::PendingFrame<Set>::isAlive(std::int32_t sessionID) const {
    return std::binary_search(alive.begin(), alive.end(), sessionID);
}

template <class Set>
bool TuioDecoder::PendingFrame<Set>::addSet(std::int32_t sessionID, const Set& set) {
    const auto found = setIndex.find(sessionID);
    if (found != setIndex.end()) {
        sets[found->second].second = set;
        return true;
    }
    if (sets.size() >= kMaxSessions) return false;
    setIndex.emplace(sessionID, sets.size());
    sets.emplace_back(sessionID, set);
    return true;
}

// --- packets -------------------------------------------------------------------

TuioDecoder::TuioDecoder(std::FILE* diagnostics) : diagnostics_(diagnostics) {}

TuioDecoder::TuioDecoder(RateLimitedLines& diagnostics) : limitedDiagnostics_(&diagnostics) {}

void TuioDecoder::addListener(TuioListener* listener) {
    if (listener != nullptr &&
        std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void TuioDecoder::removeListener(TuioListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

bool TuioDecoder::processPacket(const char* data, std::size_t size) {
    if (data == nullptr || size == 0 || size > kMaxPacketSize) {
        diagnose("dropped packet of unusable size", nullptr);
        return false;
    }

    // First check the whole packet and collect its messages, so a packet that
    // turns out to be broken halfway changes nothing. oscpack checks sizes,
    // strings and arguments against the packet's end when a bundle or message
    // is constructed, but for the two gaps closed above.
    std::vector<osc::ReceivedMessage> messages;
    std::size_t blobMessages = 0;
    const auto addMessage = [&](const char* contents, std::size_t length, const auto& source) {
        if (hasBlobArgument(contents, length)) {
            ++blobMessages;
        } else {
            messages.emplace_back(source);
        }
    };
    try {
        const osc::ReceivedPacket packet(data, size);
        if (packet.IsBundle()) {
            // Nested bundles are walked with an explicit stack: a packet of
            // bundles inside bundles must not be able to exhaust the thread's
            // stack.
            using Range =
                std::pair<osc::ReceivedBundleElementIterator, osc::ReceivedBundleElementIterator>;
            std::vector<Range> open;
            const osc::ReceivedBundle outer = checkedBundle(packet, packet.Contents(), size);
            open.emplace_back(outer.ElementsBegin(), outer.ElementsEnd());
            while (!open.empty()) {
                Range& top = open.back();
                if (top.first == top.second) {
                    open.pop_back();
                    continue;
                }
                const osc::ReceivedBundleElement element = *top.first;
                ++top.first;
                if (element.IsBundle()) {
                    const osc::ReceivedBundle inner = checkedBundle(
                        element, element.Contents(), static_cast<std::size_t>(element.Size()));
                    open.emplace_back(inner.ElementsBegin(), inner.ElementsEnd());
                } else {
                    addMessage(element.Contents(), static_cast<std::size_t>(element.Size()),
                               element);
                }
            }
        } else {
            addMessage(packet.Contents(), size, packet);
        }
    } catch (const osc::Exception& e) {
        diagnose("dropped malformed packet", e.what());
        return false;
    }

    bool allUnderstood = true;
    if (blobMessages > 0) {
        diagnose("dropped message with a blob argument", nullptr);
        allUnderstood = false;
    }
    for (const osc::ReceivedMessage& message : messages) {
        if (!handleMessage(message)) allUnderstood = false;
    }
    return allUnderstood;
}

bool TuioDecoder::handleMessage(const osc::ReceivedMessage& message) {
    const char* address = message.AddressPattern();
    if (std::strcmp(address, kCursorProfile) == 0)
        return handleProfileMessage(Profile::cursor, message);
    if (std::strcmp(address, kObjectProfile) == 0)
        return handleProfileMessage(Profile::object, message);
    // Blobs and the 2.5D/3D profiles are legitimate TUIO that this system
    // does not use.
    if (std::strncmp(address, kTuioPrefix, std::strlen(kTuioPrefix)) == 0) return true;
    diagnose("dropped message with unknown address", address);
    return false;
}

bool TuioDecoder::handleProfileMessage(Profile profile, const osc::ReceivedMessage& message) {
    const char* what = profile == Profile::cursor ? "dropped malformed /tuio/2Dcur message"
                                                  : "dropped malformed /tuio/2Dobj message";
    bool haveFseq = false;
    osc::int32 fseq = 0;
    try {
        osc::ReceivedMessageArgumentStream args = message.ArgumentStream();
        const char* command = nullptr;
        args >> command;

        if (std::strcmp(command, "set") == 0) {
            if (profile == Profile::cursor) {
                osc::int32 s;
                CursorSet set;
                args >> s >> set.x >> set.y >> set.xSpeed >> set.ySpeed >> set.motionAccel >>
                    osc::EndMessage;
                if (!allFinite(set.x, set.y, set.xSpeed, set.ySpeed, set.motionAccel)) {
                    diagnose(what, "set value is not a finite number");
                    return false;
                }
                if (!cursorFrame_.addSet(s, set)) {
                    diagnose(what, "too many sessions in one frame");
                    return false;
                }
            } else {
                osc::int32 s;
                ObjectSet set;
                args >> s >> set.symbolID >> set.x >> set.y >> set.angle >> set.xSpeed >>
                    set.ySpeed >> set.rotationSpeed >> set.motionAccel >> set.rotationAccel >>
                    osc::EndMessage;
                if (!allFinite(set.x, set.y, set.angle, set.xSpeed, set.ySpeed, set.rotationSpeed,
                               set.motionAccel, set.rotationAccel)) {
                    diagnose(what, "set value is not a finite number");
                    return false;
                }
                if (!objectFrame_.addSet(s, set)) {
                    diagnose(what, "too many sessions in one frame");
                    return false;
                }
            }
        } else if (std::strcmp(command, "alive") == 0) {
            const std::size_t count = message.ArgumentCount() - 1;
            if (count > kMaxSessions) {
                diagnose(what, "alive list too long");
                return false;
            }
            std::vector<std::int32_t> ids;
            ids.reserve(count);
            while (!args.Eos()) {
                osc::int32 id;
                args >> id;
                ids.push_back(id);
            }
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            if (profile == Profile::cursor) {
                cursorFrame_.alive = std::move(ids);
                cursorFrame_.haveAlive = true;
            } else {
                objectFrame_.alive = std::move(ids);
                objectFrame_.haveAlive = true;
            }
        } else if (std::strcmp(command, "fseq") == 0) {
            args >> fseq >> osc::EndMessage;
            haveFseq = true;
        } else if (std::strcmp(command, "source") == 0) {
            // Names the tracker (TUIO 1.1); nothing here tells trackers apart.
        } else {
            diagnose(what, command);
            return false;
        }
    } catch (const osc::Exception& e) {
        diagnose(what, e.what());
        return false;
    }
    // Outside the try: an exception from a listener is not a malformed message.
    if (haveFseq) handleFseq(profile, fseq);
    return true;
}

// --- frames --------------------------------------------------------------------

bool TuioDecoder::acceptFrame(std::int32_t fseq, std::int64_t& lastAccepted) {
    // -1 marks a frame repeated without new content, and neither it nor 0
    // says where the tracker's count stands: processed, count unchanged.
    if (fseq <= 0) return true;
    if (fseq < lastAccepted && lastAccepted - fseq <= kLateFrameWindow) return false;
    lastAccepted = fseq;
    return true;
}

void TuioDecoder::handleFseq(Profile profile, std::int32_t fseq) {
    const TuioTime frameTime = TuioTime::getSessionTime();
    if (profile == Profile::cursor) {
        if (acceptFrame(fseq, lastCursorFrame_)) {
            commitCursors(frameTime);
        } else {
            cursorFrame_.clear();
        }
    } else {
        if (acceptFrame(fseq, lastObjectFrame_)) {
            commitObjects(frameTime);
        } else {
            objectFrame_.clear();
        }
    }
}

void TuioDecoder::commitCursors(TuioTime frameTime) {
    PendingFrame<CursorSet>& frame = cursorFrame_;
    // A frame without an alive message removes nothing and adds nothing.
    const auto isAlive = [&](std::int32_t s) {
        return frame.haveAlive ? frame.isAlive(s) : cursors_.count(s) != 0;
    };

    // Removals first, so their numbers are free for this frame's additions.
    std::vector<TuioCursor> removed, added, updated;
    for (auto it = cursors_.begin(); it != cursors_.end();) {
        if (isAlive(it->first)) {
            ++it;
            continue;
        }
        const TuioCursor& gone = it->second;
        cursorNumbers_.release(gone.getCursorID(), gone.getX(), gone.getY());
        removed.push_back(gone);
        it = cursors_.erase(it);
    }
    for (const auto& [s, set] : frame.sets) {
        if (!isAlive(s)) continue;
        auto known = cursors_.find(s);
        if (known == cursors_.end()) {
            TuioCursor cursor(s, cursorNumbers_.take(set.x, set.y), set.x, set.y);
            cursor.setState(set.x, set.y, set.xSpeed, set.ySpeed, set.motionAccel);
            cursor.setTuioTime(frameTime);
            cursors_.emplace(s, cursor);
            added.push_back(cursor);
            continue;
        }
        TuioCursor& cursor = known->second;
        // Trackers repeat set messages against packet loss; a repeat is no change.
        if (cursor.getX() == set.x && cursor.getY() == set.y && cursor.getXSpeed() == set.xSpeed &&
            cursor.getYSpeed() == set.ySpeed && cursor.getMotionAccel() == set.motionAccel) {
            continue;
        }
        cursor.setState(set.x, set.y, set.xSpeed, set.ySpeed, set.motionAccel);
        cursor.setTuioTime(frameTime);
        updated.push_back(cursor);
    }
    frame.clear();

    // The state is complete before the first call, so a listener that throws
    // leaves no half-applied frame behind.
    for (TuioListener* l : listeners_) {
        for (const TuioCursor& c : removed) l->removeTuioCursor(c);
        for (const TuioCursor& c : added) l->addTuioCursor(c);
        for (const TuioCursor& c : updated) l->updateTuioCursor(c);
        l->refresh(frameTime);
    }
}

void TuioDecoder::commitObjects(TuioTime frameTime) {
    PendingFrame<ObjectSet>& frame = objectFrame_;
    const auto isAlive = [&](std::int32_t s) {
        return frame.haveAlive ? frame.isAlive(s) : objects_.count(s) != 0;
    };

    std::vector<TuioObject> removed, added, updated;
    for (auto it = objects_.begin(); it != objects_.end();) {
        if (isAlive(it->first)) {
            ++it;
            continue;
        }
        removed.push_back(it->second);
        it = objects_.erase(it);
    }
    for (const auto& [s, set] : frame.sets) {
        if (!isAlive(s)) continue;
        auto known = objects_.find(s);
        if (known == objects_.end()) {
            TuioObject object(s, set.symbolID, set.x, set.y, set.angle);
            object.setState(set.symbolID, set.x, set.y, set.angle, set.xSpeed, set.ySpeed,
                            set.rotationSpeed, set.motionAccel, set.rotationAccel);
            object.setTuioTime(frameTime);
            objects_.emplace(s, object);
            added.push_back(object);
            continue;
        }
        TuioObject& object = known->second;
        if (object.getSymbolID() == set.symbolID && object.getX() == set.x &&
            object.getY() == set.y && object.getAngle() == set.angle &&
            object.getXSpeed() == set.xSpeed && object.getYSpeed() == set.ySpeed &&
            object.getRotationSpeed() == set.rotationSpeed &&
            object.getMotionAccel() == set.motionAccel &&
            object.getRotationAccel() == set.rotationAccel) {
            continue;
        }
        object.setState(set.symbolID, set.x, set.y, set.angle, set.xSpeed, set.ySpeed,
                        set.rotationSpeed, set.motionAccel, set.rotationAccel);
        object.setTuioTime(frameTime);
        updated.push_back(object);
    }
    frame.clear();

    for (TuioListener* l : listeners_) {
        for (const TuioObject& o : removed) l->removeTuioObject(o);
        for (const TuioObject& o : added) l->addTuioObject(o);
        for (const TuioObject& o : updated) l->updateTuioObject(o);
        l->refresh(frameTime);
    }
}

void TuioDecoder::reset() {
    cursorFrame_.clear();
    objectFrame_.clear();
    lastCursorFrame_ = 0;
    lastObjectFrame_ = 0;
    cursors_.clear();
    objects_.clear();
    cursorNumbers_.clear();
}

void TuioDecoder::diagnose(const char* what, const char* detail) const {
    if (diagnostics_ == nullptr && limitedDiagnostics_ == nullptr) return;
    // The detail may come from the wire: show it short and printable only, so
    // a sender cannot flood the line or steer the terminal.
    std::string shown;
    if (detail != nullptr) {
        std::size_t n = std::strlen(detail);
        while (n > 0 && (detail[n - 1] == '\n' || detail[n - 1] == ' ')) --n;
        constexpr std::size_t kMaxShown = 64;
        for (std::size_t i = 0; i < n && i < kMaxShown; ++i) {
            const unsigned char c = static_cast<unsigned char>(detail[i]);
            shown += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
        }
        if (n > kMaxShown) shown += "...";
    }
    const std::string line =
        std::string("TuioClient: ") + what + (shown.empty() ? "" : ": ") + shown;
    if (limitedDiagnostics_ != nullptr)
        limitedDiagnostics_->write(line.c_str());
    else
        std::fprintf(diagnostics_, "%s\n", line.c_str());
}

}  // namespace tuio
