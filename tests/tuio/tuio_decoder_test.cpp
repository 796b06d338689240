// The decoder on packets built with oscpack: when changes are delivered,
// late frames, repeats, profiles it ignores, and the limits on what one
// frame may hold.
#include <gtest/gtest.h>

#include "tuio/TuioDecoder.h"
#include "tuio_test_support.h"

namespace {

using namespace tuiotest;

class Decoder : public DecoderTest {};

TEST_F(Decoder, DeliversAtFseqEvenWhenTheFrameSpansPackets) {
    // Set before alive, and the fseq in a packet of its own.
    EXPECT_TRUE(feed(build([](osc::OutboundPacketStream& p) {
        p << osc::BeginBundleImmediate;
        set(p, Cur{7, 0.25f, 0.5f});
        alive(p, kCur, {7});
        p << osc::EndBundle;
    })));
    EXPECT_EQ(take(), Events{});
    EXPECT_TRUE(feed(build([](osc::OutboundPacketStream& p) { fseq(p, kCur, 1); })));
    EXPECT_EQ(take(), (Events{"+c 7#0 (0.25,0.5)", "refresh"}));
}

TEST_F(Decoder, CursorsAndObjectsAreSeparateFrames) {
    feed(cursorFrame({7}, {{7, 0.25f, 0.5f}}, 1));
    feed(objectFrame({8}, {{8, 3, 0.5f, 0.5f, 1}}, 1));
    // An object frame without the cursor leaves the cursor alone.
    feed(objectFrame({}, {}, 2));
    EXPECT_EQ(take(), (Events{"+c 7#0 (0.25,0.5)", "refresh", "+o 8/3 (0.5,0.5) a=1", "refresh",
                              "-o 8/3", "refresh"}));
}

TEST_F(Decoder, UnchangedRepeatedSetYieldsNoEvent) {
    feed(cursorFrame({7}, {{7, 0.25f, 0.5f, 0, 0, 0}}, 1));
    feed(objectFrame({8}, {{8, 3, 0.5f, 0.5f, 1}}, 1));
    take();
    // Both repeated as they stand: only the frames' refresh.
    feed(cursorFrame({7}, {{7, 0.25f, 0.5f, 0, 0, 0}}, 2));
    feed(objectFrame({8}, {{8, 3, 0.5f, 0.5f, 1}}, 2));
    EXPECT_EQ(take(), (Events{"refresh", "refresh"}));
    // A change in any field is an update, once per frame with the last set.
    feed(cursorFrame({7}, {{7, 0.25f, 0.5f, 3, 4, 0}, {7, 0.25f, 0.5f, 3, 4, 2}}, 3));
    feed(objectFrame({8}, {{8, 3, 0.5f, 0.5f, 1, 0, 0, 0, 0, 4}}, 3));
    EXPECT_EQ(take(), (Events{"~c 7#0 (0.25,0.5) v=5 m=2", "refresh",
                              "~o 8/3 (0.5,0.5) a=1 v=0 m=0 A=0 r=4", "refresh"}));
}

TEST_F(Decoder, FrameWithoutAliveRemovesAndAddsNothing) {
    feed(cursorFrame({7}, {{7, 0.25f, 0.5f}}, 1));
    take();
    feed(build([](osc::OutboundPacketStream& p) {
        p << osc::BeginBundleImmediate;
        set(p, Cur{7, 0.5f, 0.5f});
        set(p, Cur{9, 0.5f, 0.5f});
        fseq(p, kCur, 2);
        p << osc::EndBundle;
    }));
    EXPECT_EQ(take(), (Events{"~c 7#0 (0.5,0.5) v=0 m=0", "refresh"}));
}

TEST_F(Decoder, AliveSessionWithoutSetIsNotAdded) {
    feed(cursorFrame({7, 8}, {{7, 0.25f, 0.5f}}, 1));
    EXPECT_EQ(take(), (Events{"+c 7#0 (0.25,0.5)", "refresh"}));
}

// fseq values after a frame accepted at fseq 200 that moved the cursor;
// each later frame moves it again, so it is heard as an update or not at all.
struct LateCase {
    const char* name;
    std::vector<osc::int32> fseqs;  // after the first frame at 200
    std::vector<bool> heard;
};

void PrintTo(const LateCase& c, std::ostream* os) {
    *os << c.name;
}

class LateFrames : public Decoder, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateFrames, AreDiscardedWithinTheWindowOnly) {
    feed(cursorFrame({7}, {{7, 0.5f, 0.5f}}, 200));
    take();
    const LateCase& c = GetParam();
    for (std::size_t i = 0; i < c.fseqs.size(); ++i) {
        const float x = 0.01f * static_cast<float>(i + 1);
        feed(cursorFrame({7}, {{7, x, 0.5f}}, c.fseqs[i]));
        const Events expected =
            c.heard[i] ? Events{fmt("~c 7#0 (%g,0.5) v=0 m=0", x), "refresh"} : Events{};
        EXPECT_EQ(take(), expected) << "frame " << c.fseqs[i];
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fseq, LateFrames,
    ::testing::Values(LateCase{"Later", {201, 250}, {true, true}}, LateCase{"Same", {200}, {true}},
                      LateCase{"OneBack", {199}, {false}},
                      LateCase{"HundredBackIsLate", {100}, {false}},
                      // A tracker that restarted; its next frames count on from there.
                      LateCase{"MoreThanHundredBackIsRestart", {99, 100, 50}, {true, true, false}},
                      // -1 repeats a frame: processed, but the count stays at 200.
                      LateCase{"RepeatedFrameKeepsCount", {-1, 199, 201}, {true, false, true}},
                      LateCase{"Zero", {0, 199}, {true, false}}),
    [](const ::testing::TestParamInfo<LateCase>& info) { return info.param.name; });

// Both profiles share the frame logic: objects count their own frames, with
// the same window.
TEST_F(Decoder, ObjectFramesHaveTheirOwnCountAndTheSameLateWindow) {
    feed(objectFrame({8}, {{8, 3, 0.5f, 0.5f, 1}}, 200));
    feed(cursorFrame({7}, {{7, 0.5f, 0.5f}}, 10));  // far back, but another count
    take();
    feed(objectFrame({8}, {{8, 3, 0.25f, 0.5f, 1}}, 199));
    EXPECT_EQ(take(), Events{});
    feed(objectFrame({8}, {{8, 3, 0.75f, 0.5f, 1}}, 99));
    EXPECT_EQ(take(), (Events{"~o 8/3 (0.75,0.5) a=1 v=0 m=0 A=0 r=0", "refresh"}));
}

TEST_F(Decoder, LateFrameDiscardsItsRemovalsToo) {
    feed(cursorFrame({7}, {{7, 0.5f, 0.5f}}, 10));
    take();
    feed(cursorFrame({}, {}, 9));
    EXPECT_EQ(take(), Events{});
    feed(cursorFrame({7}, {}, 11));
    EXPECT_EQ(take(), Events{"refresh"});
}

// Other profiles, the source message and addresses that only look like ours.
struct IgnoredCase {
    const char* name;
    Packet packet;
    bool understood;  // processPacket's answer
    Events heard;
};

void PrintTo(const IgnoredCase& c, std::ostream* os) {
    *os << c.name;
}

class Ignored : public Decoder, public ::testing::WithParamInterface<IgnoredCase> {};

TEST_P(Ignored, LeavesCursorsAndObjectsAlone) {
    EXPECT_EQ(feed(GetParam().packet), GetParam().understood);
    EXPECT_EQ(take(), GetParam().heard);
}

Packet otherProfileFrame(const char* profile) {
    return build([profile](osc::OutboundPacketStream& p) {
        p << osc::BeginBundleImmediate << osc::BeginMessage(profile) << "alive" << 7
          << osc::EndMessage << osc::BeginMessage(profile) << "set" << 7 << 0.5f << 0.5f << 0.5f
          << 0.f << 0.f << 0.f << 0.f << 0.f << 0.f << 0.f << 0.f << osc::EndMessage
          << osc::BeginMessage(profile) << "fseq" << 1 << osc::EndMessage << osc::EndBundle;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Ignored,
    ::testing::Values(IgnoredCase{"Cursors25D", otherProfileFrame("/tuio/25Dcur"), true, {}},
                      IgnoredCase{"Objects3D", otherProfileFrame("/tuio/3Dobj"), true, {}},
                      IgnoredCase{"NearMissAddress", otherProfileFrame("/tuio/2Dcur/"), true, {}},
                      IgnoredCase{"NotTuio", otherProfileFrame("/2Dcur"), false, {}},
                      IgnoredCase{"SourceInAFrame",
                                  build([](osc::OutboundPacketStream& p) {
                                      p << osc::BeginBundleImmediate << osc::BeginMessage(kCur)
                                        << "source"
                                        << "tracker@host" << osc::EndMessage;
                                      alive(p, kCur, {7});
                                      set(p, Cur{7, 0.25f, 0.5f});
                                      fseq(p, kCur, 1);
                                      p << osc::EndBundle;
                                  }),
                                  true,
                                  {"+c 7#0 (0.25,0.5)", "refresh"}}),
    [](const ::testing::TestParamInfo<IgnoredCase>& info) { return info.param.name; });

TEST_F(Decoder, NestedBundlesAreReadInOrder) {
    const Packet frame = cursorFrame({7}, {{7, 0.25f, 0.5f}}, 1);
    // Wrap the frame in bundles by hand: "#bundle", time tag, size, element.
    Packet nested = frame;
    for (int level = 0; level < 3; ++level) {
        Packet outer(frame.begin(), frame.begin() + 16);  // header and time tag
        const osc::uint32 size = static_cast<osc::uint32>(nested.size());
        for (int shift = 24; shift >= 0; shift -= 8) outer.push_back(char(size >> shift));
        outer.insert(outer.end(), nested.begin(), nested.end());
        nested = outer;
    }
    EXPECT_TRUE(feed(nested));
    EXPECT_EQ(take(), (Events{"+c 7#0 (0.25,0.5)", "refresh"}));
}

TEST_F(Decoder, AliveListLongerThanTheLimitIsDropped) {
    feed(cursorFrame({7}, {{7, 0.25f, 0.5f}}, 1));
    take();
    const auto aliveFrame = [](std::size_t n, osc::int32 f) {
        std::vector<osc::int32> ids;
        for (std::size_t i = 0; i < n; ++i) ids.push_back(1000 + static_cast<osc::int32>(i));
        return build(
            [&](osc::OutboundPacketStream& p) {
                p << osc::BeginBundleImmediate;
                alive(p, kCur, ids);
                fseq(p, kCur, f);
                p << osc::EndBundle;
            },
            1 << 16);
    };
    // Too long: dropped, so 7 stays.
    EXPECT_FALSE(feed(aliveFrame(tuio::TuioDecoder::kMaxSessions + 1, 2)));
    EXPECT_EQ(take(), Events{"refresh"});
    // At the limit: a real alive list, which no longer names 7.
    EXPECT_TRUE(feed(aliveFrame(tuio::TuioDecoder::kMaxSessions, 3)));
    EXPECT_EQ(take(), (Events{"-c 7#0", "refresh"}));
}

TEST_F(Decoder, SetsForMoreSessionsThanTheLimitAreDropped) {
    const std::size_t limit = tuio::TuioDecoder::kMaxSessions;
    // A frame that never ends: sets for ever new sessions, a packet at a time.
    for (std::size_t i = 0; i < limit; ++i) {
        ASSERT_TRUE(feed(build([&](osc::OutboundPacketStream& p) {
            set(p, Cur{static_cast<osc::int32>(i), 0.5f, 0.5f});
        })));
    }
    EXPECT_FALSE(feed(build([&](osc::OutboundPacketStream& p) {
        set(p, Cur{static_cast<osc::int32>(limit), 0.5f, 0.5f});
    })));
    // A session already in the frame may still be set again.
    EXPECT_TRUE(feed(build([](osc::OutboundPacketStream& p) { set(p, Cur{0, 0.25f, 0.5f}); })));
    feed(cursorFrame({0, static_cast<osc::int32>(limit)}, {}, 1));
    EXPECT_EQ(take(), (Events{"+c 0#0 (0.25,0.5)", "refresh"}));
}

TEST_F(Decoder, ResetForgetsEverythingSilently) {
    feed(cursorFrame({7}, {{7, 0.25f, 0.5f}}, 500));
    feed(objectFrame({8}, {{8, 3, 0.5f, 0.5f, 1}}, 500));
    feed(build([](osc::OutboundPacketStream& p) {
        p << osc::BeginBundleImmediate;
        alive(p, kCur, {7, 9});
        set(p, Cur{9, 0.75f, 0.5f});
        p << osc::EndBundle;
    }));
    take();
    decoder.reset();
    EXPECT_EQ(take(), Events{});
    // Everything is new again: numbers from 0, no frame counted (499 is not
    // late), and the unfinished frame's cursor 9 is gone.
    feed(cursorFrame({7}, {{7, 0.25f, 0.5f}}, 499));
    feed(objectFrame({8}, {{8, 3, 0.5f, 0.5f, 1}}, 499));
    EXPECT_EQ(take(), (Events{"+c 7#0 (0.25,0.5)", "refresh", "+o 8/3 (0.5,0.5) a=1", "refresh"}));
}

}  // namespace
