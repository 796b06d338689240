// Who sends TUIO, as the log tells it: one line for a sender's first
// datagram, one once it has gone quiet, none per datagram; a source name
// shown short and printable; a table that stays bounded whatever arrives.
// Driven with times of the test's own; the client on real datagrams is in
// tuio_client_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tuio/SenderWatch.h"
#include "tuio/TuioDecoder.h"
#include "tuio_test_support.h"

namespace {

using tuio::SenderWatch;
using Clock = SenderWatch::Clock;
using std::chrono::seconds;

platform::UdpSender from(unsigned last, unsigned port) {
    platform::UdpSender s;
    const unsigned char bytes[4] = {192, 0, 2, static_cast<unsigned char>(last)};
    std::memcpy(&s.address, bytes, 4);
    s.port = static_cast<std::uint16_t>(port);
    return s;
}

struct Watch {
    Watch() : watch([this](const char* line) { lines.emplace_back(line); }) {}
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    std::vector<std::string> lines;
    SenderWatch watch;
};

const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);

TEST(SenderWatch, OneLineWhenASenderStartsAndOneWhenItStops) {
    Watch w;
    const auto a = from(7, 50123);
    EXPECT_EQ(w.watch.check(t0), Clock::time_point::max()) << "nobody sends yet";
    EXPECT_TRUE(w.watch.wouldTell(a));
    w.watch.arrived(a, "reacTIVision@192.0.2.7", t0);
    EXPECT_EQ(w.take(),
              std::vector<std::string>{
                  "TUIO arriving from 192.0.2.7:50123 (source \"reacTIVision@192.0.2.7\")."});
    EXPECT_FALSE(w.watch.wouldTell(a));

    // A steady stream: nothing, and the moment to look moves on with it.
    for (int i = 1; i <= 100; ++i) w.watch.arrived(a, "", t0 + std::chrono::milliseconds(40 * i));
    const auto last = t0 + std::chrono::milliseconds(4000);
    EXPECT_LE(w.watch.check(t0 + seconds(5)), last + SenderWatch::kQuietAfter);
    EXPECT_EQ(w.watch.check(last + seconds(1)), last + SenderWatch::kQuietAfter);
    EXPECT_TRUE(w.take().empty());

    EXPECT_EQ(w.watch.check(last + SenderWatch::kQuietAfter), Clock::time_point::max());
    EXPECT_EQ(w.take(), std::vector<std::string>{
                            "TUIO from 192.0.2.7:50123 stopped: nothing came from it for 5 s."});
    EXPECT_TRUE(w.take().empty());

    // Back again: told again, this time without a source name.
    EXPECT_TRUE(w.watch.wouldTell(a));
    w.watch.arrived(a, "", last + seconds(60));
    EXPECT_EQ(w.take(), std::vector<std::string>{"TUIO arriving from 192.0.2.7:50123."});

    // Another port of the same machine is another sender; reset forgets all.
    w.watch.arrived(from(7, 50124), "", last + seconds(61));
    EXPECT_EQ(w.take().size(), 1u);
    w.watch.reset();
    EXPECT_EQ(w.watch.check(last + seconds(600)), Clock::time_point::max());
    EXPECT_TRUE(w.watch.wouldTell(a));
}

TEST(SenderWatch, ASourceNameFromTheNetworkIsShownShortAndPrintable) {
    const struct {
        std::string source;
        std::string shown;
    } cases[] = {
        {"table@192.0.2.7", "table@192.0.2.7"},
        {std::string("a\nb\rc\x1b[2Jd\x7f\xc3\xa9", 13), "a?b?c?[2Jd???"},
        {"say \"hi\" \\o/", "say ?hi? ?o/"},
        {std::string(200, 'x'), std::string(SenderWatch::kSourceShown, 'x') + "..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SenderWatch::arrivalLine(from(1, 3333), c.source),
                  "TUIO arriving from 192.0.2.1:3333 (source \"" + c.shown + "\").");
    }
}

TEST(SenderWatch, AFloodOfSendersKeepsTheTableAndTheLogBounded) {
    Watch w;
    const std::size_t n = SenderWatch::kMaxSenders;
    for (std::size_t i = 0; i < n; ++i) w.watch.arrived(from(1, 1000 + i), "", t0);
    EXPECT_EQ(w.take().size(), n);
    // Every place is taken by a sender still sending: one line for all the
    // senders that find none.
    for (std::size_t i = 0; i < 1000; ++i) w.watch.arrived(from(2, 1000 + i), "", t0);
    EXPECT_EQ(w.take(), std::vector<std::string>{SenderWatch::tooManyLine()});

    // They all go quiet; their places are kept for a while, so new senders
    // still find none and nothing more is said.
    w.watch.check(t0 + SenderWatch::kQuietAfter);
    EXPECT_EQ(w.take().size(), n);
    for (std::size_t i = 0; i < 1000; ++i) w.watch.arrived(from(3, 1000 + i), "", t0 + seconds(60));
    EXPECT_TRUE(w.take().empty());

    // Long quiet places go to new senders, one each, and once the table is
    // full again that is said once more.
    const auto later = t0 + SenderWatch::kQuietAfter + SenderWatch::kForgetAfter;
    for (std::size_t i = 0; i < n + 5; ++i) w.watch.arrived(from(4, 1000 + i), "", later);
    std::vector<std::string> lines = w.take();
    ASSERT_EQ(lines.size(), n + 1);
    EXPECT_EQ(lines.back(), SenderWatch::tooManyLine());
    // A forgotten sender is a new one.
    EXPECT_TRUE(w.watch.wouldTell(from(1, 1000)));
}

// A tool that sends each message from a process of its own sends each from
// a new port: one sender for the log (one line when it starts, one when it
// stops), as for the decoder. Other senders on the address stay apart.
TEST(SenderWatch, MessagesOnTheirOwnFromNewPortsAreOneSender) {
    Watch w;
    const auto tracker = from(7, 3000);
    w.watch.arrived(tracker, "", t0);
    for (unsigned port = 50000; port < 50100; ++port) {
        EXPECT_EQ(w.watch.wouldTell(from(7, port), true), port == 50000);
        w.watch.arrived(from(7, port), "", t0 + std::chrono::milliseconds(port - 50000), false,
                        true);
    }
    // The tracker's own loose message is the tracker's.
    EXPECT_FALSE(w.watch.wouldTell(tracker, true));
    EXPECT_EQ(w.take(), (std::vector<std::string>{"TUIO arriving from 192.0.2.7:3000.",
                                                  "TUIO arriving from 192.0.2.7:50000."}));
    w.watch.check(t0 + seconds(60));
    const std::vector<std::string> quiet = w.take();
    ASSERT_EQ(quiet.size(), 2u);
    EXPECT_EQ(quiet[1], w.watch.quietLine(from(7, 50099)));
}

TEST(SenderWatch, TheSourceNameIsReadFromAnyProfilesSourceMessage) {
    using namespace tuiotest;
    const auto withSource = [](const char* profile, auto name) {
        return build([&](osc::OutboundPacketStream& p) {
            p << osc::BeginBundleImmediate << osc::BeginMessage(profile) << "source" << name
              << osc::EndMessage;
            alive(p, profile, {});
            fseq(p, profile, 1);
            p << osc::EndBundle;
        });
    };
    const struct {
        const char* what;
        Packet packet;
        std::string name;
    } cases[] = {
        {"cursors", withSource(kCur, "table@192.0.2.7"), "table@192.0.2.7"},
        {"objects", withSource(kObj, "fiducials"), "fiducials"},
        {"no source message", cursorFrame({}, {}, 1), ""},
        {"a number for a name", withSource(kCur, osc::int32(5)), ""},
        {"not OSC", Packet{'n', 'o', 'p', 'e'}, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tuio::TuioDecoder::sourceName(c.packet.data(), c.packet.size()), c.name)
            << c.what;
}

}  // namespace
