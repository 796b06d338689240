// TUIO 2.0 input: frm, ptr, tok, bnd and alv become the same listener calls
// as TUIO 1.1's profiles; split frames, late frames, a lost alv, malformed
// arguments and the messages this system does not use.
#include <gtest/gtest.h>

#include <cstdio>

#include "tuio/TuioDecoder.h"
#include "tuio_test_support.h"

namespace {

using namespace tuiotest;

// Has no members of its own: feed, take, decoder and listener come from DecoderTest, and
// Tuio2Malformed builds on this class in turn.
class Tuio2 : public DecoderTest {};

TEST_F(Tuio2, PointersGiveTheSameCursorEventsAsTuio11Cursors) {
    // Each entry is one frame, its alive IDs and then its sets. Traced through, the changes are 7
    // down; 7 moves and 9 down; none; 7 up and 9 moves; 9 up. That makes the six counted at the
    // end, and the last entry leaves nothing down before the reset.
    const std::vector<std::pair<std::vector<osc::int32>, std::vector<Cur>>> touches = {
        {{7}, {{7, 0.25f, 0.5f}}},
        {{7, 9}, {{7, 0.3f, 0.5f, 1, 2, 3}, {9, 0.7f, 0.7f}}},
        {{7, 9}, {{7, 0.3f, 0.5f, 1, 2, 3}, {9, 0.7f, 0.7f}}},  // repeated: no change
        {{9}, {{9, 0.6f, 0.7f}}},
        {{}, {}},
    };
    osc::int32 f = 1;
    for (const auto& [ids, sets] : touches) feed(cursorFrame(ids, sets, f++));
    const Events tuio11 = take();
    // The second run counts its frames from 1 again and must number its cursors from 0, so nothing
    // of the first run may remain.
    decoder.reset();
    f = 1;
    for (const auto& [ids, sets] : touches) EXPECT_TRUE(feed(pointerFrame2(f++, ids, sets)));
    const Events tuio20 = take();
    // Three refreshes per 2.0 frame (its three kinds) against one: compare
    // the changes.
    const auto changes = [](Events e) {
        e.erase(std::remove(e.begin(), e.end(), "refresh"), e.end());
        return e;
    };
    EXPECT_EQ(changes(tuio20), changes(tuio11));
    // Guards the comparison above, which two empty lists would also pass.
    EXPECT_EQ(changes(tuio11).size(), 6u);
}

// The messages go out as token, bound, pointer, yet the events come by kind: cursors, objects,
// blobs, each closed by its own refresh. Cursor 22 and blob 21 both get number 0, so the two kinds
// are numbered separately.
TEST_F(Tuio2, TokensAreObjectsAndBoundsAreBlobs) {
    EXPECT_TRUE(feed(build([](osc::OutboundPacketStream& p) {
        p << osc::BeginBundleImmediate;
        frm(p, 1);
        tok(p, Obj{20, 5, 0.1f, 0.2f, 1.5f});
        bnd(p, Blb{21, 0.3f, 0.4f, 0.5f, 0.2f, 0.1f, 0.02f});
        ptr(p, Cur{22, 0.5f, 0.5f});
        // One list covers all three kinds, so the empty one in frame 2 lifts cursor, object and
        // blob together.
        alv(p, {20, 21, 22});
        p << osc::EndBundle;
    })));
    EXPECT_EQ(take(), (Events{"+c 22#0 (0.5,0.5)", "refresh", "+o 20/5 (0.1,0.2) a=1.5", "refresh",
                              "+b 21#0 (0.3,0.4) a=0.5 0.2x0.1 f=0.02", "refresh"}));
    EXPECT_TRUE(feed(pointerFrame2(2, {}, {})));
    EXPECT_EQ(take(), (Events{"-c 22#0", "refresh", "-o 20/5", "refresh", "-b 21#0", "refresh"}));
}

TEST_F(Tuio2, AFrameSplitOverBundlesIsAppliedAtItsAlv) {
    feed(build([](osc::OutboundPacketStream& p) {
        p << osc::BeginBundleImmediate;
        frm(p, 5);
        ptr(p, Cur{7, 0.1f, 0.1f});
        p << osc::EndBundle;
    }));
    EXPECT_EQ(take(), Events{});
    feed(build([](osc::OutboundPacketStream& p) {
        p << osc::BeginBundleImmediate;
        // The same frame id as the first bundle makes this a continuation: 7 is listed as alive
        // below, though its position came only in the earlier bundle.
        frm(p, 5);
        ptr(p, Cur{8, 0.9f, 0.9f});
        alv(p, {7, 8});
        p << osc::EndBundle;
    }));
    EXPECT_EQ(take(),
              (Events{"+c 7#0 (0.1,0.1)", "+c 8#1 (0.9,0.9)", "refresh", "refresh", "refresh"}));
}

TEST_F(Tuio2, AFrameWhoseAlvWasLostIsNotApplied) {
    feed(pointerFrame2(1, {7}, {{7, 0.1f, 0.1f}}));
    take();
    // Frame 2's last bundle never comes.
    feed(build([](osc::OutboundPacketStream& p) {
        p << osc::BeginBundleImmediate;
        frm(p, 2);
        ptr(p, Cur{7, 0.8f, 0.8f});
        ptr(p, Cur{9, 0.5f, 0.5f});
        p << osc::EndBundle;
    }));
    // Lists 7 without a new position. If frame 2's pending pointers leaked into this frame, 7
    // would be reported as moving to (0.8,0.8).
    feed(pointerFrame2(3, {7}, {}));
    EXPECT_EQ(take(), (Events{"refresh", "refresh", "refresh"}));
}

TEST_F(Tuio2, LateFramesAreDroppedWithinTheWindowPerSource) {
    feed(pointerFrame2(200, {7}, {{7, 0.1f, 0.1f}}));
    take();
    // Late, by one and by the whole window.
    feed(pointerFrame2(199, {}, {}));
    feed(pointerFrame2(100, {7}, {{7, 0.5f, 0.5f}}));
    EXPECT_EQ(take(), Events{});
    // Another source's numbers are its own.
    feed(pointerFrame2(3, {4}, {{4, 0.9f, 0.9f}}, "other:0@host"));
    EXPECT_EQ(take(), (Events{"+c 4#1 (0.9,0.9)", "refresh", "refresh", "refresh"}));
    // A larger jump back is a restart; frame id 0 is outside the count.
    feed(pointerFrame2(0, {7}, {{7, 0.2f, 0.1f}}));
    // 50 is 150 behind 200, beyond the 100 that was still dropped as late above, so it is taken.
    feed(pointerFrame2(50, {7}, {{7, 0.3f, 0.1f}}));
    EXPECT_EQ(take(), (Events{"~c 7#0 (0.2,0.1) v=0 m=0", "refresh", "refresh", "refresh",
                              "~c 7#0 (0.3,0.1) v=0 m=0", "refresh", "refresh", "refresh"}));
}

struct Malformed {
    const char* name;
    Packet packet;
};

// GoogleTest finds this by argument-dependent lookup and shows the case's name instead of dumping
// the packet's bytes.
void PrintTo(const Malformed& c, std::ostream* os) {
    *os << c.name;
}

// WithParamInterface adds the parameter to a fixture that already derives from a test class;
// TestWithParam would bring in a second test base.
class Tuio2Malformed : public Tuio2, public ::testing::WithParamInterface<Malformed> {};

// Each is dropped, and the finger that is down stays as it was.
TEST_P(Tuio2Malformed, IsDroppedAndChangesNothing) {
    feed(pointerFrame2(1, {7}, {{7, 0.1f, 0.1f}}));
    take();
    EXPECT_FALSE(feed(GetParam().packet));
    // Reuses number 2, which most of the bad packets carry, and sends no position for 7. Exactly
    // three refreshes therefore show that the bad packet caused no event itself and left nothing
    // behind for this frame to apply.
    feed(pointerFrame2(2, {7}, {}));
    EXPECT_EQ(take(), (Events{"refresh", "refresh", "refresh"}));
}

// Only opens and closes the bundle; the body writes everything else, including frm and alv, so a
// case can leave either out or spoil it.
template <class Body>
Packet frame2(Body body) {
    return build([&](osc::OutboundPacketStream& p) {
        p << osc::BeginBundleImmediate;
        body(p);
        p << osc::EndBundle;
    });
}

INSTANTIATE_TEST_SUITE_P(
    Messages, Tuio2Malformed,
    ::testing::Values(Malformed{"PointerWithAString", frame2([](osc::OutboundPacketStream& p) {
                                    frm(p, 2);
                                    // Nine arguments, the right number for a pointer without its
                                    // optional tail, so only the string in place of x is wrong.
                                    p << osc::BeginMessage("/tuio2/ptr") << 7 << 0 << 0 << "x"
                                      << 0.5f << 0.f << 0.f << 0.f << 0.f << osc::EndMessage;
                                })},
                      Malformed{"PointerTooShort", frame2([](osc::OutboundPacketStream& p) {
                                    frm(p, 2);
                                    p << osc::BeginMessage("/tuio2/ptr") << 7 << 0 << 0 << 0.5f
                                      << 0.5f << osc::EndMessage;
                                })},
                      Malformed{"PointerTooLong", frame2([](osc::OutboundPacketStream& p) {
                                    frm(p, 2);
                                    p << osc::BeginMessage("/tuio2/ptr") << 7 << 0 << 0;
                                    // Three integers and twelve floats make 15 arguments, one more
                                    // than the 14 of a pointer with all its optional values.
                                    for (int i = 0; i < 12; ++i) p << 0.5f;
                                    p << osc::EndMessage;
                                })},
                      Malformed{"TokenNotFinite", frame2([](osc::OutboundPacketStream& p) {
                                    frm(p, 2);
                                    // NaN travels under an ordinary float type tag, so checking
                                    // argument types is not enough to catch it; the value itself
                                    // has to be tested.
                                    p << osc::BeginMessage("/tuio2/tok") << 8 << 0 << 1 << 0.5f
                                      << std::numeric_limits<float>::quiet_NaN() << 0.f
                                      << osc::EndMessage;
                                })},
                      Malformed{"AliveWithAFloat", frame2([](osc::OutboundPacketStream& p) {
                                    frm(p, 2);
                                    p << osc::BeginMessage("/tuio2/alv") << 7 << 1.5f
                                      << osc::EndMessage;
                                })},
                      Malformed{"FrameWithoutTimeTag", frame2([](osc::OutboundPacketStream& p) {
                                    p << osc::BeginMessage("/tuio2/frm") << 2 << 5
                                      << osc::EndMessage;
                                    // Gives the bad frm something to show: if it opened a frame,
                                    // this empty list would lift 7.
                                    alv(p, {});
                                })},
                      Malformed{"ComponentsWithoutFrame", frame2([](osc::OutboundPacketStream& p) {
                                    ptr(p, Cur{7, 0.9f, 0.9f});
                                    alv(p, {});
                                })}));

TEST_F(Tuio2, MessagesThisSystemDoesNotUseAreIgnoredWithoutNoise) {
    std::FILE* lines = std::tmpfile();
    ASSERT_NE(lines, nullptr);
    tuio::TuioDecoder quiet(lines);
    // Shares the fixture's listener, so take() also returns this decoder's events.
    quiet.addListener(&listener);
    const Packet p = frame2([](osc::OutboundPacketStream& p) {
        frm(p, 1);
        p << osc::BeginMessage("/tuio2/sym") << 7 << 0 << 1 << "fidtrk/18"
          << "0122212221221221" << osc::EndMessage;
        p << osc::BeginMessage("/tuio2/ctl") << 7 << true << osc::EndMessage;
        p << osc::BeginMessage("/tuio2/chg") << 7 << 1.f << osc::EndMessage;
        ptr(p, Cur{7, 0.5f, 0.5f});
        alv(p, {7});
    });
    EXPECT_TRUE(quiet.processPacket(p.data(), p.size()));
    EXPECT_EQ(take(), (Events{"+c 7#0 (0.5,0.5)", "refresh", "refresh", "refresh"}));
    // Writing moves the stream's position, so 0 means that no diagnostic was written.
    EXPECT_EQ(std::ftell(lines), 0);
    std::fclose(lines);
}

TEST_F(Tuio2, NonsenseTimeTagsAndDimensionsAreToldOncePerSource) {
    std::FILE* lines = std::tmpfile();
    ASSERT_NE(lines, nullptr);
    tuio::TuioDecoder told(lines);
    told.addListener(&listener);
    for (osc::int32 f = 1; f <= 5; ++f) {
        const Packet p = frame2([f](osc::OutboundPacketStream& p) {
            // Written by hand to carry a zero time tag and a zero dimension. Both are only
            // remarked on: the packet still counts as understood and its pointer is applied.
            p << osc::BeginMessage("/tuio2/frm") << f << osc::TimeTag(0) << 0 << "odd:0@host"
              << osc::EndMessage;
            ptr(p, Cur{7, 0.5f, 0.5f});
            alv(p, {7});
        });
        EXPECT_TRUE(told.processPacket(p.data(), p.size()));
    }
    EXPECT_EQ(take().front(), "+c 7#0 (0.5,0.5)");
    // A stream that was written to must be repositioned before it is read, and the count has to
    // start at the first line.
    std::rewind(lines);
    int count = 0;
    // A diagnostic of more than 255 characters would be read in pieces and counted more than once.
    char line[256];
    while (std::fgets(line, sizeof line, lines) != nullptr) ++count;
    // Five frames, each with both oddities, give a single line in all.
    EXPECT_EQ(count, 1);
    std::fclose(lines);
}

}  // namespace
