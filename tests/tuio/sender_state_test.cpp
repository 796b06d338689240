// Senders kept apart: two senders on one port, each with frames of its
// own, and the small numbers one set across them; the table of senders is
// bounded. Each forger case failed while all senders shared one state.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tuio/TuioDecoder.h"
#include "tuio_test_support.h"

namespace {

using namespace tuiotest;
using Clock = tuio::TuioDecoder::Clock;

platform::UdpSender at(std::uint16_t port, std::uint32_t address = 0x0100007F) {
    platform::UdpSender s;
    s.address = address;
    s.port = port;
    return s;
}

class Senders : public DecoderTest {
  protected:
    Senders() {
        decoder.setNote([this](const char* line) { notes.emplace_back(line); });
    }
    bool feed(const platform::UdpSender& from, const Packet& p) {
        return decoder.processPacket(p.data(), p.size(), from, now);
    }
    static std::size_t count(const Events& e, const std::string& prefix) {
        return static_cast<std::size_t>(std::count_if(
            e.begin(), e.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
    }

    std::vector<std::string> notes;
    Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
    const platform::UdpSender tracker = at(50000);
    const platform::UdpSender forger = at(50001);
};

TEST_F(Senders, AForgerNumberedAheadMakesNoFrameOfTheTrackerLate) {
    feed(tracker, cursorFrame({7}, {{7, 0.1f, 0.5f}}, 1));
    for (osc::int32 f = 2; f <= 20; ++f) {
        // The forger's frame numbers run a little ahead of the tracker's.
        feed(forger, cursorFrame({}, {}, f + 50));
        feed(tracker, cursorFrame({7}, {{7, 0.1f + 0.01f * static_cast<float>(f), 0.5f}}, f));
    }
    const Events e = take();
    EXPECT_EQ(count(e, "+c 7#0"), 1u);
    EXPECT_EQ(count(e, "~c 7#0"), 19u);  // every move of the tracker
    EXPECT_EQ(count(e, "-c"), 0u);
}

TEST_F(Senders, AForgersEmptyAliveListLiftsNothingOfTheTracker) {
    feed(tracker, cursorFrame({7}, {{7, 0.1f, 0.5f}}, 1));
    feed(forger, cursorFrame({}, {}, 1));
    feed(forger, objectFrame({}, {}, 1));
    feed(tracker, cursorFrame({7}, {}, 2));
    EXPECT_EQ(take(), (Events{"+c 7#0 (0.1,0.5)", "refresh", "refresh", "refresh", "refresh"}));
}

TEST_F(Senders, AStraySetWithoutFseqIsNeverAppliedToAnotherSendersFrame) {
    feed(tracker, cursorFrame({7}, {{7, 0.1f, 0.5f}}, 1));
    take();
    // A set for the tracker's session, without alive or fseq.
    feed(forger, build([](osc::OutboundPacketStream& p) { set(p, Cur{7, 0.9f, 0.9f}); }));
    // The tracker repeats its alive list for the resting finger.
    feed(tracker, cursorFrame({7}, {}, 2));
    EXPECT_EQ(take(), Events{"refresh"});
}

TEST_F(Senders, CursorNumbersAreOneSetAcrossSenders) {
    feed(tracker, cursorFrame({7}, {{7, 0.1f, 0.5f}}, 1));
    // The same session ID from another sender is another finger.
    feed(forger, cursorFrame({7}, {{7, 0.9f, 0.5f}}, 1));
    feed(tracker, cursorFrame({}, {}, 2));
    feed(forger, cursorFrame({7, 8}, {{8, 0.2f, 0.5f}}, 2));
    EXPECT_EQ(take(), (Events{"+c 7#0 (0.1,0.5)", "refresh", "+c 7#1 (0.9,0.5)", "refresh",
                              "-c 7#0", "refresh", "+c 8#0 (0.2,0.5)", "refresh"}));
}

TEST_F(Senders, SourcesOnOneAddressAndPortAreKeptApart) {
    const auto framed = [](const char* source, std::vector<osc::int32> ids, std::vector<Cur> sets,
                           osc::int32 f) {
        return build([&](osc::OutboundPacketStream& p) {
            p << osc::BeginBundleImmediate << osc::BeginMessage(kCur) << "source" << source
              << osc::EndMessage;
            alive(p, kCur, ids);
            for (const Cur& c : sets) set(p, c);
            fseq(p, kCur, f);
            p << osc::EndBundle;
        });
    };
    feed(tracker, framed("left@host", {7}, {{7, 0.1f, 0.5f}}, 100));
    feed(tracker, framed("right@host", {}, {}, 1));
    // A packet without a source message belongs to the source named last.
    feed(tracker, cursorFrame({}, {}, 2));
    feed(tracker, framed("left@host", {7}, {{7, 0.2f, 0.5f}}, 101));
    EXPECT_EQ(take(), (Events{"+c 7#0 (0.1,0.5)", "refresh", "refresh", "refresh",
                              "~c 7#0 (0.2,0.5) v=0 m=0", "refresh"}));
    EXPECT_EQ(decoder.senderCount(), 2u);
}

// A command-line tool sends alive, set and fseq each on its own, each from
// a process of its own and so from a new port: they are one sender's frame.
// A tracker's bundles beside it stay apart, and so do the tracker's own
// loose messages, which come from its port.
TEST_F(Senders, MessagesOnTheirOwnFromNewPortsMakeOneSendersFrames) {
    feed(tracker, cursorFrame({7}, {{7, 0.1f, 0.5f}}, 1));
    std::uint16_t port = 51000;
    const auto loose = [&](const Packet& p) { return feed(at(port++), p); };
    const auto aliveOnly = [](std::vector<osc::int32> ids) {
        return build([&](osc::OutboundPacketStream& p) { alive(p, kCur, ids); });
    };
    const auto fseqOnly = [](osc::int32 f) {
        return build([&](osc::OutboundPacketStream& p) { fseq(p, kCur, f); });
    };
    EXPECT_TRUE(loose(aliveOnly({3})));
    EXPECT_TRUE(loose(build([](osc::OutboundPacketStream& p) { set(p, Cur{3, 0.7f, 0.5f}); })));
    EXPECT_TRUE(loose(fseqOnly(1)));
    // Its empty alive list lifts its own touch, not the tracker's.
    EXPECT_TRUE(loose(aliveOnly({})));
    EXPECT_TRUE(loose(fseqOnly(2)));
    // The tracker's frame split over a bundle and a loose fseq from its port.
    feed(tracker, build([](osc::OutboundPacketStream& p) {
             p << osc::BeginBundleImmediate;
             alive(p, kCur, {7});
             set(p, Cur{7, 0.2f, 0.5f});
             p << osc::EndBundle;
         }));
    feed(tracker, fseqOnly(2));
    EXPECT_EQ(take(), (Events{"+c 7#0 (0.1,0.5)", "refresh", "+c 3#1 (0.7,0.5)", "refresh",
                              "-c 3#1", "refresh", "~c 7#0 (0.2,0.5) v=0 m=0", "refresh"}));
    EXPECT_EQ(decoder.senderCount(), 2u);
}

TEST_F(Senders, AnAliveListLongerThanTheLimitDropsTheFrameWithOneNote) {
    feed(tracker, cursorFrame({7}, {{7, 0.1f, 0.5f}}, 1));
    take();
    std::vector<osc::int32> ids;
    for (osc::int32 i = 0; i <= static_cast<osc::int32>(tuio::TuioDecoder::kMaxSessions); ++i)
        ids.push_back(1000 + i);
    for (osc::int32 f = 2; f < 5; ++f) {
        // A move of 7 in the same frame is not applied either.
        EXPECT_FALSE(feed(tracker, cursorFrame(ids, {{7, 0.3f, 0.5f}}, f)));
    }
    EXPECT_EQ(take(), (Events{"refresh", "refresh", "refresh"}));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0],
              "TUIO from 127.0.0.1:50000: a frame whose alive list names more than 1024 sessions "
              "was dropped (told once per sender).");
}

TEST_F(Senders, TheTableIsBoundedAndAQuietSendersPlaceIsTakenOverWithItsTouchesLifted) {
    decoder.setLiftRule({tuio::LiftRule::Kind::never, {}});
    for (std::uint16_t i = 0; i < tuio::TuioDecoder::kMaxSenders; ++i)
        feed(at(static_cast<std::uint16_t>(40000 + i)), cursorFrame({}, {}, 1));
    feed(at(40000), cursorFrame({7}, {{7, 0.1f, 0.5f}}, 2));
    take();
    // Full, and nobody quiet for long: the newcomer's TUIO is dropped.
    EXPECT_FALSE(feed(at(41000), cursorFrame({5}, {{5, 0.5f, 0.5f}}, 1)));
    EXPECT_EQ(take(), Events{});
    EXPECT_EQ(decoder.senderCount(), tuio::TuioDecoder::kMaxSenders);
    // Later, everyone but 40000 has gone on sending; 40000's place goes, and
    // its finger is lifted rather than left down for ever.
    now += tuio::TuioDecoder::kTakeOverAfter;
    for (std::uint16_t i = 1; i < tuio::TuioDecoder::kMaxSenders; ++i)
        feed(at(static_cast<std::uint16_t>(40000 + i)), cursorFrame({}, {}, 2));
    take();
    EXPECT_TRUE(feed(at(41000), cursorFrame({5}, {{5, 0.5f, 0.5f}}, 1)));
    EXPECT_EQ(take(), (Events{"-c 7#0", "refresh", "+c 5#0 (0.5,0.5)", "refresh"}));
    EXPECT_EQ(decoder.senderCount(), tuio::TuioDecoder::kMaxSenders);
}

TEST_F(Senders, AQuietSenderWithNothingDownIsForgottenOneWithATouchDownIsNot) {
    decoder.setLiftRule({tuio::LiftRule::Kind::never, {}});
    feed(tracker, cursorFrame({}, {}, 500));
    feed(forger, cursorFrame({7}, {{7, 0.1f, 0.5f}}, 1));
    now += tuio::TuioDecoder::kForgetAfter;
    decoder.liftSilent(now);
    EXPECT_EQ(decoder.senderCount(), 1u);
    // Forgotten: its frame numbers count afresh.
    take();
    feed(tracker, cursorFrame({8}, {{8, 0.5f, 0.5f}}, 450));
    EXPECT_EQ(take(), (Events{"+c 8#1 (0.5,0.5)", "refresh"}));
}

}  // namespace
