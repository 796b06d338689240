// TuioDecoder: turns TUIO packets (OSC bundles or messages) into listener
// calls. It owns no socket: the client's receive thread hands it each
// datagram with its sender, and tests and the fuzzer hand it bytes directly.
//
// TUIO 1.1: per profile ("/tuio/2Dcur", "/tuio/2Dobj", "/tuio/2Dblb") it
// collects the alive list and the set messages of the frame in progress,
// which may span several packets, and at the frame's fseq delivers
// removals, additions and updates, each once, then refresh. Other profiles
// and the source message are ignored.
//
// TUIO 2.0: "/tuio2/frm" opens a frame, "ptr" (a cursor), "tok" (an
// object) and "bnd" (a blob) fill it, and "alv" ends it; a frame split over
// several packets carries alv only in its last. Other TUIO 2.0 messages are
// ignored.
//
// Every sender (tuio/SenderRegistry.h says what one is, and how many are
// kept) has frames of its own. One sender's frames are never late, removed
// from or completed by another's; the small numbers (cursor, object and
// blob IDs) are one set across all senders, so no two fingers down at once
// share one. The arrival lines (tuio/SenderWatch.h) hear of each datagram
// from here, with the source name read once.
//
// A sender that falls silent with touches down can have them lifted (see
// LiftRule and liftSilent), as if an empty alive list had come.
//
// Not thread-safe: one thread at a time drives it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/udp_receiver.h"
#include "tuio/CursorNumbers.h"
#include "tuio/Diagnostics.h"
#include "tuio/DropReason.h"
#include "tuio/Inline.h"
#include "tuio/ProfileFrames.h"
#include "tuio/SenderHistory.h"
#include "tuio/SenderRegistry.h"
#include "tuio/TuioListener.h"

namespace osc {
class ReceivedMessage;
}

namespace tuio {

struct OscPacket;
struct Tuio2Frame;

// When the touches of a sender that has gone silent are lifted.
struct LiftRule {
    enum class Kind {
        // Only a sender that sends every frame: after max(kAutomaticAtLeast,
        // kAutomaticFrames of its frame intervals). A sender sends every
        // frame when it repeated a profile's unchanged frame twice in a
        // row, as trackers do while nothing moves, or when its frames came
        // in a steady rhythm (fseq one up each time, evenly spaced) for
        // kRhythmFrames frames and kRhythmSpan, as a camera tracker's do
        // while a finger jitters on it; the judgement outlasts a reset (see
        // SenderHistory). A sender that sends only on change keeps a
        // resting finger down. (One that sends a moving finger in such a
        // rhythm, then rests it, has it lifted once: when the touch comes
        // back it is known to send on change, and is judged by its rhythm
        // no more.)
        automatic,
        after,  // any sender, after `silence`
        never,
    };
    Kind kind = Kind::automatic;
    std::chrono::steady_clock::duration silence{};

    static constexpr std::chrono::steady_clock::duration kAutomaticAtLeast =
        std::chrono::seconds(1);
    static constexpr int kAutomaticFrames = 5;
    static constexpr int kRhythmFrames = 30;
    static constexpr std::chrono::steady_clock::duration kRhythmSpan = std::chrono::seconds(2);
};

// Two layers: the OSC packet layer (tuio/OscPacket.h) checks a datagram and
// hands on its messages; the TUIO frame logic (tuio/ProfileFrames.h), one
// per profile and sender, makes them frames. This class routes the one to
// the other and writes the diagnostics.
class TuioDecoder {
  public:
    using Clock = std::chrono::steady_clock;
    // Receives one complete log line for the operator.
    using Note = std::function<void(const char* line)>;

    // See FrameLimits.
    static constexpr std::size_t kMaxSessions = FrameLimits::kMaxSessions;
    static constexpr std::int64_t kLateFrameWindow = FrameLimits::kLateFrameWindow;
    // See SenderLimits.
    static constexpr std::size_t kMaxSenders = SenderLimits::kDecoded;
    static constexpr Clock::duration kTakeOverAfter = SenderLimits::kTakeOverAfter;
    static constexpr Clock::duration kForgetAfter = SenderLimits::kForgetAfter;

    // One line per dropped packet or message goes to `diagnostics`
    // (nullptr: none).
    explicit TuioDecoder(std::FILE* diagnostics = stderr);
    // The same lines, a repeat once and few a second (the client's: see
    // Diagnostics.h).
    explicit TuioDecoder(DiagnosticLines& diagnostics);
    ~TuioDecoder();
    TuioDecoder(const TuioDecoder&) = delete;
    TuioDecoder& operator=(const TuioDecoder&) = delete;

    void addListener(TuioListener* listener);
    void removeListener(TuioListener* listener);
    // Lines for the operator's log (a sender's touches lifted, a frame
    // dropped for its size); none by default.
    void setNote(Note note) { note_ = std::move(note); }
    void setLiftRule(const LiftRule& rule) { liftRule_ = rule; }
    // Where the judgement of which senders send every frame is kept across
    // resets; by default the decoder's own. Several decoders in turn may
    // share one (the clients a program makes one after another).
    void setHistory(std::shared_ptr<SenderHistory> history);
    // Tells `arrivals` of every datagram handed over, before anything else
    // is said of it; none by default.
    void setArrivals(SenderArrivals* arrivals) { arrivals_ = arrivals; }

    // Decodes one OSC packet. A packet that is not well-formed OSC is dropped
    // whole; a well-formed one may still hold TUIO messages with wrong
    // arguments, which are dropped one by one. Returns false when anything
    // was dropped. Never throws for bad input; exceptions thrown by a
    // listener pass through. Without a sender: all from one, now.
    bool processPacket(const char* data, std::size_t size);
    bool processPacket(const char* data, std::size_t size, const platform::UdpSender& from,
                       Clock::time_point now);

    // The packets handed over together (TuioListener::batchBegins and
    // batchEnds, told to every listener).
    void beginBatch();
    void endBatch();

    // Lifts the touches of the senders that have been silent long enough
    // by `now` (the lift rule), telling the listeners and the note, and
    // forgets the senders quiet for kForgetAfter with nothing down. Returns
    // when to look next for a lift: Clock::time_point::max() while none can
    // come.
    Clock::time_point liftSilent(Clock::time_point now);

    // Forgets every sender, cursor, object and unfinished frame without
    // telling the listeners, as if no packet had been seen; only which
    // senders send every frame is kept (in the history).
    void reset();

    std::size_t senderCount() const { return senders_.size(); }

    // The name a packet's TUIO source gives (a 1.1 "/tuio/2Dcur source NAME"
    // in any profile, or a 2.0 "/tuio2/frm"), as sent; empty when it has
    // none or is not well-formed. `tuio2` tells which. Reads the packet
    // only: nothing is decoded or delivered.
    static std::string sourceName(const char* data, std::size_t size, bool* tuio2 = nullptr);

  private:
    struct Sender;
    enum Stream : std::size_t { kCur, kObj, kBlb, kTuio2, kStreamCount };
    // What one packet's messages have found so far.
    struct PacketState {
        PacketSource source;
        bool sourceFound = false;    // source is the packet's (found on first use)
        Sender* sender11 = nullptr;  // for the TUIO 1.1 messages, found on first use
        bool looked11 = false;
        Sender* sender2 = nullptr;  // the TUIO 2.0 frame's, from its frm on
    };

    // Which 1.1 profile's address a message has; kTuio2 for none of them.
    static Stream profileOf(const osc::ReceivedMessage& message);

    // The sender for a source from `from`; nullptr when no place is free.
    // `loose`: a message on its own that names no source, which any port
    // of the address may have sent.
    Sender* senderFor(const platform::UdpSender& from, const char* source, bool named, bool loose,
                      Clock::time_point now);
    // The sender kept for them; nullptr when there is none yet.
    Sender* findSender(const platform::UdpSender& from, const char* source, bool named, bool loose);
    // A place for a new sender: a free one, or the quietest sender's once it
    // has been quiet for kTakeOverAfter; nullptr (told) when there is none.
    Sender* freePlace(Clock::time_point now);
    // A new sender in its place, with what the history knows of it.
    void startSender(Sender& sender, const platform::UdpSender& from, const char* source,
                     bool anyPort, Clock::time_point now);

    QUORVEL_INLINE const PacketSource& sourceOf(PacketState& state) const;
    // Tells the arrival lines of the datagram; `read`: it is well-formed
    // OSC, now in packet_.
    void tellArrival(const char* data, std::size_t size, bool read, const platform::UdpSender& from,
                     Clock::time_point now, PacketState& state);
    // Each returns false when the message was dropped.
    QUORVEL_INLINE bool handleMessage(const osc::ReceivedMessage& message,
                                      const platform::UdpSender& from, Clock::time_point now,
                                      PacketState& state);
    QUORVEL_INLINE Sender* packetSender11(const platform::UdpSender& from, Clock::time_point now,
                                          PacketState& state);
    // The packet's senders were heard; a bundle's spoilt frames end with it.
    void packetEnded(const PacketState& state, Clock::time_point now);
    // Each returns false when the message was dropped.
    template <class Profile>
    bool handleProfileMessage(Sender& sender, ProfileFrames<Profile>& frames, Stream stream,
                              const osc::ReceivedMessage& message, Clock::time_point now);
    // Tells of a 1.1 message dropped, with detail_ (which it empties).
    void profileMessageDropped(Sender& sender, const char* what);
    // The first alive list too long from a sender is told in a line of its
    // own, for each sender once.
    void tellIfAliveTooLong(Sender& sender, DropReason reason);
    bool handleTuio2Message(const osc::ReceivedMessage& message, const platform::UdpSender& from,
                            Sender*& current, Clock::time_point now);
    // A frm: the sender's frame in progress is this one from now on.
    void tuio2FrameBegins(Sender& s, const Tuio2Frame& frame);
    // A frm whose sensor size or time tag is nonsense is told of, once per
    // sender.
    void tellIfNonsense(Sender& s, const Tuio2Frame& frame);
    // A ptr, tok or bnd into the frame in progress; false (with `detail`)
    // when it is dropped.
    template <class Profile, class Read>
    static bool addTuio2Component(ProfileFrames<Profile>& frames,
                                  const osc::ReceivedMessage& message, Read read,
                                  DropDetail& detail);
    // The alv: the frame is applied; false (with `detail`) when it is
    // dropped.
    bool tuio2FrameEnds(Sender& s, const osc::ReceivedMessage& message, DropDetail& detail,
                        Clock::time_point now);
    void frameEnded(Sender& sender, Stream stream, const FrameOutcome& outcome, std::int64_t fseq,
                    bool repeat, Clock::time_point now);
    // A touch lifted for the sender's silence is back: it sends on change,
    // and is judged by its rhythm no more.
    void tellIfLiftedCameBack(Sender& sender, Clock::time_point now);
    // The stream's frame came `interval` after its last (zero: its first):
    // is the sender in a steady rhythm, long enough to judge it steady?
    void followRhythm(Sender& sender, Stream stream, std::int64_t fseq, Clock::duration interval,
                      Clock::time_point now);
    // The sender sends every frame (as its rhythm says, or its unchanged
    // frames): noted, and kept in the history.
    void judgedSteady(Sender& sender, bool byRhythm, Clock::time_point now);
    static SenderHistory::Key keyOf(const Sender& sender);
    // Removes every touch of the sender, telling the listeners; how many.
    std::size_t removeAll(Sender& sender);
    Clock::duration liftDelay(const Sender& sender) const;
    void diagnose(const char* what, const char* detail) const;
    void note(const std::string& line) const;

    std::FILE* diagnostics_ = nullptr;
    DiagnosticLines* limitedDiagnostics_ = nullptr;
    std::vector<TuioListener*> listeners_;
    Note note_;
    LiftRule liftRule_;

    // One number space per kind, shared by every sender.
    CursorNumbers cursorNumbers_, objectNumbers_, blobNumbers_;
    std::vector<std::unique_ptr<Sender>> senders_;
    std::shared_ptr<SenderHistory> history_;
    SenderArrivals* arrivals_ = nullptr;
    Sender* lastSender_ = nullptr;  // where the last packet's went; often the next's
    std::vector<std::int32_t> aliveScratch_;
    DropDetail detail_;  // why a 1.1 message was dropped, while it is told
    // The packet being decoded; its memory serves the next one.
    std::unique_ptr<OscPacket> packet_;
};

}  // namespace tuio
