// Malformed datagrams: each is dropped, says so on standard error, and the
// next good one is still heard, both by the decoder and by a client
// receiving over loopback. Every bad packet is built around session 7, so if
// anything of it got through, a cursor 7 would show.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "tuio/TuioClient.h"
#include "tuio/TuioDecoder.h"
#include "tuio_test_support.h"

namespace {

using namespace tuiotest;

const Packet good7 = cursorFrame({7}, {{7, 0.25f, 0.5f}}, 1);
const Packet good8 = cursorFrame({8}, {{8, 0.5f, 0.5f}}, 2);
const std::string heard8 = "+c 8#0 (0.5,0.5)";

void putSize(Packet& p, std::size_t at, osc::uint32 size) {
    for (int i = 0; i < 4; ++i) p[at + i] = static_cast<char>(size >> (24 - 8 * i));
}

Packet withFirstElementSize(osc::uint32 size) {
    Packet p = good7;
    putSize(p, 16, size);  // after "#bundle\0" and the time tag
    return p;
}

Packet truncated(std::size_t by) {
    return Packet(good7.begin(), good7.end() - by);
}

// good7 with one more element of raw bytes, so a broken message follows
// well-formed ones in the same bundle.
Packet withElement(const std::string& bytes) {
    Packet p = good7;
    p.resize(p.size() + 4);
    putSize(p, p.size() - 4, static_cast<osc::uint32>(bytes.size()));
    p.insert(p.end(), bytes.begin(), bytes.end());
    return p;
}

// A frame for 7 whose set message is written by `setMessage`.
template <class Fill>
Packet frameWithSet(Fill setMessage) {
    return build([&](osc::OutboundPacketStream& p) {
        p << osc::BeginBundleImmediate;
        alive(p, kCur, {7});
        p << osc::BeginMessage(kCur);
        setMessage(p);
        p << osc::EndMessage;
        fseq(p, kCur, 1);
        p << osc::EndBundle;
    });
}

Packet bytes(const std::string& s) {
    return Packet(s.begin(), s.end());
}

// `inner` as the one element of an outer bundle, whose size for it is right:
// the outer bundle parses, whatever is wrong is inside.
Packet nested(const Packet& inner) {
    Packet p(good7.begin(), good7.begin() + 16);
    p.resize(20);
    putSize(p, 16, static_cast<osc::uint32>(inner.size()));
    p.insert(p.end(), inner.begin(), inner.end());
    return p;
}

struct BadCase {
    const char* name;
    Packet packet;
};

void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.name;
}

const float nan = std::numeric_limits<float>::quiet_NaN();

const BadCase kBadPackets[] = {
    {"Empty", {}},
    {"TruncatedByAWord", truncated(4)},
    {"TruncatedToOddLength", truncated(3)},
    {"BundleHeaderOnly", Packet(good7.begin(), good7.begin() + 8)},
    {"Garbage", Packet{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!'}},
    {"ElementSizeTooLarge", withFirstElementSize(0x7FFFFFF0)},
    {"ElementSizeNegative", withFirstElementSize(0xFFFFFFF0)},
    {"ElementSizeNotWords", withFirstElementSize(13)},
    // oscpack adds 4 to this in 32 bits and loops for ever (found by fuzzing).
    {"ElementSizeWrapsToZero", withFirstElementSize(0xFFFFFFFC)},
    {"InnerElementSizeWrapsToZero", nested(withFirstElementSize(0xFFFFFFFC))},
    {"ZeroSizeElement", withElement("")},
    {"UnterminatedAddress", withElement("/tuio/2Dcurxxxxx")},
    {"UnterminatedTypeTags", withElement(std::string("/tuio/2Dcur\0,iii", 16))},
    {"UnterminatedString", withElement(std::string("/tuio/2Dcur\0,s\0\0aliv", 20))},
    {"UnknownTypeTag", withElement(std::string("/tuio/2Dcur\0,x\0\0abcd", 20))},
    {"ArgumentsBeyondEnd", withElement(std::string("/tuio/2Dcur\0,ii\0abcd", 20))},
    {"InnerBundleTruncated", nested(truncated(4))},
    // oscpack reads a blob's size field without checking it lies inside the
    // message, and accepts a blob longer than the message (found by fuzzing).
    {"BlobSizeMissing", bytes(std::string("/tuio/2Dcur\0,sb\0set\0", 20))},
    {"BlobLongerThanMessage", bytes(std::string("/tuio/2Dcur\0,sb\0set\0\0\0\0\x40", 24))},
    // oscpack ends the address only at a NUL in a block's last byte, so here
    // the type tags start at byte 8, not after the first NUL.
    {"BlobBehindLenientAddress", bytes(std::string("/a\0xyyy\0,sb\0set\0", 16))},
    // An address whose first byte is NUL ends with its first block, whatever
    // that block's last byte holds: the type tags are at byte 4.
    {"BlobBehindEmptyAddress", bytes(std::string("\0\0\0x,b\0\0", 8))},
    // Well-formed OSC, wrong TUIO: the message is dropped, the frame goes on
    // without it (7 is alive but never set, so never added).
    {"SetWithDouble", frameWithSet([](osc::OutboundPacketStream& p) {
         p << "set" << 7 << 0.25 << 0.5f << 0.f << 0.f << 0.f;
     })},
    {"SetWithInt64", frameWithSet([](osc::OutboundPacketStream& p) {
         p << "set" << osc::int64(7) << 0.25f << 0.5f << 0.f << 0.f << 0.f;
     })},
    {"SetTooFewArguments",
     frameWithSet([](osc::OutboundPacketStream& p) { p << "set" << 7 << 0.25f << 0.5f; })},
    {"SetTooManyArguments", frameWithSet([](osc::OutboundPacketStream& p) {
         p << "set" << 7 << 0.25f << 0.5f << 0.f << 0.f << 0.f << 0.f;
     })},
    {"SetWithNaN", frameWithSet([](osc::OutboundPacketStream& p) {
         p << "set" << 7 << nan << 0.5f << 0.f << 0.f << 0.f;
     })},
    {"SetWithInfinity", frameWithSet([](osc::OutboundPacketStream& p) {
         p << "set" << 7 << 0.25f << 0.5f << std::numeric_limits<float>::infinity() << 0.f << 0.f;
     })},
    {"ObjectSetInCursorForm", build([](osc::OutboundPacketStream& p) {
         p << osc::BeginBundleImmediate;
         alive(p, kObj, {7});
         p << osc::BeginMessage(kObj) << "set" << 7 << 0.25f << 0.5f << 0.f << 0.f << 0.f
           << osc::EndMessage;
         fseq(p, kObj, 1);
         p << osc::EndBundle;
     })},
    {"CommandNotAString", frameWithSet([](osc::OutboundPacketStream& p) {
         p << 7 << 0.25f << 0.5f << 0.f << 0.f << 0.f;
     })},
    {"CommandAsSymbol", frameWithSet([](osc::OutboundPacketStream& p) {
         p << osc::Symbol("set") << 7 << 0.25f << 0.5f << 0.f << 0.f << 0.f;
     })},
    {"UnknownCommand", frameWithSet([](osc::OutboundPacketStream& p) {
         p << "move" << 7 << 0.25f << 0.5f << 0.f << 0.f << 0.f;
     })},
    {"NoArguments", frameWithSet([](osc::OutboundPacketStream&) {})},
    {"AliveWithFloat", build([](osc::OutboundPacketStream& p) {
         p << osc::BeginBundleImmediate << osc::BeginMessage(kCur) << "alive" << 7 << 0.5f
           << osc::EndMessage;
         set(p, Cur{7, 0.25f, 0.5f});
         fseq(p, kCur, 1);
         p << osc::EndBundle;
     })},
    // The frame never ends, and the good frame's alive list leaves 7 out.
    {"FseqWithString", build([](osc::OutboundPacketStream& p) {
         p << osc::BeginBundleImmediate;
         alive(p, kCur, {7});
         set(p, Cur{7, 0.25f, 0.5f});
         p << osc::BeginMessage(kCur) << "fseq"
           << "1" << osc::EndMessage << osc::EndBundle;
     })},
    {"FseqWithTwoArguments", build([](osc::OutboundPacketStream& p) {
         p << osc::BeginBundleImmediate;
         alive(p, kCur, {7});
         set(p, Cur{7, 0.25f, 0.5f});
         p << osc::BeginMessage(kCur) << "fseq" << 1 << 2 << osc::EndMessage << osc::EndBundle;
     })},
    // The alive list cannot be told, so the frame is spoilt; the bundle ends
    // without its fseq, and the good frame after it must not go with it.
    {"AliveTooLongWithoutFseq", build([](osc::OutboundPacketStream& p) {
         p << osc::BeginBundleImmediate << osc::BeginMessage(kCur) << "alive";
         for (osc::int32 i = 0; i <= static_cast<osc::int32>(tuio::TuioDecoder::kMaxSessions); ++i)
             p << 7 + i;
         p << osc::EndMessage;
         set(p, Cur{7, 0.25f, 0.5f});
         p << osc::EndBundle;
     })},
};

bool mentions7(const std::vector<std::string>& events) {
    for (const std::string& e : events)
        if (e.find(" 7#") != std::string::npos || e.find(" 7/") != std::string::npos) return true;
    return false;
}

class MalformedPacket : public ::testing::TestWithParam<BadCase> {};

TEST_P(MalformedPacket, IsDroppedByTheDecoderWithADiagnostic) {
    tuio::TuioDecoder decoder(stderr);
    RecordingListener listener;
    decoder.addListener(&listener);
    const GuardedCopy bad(GetParam().packet);

    ::testing::internal::CaptureStderr();
    const bool understood = decoder.processPacket(bad.data(), bad.size());
    const std::string diagnostics = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(understood);
    EXPECT_EQ(diagnostics.rfind("TuioClient: ", 0), 0u) << diagnostics;

    EXPECT_TRUE(decoder.processPacket(good8.data(), good8.size()));
    const auto events = listener.events();
    EXPECT_FALSE(mentions7(events)) << ::testing::PrintToString(events);
    EXPECT_NE(std::find(events.begin(), events.end(), heard8), events.end())
        << ::testing::PrintToString(events);
}

TEST_P(MalformedPacket, OverUdpIsDroppedAndReceivingGoesOn) {
    const int port = freeUdpPort();
    RecordingListener listener;
    tuio::TuioClient client(port);
    client.addTuioListener(&listener);
    client.connect(false);
    ASSERT_TRUE(client.isConnected());

    Sender sender(port);
    sender.send(GetParam().packet);
    sender.send(good8);
    ASSERT_TRUE(listener.waitForEvent(heard8)) << ::testing::PrintToString(listener.events());
    client.disconnect();
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(mentions7(listener.events())) << ::testing::PrintToString(listener.events());
}

INSTANTIATE_TEST_SUITE_P(Table, MalformedPacket, ::testing::ValuesIn(kBadPackets),
                         [](const ::testing::TestParamInfo<BadCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
