#include "tuio/TuioDecoder.h"

#include <osc/OscReceivedElements.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "platform/format.h"
#include "tuio/CheckedMessage.h"
#include "tuio/Inline.h"
#include "tuio/OscPacket.h"
#include "tuio/SenderRegistry.h"
#include "tuio/SenderWatch.h"
#include "tuio/Tuio2Messages.h"

namespace tuio {

namespace {

constexpr const char* kTuioPrefix = "/tuio/";

bool startsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// OSC time tags count seconds in their upper 32 bits. A frame's time may
// step back a little (a sender's clock corrected); a minute back is nonsense.
constexpr std::uint64_t kTimeTagSecond = std::uint64_t{1} << 32;
constexpr std::uint64_t kTimeTagMostBack = 60 * kTimeTagSecond;

// The frame interval is a running mean: each new interval weighs one part
// in kIntervalWeight, the mean so far the rest.
constexpr int kIntervalWeight = 8;

// A line for the operator's note, cut to this many bytes.
constexpr std::size_t kNoteLineSize = 512;

constexpr char kLifted[] = "TUIO from %s sent nothing for %s; its %zu touches were lifted.";
constexpr char kLiftedOne[] = "TUIO from %s sent nothing for %s; its touch was lifted.";
constexpr char kAliveTooLong[] =
    "TUIO from %s: a frame whose alive list names more than %zu sessions was dropped (told "
    "once per sender).";
constexpr char kTooManySenders[] =
    "TuioClient: dropped TUIO from a sender beyond the %zu kept at once";

std::string seconds(std::chrono::steady_clock::duration d) {
    char text[32];
    platform::formatBounded(text, sizeof text, "%.1f s", std::chrono::duration<double>(d).count());
    return text;
}

}  // namespace

// --- what a packet says of its sender (tuio/SenderRegistry.h) ---------------

namespace {

// The name a 1.1 source message gives, or nullptr when the message is none.
const char* sourceMessageName(const osc::ReceivedMessage& message) {
    if (!checked::startsWith(message.AddressPattern(), "/tuio/")) return nullptr;
    // As TUIO sends it, read in place; anything else the general way.
    if (const char* tags = message.TypeTags(); tags != nullptr && tags[0] == osc::STRING_TYPE_TAG) {
        const char* command = checked::argumentsBegin(tags, message.ArgumentCount());
        if (!checked::equals(command, "source")) return nullptr;
        if (tags[1] == osc::STRING_TYPE_TAG) return checked::stringEnd(command);
    }
    try {
        osc::ReceivedMessageArgumentStream args = message.ArgumentStream();
        const char* command = nullptr;
        args >> command;
        if (std::strcmp(command, "source") != 0) return nullptr;
        const char* name = nullptr;
        args >> name;
        return name;
    } catch (const osc::Exception&) {
        return nullptr;  // not a string where the name belongs: no name
    }
}

PacketSource findSource(const OscPacket& packet) {
    PacketSource found;
    for (const osc::ReceivedMessage& message : packet.messages) {
        if ((found.sourceMessage = sourceMessageName(message)) != nullptr) break;
        if (found.frm == nullptr && std::strcmp(message.AddressPattern(), "/tuio2/frm") == 0)
            found.frm = &message;
    }
    return found;
}

}  // namespace

std::string PacketSource::arrivalName(bool* tuio2) const {
    if (tuio2 != nullptr) *tuio2 = frm != nullptr;
    if (frm != nullptr) {
        Tuio2Frame frame;
        DropDetail detail;
        return readTuio2Frame(*frm, frame, detail) ? frame.source : "";
    }
    return sourceMessage != nullptr ? sourceMessage : "";
}

// --- routing -------------------------------------------------------------------

// Which 1.1 profile's address the message has (kTuio2: none of them). The
// three are as long as each other: a message with type tags has its address
// in the first block or blocks before them, so one compare of that length
// says it.
TuioDecoder::Stream TuioDecoder::profileOf(const osc::ReceivedMessage& message) {
    static_assert(
        sizeof "/tuio/2Dcur" == 12 && sizeof "/tuio/2Dobj" == 12 && sizeof "/tuio/2Dblb" == 12,
        "one block length for the three");
    const char* address = message.AddressPattern();
    if (const char* tags = message.TypeTags(); tags != nullptr) {
        // The address ends where the tags' ',' begins.
        if (tags - 1 - address != 12 || std::memcmp(address, "/tuio/2D", 8) != 0) return kTuio2;
        if (std::memcmp(address + 8, "cur", 4) == 0) return kCur;
        if (std::memcmp(address + 8, "obj", 4) == 0) return kObj;
        if (std::memcmp(address + 8, "blb", 4) == 0) return kBlb;
        return kTuio2;
    }
    if (std::strcmp(address, CursorProfile::kAddress) == 0) return kCur;
    if (std::strcmp(address, ObjectProfile::kAddress) == 0) return kObj;
    if (std::strcmp(address, BlobProfile::kAddress) == 0) return kBlb;
    return kTuio2;
}

struct TuioDecoder::Sender {
    Sender(CursorNumbers& c, CursorNumbers& o, CursorNumbers& b)
        : cursors(CursorProfile{&c}),
          objects(ObjectProfile{&o}),
          blobs(BlobProfile{&b}),
          pointers(CursorProfile{&c}),
          tokens(ObjectProfile{&o}),
          bounds(BlobProfile{&b}) {}

    std::size_t sessionCount() const {
        return cursors.sessionCount() + objects.sessionCount() + blobs.sessionCount() +
               pointers.sessionCount() + tokens.sessionCount() + bounds.sessionCount();
    }
    void reset() {
        cursors.reset();
        objects.reset();
        blobs.reset();
        pointers.reset();
        tokens.reset();
        bounds.reset();
        tuio2Open = false;
        unchangedRun.fill(0);
        steady = false;
        framed.fill(false);
        rhythmFrames.fill(0);
        steadyByRhythm = false;
        sendsOnChange = false;
        liftedSessions.clear();
        framesSeen = 0;
        aliveTooLongTold = false;
        nonsenseTold = false;
    }

    platform::UdpSender from;
    std::string source;
    // Made of messages sent on their own with no source: any port of the
    // address is this sender's (`from` has the latest).
    bool anyPort = false;
    // TUIO 1.1's profiles.
    ProfileFrames<CursorProfile> cursors;
    ProfileFrames<ObjectProfile> objects;
    ProfileFrames<BlobProfile> blobs;
    // TUIO 2.0's components, and the frame in progress.
    ProfileFrames<CursorProfile> pointers;
    ProfileFrames<ObjectProfile> tokens;
    ProfileFrames<BlobProfile> bounds;
    bool tuio2Open = false;
    std::int32_t tuio2Frame = 0;
    std::uint64_t lastTimeTag = 0;

    Clock::time_point lastSeen{};
    // Frames of each stream in a row that changed nothing, since anything
    // of the sender last changed.
    std::array<int, kStreamCount> unchangedRun{};
    // It sends every frame, also while nothing moves.
    bool steady = false;
    // Judged so from its rhythm alone, which a sender of changes only gives
    // too while a finger moves on and on. If a touch lifted for its
    // silence then comes back, it had only rested: the sender sends on
    // change, and is never judged by its rhythm again.
    bool steadyByRhythm = false;
    bool sendsOnChange = false;
    std::vector<std::int32_t> liftedSessions;  // while steadyByRhythm, the last lift's
    // The frame interval, a running mean over the intervals between frames
    // of one stream (two profiles sent together are one frame apart, not
    // none).
    std::array<Clock::time_point, kStreamCount> lastFrameAt{};
    std::array<bool, kStreamCount> framed{};
    // The rhythm of each stream's frames: the last frame's number, and the
    // intervals in a row since rhythmSince that each followed the one
    // before by one number and about as long as the others.
    std::array<std::int64_t, kStreamCount> lastFseq{};
    std::array<int, kStreamCount> rhythmFrames{};
    std::array<Clock::time_point, kStreamCount> rhythmSince{};
    Clock::duration frameInterval{};
    std::size_t framesSeen = 0;
    bool aliveTooLongTold = false;
    bool nonsenseTold = false;
};

TuioDecoder::TuioDecoder(std::FILE* diagnostics)
    : diagnostics_(diagnostics),
      history_(std::make_shared<SenderHistory>()),
      packet_(std::make_unique<OscPacket>()) {}

TuioDecoder::TuioDecoder(DiagnosticLines& diagnostics)
    : limitedDiagnostics_(&diagnostics),
      history_(std::make_shared<SenderHistory>()),
      packet_(std::make_unique<OscPacket>()) {}

void TuioDecoder::setHistory(std::shared_ptr<SenderHistory> history) {
    if (history != nullptr) history_ = std::move(history);
}

SenderHistory::Key TuioDecoder::keyOf(const Sender& sender) {
    return SenderHistory::Key{sender.from, sender.anyPort, sender.source};
}

TuioDecoder::~TuioDecoder() = default;

void TuioDecoder::addListener(TuioListener* listener) {
    if (listener != nullptr &&
        std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
        listeners_.push_back(listener);
    }
}

void TuioDecoder::removeListener(TuioListener* listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

void TuioDecoder::beginBatch() {
    for (TuioListener* l : listeners_) l->batchBegins();
}

void TuioDecoder::endBatch() {
    for (TuioListener* l : listeners_) l->batchEnds();
}

bool TuioDecoder::processPacket(const char* data, std::size_t size) {
    return processPacket(data, size, platform::UdpSender{}, Clock::now());
}

TuioDecoder::Sender* TuioDecoder::senderFor(const platform::UdpSender& from, const char* source,
                                            bool named, bool loose, Clock::time_point now) {
    if (lastSender_ != nullptr && lastSender_->from == from &&
        (!named || lastSender_->source == source))
        return lastSender_;
    Sender* found = findSender(from, source, named, loose);
    if (found == nullptr) {
        found = freePlace(now);
        if (found == nullptr) return nullptr;
        startSender(*found, from, named ? source : "", loose, now);
    }
    lastSender_ = found;
    return found;
}

TuioDecoder::Sender* TuioDecoder::findSender(const platform::UdpSender& from, const char* source,
                                             bool named, bool loose) {
    // A packet that names no source belongs to the one last named from
    // its address and port: a frame split over packets names it once.
    Sender* found = nullptr;
    for (const auto& s : senders_) {
        if (!(s->from == from)) continue;
        if (named ? s->source == source : (found == nullptr || s->lastSeen > found->lastSeen))
            found = s.get();
        if (named && found != nullptr) break;
    }
    if (found != nullptr || !loose) return found;
    for (const auto& s : senders_) {
        if (takesAnyPort(s->from, s->anyPort, from, loose)) {
            s->from = from;  // named in the log by its latest port
            return s.get();
        }
    }
    return nullptr;
}

TuioDecoder::Sender* TuioDecoder::freePlace(Clock::time_point now) {
    if (senders_.size() < kMaxSenders) {
        senders_.push_back(std::make_unique<Sender>(cursorNumbers_, objectNumbers_, blobNumbers_));
        return senders_.back().get();
    }
    auto quietest =
        std::min_element(senders_.begin(), senders_.end(),
                         [](const auto& a, const auto& b) { return a->lastSeen < b->lastSeen; });
    if (now - (*quietest)->lastSeen < kTakeOverAfter) {
        char line[kDiagnosticLineSize];
        platform::formatBounded(line, sizeof line, kTooManySenders, kMaxSenders);
        if (limitedDiagnostics_ != nullptr)
            limitedDiagnostics_->write(line);
        else if (diagnostics_ != nullptr)
            std::fprintf(diagnostics_, "%s\n", line);
        return nullptr;
    }
    Sender* taken = quietest->get();
    // Nothing of it may stay down once its state is gone.
    removeAll(*taken);
    taken->reset();
    return taken;
}

void TuioDecoder::startSender(Sender& sender, const platform::UdpSender& from, const char* source,
                              bool anyPort, Clock::time_point now) {
    sender.from = from;
    sender.source = source;
    sender.anyPort = anyPort;
    sender.lastSeen = now;
    // A sender known to send every frame (or only on change) is known so
    // from its first.
    SenderHistory::Judgement known;
    if (!history_->recall(keyOf(sender), now, known)) return;
    if (known.everyFrame) {
        sender.steady = true;
        sender.frameInterval = known.frameInterval;
        sender.framesSeen = known.frameInterval > Clock::duration::zero() ? 1 : 0;
    } else {
        sender.sendsOnChange = true;
    }
}

void TuioDecoder::tellArrival(const char* data, std::size_t size, bool read,
                              const platform::UdpSender& from, Clock::time_point now,
                              PacketState& state) {
    // A message on its own that names no source is the arrival lines' as
    // the decoder keeps it: with its address's others from any port. A
    // bundle's source is looked for only when its sender would be told of.
    const bool single = size > 0 && data[0] != '#';
    std::string source;
    bool tuio2 = false;
    if (read && (single || arrivals_->wouldTell(from, false)))
        source = sourceOf(state).arrivalName(&tuio2);
    arrivals_->arrived(from, source, now, tuio2, single && source.empty());
}

QUORVEL_INLINE const PacketSource& TuioDecoder::sourceOf(PacketState& state) const {
    if (!state.sourceFound) {
        state.source = findSource(*packet_);
        state.sourceFound = true;
    }
    return state.source;
}

// Inlined, as the loop over a packet's messages it is the body of: called
// for every message, it costs a frame of ten fingers some 500 instructions
// otherwise.
QUORVEL_INLINE bool TuioDecoder::handleMessage(const osc::ReceivedMessage& message,
                                               const platform::UdpSender& from,
                                               Clock::time_point now, PacketState& state) {
    const Stream profile = profileOf(message);
    if (profile != kTuio2) {
        Sender* sender = packetSender11(from, now, state);
        if (sender == nullptr) return false;
        switch (profile) {
            case kCur:
                return handleProfileMessage(*sender, sender->cursors, kCur, message, now);
            case kObj:
                return handleProfileMessage(*sender, sender->objects, kObj, message, now);
            default:
                return handleProfileMessage(*sender, sender->blobs, kBlb, message, now);
        }
    }
    const char* address = message.AddressPattern();
    if (startsWith(address, kTuio2Prefix))
        return handleTuio2Message(message, from, state.sender2, now);
    // The 2.5D/3D profiles are legitimate TUIO that this system does not
    // use.
    if (startsWith(address, kTuioPrefix)) return true;
    diagnose("dropped message with unknown address", address);
    return false;
}

QUORVEL_INLINE TuioDecoder::Sender* TuioDecoder::packetSender11(const platform::UdpSender& from,
                                                                Clock::time_point now,
                                                                PacketState& state) {
    if (!state.looked11) {
        state.looked11 = true;
        const char* source = sourceOf(state).sourceMessage;
        state.sender11 = senderFor(from, source == nullptr ? "" : source, source != nullptr,
                                   source == nullptr && !packet_->bundle, now);
    }
    return state.sender11;
}

bool TuioDecoder::processPacket(const char* data, std::size_t size, const platform::UdpSender& from,
                                Clock::time_point now) {
    // First the whole packet is checked and its messages collected, so a
    // packet that turns out to be broken halfway changes nothing.
    OscPacket& packet = *packet_;
    std::string detail;
    const OscPacketFault fault = readOscPacket(data, size, packet, detail);
    PacketState state;
    // The operator learns who sends before what is wrong with it.
    if (arrivals_ != nullptr)
        tellArrival(data, size, fault == OscPacketFault::none, from, now, state);
    switch (fault) {
        case OscPacketFault::unusableSize:
            diagnose("dropped packet of unusable size", nullptr);
            return false;
        case OscPacketFault::malformed:
            diagnose("dropped malformed packet", detail.c_str());
            return false;
        case OscPacketFault::none:
            break;
    }

    bool allUnderstood = true;
    if (packet.blobMessages > 0) {
        diagnose("dropped message with a blob argument", nullptr);
        allUnderstood = false;
    }
    for (const osc::ReceivedMessage& message : packet.messages)
        if (!handleMessage(message, from, now, state)) allUnderstood = false;
    packetEnded(state, now);
    return allUnderstood;
}

void TuioDecoder::packetEnded(const PacketState& state, Clock::time_point now) {
    if (Sender* s = state.sender11) {
        s->lastSeen = now;
        // A bundle is one frame: what a broken message spoilt in it ends
        // with it, even when its fseq never came, so the sender's next
        // frame starts afresh. (Messages sent one by one, outside bundles,
        // make frames that span datagrams: there the frame's fseq ends it.)
        if (packet_->bundle) {
            if (s->cursors.frameSpoilt()) s->cursors.dropFrame();
            if (s->objects.frameSpoilt()) s->objects.dropFrame();
            if (s->blobs.frameSpoilt()) s->blobs.dropFrame();
        }
    }
    if (state.sender2 != nullptr) state.sender2->lastSeen = now;
}

template <class Profile>
bool TuioDecoder::handleProfileMessage(Sender& sender, ProfileFrames<Profile>& frames,
                                       Stream stream, const osc::ReceivedMessage& message,
                                       Clock::time_point now) {
    std::int32_t fseq = 0;
    // Written only when the message is dropped: kept, so that reading one
    // costs no string of its own.
    DropDetail& detail = detail_;
    switch (frames.read(message, fseq, detail)) {
        case ProfileFrames<Profile>::Read::dropped:
            profileMessageDropped(sender, Profile::kMalformed);
            return false;
        case ProfileFrames<Profile>::Read::frameEnds: {
            // Apart from reading: an exception from a listener is not a
            // malformed message.
            sender.lastSeen = now;
            const FrameOutcome outcome = frames.endFrame(fseq, listeners_);
            frameEnded(sender, stream, outcome, fseq, fseq == -1, now);
            return true;
        }
        case ProfileFrames<Profile>::Read::taken:
            break;
    }
    return true;
}

void TuioDecoder::profileMessageDropped(Sender& sender, const char* what) {
    diagnose(what, detail_.c_str());
    const DropReason reason = detail_.reason;
    detail_.clear();
    tellIfAliveTooLong(sender, reason);
}

void TuioDecoder::tellIfAliveTooLong(Sender& sender, DropReason reason) {
    if (reason != DropReason::aliveTooLong || sender.aliveTooLongTold) return;
    sender.aliveTooLongTold = true;
    char line[kNoteLineSize];
    platform::formatBounded(line, sizeof line, kAliveTooLong,
                            SenderWatch::senderName(sender.from, sender.source).c_str(),
                            FrameLimits::kMaxSessions);
    note(line);
}

bool TuioDecoder::handleTuio2Message(const osc::ReceivedMessage& message,
                                     const platform::UdpSender& from, Sender*& current,
                                     Clock::time_point now) {
    const char* kind = message.AddressPattern() + std::strlen(kTuio2Prefix);
    DropDetail detail;
    // The address comes from the wire: it goes in the detail, which is
    // shown printable and short.
    const auto dropped = [&](const char* why) {
        diagnose("dropped malformed TUIO 2.0 message", (std::string(kind) + ": " + why).c_str());
        return false;
    };
    if (std::strcmp(kind, "frm") == 0) {
        Tuio2Frame frame;
        current = nullptr;
        if (!readTuio2Frame(message, frame, detail)) return dropped(detail.c_str());
        current = senderFor(from, frame.source, true, false, now);
        if (current == nullptr) return false;
        tuio2FrameBegins(*current, frame);
        return true;
    }
    const bool ptr = std::strcmp(kind, "ptr") == 0;
    const bool tok = std::strcmp(kind, "tok") == 0;
    const bool bnd = std::strcmp(kind, "bnd") == 0;
    const bool alv = std::strcmp(kind, "alv") == 0;
    // Symbols, geometries, controls and the rest: TUIO 2.0 that this system
    // does not use.
    if (!ptr && !tok && !bnd && !alv) return true;
    if (current == nullptr || !current->tuio2Open) return dropped(reasonText(DropReason::noFrame));
    Sender& s = *current;
    bool taken = false;
    if (ptr)
        taken = addTuio2Component(s.pointers, message, readTuio2Pointer, detail);
    else if (tok)
        taken = addTuio2Component(s.tokens, message, readTuio2Token, detail);
    else if (bnd)
        taken = addTuio2Component(s.bounds, message, readTuio2Bounds, detail);
    else
        taken = tuio2FrameEnds(s, message, detail, now);
    return taken || dropped(detail.c_str());
}

void TuioDecoder::tuio2FrameBegins(Sender& s, const Tuio2Frame& frame) {
    // A frame whose alv never came (its last packet was lost) is not
    // applied: the next frame starts afresh.
    if (s.tuio2Open && s.tuio2Frame != frame.id) {
        s.pointers.dropFrame();
        s.tokens.dropFrame();
        s.bounds.dropFrame();
    }
    tellIfNonsense(s, frame);
    s.lastTimeTag = frame.timeTag;
    s.tuio2Open = true;
    s.tuio2Frame = frame.id;
}

void TuioDecoder::tellIfNonsense(Sender& s, const Tuio2Frame& frame) {
    // Neither value is used; a sender that gives nonsense is told of once,
    // as a hint that something is amiss with it.
    const bool badDimension = frame.hasDimension && (frame.width() == 0 || frame.height() == 0);
    const bool badTime = frame.timeTag == 0 || (s.lastTimeTag != 0 && s.tuio2Frame != frame.id &&
                                                frame.timeTag + kTimeTagMostBack < s.lastTimeTag);
    if ((badDimension || badTime) && !s.nonsenseTold) {
        s.nonsenseTold = true;
        diagnose(badDimension ? "/tuio2/frm gives a sensor size of nothing"
                              : "/tuio2/frm gives a time tag that is no time or goes back",
                 frame.source);
    }
}

template <class Profile, class Read>
bool TuioDecoder::addTuio2Component(ProfileFrames<Profile>& frames,
                                    const osc::ReceivedMessage& message, Read read,
                                    DropDetail& detail) {
    std::int32_t session = 0;
    typename Profile::Set set;
    if (!read(message, session, set, detail)) return false;
    if (frames.addSet(session, set)) return true;
    detail.set(DropReason::tooManySessions);
    return false;
}

bool TuioDecoder::tuio2FrameEnds(Sender& s, const osc::ReceivedMessage& message, DropDetail& detail,
                                 Clock::time_point now) {
    const bool read = readTuio2Alive(message, aliveScratch_, detail);
    s.tuio2Open = false;
    s.lastSeen = now;
    if (!read) {
        tellIfAliveTooLong(s, detail.reason);
        // Without its alive list the frame cannot be told right.
        s.pointers.dropFrame();
        s.tokens.dropFrame();
        s.bounds.dropFrame();
        return false;
    }
    s.pointers.setAlive(aliveScratch_);
    s.tokens.setAlive(aliveScratch_);
    s.bounds.setAlive(aliveScratch_);
    FrameOutcome outcome = s.pointers.endFrame(s.tuio2Frame, listeners_);
    const FrameOutcome tokens = s.tokens.endFrame(s.tuio2Frame, listeners_);
    const FrameOutcome bounds = s.bounds.endFrame(s.tuio2Frame, listeners_);
    outcome.changes += tokens.changes + bounds.changes;
    frameEnded(s, kTuio2, outcome, s.tuio2Frame, false, now);
    return true;
}

void TuioDecoder::frameEnded(Sender& sender, Stream stream, const FrameOutcome& outcome,
                             std::int64_t fseq, bool repeat, Clock::time_point now) {
    if (outcome.late) return;
    if (!sender.liftedSessions.empty()) tellIfLiftedCameBack(sender, now);
    const bool framedBefore = sender.framed[stream];
    const Clock::duration d = now - sender.lastFrameAt[stream];
    if (framedBefore) {
        sender.frameInterval =
            sender.framesSeen == 0
                ? d
                : (sender.frameInterval * (kIntervalWeight - 1) + d) / kIntervalWeight;
        ++sender.framesSeen;
    }
    sender.framed[stream] = true;
    sender.lastFrameAt[stream] = now;
    if (!sender.steady && !sender.sendsOnChange)
        followRhythm(sender, stream, fseq, framedBefore ? d : Clock::duration::zero(), now);
    sender.lastFseq[stream] = fseq;
    if (outcome.changes > 0 && !repeat) {
        sender.unchangedRun.fill(0);
        return;
    }
    // A sender that sends only on change may send one profile's unchanged
    // frame beside another's change, but never the same profile's twice in
    // a row with nothing changed between.
    if (++sender.unchangedRun[stream] >= 2 && (!sender.steady || sender.steadyByRhythm))
        judgedSteady(sender, false, now);
}

void TuioDecoder::tellIfLiftedCameBack(Sender& sender, Clock::time_point now) {
    for (std::int32_t id : sender.liftedSessions) {
        if (sender.cursors.knows(id) || sender.objects.knows(id) || sender.blobs.knows(id) ||
            sender.pointers.knows(id) || sender.tokens.knows(id) || sender.bounds.knows(id)) {
            sender.steady = false;
            sender.steadyByRhythm = false;
            sender.sendsOnChange = true;
            sender.rhythmFrames.fill(0);
            history_->remember(keyOf(sender), SenderHistory::Judgement{}, now);
            break;
        }
    }
    sender.liftedSessions.clear();
}

void TuioDecoder::followRhythm(Sender& sender, Stream stream, std::int64_t fseq, Clock::duration d,
                               Clock::time_point now) {
    // A steady rhythm: each frame numbered one above the last, and its
    // interval within half and twice the run's mean so far. A sender of
    // changes only falls silent, and so out of step, whenever nothing
    // moves.
    constexpr Clock::duration kShortest = std::chrono::milliseconds(1);
    int& run = sender.rhythmFrames[stream];
    bool inStep = fseq > 0 && fseq == sender.lastFseq[stream] + 1 && d >= kShortest;
    if (inStep && run > 0) {
        const Clock::duration mean = (now - d - sender.rhythmSince[stream]) / run;
        inStep = d <= 2 * mean && 2 * d >= mean;
    }
    if (!inStep) {
        run = 0;
        return;
    }
    if (run == 0) sender.rhythmSince[stream] = now - d;
    ++run;
    if (run >= LiftRule::kRhythmFrames && now - sender.rhythmSince[stream] >= LiftRule::kRhythmSpan)
        judgedSteady(sender, true, now);
}

void TuioDecoder::judgedSteady(Sender& sender, bool byRhythm, Clock::time_point now) {
    sender.steady = true;
    sender.steadyByRhythm = byRhythm;
    // Repeating unchanged frames, it is no sender of changes only after all.
    if (!byRhythm) sender.sendsOnChange = false;
    history_->remember(keyOf(sender), SenderHistory::Judgement{true, sender.frameInterval}, now);
}

std::size_t TuioDecoder::removeAll(Sender& s) {
    return s.cursors.removeAll(listeners_) + s.objects.removeAll(listeners_) +
           s.blobs.removeAll(listeners_) + s.pointers.removeAll(listeners_) +
           s.tokens.removeAll(listeners_) + s.bounds.removeAll(listeners_);
}

TuioDecoder::Clock::duration TuioDecoder::liftDelay(const Sender& sender) const {
    switch (liftRule_.kind) {
        case LiftRule::Kind::never:
            return Clock::duration::max();
        case LiftRule::Kind::after:
            return liftRule_.silence;
        case LiftRule::Kind::automatic:
            break;
    }
    if (!sender.steady) return Clock::duration::max();
    return std::max<Clock::duration>(LiftRule::kAutomaticAtLeast,
                                     sender.frameInterval * LiftRule::kAutomaticFrames);
}

TuioDecoder::Clock::time_point TuioDecoder::liftSilent(Clock::time_point now) {
    Clock::time_point next = Clock::time_point::max();
    senders_.erase(
        std::remove_if(senders_.begin(), senders_.end(),
                       [&](const std::unique_ptr<Sender>& s) {
                           if (s->sessionCount() != 0 || now - s->lastSeen < kForgetAfter)
                               return false;
                           if (lastSender_ == s.get()) lastSender_ = nullptr;
                           return true;
                       }),
        senders_.end());
    for (const auto& owned : senders_) {
        Sender& s = *owned;
        if (s.sessionCount() == 0) continue;
        const Clock::duration delay = liftDelay(s);
        if (delay == Clock::duration::max()) continue;
        const Clock::time_point due =
            s.lastSeen + std::min(delay, Clock::time_point::max() - s.lastSeen);
        if (now < due) {
            next = std::min(next, due);
            continue;
        }
        const Clock::duration silent = now - s.lastSeen;
        // Kept to tell whether they come back (see steadyByRhythm).
        s.liftedSessions.clear();
        if (s.steadyByRhythm) {
            constexpr std::size_t kMost = 64;
            s.cursors.appendSessions(s.liftedSessions, kMost);
            s.objects.appendSessions(s.liftedSessions, kMost);
            s.blobs.appendSessions(s.liftedSessions, kMost);
            s.pointers.appendSessions(s.liftedSessions, kMost);
            s.tokens.appendSessions(s.liftedSessions, kMost);
            s.bounds.appendSessions(s.liftedSessions, kMost);
        }
        const std::size_t lifted = removeAll(s);
        // Its frames in progress would otherwise be applied when it comes back.
        s.tuio2Open = false;
        char line[kNoteLineSize];
        const std::string name = SenderWatch::senderName(s.from, s.source);
        if (lifted == 1)
            platform::formatBounded(line, sizeof line, kLiftedOne, name.c_str(),
                                    seconds(silent).c_str());
        else
            platform::formatBounded(line, sizeof line, kLifted, name.c_str(),
                                    seconds(silent).c_str(), lifted);
        note(line);
    }
    return next;
}

void TuioDecoder::reset() {
    // The senders that send every frame still do, with the interval learnt
    // since they were judged; those that send on change still do too.
    for (const auto& s : senders_) {
        if (s->steady)
            history_->remember(keyOf(*s), SenderHistory::Judgement{true, s->frameInterval},
                               s->lastSeen);
        else if (s->sendsOnChange)
            history_->remember(keyOf(*s), SenderHistory::Judgement{}, s->lastSeen);
    }
    senders_.clear();
    lastSender_ = nullptr;
    cursorNumbers_.clear();
    objectNumbers_.clear();
    blobNumbers_.clear();
}

std::string TuioDecoder::sourceName(const char* data, std::size_t size, bool* tuio2) {
    if (tuio2 != nullptr) *tuio2 = false;
    OscPacket packet;
    std::string detail;
    if (readOscPacket(data, size, packet, detail) != OscPacketFault::none) return {};
    return findSource(packet).arrivalName(tuio2);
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

void TuioDecoder::note(const std::string& line) const {
    if (note_) note_(line.c_str());
}

}  // namespace tuio
