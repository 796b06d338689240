// The sender's objects, blobs and TUIO 2.0, and what it says when nothing
// receives: a real process sending real datagrams to loopback, every
// message read back with oscpack's receiving side.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cmath>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "free_port.h"
#include "loopback_udp.h"
#include "osc/OscReceivedElements.h"
#include "sender_process.h"

namespace {

using toolstest::Result;
using toolstest::runSender;
using toolstest::SenderProcess;

using Arg = std::variant<std::int32_t, float, std::string, std::uint64_t>;

// Arguments keep their wire order, so in a TUIO 1.1 message index 0 is the command word and index
// 1 the first value after it. TUIO 2.0 messages carry no command word, and there index 0 is
// already data.
struct Message {
    std::string address;
    std::vector<Arg> args;

    // Falls back to an empty string when there are no arguments or the first is not a string. A
    // TUIO 2.0 message such as /tuio2/ptr starts with an integer, so shape() shows it by address
    // alone.
    std::string command() const {
        return !args.empty() && std::holds_alternative<std::string>(args[0])
                   ? std::get<std::string>(args[0])
                   : "";
    }
    // These accessors check both position and type: at() throws past the end and std::get throws
    // on another type. A malformed message therefore fails the test instead of yielding a wrong
    // number.
    std::int32_t i(std::size_t k) const { return std::get<std::int32_t>(args.at(k)); }
    float f(std::size_t k) const { return std::get<float>(args.at(k)); }
    std::string s(std::size_t k) const { return std::get<std::string>(args.at(k)); }
    std::string tags() const {
        std::string t;
        // Uses the variant's index as an offset into "ifst", so the letters must stay in the order
        // of the alternatives in Arg. A float has index 1 and gives 'f'.
        for (const Arg& a : args) t += "ifst"[a.index()];
        return t;
    }
};

// Every message of one datagram, which must be one OSC bundle.
std::vector<Message> decode(const std::string& datagram) {
    // The packet only points into the datagram's bytes, which must outlive the parsing. Everything
    // put into the result is a copy, so callers may drop the datagram afterwards.
    osc::ReceivedPacket packet(datagram.data(), datagram.size());
    // A non-fatal check, since the ASSERT macros return without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(packet.IsBundle());
    std::vector<Message> out;
    osc::ReceivedBundle bundle(packet);
    for (auto e = bundle.ElementsBegin(); e != bundle.ElementsEnd(); ++e) {
        osc::ReceivedMessage m(*e);
        Message msg{m.AddressPattern(), {}};
        for (auto a = m.ArgumentsBegin(); a != m.ArgumentsEnd(); ++a) {
            if (a->IsInt32()) {
                msg.args.emplace_back(static_cast<std::int32_t>(a->AsInt32()));
            } else if (a->IsFloat()) {
                msg.args.emplace_back(a->AsFloat());
            } else if (a->IsString()) {
                msg.args.emplace_back(std::string(a->AsString()));
            } else if (a->IsTimeTag()) {
                msg.args.emplace_back(static_cast<std::uint64_t>(a->AsTimeTag()));
            } else {
                // The argument is reported but not stored, so those behind it move down one index.
                // Later checks on the same message may then fail as a consequence.
                ADD_FAILURE() << "unexpected argument type " << a->TypeTag();
            }
        }
        out.push_back(msg);
    }
    return out;
}

// Datagrams wait in the socket until datagrams() drains them, so a test can let the sender run to
// its end first and read afterwards. A second call returns only what arrived since.
class Receiver {
  public:
    std::string port() const { return udp_.port(); }
    std::vector<std::string> datagrams() {
        std::vector<std::string> out;
        // Larger than any UDP payload over IPv4, so recv cannot cut a datagram short, and static
        // to keep 64 KiB off the stack.
        static char buf[65536];
        // A negative result ends the loop, while a datagram of length zero is kept as an empty
        // string.
        for (ssize_t n; (n = recv(udp_.fd(), buf, sizeof buf, 0)) >= 0;)
            out.emplace_back(buf, static_cast<std::size_t>(n));
        return out;
    }

  private:
    toolstest::LoopbackUdp udp_;
};

// "address command" of each message, e.g. "/tuio/2Dobj alive".
std::vector<std::string> shape(const std::vector<Message>& ms) {
    std::vector<std::string> out;
    for (const Message& m : ms)
        out.push_back(m.address + (m.command().empty() ? "" : " " + m.command()));
    return out;
}

// Plays three frames with a finger, an object and a blob, then checks framing in all datagrams and
// values in the first two frames. Objects are written SESSION:SYMBOL:X,Y,ANGLE, and blobs
// SESSION:X,Y,ANGLE,WIDTH,HEIGHT with an optional area.
TEST(TuioSendProfiles, ScriptObjectsAndBlobsGoOutAsTheirOwnTuio11Profiles) {
    const std::string script =
        "frame 1:0.5,0.5 o:2:7:0.25,0.75,1.5 b:3:0.1,0.2,0.5,0.2,0.1\n"
        "frame o:2:7:0.35,0.75,1.75 b:3:0.1,0.2,0.5,0.2,0.1,0.015\n"
        "frame\n";
    Receiver rx;
    Result r = runSender({"--port", rx.port(), "--script", "-", "--fps", "100", "--fseq-start",
                          "50", "--source", "table@test"},
                         script);
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> d = rx.datagrams();
    // Fatal, because the code below picks datagrams by fixed index.
    ASSERT_EQ(d.size(), 12u);  // three profiles for each of three frames and the lift
    for (std::size_t k = 0; k < d.size(); ++k) {
        SCOPED_TRACE("datagram " + std::to_string(k));
        const std::vector<Message> ms = decode(d[k]);
        // The profiles go out in a fixed rotation, so k % 3 names the profile and k / 3 the frame.
        // Datagram 7 is the object profile of frame 2 and must carry fseq 52.
        const std::string profile =
            std::vector<std::string>{"/tuio/2Dcur", "/tuio/2Dobj", "/tuio/2Dblb"}[k % 3];
        // Source, alive and fseq are there even in an empty frame. With fewer messages the
        // accesses by position below would read past the end.
        ASSERT_GE(ms.size(), 3u);
        EXPECT_EQ(ms.front().address, profile);
        EXPECT_EQ(shape(ms).front(), profile + " source");
        EXPECT_EQ(ms.front().s(1), "table@test");
        EXPECT_EQ(shape(ms)[1], profile + " alive");
        EXPECT_EQ(shape(ms).back(), profile + " fseq");
        EXPECT_EQ(ms.back().i(1), 50 + static_cast<std::int32_t>(k / 3)) << "one number a frame";
    }
    // Datagrams 0 to 2 belong to the first frame and 3 to 5 to the second, so 1 and 4 are its
    // objects, 2 and 5 its blobs.
    const std::vector<Message> obj1 = decode(d[1]), blb1 = decode(d[2]), obj2 = decode(d[4]),
                               blb2 = decode(d[5]);
    // One set between alive and fseq makes four messages, which puts the set at index 2.
    ASSERT_EQ(obj1.size(), 4u);
    EXPECT_EQ(obj1[2].tags(), "siiffffffff") << "set s i x y a X Y A m r";
    EXPECT_EQ(obj1[1].i(1), 2);
    EXPECT_EQ(obj1[2].i(1), 2);
    EXPECT_EQ(obj1[2].i(2), 7);
    EXPECT_FLOAT_EQ(obj1[2].f(3), 0.25f);
    EXPECT_FLOAT_EQ(obj1[2].f(4), 0.75f);
    EXPECT_FLOAT_EQ(obj1[2].f(5), 1.5f);
    // 0.1 across and a quarter radian in the 10 ms between frames.
    EXPECT_NEAR(obj2[2].f(6), 10.0f, 1e-3);
    // The angle goes from 1.5 to 1.75 in 0.01 s, giving 25. The velocity is thus in radians per
    // second, not in turns.
    EXPECT_NEAR(obj2[2].f(8), 25.0f, 1e-3);
    ASSERT_EQ(blb1.size(), 4u);
    EXPECT_EQ(blb1[2].tags(), "sifffffffffff") << "set s x y a w h f X Y A m r";
    EXPECT_EQ(blb1[2].i(1), 3);
    EXPECT_FLOAT_EQ(blb1[2].f(5), 0.2f);
    EXPECT_FLOAT_EQ(blb1[2].f(6), 0.1f);
    // The first frame's blob leaves the area out, so 0.2 * 0.1 = 0.02 is expected. The second
    // states 0.015, which must win over the product.
    EXPECT_FLOAT_EQ(blb1[2].f(7), 0.2f * 0.1f) << "the area defaults to width times height";
    EXPECT_FLOAT_EQ(blb2[2].f(7), 0.015f);
    EXPECT_EQ(decode(d[3]).size(), 3u) << "the finger has lifted: an empty cursor frame";
    // Datagrams 6 to 8 are the script's bare "frame" and 9 to 11 the closing lift. One argument
    // means that alive holds its command word and no session.
    for (std::size_t k = 6; k < 12; ++k) {
        EXPECT_EQ(decode(d[k])[1].args.size(), 1u) << "datagram " << k << ": nothing alive";
    }
}

// TUIO 2.0 puts fingers, objects and blobs of a frame into one bundle, unlike the three datagrams
// per frame of the 1.1 test. The second frame repeats the first after "fseq -1", to show what
// becomes of the frame id.
TEST(TuioSendProfiles, Tuio2FramesHoldFrmThenComponentsThenAlv) {
    const std::string script =
        "frame 1:0.5,0.25 o:2:7:0.25,0.75,1.5 b:3:0.1,0.2,0.5,0.2,0.1\n"
        "fseq -1\n"
        "frame 1:0.5,0.25 o:2:7:0.25,0.75,1.5 b:3:0.1,0.2,0.5,0.2,0.1\n"
        "frame 1:0.6,0.25\n";
    Receiver rx;
    Result r = runSender(
        {"--port", rx.port(), "--script", "-", "--tuio2", "--fps", "100", "--fseq-start", "9"},
        script);
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> d = rx.datagrams();
    ASSERT_EQ(d.size(), 4u);  // three frames and the lift, one bundle each
    const std::vector<std::vector<std::string>> shapes{
        {"/tuio2/frm", "/tuio2/ptr", "/tuio2/tok", "/tuio2/bnd", "/tuio2/alv"},
        {"/tuio2/frm", "/tuio2/ptr", "/tuio2/tok", "/tuio2/bnd", "/tuio2/alv"},
        {"/tuio2/frm", "/tuio2/ptr", "/tuio2/alv"},
        {"/tuio2/frm", "/tuio2/alv"}};
    // The repeat does not use up an id: after 9 and 9 the next frame gets 10, and the closing lift
    // 11.
    const std::vector<std::int32_t> ids{9, 9, 10, 11};  // a repeat carries the last id
    const std::vector<std::vector<std::int32_t>> alive{{1, 2, 3}, {1, 2, 3}, {1}, {}};
    for (std::size_t k = 0; k < d.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const std::vector<Message> ms = decode(d[k]);
        // The first argument of these messages is never a string, so shape() yields bare addresses
        // and the comparison covers their order too.
        EXPECT_EQ(shape(ms), shapes[k]);
        EXPECT_EQ(ms[0].tags(), "itis");
        EXPECT_EQ(ms[0].i(0), ids[k]);
        // Width sits in the upper 16 bits and height in the lower: 1920 * 65536 + 1080 =
        // 125830200. The shift binds tighter than the bitwise or.
        EXPECT_EQ(ms[0].i(2), 1920 << 16 | 1080);
        EXPECT_EQ(ms[0].s(3), "quorvel-tuio-send:0@0x7F000001");
        std::vector<std::int32_t> alv;
        // alv has no command word, so session ids start at index 0. In the lift it has no
        // arguments and the list stays empty.
        for (std::size_t a = 0; a < ms.back().args.size(); ++a) alv.push_back(ms.back().i(a));
        EXPECT_EQ(alv, alive[k]);
    }
    const std::vector<Message> ms = decode(d[0]);
    EXPECT_EQ(ms[1].tags(), "iiifffffffffff") << "ptr s tu c x y a shear r p, 5 velocities";
    EXPECT_EQ(ms[1].i(0), 1);
    EXPECT_FLOAT_EQ(ms[1].f(3), 0.5f);
    EXPECT_FLOAT_EQ(ms[1].f(4), 0.25f);
    EXPECT_EQ(ms[2].tags(), "iiiffffffff") << "tok s tu c x y a, 5 velocities";
    EXPECT_EQ(ms[2].i(2), 7) << "the symbol is the component id";
    // Index 5 is the angle, behind session, type and user, component, x and y.
    EXPECT_FLOAT_EQ(ms[2].f(5), 1.5f);
    EXPECT_EQ(ms[3].tags(), "ifffffffffff") << "bnd s x y a w h f, 5 velocities";
    EXPECT_FLOAT_EQ(ms[3].f(4), 0.2f);
    // Index 9 is the first velocity, after the nine fields s to p. The finger rests at 0.5 through
    // the repeat and moves to 0.6 in the last 10 ms, so 0.1 / 0.01 = 10. Measured over both
    // intervals it would be 5.
    EXPECT_NEAR(decode(d[2])[1].f(9), 10.0f, 1e-3) << "x velocity over the frame interval";
}

// Runs 0.06 s at 50 frames a second, which makes three frames of 200 fingers and 20 objects.
// Datagrams are regrouped into frames by the alv that closes each one, then checked part by part.
TEST(TuioSendProfiles, LargeTuio2FramesAreSplitWithAlvOnlyInTheLastPart) {
    Receiver rx;
    Result r = runSender({"--port", rx.port(), "--tuio2", "--fingers", "200", "--objects", "20",
                          "--hold", "--fps", "50", "--seconds", "0.06", "--fseq-start", "5"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<std::vector<Message>> frame;
    std::vector<std::vector<std::vector<Message>>> frames;
    for (const std::string& d : rx.datagrams()) {
        EXPECT_LE(d.size(), 4096u);
        frame.push_back(decode(d));
        // alv closes a frame, so the parts gathered so far are moved on as one group and the next
        // datagram starts a new one.
        if (frame.back().back().address == "/tuio2/alv") {
            frames.push_back(frame);
            frame.clear();
        }
    }
    EXPECT_TRUE(frame.empty()) << "every frame ends with alv";
    ASSERT_EQ(frames.size(), 4u);  // three frames and the lift
    // Leaves out the last frame, the lift, which has no components to split. Writing k + 1 <
    // size() also avoids an unsigned wrap if the list were empty.
    for (std::size_t k = 0; k + 1 < frames.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_GT(frames[k].size(), 2u);
        // Lives for one frame and spans its parts, so a component sent in two different parts is
        // caught as well.
        std::set<std::int32_t> sessions;
        for (std::size_t p = 0; p < frames[k].size(); ++p) {
            const std::vector<Message>& ms = frames[k][p];
            EXPECT_EQ(ms.front().address, "/tuio2/frm");
            EXPECT_EQ(ms.front().i(0), 5 + static_cast<std::int32_t>(k)) << "the same frm";
            // Starts at 1 because message 0 is the frm checked above.
            for (std::size_t m = 1; m < ms.size(); ++m) {
                if (ms[m].address == "/tuio2/alv") {
                    EXPECT_EQ(p + 1, frames[k].size()) << "alv only in the last part";
                    // The full list of 200 + 20 sessions comes in one alv, although the components
                    // are spread over several datagrams.
                    EXPECT_EQ(ms[m].args.size(), 220u);
                } else {
                    EXPECT_TRUE(sessions.insert(ms[m].i(0)).second) << "each component once";
                }
            }
        }
        EXPECT_EQ(sessions.size(), 220u);
    }
}

// Half a second at 20 frames a second gives ten frames. The closing lift adds no set messages, so
// the counts below are exact multiples of ten.
TEST(TuioSendProfiles, BuiltInMarkersTurnAndBlobsMoveWithoutFingers) {
    Receiver rx;
    Result r = runSender({"--port", rx.port(), "--objects", "2", "--blobs", "1", "--fingers", "0",
                          "--fps", "20", "--seconds", "0.5"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<Message> objects, blobs;
    std::size_t cursorSets = 0;
    for (const std::string& d : rx.datagrams()) {
        for (const Message& m : decode(d)) {
            if (m.command() != "set") continue;
            if (m.address == "/tuio/2Dobj") objects.push_back(m);
            if (m.address == "/tuio/2Dblb") blobs.push_back(m);
            if (m.address == "/tuio/2Dcur") ++cursorSets;
        }
    }
    EXPECT_EQ(cursorSets, 0u);
    ASSERT_EQ(objects.size(), 20u);  // two markers in each of ten frames
    ASSERT_EQ(blobs.size(), 10u);
    EXPECT_EQ(objects[0].i(1), 1);
    EXPECT_EQ(objects[0].i(2), 0);
    EXPECT_EQ(objects[1].i(1), 2);
    EXPECT_EQ(objects[1].i(2), 1);
    EXPECT_EQ(blobs[0].i(1), 3) << "sessions are never shared";
    // Sets alternate between the two markers, so index 18 is the first marker again, nine frames
    // after index 0. The expected turn is 9 * 0.05 s * pi / 2, about 0.707 radians.
    const float turned = objects[18].f(5) - objects[0].f(5);
    EXPECT_NEAR(turned, 9 * 0.05f * 3.14159265f / 2, 1e-3) << "a quarter turn a second";
    EXPECT_GT(std::hypot(blobs[9].f(2) - blobs[0].f(2), blobs[9].f(3) - blobs[0].f(3)), 0.01f);
    for (const Message& b : blobs) {
        EXPECT_GT(b.f(5), 0.0f);
        EXPECT_GT(b.f(6), 0.0f);
        // Indices 5, 6 and 7 are width, height and area. An ellipse fills pi / 4 of its bounding
        // box, so its area must stay below the product.
        EXPECT_LT(b.f(7), b.f(5) * b.f(6)) << "an ellipse inside its box";
    }
}

// The limits depend on the combination: "--fingers 0" is refused alone, yet accepted beside
// objects and blobs in the test above. 500 fingers are allowed alone, but one more object makes
// 501 sessions and is refused.
TEST(TuioSendProfiles, BadObjectBlobAndTuio2ArgumentsAreRefused) {
    const struct {
        std::vector<std::string> args;
        std::string script;
        std::string message;
    } cases[] = {
        {{"--objects", "101"}, "", "--objects needs a whole number 0..100, not '101'"},
        {{"--fingers", "0", "--blobs", "-1"}, "", "--blobs needs a whole number 0..100"},
        {{"--fingers", "0"}, "", "--fingers needs a whole number 1..500, not '0'"},
        {{"--fingers", "500", "--objects", "1"}, "", "together make at most 500 sessions"},
        {{"--objects", "2", "--script", "-"}, "frame\n", "leave out --objects and --blobs"},
        {{"--tuio2", "--fseq-start", "0"}, "", "--fseq-start 0 is a reserved frame id"},
        {{"--tuio2", "--script", "-"}, "frame\nfseq 0\nframe\n", "line 3: frame id 0 is reserved"},
        {{"--record", "x.pcap", "--tuio2"}, "", "--record takes only --port and --forward"},
        {{"--keep-gaps"}, "", "--keep-gaps goes with --replay FILE"},
        {{"--replay", "x.pcap", "--objects", "1"}, "", "--replay takes only"},
        {{"--script", "-"}, "frame o:1:2:0.1\n", "line 1: object 'o:1:2:0.1': X, Y and ANGLE"},
        {{"--script", "-"}, "frame o:1:0.1,0.2\n", "is not o:SESSION:SYMBOL:X,Y[,ANGLE]"},
        {{"--script", "-"}, "frame o:1:-2:0.1,0.2\n", "symbol must be an integer"},
        {{"--script", "-"}, "frame b:1:0.1,0.2,0,0.1\n", "blob 'b:1:0.1,0.2,0,0.1': X, Y"},
        {{"--script", "-"}, "frame 1:0.1,0.2 b:1:0.1,0.2,0,0.1,0.1\n", "session 1 appears twice"},
    };
    // Shared by all cases, so the single check after the loop shows that none of them sent
    // anything.
    Receiver rx;
    for (const auto& c : cases) {
        std::vector<std::string> args{"--port", rx.port()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(args.back() + " | " + c.script);
        Result r = runSender(args, c.script);
        EXPECT_EQ(r.code, 2);
        // Looks for a part of the text, so a case can name just the piece that sets its refusal
        // apart.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_TRUE(rx.datagrams().empty());
}

// The port is only looked up and never bound here, so the system refuses what is sent to it. Ten
// frames in 0.2 s plus the lift make 11 datagrams.
TEST(TuioSendProfiles, SendingWhereNothingListensIsSaidOnceAndFails) {
    const std::string port = std::to_string(testsupport::freePort(SOCK_DGRAM));
    Result r = runSender({"--port", port, "--fps", "50", "--seconds", "0.2"});
    EXPECT_EQ(r.code, 1);
    // Compares the whole error output, so a second copy of the hint after any of the later
    // refusals would fail the test.
    EXPECT_EQ(r.err,
              "quorvel-tuio-send: nothing receives on 127.0.0.1:" + port +
                  " (the system refused the datagrams): Quorvel in automatic mode opens its "
                  "TUIO port only while a page is connected, so open a page first, or switch "
                  "automatic mode off and press Connect\n");
    EXPECT_NE(r.out.find("sent 11 frames in 11 datagrams to 127.0.0.1:" + port + ", 11 refused"),
              std::string::npos)
        << r.out;
}

TEST(TuioSendProfiles, AReceiverThatComesLateGetsTheRestAndTheRunSucceeds) {
    const int free = testsupport::freePort(SOCK_DGRAM);
    // The 30 seconds are only an upper bound, since the test interrupts the sender once it has
    // seen enough.
    SenderProcess sender({"--port", std::to_string(free), "--fps", "20", "--seconds", "30"});
    // Must come before the bind below: it makes sure that datagrams were refused while the port
    // was still closed.
    ASSERT_TRUE(sender.waitErr("nothing receives on"));
    // Quorvel opening its port once a page is connected, as the hint says.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(free));
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    char buf[4096];
    // Blocks until three datagrams have come in, which shows that the sender keeps going after
    // refusals.
    for (int got = 0; got < 3;)
        if (recv(fd, buf, sizeof buf, 0) > 0) ++got;
    sender.signal(SIGINT);
    const Result r = sender.wait();
    close(fd);
    EXPECT_EQ(r.code, 0) << r.err;
    // First and last occurrence at the same position means that there is no second one.
    EXPECT_EQ(r.err.find("nothing receives"), r.err.rfind("nothing receives")) << "said once";
}

}  // namespace
