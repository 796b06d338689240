// The TUIO sender as a user runs it: a real process sending real datagrams to
// a UDP socket on loopback, read back with oscpack's receiving side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "loopback_udp.h"
#include "osc/OscReceivedElements.h"
#include "sender_process.h"

namespace {

using toolstest::Result;
using toolstest::runSender;

// The values of a 2Dcur set in wire order: session, position, velocity and motion acceleration.
struct SetMsg {
    int32_t session;
    float x, y, vx, vy, m;
};

// One received frame, with the order of its messages.
struct Frame {
    std::vector<std::string> order;  // "source", "alive", "set", "fseq"
    std::string source;
    std::vector<int32_t> alive;
    std::vector<SetMsg> sets;
    // Stays 0 if no fseq message came. A received -1 marks a repeat or a part of a split frame
    // that is not its last.
    int32_t fseq = 0;
};

// Reads each message through oscpack's typed stream, which throws on a wrong type, while
// EndMessage throws on surplus arguments. An unknown command is only noted in order, where the
// comparison with expectedOrder() exposes it.
Frame decode(const char* data, std::size_t size) {
    Frame f;
    osc::ReceivedPacket packet(data, size);
    EXPECT_TRUE(packet.IsBundle());
    osc::ReceivedBundle bundle(packet);
    for (auto e = bundle.ElementsBegin(); e != bundle.ElementsEnd(); ++e) {
        osc::ReceivedMessage m(*e);
        EXPECT_STREQ(m.AddressPattern(), "/tuio/2Dcur");
        auto args = m.ArgumentStream();
        const char* cmd;
        args >> cmd;
        f.order.push_back(cmd);
        if (f.order.back() == "source") {
            // Points into the packet, so the text is copied into the frame before the receive
            // buffer is used again.
            const char* s;
            args >> s >> osc::EndMessage;
            f.source = s;
        } else if (f.order.back() == "alive") {
            // The increment inside the condition steps over the command word before the first id
            // is read. With no ids it reaches the end at once and the list stays empty.
            for (auto a = m.ArgumentsBegin(); ++a != m.ArgumentsEnd();)
                f.alive.push_back(a->AsInt32());
        } else if (f.order.back() == "set") {
            SetMsg s;
            // The stream extracts into a reference to oscpack's own integer type, so the value is
            // read here first and then assigned to the field.
            osc::int32 id;
            args >> id >> s.x >> s.y >> s.vx >> s.vy >> s.m >> osc::EndMessage;
            s.session = id;
            f.sets.push_back(s);
        } else if (f.order.back() == "fseq") {
            osc::int32 n;
            args >> n >> osc::EndMessage;
            f.fseq = n;
        }
    }
    return f;
}

// A UDP socket on an unused loopback port that keeps what the sender sent.
class Receiver {
  public:
    std::string port() const { return udp_.port(); }

    // Every datagram that has arrived, decoded.
    std::vector<Frame> frames() {
        std::vector<Frame> out;
        // Can be reused for the next datagram because decode() copies all it keeps.
        static char buf[65536];
        for (ssize_t n; (n = recv(udp_.fd(), buf, sizeof buf, 0)) >= 0;) {
            out.push_back(decode(buf, n));
            // Grows across calls and is filled only here, so sizes has to be read after frames().
            sizes.push_back(static_cast<std::size_t>(n));
        }
        return out;
    }
    std::vector<std::size_t> sizes;  // of every datagram frames() returned

  private:
    toolstest::LoopbackUdp udp_;
};

// Builds the one order accepted for a datagram: with two sets it is source, alive, set, set, fseq,
// and with none the sets simply drop out.
std::vector<std::string> expectedOrder(std::size_t sets) {
    std::vector<std::string> o{"source", "alive"};
    o.insert(o.end(), sets, "set");
    o.push_back("fseq");
    return o;
}

// Keeps the order of the set messages, so comparing the result with alive checks order as well as
// membership.
std::vector<int32_t> sessionsOf(const Frame& f) {
    std::vector<int32_t> s;
    for (const SetMsg& m : f.sets) s.push_back(m.session);
    return s;
}

// Three fingers run for one second at 200 frames a second with a 0.4 s cycle, so they lift and
// touch again within the run. The loop gathers per-session history while checking each frame, and
// the checks after it judge the run as a whole.
TEST(TuioSend, FingersMoveSmoothlyTouchAndLiftInWellFormedFrames) {
    Receiver rx;
    Result r = runSender({"--port", rx.port(), "--fingers", "3", "--fps", "200", "--seconds", "1",
                          "--cycle", "0.4", "--fseq-start", "1000", "--source", "table@test"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<Frame> frames = rx.frames();
    ASSERT_EQ(frames.size(), 201u);  // 200 frames, then the one that lifts everything

    std::map<int32_t, std::vector<std::size_t>> framesOfSession;
    std::map<int32_t, SetMsg> last;
    std::size_t most = 0;
    bool liftedDuringRun = false;
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const Frame& f = frames[k];
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_EQ(f.order, expectedOrder(f.sets.size()));
        EXPECT_EQ(f.source, "table@test");
        EXPECT_EQ(f.fseq, 1000 + static_cast<int32_t>(k));
        // Holds for resting and moving fingers alike: whatever is alive also has a set in the same
        // frame, in the same order.
        EXPECT_EQ(f.alive, sessionsOf(f));
        EXPECT_LE(f.alive.size(), 3u);
        // Leaves out the last frame, where the end of the run lifts everything anyway. Only a drop
        // in the count before that shows a finger lifting by its own cycle.
        if (k > 0 && k + 1 < frames.size() && f.alive.size() < frames[k - 1].alive.size())
            liftedDuringRun = true;
        most = std::max(most, f.alive.size());
        for (const SetMsg& s : f.sets) {
            EXPECT_GE(s.x, 0.1f);
            EXPECT_LE(s.x, 0.9f);
            EXPECT_GE(s.y, 0.1f);
            EXPECT_LE(s.y, 0.9f);
            // A session seen for the first time has nothing to compare with, so its first frame
            // passes without a movement check.
            auto prev = last.find(s.session);
            if (prev != last.end()) {
                const float dx = s.x - prev->second.x, dy = s.y - prev->second.y;
                EXPECT_GT(std::hypot(dx, dy), 0.0f) << "a finger that is down moves every frame";
                // At 200 frames a second a step of 0.01 is a speed of 2 surface widths a second,
                // so a jump between places would stand out.
                EXPECT_LT(std::hypot(dx, dy), 0.01f) << "paths are smooth";
                // Near a turning point the step is so small that rounding could decide its sign,
                // so direction is compared only for clear movement.
                if (std::fabs(dx) > 1e-4f) {
                    EXPECT_EQ(dx > 0, s.vx > 0) << "velocity fits the path";
                }
            }
            // Stored after the comparison; done earlier, each finger would be compared with itself
            // and seem to stand still.
            last[s.session] = s;
            framesOfSession[s.session].push_back(k);
        }
    }
    EXPECT_TRUE(frames.back().alive.empty()) << "the run ends with every finger lifted";
    EXPECT_EQ(most, 3u);
    EXPECT_TRUE(liftedDuringRun);
    // Three fingers touching at least twice need six sessions, as long as a new touch does not
    // reuse an old session.
    EXPECT_GE(framesOfSession.size(), 6u) << "fingers touch again with new sessions";
    // In an unbroken run the span equals the count: frames 10 to 14 give 14 - 10 + 1 = 5 entries.
    // A missing frame would leave 4, and so would reveal a session that came back.
    for (const auto& [session, ks] : framesOfSession)
        EXPECT_EQ(ks.back() - ks.front() + 1, ks.size())
            << "session " << session << " is down in one unbroken run of frames";
}

// With --hold nobody lifts before the end: 0.3 s at 100 frames a second gives 30 identical alive
// lists, then the lift as frame 31.
TEST(TuioSend, HeldFingersStayDownThenLiftTogether) {
    Receiver rx;
    Result r = runSender(
        {"--port", rx.port(), "--fingers", "5", "--hold", "--fps", "100", "--seconds", "0.3"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<Frame> frames = rx.frames();
    ASSERT_EQ(frames.size(), 31u);
    for (std::size_t k = 0; k + 1 < frames.size(); ++k) {
        EXPECT_EQ(frames[k].alive, frames[0].alive);
        EXPECT_EQ(frames[k].fseq, frames[0].fseq + static_cast<int32_t>(k));
    }
    // The set drops duplicates, so a size of 5 means five different sessions.
    EXPECT_EQ(std::set<int32_t>(frames[0].alive.begin(), frames[0].alive.end()).size(), 5u);
    EXPECT_TRUE(frames.back().alive.empty());
    // No --fseq-start is given here, so the sender picks the first number itself.
    EXPECT_GT(frames[0].fseq, 0) << "the clock gives a positive first sequence number";
    EXPECT_NE(r.out.find("sent 31 frames in 31 datagrams"), std::string::npos) << r.out;
}

// Shows the TUIO 1.1 way of splitting: parts before the last carry fseq -1, and only the last has
// the real number. Regrouping below relies on that, so no frame of this run may use -1 as its own
// number.
TEST(TuioSend, FramesTooLargeForOneDatagramAreSplitAsTrackersDo) {
    Receiver rx;
    Result r = runSender({"--port", rx.port(), "--fingers", "200", "--hold", "--fps", "50",
                          "--seconds", "0.1", "--fseq-start", "77"});
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<Frame> parts = rx.frames();
    // Regroup the datagrams into frames: a frame ends with its own fseq.
    std::vector<std::vector<Frame>> frames(1);
    for (const Frame& p : parts) {
        frames.back().push_back(p);
        // A real number closes the frame, so an empty group is opened for the parts that follow.
        if (p.fseq != -1) frames.emplace_back();
    }
    // The last real fseq has left one empty group behind. Had the stream stopped in mid-frame, the
    // unfinished parts would go here and the count below would come out short.
    frames.pop_back();
    ASSERT_EQ(frames.size(), 6u);  // five frames and the lift
    for (std::size_t k = 0; k < frames.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        // Collects the sessions over all parts of a frame, so a cursor that is missing, doubled or
        // out of order makes the comparison with alive fail.
        std::vector<int32_t> sets;
        for (const Frame& p : frames[k]) {
            EXPECT_EQ(p.order, expectedOrder(p.sets.size()));
            EXPECT_EQ(p.alive, frames[k][0].alive) << "every part repeats the whole alive list";
            for (int32_t s : sessionsOf(p)) sets.push_back(s);
        }
        EXPECT_EQ(sets, frames[k][0].alive) << "each cursor's set is sent once, in order";
        EXPECT_EQ(frames[k].back().fseq, 77 + static_cast<int32_t>(k));
    }
    EXPECT_EQ(frames[0][0].alive.size(), 200u);
    EXPECT_GT(frames[0].size(), 2u);
    // The sizes were recorded by the frames() call above, one for each datagram rather than for
    // each regrouped frame.
    for (std::size_t n : rx.sizes) EXPECT_LE(n, 4096u);
    // Counts frames, not parts, and leaves the number of datagrams open.
    EXPECT_NE(r.out.find("sent 6 frames in"), std::string::npos) << r.out;
}

// The script also covers what the parser has to step over: a comment line, a trailing comment, an
// empty line, repeated spaces and a carriage return before the line end.
TEST(TuioSend, ScriptFramesGoOutAsWritten) {
    const std::string script =
        "# two fingers, one lifts, a repeat, a restart of the count\n"
        "frame 7:0.5,0.25 9:0.1,0.9\n"
        "\n"
        "wait 5\n"
        "frame 7:0.6,0.25   9:0.1,0.9  # finger 9 holds still\n"
        "fseq 40\n"
        "frame 9:0.2,0.8\r\n"
        "fseq -1\n"
        "frame 9:0.2,0.8\n"
        "frame\n";
    Receiver rx;
    Result r = runSender(
        {"--port", rx.port(), "--script", "-", "--fps", "100", "--fseq-start", "3"}, script);
    ASSERT_EQ(r.code, 0) << r.err;
    std::vector<Frame> f = rx.frames();
    ASSERT_EQ(f.size(), 6u);  // five frames, then the final lift
    const std::vector<std::vector<int32_t>> alive{{7, 9}, {7, 9}, {9}, {9}, {}, {}};
    // The start value gives 3 and 4, then "fseq 40" sets the count. The -1 applies to one frame
    // and uses up no number, so the next gets 41 and the closing lift 42.
    const std::vector<int32_t> fseq{3, 4, 40, -1, 41, 42};
    for (std::size_t k = 0; k < f.size(); ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        EXPECT_EQ(f[k].order, expectedOrder(f[k].sets.size()));
        EXPECT_EQ(f[k].alive, alive[k]);
        EXPECT_EQ(sessionsOf(f[k]), alive[k]);
        EXPECT_EQ(f[k].fseq, fseq[k]);
    }
    EXPECT_FLOAT_EQ(f[0].sets[0].x, 0.5f);
    EXPECT_FLOAT_EQ(f[0].sets[0].y, 0.25f);
    EXPECT_FLOAT_EQ(f[0].sets[0].vx, 0.0f) << "a new touch has no velocity yet";
    // 0.1 across in 10 ms of frame interval plus 5 ms of wait.
    EXPECT_NEAR(f[1].sets[0].vx, 0.1f / 0.015f, 1e-3);
    // Finger 9 is listed again at the same place, so its velocity is zero although time has
    // passed.
    EXPECT_FLOAT_EQ(f[1].sets[1].vx, 0.0f);
    // Finger 7 is gone in the third frame, so index 0 is now finger 9.
    EXPECT_FLOAT_EQ(f[2].sets[0].x, 0.2f);
    EXPECT_FLOAT_EQ(f[2].sets[0].y, 0.8f);
}

struct BadCall {
    std::vector<std::string> args;
    std::string script;  // given on standard input with --script -
    // 2 stands for a command line or script that is refused, 1 for a failure met while carrying
    // out a valid call, such as a script that cannot be opened or a host that cannot be found.
    int code;
    std::string message;
};

TEST(TuioSend, BadArgumentsAndScriptsAreRefusedWithAReason) {
    const std::vector<BadCall> cases{
        {{"--fingers", "0"}, "", 2, "--fingers needs a whole number 1..500, not '0'"},
        {{"--fingers", "501"}, "", 2, "--fingers needs a whole number 1..500"},
        {{"--fingers", "2x"}, "", 2, "--fingers needs a whole number"},
        {{"--fps", "0"}, "", 2, "--fps needs a number above 0"},
        {{"--fps", "nan"}, "", 2, "--fps needs a number above 0"},
        {{"--seconds", "-1"}, "", 2, "--seconds needs a number above 0"},
        {{"--port", "70000"}, "", 2, "--port needs a whole number 1..65535"},
        {{"--port"}, "", 2, "--port needs a value"},
        {{"--fingers", "3", "--script", "-"}, "frame\n", 2, "--script plays its own frames"},
        {{"--frobnicate"}, "", 2, "unknown argument '--frobnicate'"},
        {{"--script", "/nonexistent/script.txt"}, "", 1, "cannot open script"},
        {{"--script", "-"}, "frame 1:0.5\n", 2, "line 1: cursor '1:0.5' is not SESSION:X,Y"},
        {{"--script", "-"}, "frame\nframe a:0.1,0.2\n", 2, "line 2: cursor 'a:0.1,0.2': session"},
        {{"--script", "-"}, "frame -3:0.1,0.2\n", 2, "line 1: cursor '-3:0.1,0.2': session"},
        {{"--script", "-"}, "frame 1:x,0.2\n", 2, "X and Y must be numbers"},
        {{"--script", "-"}, "frame 1:0.1,0.2 1:0.3,0.4\n", 2, "session 1 appears twice"},
        {{"--script", "-"}, "\n\nwait soon\n", 2, "line 3: wait takes one number"},
        {{"--script", "-"}, "wait -5\n", 2, "line 1: wait takes one number"},
        {{"--script", "-"}, "fseq -2\nframe\n", 2, "line 1: fseq takes one integer"},
        {{"--script", "-"}, "frame\nfseq 9\n", 2, "fseq is not followed by a frame"},
        {{"--script", "-"}, "touch 1:0.1,0.2\n", 2, "line 1: unknown command 'touch'"},
        {{"--record", "a.pcap", "--replay", "b.pcap"}, "", 2, "--record and --replay are two runs"},
        {{"--record", "a.pcap", "--fps", "30"},
         "",
         2,
         "--record takes only --port and --forward, not --fps"},
        {{"--replay", "a.pcap", "--host", "x"},
         "",
         2,
         "--replay takes only --port, --speed, --loop and --to, not --host"},
        {{"--replay", "a.pcap", "--hold"}, "", 2, "--replay takes only"},
        {{"--speed", "2"}, "", 2, "--speed goes with --replay FILE"},
        {{"--loop", "--script", "-"}, "frame\n", 2, "--loop goes with --replay FILE"},
        {{"--forward", "127.0.0.1:3333"}, "", 2, "--forward goes with --record FILE"},
        {{"--replay", ""}, "", 2, "--replay needs a file name"},
        {{"--replay", "a.pcap", "--speed", "0"}, "", 2, "--speed needs a number above 0"},
        {{"--replay", "a.pcap", "--speed", "1001"}, "", 2, "at most 1000, not '1001'"},
        {{"--replay", "a.pcap", "--to", "127.0.0.1"},
         "",
         2,
         "--to needs HOST:PORT with a port 1..65535, e.g. 127.0.0.1:3333, not '127.0.0.1'"},
        {{"--replay", "a.pcap", "--to", "127.0.0.1:0"}, "", 2, "--to needs HOST:PORT"},
        {{"--replay", "a.pcap", "--to", ":3333"}, "", 2, "--to needs HOST:PORT"},
        {{"--record", "a.pcap", "--forward", "h:+3"}, "", 2, "--forward needs HOST:PORT"},
        {{"--replay", "a.pcap", "--to", "no-such-host.invalid:3333"},
         "",
         1,
         "cannot find the IPv4 address of host 'no-such-host.invalid'"},
    };
    Receiver rx;
    for (const BadCall& c : cases) {
        // Every call starts with a valid port. A case with its own --port adds a second one behind
        // it, and that one must still be checked.
        std::vector<std::string> args{"--port", rx.port()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Result r = runSender(args, c.script);
        // Joined only for the failure trace, so a failing case can be told from the others.
        std::string call;
        for (const std::string& a : c.args) call += a + " ";
        SCOPED_TRACE(call + "| " + c.script);
        EXPECT_EQ(r.code, c.code);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Checked once after all cases, since they share one receiver and any stray datagram would
    // still be waiting in it.
    EXPECT_TRUE(rx.frames().empty()) << "nothing is sent after a refusal";
}

// Help is asked for, so it must come on standard output with exit code 0, unlike the refusals
// above, which write to standard error. Only key phrases are compared, which leaves the wording
// around them free.
TEST(TuioSend, HelpDescribesModesAndScriptFormat) {
    Result r = runSender({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* part :
         {"Usage: quorvel-tuio-send", "--fingers N", "--script FILE", "frame [SESSION:X,Y ...]",
          "wait MS", "fseq N", "--record FILE", "--forward HOST:PORT", "--replay FILE", "--speed X",
          "--loop", "--to HOST:PORT"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part;
}

}  // namespace
