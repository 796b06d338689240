// The lift of a sender that fell silent with touches down, on an injected
// clock: a sender that sends every frame is lifted after about a second, one
// that sends only on change keeps a resting finger down, and the rule can
// be set or turned off.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "tuio/TuioDecoder.h"
#include "tuio_test_support.h"

namespace {

using namespace tuiotest;
using namespace std::chrono_literals;
using Clock = tuio::TuioDecoder::Clock;
using Kind = tuio::LiftRule::Kind;

class Lift : public DecoderTest {
  protected:
    Lift() {
        decoder.setNote([this](const char* line) { notes.emplace_back(line); });
        from.address = 0x0700000A;  // 10.0.0.7
        from.port = 3000;
    }
    void feed(const Packet& p) { decoder.processPacket(p.data(), p.size(), from, now); }
    // A camera tracker: a frame every `interval`, the finger resting.
    void steadyFrames(int frames, Clock::duration interval) {
        feed(cursorFrame({7}, {{7, 0.5f, 0.5f}}, fseq++));
        for (int i = 1; i < frames; ++i) {
            now += interval;
            feed(cursorFrame({7}, {{7, 0.5f, 0.5f}}, fseq++));
        }
        take();
    }
    // A sender that sends only what changed: down, a few moves, then rest.
    void onChangeFrames() {
        for (int i = 0; i < 5; ++i) {
            feed(cursorFrame({7}, {{7, 0.1f * static_cast<float>(i + 1), 0.5f}}, fseq++));
            now += 16ms;
        }
        take();
    }

    std::vector<std::string> notes;
    platform::UdpSender from;
    Clock::time_point now = Clock::time_point{} + 1h;
    osc::int32 fseq = 1;
};

TEST_F(Lift, ASenderOfEveryFrameIsLiftedAfterASecondOfSilence) {
    steadyFrames(30, 33ms);
    const Clock::time_point last = now;
    EXPECT_EQ(decoder.liftSilent(last + 500ms), last + 1s);
    EXPECT_EQ(take(), Events{});
    EXPECT_EQ(decoder.liftSilent(last + 1s), Clock::time_point::max());
    EXPECT_EQ(take(), (Events{"-c 7#0", "refresh"}));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], "TUIO from 10.0.0.7:3000 sent nothing for 1.0 s; its touch was lifted.");
    // Once only; and a sender that comes back is heard as new.
    EXPECT_EQ(decoder.liftSilent(last + 5s), Clock::time_point::max());
    now = last + 6s;
    feed(cursorFrame({7}, {{7, 0.5f, 0.5f}}, fseq++));
    EXPECT_EQ(take(), (Events{"+c 7#0 (0.5,0.5)", "refresh"}));
}

TEST_F(Lift, ASlowSteadySenderIsGivenSeveralOfItsFrameIntervals) {
    steadyFrames(10, 500ms);
    decoder.liftSilent(now + 2s);
    EXPECT_EQ(take(), Events{});
    decoder.liftSilent(now + 2500ms);
    EXPECT_EQ(take(), (Events{"-c 7#0", "refresh"}));
}

TEST_F(Lift, TwoProfilesSentTogetherAreOneFrameIntervalApartNotNone) {
    feed(cursorFrame({7}, {{7, 0.5f, 0.5f}}, 1));
    for (osc::int32 f = 1; f < 10; ++f) {
        feed(objectFrame({}, {}, f));
        now += 500ms;
        feed(cursorFrame({7}, {}, f + 1));
    }
    take();
    decoder.liftSilent(now + 2s);
    EXPECT_EQ(take(), Events{});
    decoder.liftSilent(now + 2500ms);
    EXPECT_EQ(take(), (Events{"-c 7#0", "refresh"}));
}

TEST_F(Lift, ASenderOfChangesOnlyKeepsARestingFingerDown) {
    onChangeFrames();
    EXPECT_EQ(decoder.liftSilent(now + 1h), Clock::time_point::max());
    EXPECT_EQ(take(), Events{});
    EXPECT_TRUE(notes.empty());
}

// A sender of changes only may send an unchanged profile beside a changed
// one (a marker lying still beside a moving finger): that is not a sender of
// every frame, which repeats the same profile unchanged frame after frame.
TEST_F(Lift, AnUnchangedProfileBesideAChangedOneIsNoSenderOfEveryFrame) {
    const auto both = [](float x, osc::int32 f) {
        return build([&](osc::OutboundPacketStream& p) {
            p << osc::BeginBundleImmediate;
            alive(p, kCur, {7});
            set(p, Cur{7, x, 0.5f});
            tuiotest::fseq(p, kCur, f);
            alive(p, kObj, {8});
            set(p, Obj{8, 3, 0.5f, 0.5f, 1});
            tuiotest::fseq(p, kObj, f);
            p << osc::EndBundle;
        });
    };
    for (osc::int32 f = 1; f <= 4; ++f) {
        feed(both(0.1f * static_cast<float>(f), f));
        now += 16ms;
    }
    take();
    EXPECT_EQ(decoder.liftSilent(now + 1h), Clock::time_point::max());
    EXPECT_EQ(take(), Events{});
    EXPECT_TRUE(notes.empty());
}

TEST_F(Lift, EveryKindOfTouchIsLifted) {
    feed(objectFrame({8}, {{8, 3, 0.5f, 0.5f, 1}}, 1));
    feed(blobFrame({9}, {{9, 0.2f, 0.2f}}, 1));
    for (osc::int32 f = 2; f < 5; ++f) {
        now += 40ms;
        feed(objectFrame({8}, {}, f));
        feed(blobFrame({9}, {}, f));
    }
    take();
    decoder.liftSilent(now + 1s);
    EXPECT_EQ(take(), (Events{"-o 8/3", "refresh", "-b 9#0", "refresh"}));
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0],
              "TUIO from 10.0.0.7:3000 sent nothing for 1.0 s; its 2 touches were lifted.");
}

struct RuleCase {
    const char* name;
    tuio::LiftRule rule;
    bool steady;               // a sender of every frame, or of changes only
    Clock::duration quietFor;  // silence before looking
    bool lifted;
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

class LiftRules : public Lift, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(LiftRules, DecideWhetherAndWhen) {
    const RuleCase& c = GetParam();
    decoder.setLiftRule(c.rule);
    if (c.steady)
        steadyFrames(10, 33ms);
    else
        onChangeFrames();
    decoder.liftSilent(now + c.quietFor);
    EXPECT_EQ(take().size(), c.lifted ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, LiftRules,
    ::testing::Values(
        RuleCase{"AfterLiftsAnOnChangeSender", {Kind::after, 3s}, false, 3s, true},
        RuleCase{"AfterWaitsItsTime", {Kind::after, 3s}, true, 2900ms, false},
        RuleCase{"AfterReplacesTheAutomaticSecond", {Kind::after, 3s}, true, 1s, false},
        RuleCase{"NeverLiftsASteadySender", {Kind::never, {}}, true, 24h, false},
        RuleCase{"NeverLiftsAnOnChangeSender", {Kind::never, {}}, false, 24h, false}));

TEST_F(Lift, ASenderOfTuio20FramesIsLiftedToo) {
    feed(pointerFrame2(1, {7}, {{7, 0.5f, 0.5f}}));
    for (osc::int32 f = 2; f < 6; ++f) {
        now += 33ms;
        feed(pointerFrame2(f, {7}, {}));
    }
    take();
    decoder.liftSilent(now + 1s);
    EXPECT_EQ(take(), (Events{"-c 7#0", "refresh"}));
}

// A camera tracker whose finger jitters changes something every frame, so
// it never sends the two unchanged frames that tell a sender of every frame.
class Jitter : public Lift {
  protected:
    void jitterFrames(int frames, Clock::duration interval, osc::int32 step = 1) {
        for (int i = 0; i < frames; ++i) {
            now += interval;
            feed(cursorFrame({7}, {{7, 0.5f + 0.001f * static_cast<float>(i % 2), 0.5f}}, fseq));
            fseq += step;
        }
        take();
    }
};

// A page reload in automatic mode makes a new client, whose decoder starts
// afresh: what was learnt of a tracker must outlast it, or the finger of a
// tracker that then vanishes stays down for good.
TEST_F(Jitter, WhatWasLearntOfASenderOutlastsAResetAndServesTheNextDecoder) {
    steadyFrames(10, 16ms);
    decoder.reset();
    jitterFrames(10, 16ms);
    decoder.liftSilent(now + 1s);
    EXPECT_EQ(take(), (Events{"-c 7#0", "refresh"}));

    tuio::TuioDecoder next{nullptr};
    auto history = std::make_shared<tuio::SenderHistory>();
    decoder.setHistory(history);
    next.setHistory(history);
    next.addListener(&listener);
    steadyFrames(10, 16ms);
    decoder.reset();
    for (int i = 0; i < 10; ++i) {
        now += 16ms;
        const Packet p =
            cursorFrame({7}, {{7, 0.5f + 0.001f * static_cast<float>(i % 2), 0.5f}}, fseq++);
        next.processPacket(p.data(), p.size(), from, now);
    }
    take();
    next.liftSilent(now + 1s);
    EXPECT_EQ(take(), (Events{"-c 7#0", "refresh"}));
}

struct RhythmCase {
    const char* name;
    int frames;
    Clock::duration interval;
    osc::int32 step;               // from one frame's number to the next
    Clock::duration pauseEvery20;  // before every 20th frame, beside the interval
    bool lifted;
};

void PrintTo(const RhythmCase& c, std::ostream* os) {
    *os << c.name;
}

class Rhythm : public Jitter, public ::testing::WithParamInterface<RhythmCase> {};

// Judged from the rhythm alone: frames numbered one up each, evenly spaced,
// for long enough. A sender of changes only that sends while a finger moves
// is heard falling silent (or its numbers skipping) whenever it rests.
TEST_P(Rhythm, TellsASenderOfEveryFrame) {
    const RhythmCase& c = GetParam();
    for (int i = 0; i < c.frames; i += 20) {
        now += c.pauseEvery20;
        jitterFrames(std::min(20, c.frames - i), c.interval, c.step);
    }
    decoder.liftSilent(now + 1s);
    EXPECT_EQ(take().size(), c.lifted ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rhythm,
    ::testing::Values(RhythmCase{"SixtyFramesASecondForTwoAndAHalfSeconds", 150, 16ms, 1, {}, true},
                      RhythmCase{"TenFramesASecondForThreeAndAHalfSeconds", 35, 100ms, 1, {}, true},
                      RhythmCase{"ShorterThanTwoSeconds", 100, 16ms, 1, {}, false},
                      RhythmCase{"NumbersThatSkip", 150, 16ms, 2, {}, false},
                      RhythmCase{"PausesBetweenMoves", 300, 16ms, 1, 100ms, false}),
    [](const ::testing::TestParamInfo<RhythmCase>& info) { return info.param.name; });

// A sender of changes only that sends a moving finger in a steady rhythm for
// long, then rests it, is taken for a sender of every frame once: when the
// touch lifted for its silence comes back, it had only rested, and the
// sender is judged by its rhythm no more, across a reset too.
TEST_F(Jitter, ATouchThatComesBackAfterItsLiftTellsASenderOfChangesOnly) {
    jitterFrames(150, 16ms);
    decoder.liftSilent(now + 1s);
    EXPECT_EQ(take(), (Events{"-c 7#0", "refresh"}));
    now += 3s;
    jitterFrames(150, 16ms);
    decoder.liftSilent(now + 1h);
    EXPECT_EQ(take(), Events{});
    decoder.reset();
    jitterFrames(150, 16ms);
    decoder.liftSilent(now + 1h);
    EXPECT_EQ(take(), Events{});
}

}  // namespace
