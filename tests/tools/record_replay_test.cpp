// Recording and replaying as a user runs them: the real sender recording
// real datagrams from another sender, replaying captures to UDP sockets on
// loopback, stopped by signals, and refusing what it cannot use.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "capture_fixtures.h"
#include "free_port.h"
#include "loopback_udp.h"
#include "sender_process.h"
#include "tools/capture.h"
#include "tools/replay.h"
#include "tools/tuio_content.h"
#include "tools/tuio_frames.h"

namespace {

using namespace toolstest;

// The sender is run here as a separate process, with loopback sockets standing in for its
// receivers. A test usually builds a capture with fingerFrames and writeFrames, or records one,
// replays it to a Sink, and then checks the datagrams, the exit code, the messages and the files
// left behind. Waiting for a line of output or for a number of datagrams is what keeps test and
// process in step, so signals follow such waits. One test calls the replay in this process
// instead, with a clock that jumps, to check exact due times.
struct Arrival {
    std::int64_t timeNs;  // the kernel's arrival time
    std::string payload;
};

// A UDP socket on a loopback port of its own that keeps every datagram with
// the kernel's time of arrival, however late it is read.
class Sink {
  public:
    std::string port() const { return udp_.port(); }
    std::string to() const { return udp_.to(); }

    // Everything that has arrived so far.
    const std::vector<Arrival>& got() {
        // Large enough for any UDP datagram, so none is truncated. It is static and thus shared by
        // all sinks, which works because each datagram is copied out before the next is read.
        static char buf[65536];
        for (;;) {
            // The header is set up anew for each datagram, because recvmsg overwrites
            // msg_controllen with the length it used.
            iovec iov{buf, sizeof buf};
            alignas(cmsghdr) char control[128];
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            const ssize_t n = recvmsg(udp_.fd(), &msg, 0);
            // The socket is non-blocking, so this is the usual way out: nothing more is waiting.
            // got therefore returns at once, with or without news.
            if (n < 0) break;
            Arrival a{0, std::string(buf, static_cast<std::size_t>(n))};
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
                // The stamp arrives as a control message beside the data. Without one timeNs would
                // stay 0.
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPNS) {
                    timespec t;
                    // Copied rather than read through a cast pointer, as CMSG_DATA need not be
                    // aligned for a timespec.
                    std::memcpy(&t, CMSG_DATA(c), sizeof t);
                    a.timeNs = static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
                }
            }
            got_.push_back(a);
        }
        // The same vector on every call. A reference taken earlier sees later arrivals too, but
        // references to its elements may dangle after another call.
        return got_;
    }
    // Waits until n datagrams have arrived (20 s at most).
    bool waitFor(std::size_t n) {
        // Each turn drains the socket first and sleeps only while too few have come.
        for (int i = 0; i < 2000 && got().size() < n; ++i) usleep(10000);
        // More than n may have arrived. A test that needs an exact number has to compare the size
        // itself.
        return got_.size() >= n;
    }

  private:
    // Asks the kernel for arrival times, which the spacing test depends on.
    LoopbackUdp udp_{true};
    std::vector<Arrival> got_;
};

// Drops the arrival times, which differ from run to run, so that what two sinks received can be
// compared directly.
std::vector<std::string> payloadsOf(const std::vector<Arrival>& a) {
    std::vector<std::string> p;
    for (const Arrival& x : a) p.push_back(x.payload);
    return p;
}

// Counts line ends, so a last line without one is not counted.
std::size_t lines(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A capture of TUIO frames as the tool records them: one datagram every
// spacingMs, the first at a fixed time.
void writeFrames(const std::string& path, const std::vector<std::string>& datagrams,
                 double spacingMs, std::uint16_t port = 3333) {
    capture::CaptureWriter w;
    std::string error;
    // A failed assertion here returns from this helper only, and the calling test goes on. The
    // function has to return void for ASSERT_TRUE to compile in it.
    ASSERT_TRUE(w.open(path, error)) << error;
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(datagrams[i].data());
        // The offset is computed from the index, not summed up, so rounding does not build up: at
        // 25 ms the third datagram lies 50,000,000 ns after the first.
        ASSERT_TRUE(w.write(1'700'000'000'000'000'000 +
                                static_cast<std::int64_t>(static_cast<double>(i) * spacingMs * 1e6),
                            kTracker, 40000, kTable, port, p, datagrams[i].size(), error));
    }
    // Nothing stands at path until this call; the packets were written to a temporary file.
    ASSERT_TRUE(w.finish(error)) << error;
}

// count frames of one finger moving across, numbered from fseq.
std::vector<std::string> fingerFrames(int count, std::int32_t fseq) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        // The finger starts at 0.1 and stays below 0.9. For three frames x is 0.1, about 0.367 and
        // about 0.633, so each frame differs from the next in more than its number.
        const float x = 0.1f + 0.8f * static_cast<float>(i) / static_cast<float>(count);
        // The finger keeps session id 9 and is still down in the last frame, which is why replays
        // of these frames end with an extra datagram that lifts it.
        out.push_back(tuiosend::encodeFrame({{{9, x, 0.5f, 0, 0, 0}}, fseq + i}, "t@test").at(0));
    }
    return out;
}

TEST(RecordReplay, ARecordedSessionReplaysAsTheSameDatagramsInOrder) {
    TempDir dir;
    const std::string file = dir / "session.pcap";
    Sink forwarded, replayed;
    const std::string port = std::to_string(testsupport::freePort(SOCK_DGRAM));

    SenderProcess recorder({"--record", file, "--port", port, "--forward", forwarded.to()});
    // The player must not start before the recorder has its socket, or the first datagrams would
    // be lost.
    ASSERT_TRUE(recorder.waitErr("recording UDP port " + port)) << recorder.wait().err;
    // Frames on both sides of a pause long enough for a status line.
    const Result played = runSender(
        {"--port", port, "--script", "-", "--fps", "50", "--fseq-start", "500"},
        "frame 1:0.1,0.1\nframe 1:0.2,0.1 2:0.5,0.5\nwait 1100\nframe 2:0.6,0.5\nframe\n");
    ASSERT_EQ(played.code, 0) << played.err;
    // Also makes sure that the recorder has handled all five before it is told to stop.
    ASSERT_TRUE(forwarded.waitFor(5)) << "forwarded at once, while recording";
    // An interrupt is the normal way to end a recording: the file is finished and the exit code is
    // 0.
    recorder.signal(SIGINT);
    const Result rec = recorder.wait();
    ASSERT_EQ(rec.code, 0) << rec.err;
    EXPECT_NE(rec.out.find("recorded 5 datagrams (5 frames) from 1 sender (127.0.0.1:"),
              std::string::npos)
        << rec.out;
    EXPECT_TRUE(std::regex_search(rec.err, std::regex("\nrecording: [0-9]+ s, [0-9] datagrams, "
                                                      "[0-9] frames, [0-9] senders?")))
        << "a status line a second: " << rec.err;
    // The temporary file has become the capture, so none may be left beside it.
    EXPECT_EQ(dir.startingWith("session.pcap.part-").size(), 0u);

    // Frame numbers are left as captured; otherwise the comparison of whole datagrams below could
    // not hold.
    const Result r =
        runSender({"--replay", file, "--port", port, "--to", replayed.to(), "--keep-fseq"});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("replayed 5 datagrams (5 frames) of " + file + " to " + replayed.to()),
              std::string::npos)
        << r.out;
    // The 1100 ms pause makes the capture a little over a second long, hence the pattern for its
    // total length and the one status line at least.
    EXPECT_TRUE(std::regex_search(
        r.err, std::regex("^replay: [0-9.]+ s / 1\\.[0-9] s, [0-9] / 5 frames\n")))
        << "a status line a second: " << r.err;
    ASSERT_TRUE(replayed.waitFor(5));
    // Compared with what the recorder passed on, not with what the script asked for. The whole
    // lists must match, so a surplus datagram that has arrived by now fails as well.
    EXPECT_EQ(payloadsOf(replayed.got()), payloadsOf(forwarded.got()));
}

TEST(RecordReplay, ReplayKeepsTheRecordedSpacingScaledBySpeed) {
    // Ratios of the whole replay's length to the capture's: the schedule is
    // absolute, so lateness on a busy machine does not add up; a replay that
    // ignores or inverts --speed is off by a factor of 4 or more.
    const struct {
        // At speed 1 a replay that ignored the option would pass; the case with speed 4 is the one
        // that catches it.
        std::string speed;
        int frames;
        double spacingMs;
    } cases[] = {{"1", 41, 25}, {"4", 81, 25}};
    for (const auto& c : cases) {
        SCOPED_TRACE("--speed " + c.speed);
        TempDir dir;
        writeFrames(dir / "f.pcap", fingerFrames(c.frames, 100), c.spacingMs);
        Sink sink;
        const Result r =
            runSender({"--replay", dir / "f.pcap", "--speed", c.speed, "--to", sink.to()});
        ASSERT_EQ(r.code, 0) << r.err;
        ASSERT_TRUE(sink.waitFor(static_cast<std::size_t>(c.frames) + 1));  // and the lift
        const auto& got = sink.got();
        // There is one gap fewer than frames: 40 * 25 / 1 = 1000 ms for the first case and 80 * 25
        // / 4 = 500 ms for the second.
        const double expectedMs = (c.frames - 1) * c.spacingMs / std::stod(c.speed);
        // Measured up to the last captured frame. The lift behind it is left out, as it is not
        // part of the capture's schedule.
        const double tookMs =
            static_cast<double>(got[static_cast<std::size_t>(c.frames) - 1].timeNs -
                                got[0].timeNs) /
            1e6;
        const double ratio = tookMs / expectedMs;
        std::printf(
            "--speed %s: %.1f ms for %.1f ms of capture scaled, ratio %.3f, %.2f ms a gap "
            "off on average\n",
            c.speed.c_str(), tookMs, expectedMs, ratio, (tookMs - expectedMs) / (c.frames - 1));
        // The lower bound is tight because a replay must not run ahead, while the upper one leaves
        // room for a busy machine. At speed 4, ignoring the option would give 2000 ms for 500, a
        // ratio of 4.
        EXPECT_GE(ratio, 0.95);
        EXPECT_LE(ratio, 1.5);
    }
}

TEST(RecordReplay, LoopPlaysRoundAfterRoundWithRisingFrameNumbersAndLiftsAtTheEnd) {
    TempDir dir;
    const std::vector<std::string> frames = fingerFrames(3, 10);
    writeFrames(dir / "tap.pcap", frames, 20);
    Sink sink;
    SenderProcess replay(
        {"--replay", dir / "tap.pcap", "--loop", "--to", sink.to(), "--keep-fseq"});
    // Ten datagrams are three whole rounds of three and the first of a fourth, so the step from
    // one round to the next has been seen three times.
    ASSERT_TRUE(sink.waitFor(10));
    replay.signal(SIGINT);
    const Result r = replay.wait();
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(" rounds, then lifted what was still down"), std::string::npos) << r.out;

    const auto& got = sink.got();
    // The ten waited for and the lift. There may be more, since the replay goes on until the
    // signal reaches it.
    ASSERT_GE(got.size(), 11u);
    // A receiver drops a frame numbered at most 100 below the last as late:
    // each round counts on from the one before instead.
    for (std::size_t i = 0; i + 1 < got.size(); ++i) {
        SCOPED_TRACE("datagram " + std::to_string(i));
        const tuiosend::TuioContent c =
            tuiosend::readTuioContent(got[i].payload.data(), got[i].payload.size());
        ASSERT_EQ(c.fseqs.size(), 1u);
        // Datagram 3 opens the second round. It was captured with number 10 but has to arrive as
        // 13.
        EXPECT_EQ(c.fseqs[0].value, 10 + static_cast<std::int32_t>(i));
        // The expected bytes come from the captured frame with the received number written into
        // it, so any other difference in the datagram shows up.
        std::string original = frames[i % 3];
        tuiosend::writeFseq(original.data(), c.fseqs[0].offset, c.fseqs[0].value);
        EXPECT_EQ(got[i].payload, original) << "the rest of the datagram as captured";
    }
    const tuiosend::TuioContent lift =
        tuiosend::readTuioContent(got.back().payload.data(), got.back().payload.size());
    ASSERT_EQ(lift.alives.size(), 1u);
    EXPECT_EQ(lift.alives[0].count, 0u);
    // The lift takes the next number in the same count. With eleven datagrams in all it is 10 + 11
    // - 1 = 20.
    EXPECT_EQ(lift.fseqs.at(0).value, 10 + static_cast<std::int32_t>(got.size()) - 1);
}

// A clock of the test's own for a replay in this process: each wait returns
// at once with the clock at the time waited for, and a stop is asked for once
// the clock has passed `until`.
class SteppedClock : public tuiosend::ReplayClock {
  public:
    // until counts from the start of the clock, not from its epoch.
    explicit SteppedClock(tuiosend::Clock::duration until) : until_(kStart + until) {}
    // Time moves only in sleepUntil, so work done between two waits takes none and the due times
    // come out exact.
    tuiosend::Clock::time_point now() override { return now_; }
    void sleepUntil(tuiosend::Clock::time_point t) override {
        waits.push_back(std::chrono::duration_cast<std::chrono::microseconds>(t - kStart).count());
        // The clock never goes back: waiting for a moment already past leaves it where it is,
        // though the wait is still recorded.
        now_ = std::max(now_, t);
    }
    // Strictly later, so a wait that ends exactly at until does not stop the replay yet.
    bool stopRequested() override { return now_ > until_; }

    std::vector<std::int64_t> waits;  // each wait's end, in microseconds from the start

  private:
    // An arbitrary start. The recorded waits are relative to it, so its value does not show in
    // them.
    static constexpr tuiosend::Clock::time_point kStart{std::chrono::hours(1)};
    tuiosend::Clock::time_point now_ = kStart;
    tuiosend::Clock::time_point until_;
};

TEST(RecordReplay, LoopRoundsFollowAtTheCapturesSpacingScaledBySpeed) {
    // Three datagrams 50 ms apart: every datagram of every round, the first
    // of the next round included, is due one spacing divided by --speed after
    // the one before (all within a second, before the status line's first
    // wait).
    using std::chrono::microseconds;
    constexpr int kSpacingMs = 50;
    TempDir dir;
    writeFrames(dir / "tap.pcap", fingerFrames(3, 10), kSpacingMs);
    for (const double speed : {2.0, 0.5}) {
        SCOPED_TRACE("--speed " + std::to_string(speed));
        // In microseconds: 50,000 / 2 = 25,000 at double speed and 50,000 / 0.5 = 100,000 at half
        // speed.
        const microseconds step(static_cast<std::int64_t>(kSpacingMs * 1000 / speed));
        // Two rounds and the first datagram of the third, then the stop.
        constexpr int kDatagrams = 7;
        // Halfway between two due times, so rounding cannot decide the outcome. At speed 2 it is
        // 162,500: the wait ending at 150,000 is followed by a datagram, the one ending at 175,000
        // by the stop.
        SteppedClock clock(step * kDatagrams - step / 2);
        Sink sink;
        tuiosend::ReplayOptions o;
        o.path = dir / "tap.pcap";
        o.speed = speed;
        o.loop = true;
        o.keepFseq = true;
        o.toAddress = 0x7f000001;
        o.toPort = static_cast<std::uint16_t>(std::stoi(sink.port()));
        o.toText = sink.to();

        ASSERT_EQ(tuiosend::replay(o, clock), 0);

        std::vector<std::int64_t> due;
        // The first datagram goes out at the start without a wait, so the list begins at one step.
        // The seventh wait is the one during which the stop falls due, and no captured datagram
        // follows it.
        for (int i = 1; i <= kDatagrams; ++i) due.push_back((step * i).count());
        ASSERT_EQ(clock.waits, due);
        ASSERT_TRUE(sink.waitFor(kDatagrams + 1));  // and the lift
        const auto& got = sink.got();
        for (std::size_t i = 0; i < kDatagrams; ++i) {
            const tuiosend::TuioContent c =
                tuiosend::readTuioContent(got[i].payload.data(), got[i].payload.size());
            ASSERT_EQ(c.fseqs.size(), 1u);
            // The numbers run from 10 to 16 across the rounds, although the capture holds only 10
            // to 12.
            EXPECT_EQ(c.fseqs[0].value, 10 + static_cast<std::int32_t>(i));
        }
    }
}

// A recording that ends badly leaves what it had in its temporary file,
// readable to its last whole packet, and the file it was to replace as it was.
TEST(RecordReplay, ARecordingCutShortKeepsItsWholePacketsAndTheOldFile) {
    const struct {
        const char* name;
        bool killed;  // else the file grows past a size limit
    } cases[] = {{"killed", true}, {"a write fails", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir / "session.pcap";
        // Stands for an earlier capture under the same name; its content is compared at the end.
        writeFile(file, "the recording of yesterday");
        const std::string port = std::to_string(testsupport::freePort(SOCK_DGRAM));
        const auto limit = [] {
            // Writing past the limit then fails with EFBIG instead of a signal.
            signal(SIGXFSZ, SIG_IGN);
            // Both limits are set, 3000 bytes each, so the process cannot raise its own again
            // without privilege.
            rlimit small{3000, 3000};
            setrlimit(RLIMIT_FSIZE, &small);
        };
        // The limit is passed along as a function for the recorder's start; the killed case passes
        // an empty one and runs without a limit.
        SenderProcess recorder({"--record", file, "--port", port}, "",
                               c.killed ? std::function<void()>{} : limit);
        ASSERT_TRUE(recorder.waitErr("recording UDP port"));
        // The end of the temporary file's name is not known beforehand, so it is looked up by its
        // beginning, and there must be exactly one.
        const std::vector<std::string> parts = dir.startingWith("session.pcap.part-");
        ASSERT_EQ(parts.size(), 1u);
        const std::string part = dir / parts[0];

        // At 200 frames a second the short run gives the 21 datagrams expected below. The long one
        // sends enough to pass the 3000 bytes.
        const Result played = runSender({"--port", port, "--fingers", "3", "--fps", "200",
                                         "--seconds", c.killed ? "0.1" : "0.5"});
        ASSERT_EQ(played.code, 0);
        Result rec;
        if (c.killed) {
            // Each datagram is in the file as soon as it is recorded.
            for (int i = 0; i < 2000; ++i) {
                // The file is opened afresh in each turn, because it grows while it is being read.
                capture::CaptureReader reader;
                std::string error;
                capture::UdpDatagram d;
                long n = 0;
                if (reader.open(part, error) == capture::CaptureReader::OpenFault::none)
                    while (reader.next(d, error) == capture::CaptureReader::Next::datagram) ++n;
                // A packet caught half written ends the inner loop early with a smaller count, and
                // the next turn tries again.
                if (n == 21) break;
                usleep(10000);
            }
            // This signal cannot be caught, so the recorder has no chance to write or tidy up.
            // Whatever is read below was in the file already.
            recorder.signal(SIGKILL);
            rec = recorder.wait();
        } else {
            // No signal is needed here: the failing write ends the recorder by itself, with exit
            // code 1.
            rec = recorder.wait();
            EXPECT_EQ(rec.code, 1);
            // The comparison stops before the number of datagrams, which depends on how many fit
            // under the limit.
            EXPECT_NE(rec.err.find("cannot write '" + part +
                                   "': File too large; recording "
                                   "stopped, the "),
                      std::string::npos)
                << rec.err;
        }
        // The unfinished file is played like any other capture, which fails if a packet at its end
        // is incomplete.
        Sink sink;
        const Result r = runSender({"--replay", part, "--port", port, "--to", sink.to()});
        EXPECT_EQ(r.code, 0) << "whole packets only: " << r.err;
        EXPECT_EQ(r.err, "");
        // Only here is the number known beforehand; with the size limit it is not checked.
        if (c.killed) {
            EXPECT_NE(r.out.find("replayed 21 datagrams"), std::string::npos) << r.out;
        }
        EXPECT_EQ(readFile(file), "the recording of yesterday");
    }
}

// Whatever stands at the target that is not a regular file stays as it was:
// the capture's rename would replace it.
TEST(RecordReplay, RecordingOntoAFifoADeviceOrASocketIsRefusedBeforeAnythingIsWritten) {
    TempDir dir;
    const std::string fifo = dir / "fifo", device = dir / "null", sock = dir / "socket";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A device node of its own where the system lets the test make one
    // (root); the system's /dev/null otherwise, which is only ever read.
    const std::string dev = mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0
                                ? device
                                : std::string("/dev/null");
    // Binding a Unix socket to a path creates the socket file that the third case needs. The
    // descriptor is kept open until the cases are done.
    const int unixFd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock.c_str());
    ASSERT_EQ(bind(unixFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const struct {
        std::string path, what;
    } cases[] = {{fifo, "a FIFO"}, {dev, "a device"}, {sock, "a socket"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        struct stat before {};
        // Taken before the sender runs, to be compared with the state afterwards.
        ASSERT_EQ(stat(c.path.c_str(), &before), 0);
        const std::string port = std::to_string(testsupport::freePort(SOCK_DGRAM));
        const Result r = runSender({"--record", c.path, "--port", port});
        EXPECT_EQ(r.code, 2);
        // The whole text is compared, so the message must be the only output on the error stream.
        // The exit code 2 differs from the 1 given for a folder as target.
        EXPECT_EQ(r.err, "quorvel-tuio-send: cannot record to '" + c.path + "': it is " + c.what +
                             ", not a regular file (give the name of a capture file)\n");
        struct stat after {};
        ASSERT_EQ(stat(c.path.c_str(), &after), 0);
        // A new inode would mean that the entry was replaced by another file. Mode and device
        // number show that it is still the same kind of thing.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
    }
    close(unixFd);
    EXPECT_EQ(dir.startingWith("fifo.part-").size() + dir.startingWith("null.part-").size() +
                  dir.startingWith("socket.part-").size(),
              0u);
}

TEST(RecordReplay, TimeStampsAtTheEndsOfTheRangeAndLongPausesPlayInAMoment) {
    TempDir dir;
    const std::vector<std::string> frames = fingerFrames(3, 10);
    // Wraps a frame as a raw IPv4 packet, since writePcapngAtMicroseconds takes whole packets and
    // its link type 101 puts no header in front of them.
    const auto packet = [&](std::size_t i) {
        return udpPacket(3333, Bytes(frames[i].begin(), frames[i].end()));
    };
    // A damaged stamp near 2^64 microseconds, then one back at the start.
    writePcapngAtMicroseconds(
        dir / "huge.pcapng", 101,
        {{1'000'000, packet(0)}, {UINT64_MAX - 5, packet(1)}, {2'000'000, packet(2)}});
    // A session with three days between two frames.
    capture::CaptureWriter w;
    std::string error;
    ASSERT_TRUE(w.open(dir / "days.pcap", error)) << error;
    const std::int64_t start = 1'700'000'000'000'000'000;
    for (std::size_t i = 0; i < 3; ++i) {
        // Only the third frame is moved by three days, 259,200 s, on top of the 20 ms a frame. The
        // pause before it is thus 259,200.02 s and prints as 259200.0.
        const std::int64_t at = start + (i == 2 ? 3 * 86400'000'000'000 : 0) +
                                static_cast<std::int64_t>(i) * 20'000'000;
        ASSERT_TRUE(w.write(at, kTracker, 40000, kTable, 3333,
                            reinterpret_cast<const std::uint8_t*>(frames[i].data()),
                            frames[i].size(), error));
    }
    ASSERT_TRUE(w.finish(error)) << error;

    // Signed 64-bit nanoseconds end at about 9223372036.85 s. The damaged stamp is held to that
    // limit, and less the first stamp's 1 s this leaves the 9223372035.9 s shown. The step back to
    // 2 s is not counted as a pause.
    const struct {
        std::string file, longest;
    } cases[] = {{"huge.pcapng", "(the longest 9223372035.9 s)"},
                 {"days.pcap", "(the longest 259200.0 s)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Sink sink;
        const Result r = runSender({"--replay", dir / c.file, "--to", sink.to(), "--keep-fseq"});
        EXPECT_EQ(r.code, 0) << r.err;
        // The count and the longest pause are both part of the text, so the notice must report
        // exactly one pause in either file.
        EXPECT_NE(r.err.find("quorvel-tuio-send: '" + dir / c.file +
                             "' has 1 pause longer than 30.0 s " + c.longest +
                             ": each is played as 1.0 s; --keep-gaps plays them as captured\n"),
                  std::string::npos)
            << r.err;
        ASSERT_TRUE(sink.waitFor(4));  // and the lift
        // The frame after the long pause, or after the damaged stamp, has to arrive as well and
        // not be dropped with it.
        EXPECT_EQ(payloadsOf(sink.got()).at(2), frames[2]);
    }

    // Kept as captured, the pause is waited for, and a stop ends it.
    Sink sink;
    SenderProcess replay({"--replay", dir / "days.pcap", "--to", sink.to(), "--keep-gaps"});
    // Two frames come at once, and then the replay sits in the three-day pause.
    ASSERT_TRUE(sink.waitFor(2));
    // Status lines go on during the pause, which shows that the replay is waiting and not stuck.
    // The signal is sent only after that.
    ASSERT_TRUE(replay.waitErr(" / 259200.0 s, 2 / 3 frames"));
    replay.signal(SIGTERM);
    const Result r = replay.wait();
    EXPECT_EQ(r.code, 0) << r.err;
    // With --keep-gaps nothing is shortened, so the notice about pauses must not appear.
    EXPECT_EQ(r.err.find("pause longer"), std::string::npos) << r.err;
    ASSERT_TRUE(sink.waitFor(3));
    EXPECT_EQ(sink.got().size(), 3u) << "two frames, then the lift";
}

TEST(RecordReplay, ReplayPlaysTheCapturesOnePortAndRenumbersEachRun) {
    TempDir dir;
    const std::vector<std::string> frames = fingerFrames(3, 10);
    // The capture is for port 4444 and the replay is given no --port: with a single port in the
    // file, that one is played.
    writeFrames(dir / "tap.pcap", frames, 20, 4444);
    Sink sink;
    std::vector<std::int32_t> firsts, lasts;
    // Both runs send to the same sink, so the second run's datagrams start at index 4.
    for (int run = 0; run < 2; ++run) {
        const Result r = runSender({"--replay", dir / "tap.pcap", "--to", sink.to()});
        ASSERT_EQ(r.code, 0) << r.err;
        // Three frames and the lift for each run, four after the first and eight after the second.
        ASSERT_TRUE(sink.waitFor(4 * (run + 1)));
        const auto& got = sink.got();
        for (std::size_t i = 0; i < 4; ++i) {
            const std::string& p = got[4 * run + i].payload;
            const tuiosend::TuioContent c = tuiosend::readTuioContent(p.data(), p.size());
            ASSERT_EQ(c.fseqs.size(), 1u);
            if (i == 0) firsts.push_back(c.fseqs[0].value);
            // The fourth datagram is the lift, and its number is the last one a receiver saw from
            // this run.
            if (i + 1 == 4) lasts.push_back(c.fseqs[0].value);
            if (i < 3) {
                // The starting number differs between runs and is not known here, so the frames
                // are checked against the first of their own run.
                EXPECT_EQ(c.fseqs[0].value, firsts.back() + static_cast<std::int32_t>(i));
                std::string original = frames[i];
                tuiosend::writeFseq(original.data(), c.fseqs[0].offset, c.fseqs[0].value);
                EXPECT_EQ(p, original) << "only the frame number is changed";
            }
        }
    }
    // A receiver takes a frame at most 100 below the last one for a late
    // frame: the second run must start above the first, or far below it
    // (the clock's count came round).
    EXPECT_TRUE(firsts[1] > lasts[0] || lasts[0] - firsts[1] > 100)
        << firsts[1] << " after " << lasts[0];
}

// A TUIO 2.0 capture: its frame ids renumbered as fseq is, and what it left
// alive lifted by a frame of its own source.
TEST(RecordReplay, ATuio2CaptureIsRenumberedAndLiftedInTuio2) {
    TempDir dir;
    tuiosend::Encoding how;
    how.tuio2 = true;
    how.source = "tracker:3@0xC0000207";
    // Width in the upper 16 bits and height in the lower: 640 * 65536 + 480 = 41,943,520.
    how.dimension = 640u << 16 | 480u;
    std::vector<std::string> frames;
    for (std::int32_t id = 40; id < 43; ++id) {
        tuiosend::Frame f{{{7, 0.1f * static_cast<float>(id - 39), 0.5f, 0, 0, 0}}, id};
        // A second component beside the finger, so the alive list holds two ids and the lift has
        // to clear both kinds.
        f.objects.push_back({8, 3, 0.5f, 0.5f, 1, 0, 0, 0, 0, 0});
        frames.push_back(tuiosend::encodeFrame(f, how).at(0));
    }
    writeFrames(dir / "tuio2.pcap", frames, 10);
    Sink sink;
    const Result r = runSender({"--replay", dir / "tuio2.pcap", "--to", sink.to()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("replayed 3 datagrams (3 frames)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("then lifted what was still down"), std::string::npos) << r.out;
    ASSERT_TRUE(sink.waitFor(4));
    const auto& got = sink.got();
    std::vector<std::int32_t> ids;
    // The lift goes through the same checks as the frames. It must carry the capture's source and
    // dimension, or a receiver would not take it for the same tracker.
    for (std::size_t i = 0; i < 4; ++i) {
        const tuiosend::TuioContent c =
            tuiosend::readTuioContent(got[i].payload.data(), got[i].payload.size());
        ASSERT_EQ(c.fseqs.size(), 1u);
        EXPECT_EQ(c.fseqs[0].profile, "/tuio2/frm");
        EXPECT_EQ(c.frameSource, "tracker:3@0xC0000207");
        EXPECT_EQ(c.frameDimension, static_cast<std::int32_t>(640u << 16 | 480u));
        ids.push_back(c.fseqs[0].value);
        ASSERT_EQ(c.alives.size(), 1u);
        // Finger and object while the capture plays, nobody in the lift.
        EXPECT_EQ(c.alives[0].count, i < 3 ? 2u : 0u);
        if (i < 3) {
            std::string original = frames[i];
            tuiosend::writeFseq(original.data(), c.fseqs[0].offset, c.fseqs[0].value);
            EXPECT_EQ(got[i].payload, original) << "only the frame id is changed";
        }
    }
    // Only the steps are fixed, as the replay picks the first id itself: the captured 40, 41 and
    // 42 become three other ids in a row.
    EXPECT_EQ(ids[1], ids[0] + 1);
    EXPECT_EQ(ids[2], ids[0] + 2);
    EXPECT_EQ(ids[3], ids[0] + 3) << "the lift follows the last frame";
    EXPECT_GT(ids[0], 0);
}

struct BadInput {
    const char* name;
    // FILE stands for the fixture's path, DIR for its folder, PORT for a port
    // another socket has, FREE for one nobody has.
    std::vector<std::string> args;
    // Prepares the file before the sender starts. It always gets the path that FILE stands for,
    // even in cases whose arguments name only the folder; those leave it alone.
    void (*make)(const std::string& path);
    int code;
    // Looked for as a part of the error line, so some entries break off before the text that
    // libpcap adds.
    std::string message;  // FILE and DIR as in args
    // Above 0 only for the capture cut inside its third packet, whose two whole packets are played
    // before the damage is met.
    std::size_t sent;     // datagrams that reach the receiver anyway
};

TEST(RecordReplay, BadCapturesAndPathsAreRefusedWithOneLine) {
    const Bytes udp = udpPacket(3333, bytesOf("tuio"));
    const std::vector<BadInput> cases{
        {"a text file",
         {"--replay", "FILE"},
         [](const std::string& p) { writeFile(p, "hello\n"); },
         2,
         "'FILE' is not a pcap or pcapng capture (libpcap: unknown file format)",
         0},
        {"an empty file",
         {"--replay", "FILE"},
         [](const std::string& p) { writeFile(p, ""); },
         2,
         "'FILE' is empty, not a capture",
         0},
        {"a capture cut inside its header",
         {"--replay", "FILE"},
         [](const std::string& p) {
             writePcap(p, DLT_RAW, {});
             // A pcap header has 24 bytes. The 10 kept include the magic number, so libpcap
             // recognises the format and reports a truncated file instead of an unknown one.
             writeFile(p, readFile(p).substr(0, 10));
         },
         2,
         "'FILE' is not a pcap or pcapng capture (libpcap: truncated dump file",
         0},
        {"a capture of no packets",
         {"--replay", "FILE"},
         [](const std::string& p) { writePcap(p, DLT_RAW, {}); },
         2,
         "'FILE' holds no UDP datagrams for port 3333: it holds no packets at all",
         0},
        {"datagrams for another port",
         {"--replay", "FILE"},
         [](const std::string& p) {
             // Two ports, neither of them the default 3333. The replay does not choose between
             // them but lists what it found.
             writePcap(p, DLT_EN10MB,
                       {{0, ethernet(udpPacket(3334, {}))}, {1, ethernet(udpPacket(5000, {}))}});
         },
         2,
         "it has UDP datagrams for port 3334 (1), port 5000 (1); --port chooses the port",
         0},
        {"no UDP at all",
         {"--replay", "FILE"},
         [](const std::string& p) {
             // One TCP and one ICMP packet, both valid IPv4, so the message has to speak of UDP
             // and count both.
             writePcap(p, DLT_RAW, {{0, otherIpPacket()}, {1, otherIpPacket(1)}});
         },
         2,
         "holds no UDP datagrams for port 3333: none of its 2 packets is an IPv4 UDP datagram",
         0},
        {"first fragments only",
         {"--replay", "FILE"},
         [](const std::string& p) {
             // The first of three fragments carries the UDP header with the right port, yet the
             // datagram can never be completed.
             writePcap(p, DLT_RAW, {{0, fragments(udpPacket(3333, Bytes(3000, 1)), 1500)[0]}});
         },
         2,
         "holds no UDP datagrams for port 3333: 1 came in IP fragments that are not all in the "
         "capture",
         0},
        {"a capture cut inside its third packet",
         {"--replay", "FILE"},
         [](const std::string& p) {
             writePcap(p, DLT_RAW,
                       {{0, udpPacket(3333, bytesOf("a"))},
                        {1000, udpPacket(3333, bytesOf("b"))},
                        {2000, udpPacket(3333, bytesOf("c"))}});
             const std::string whole = readFile(p);
             // The last packet is 20 + 8 + 1 = 29 bytes long and keeps 24 of them, while its
             // record header still announces 29.
             writeFile(p, whole.substr(0, whole.size() - 5));
         },
         2,
         "'FILE' is cut off or damaged after its first 2 packets (libpcap: truncated dump file",
         2},
        {"a wireless capture",
         {"--replay", "FILE"},
         [](const std::string& p) {
             writePcap(p, DLT_IEEE802_11, {{0, Bytes(40, 0)}});
         },
         2,
         "'FILE' holds packets of link type IEEE802_11, which this tool does not read",
         0},
        {"a missing file",
         {"--replay", "FILE"},
         [](const std::string&) {},
         1,
         "cannot read 'FILE': No such file or directory",
         0},
        {"a folder",
         {"--replay", "DIR"},
         [](const std::string&) {},
         1,
         "cannot read 'DIR': it is a folder",
         0},
        {"recording into a missing folder",
         {"--record", "DIR/missing/x.pcap", "--port", "FREE"},
         [](const std::string&) {},
         1,
         "cannot create a file in 'DIR/missing'",
         0},
        {"recording onto a folder",
         {"--record", "DIR", "--port", "FREE"},
         [](const std::string&) {},
         1,
         "cannot record to 'DIR': it is a folder",
         0},
        {"recording on a port another program has",
         {"--record", "FILE", "--port", "PORT"},
         [](const std::string& p) { writeFile(p, "kept"); },
         1,
         "cannot receive on UDP port PORT: Address already in use",
         0},
        {"forwarding to the port it records",
         {"--record", "FILE", "--port", "FREE", "--forward", "localhost:FREE"},
         [](const std::string& p) { writeFile(p, "kept"); },
         2,
         "--forward localhost:FREE would send every datagram back to the port being recorded",
         0},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Sink sink;
        const std::string file = dir / "capture.pcap";
        c.make(file);
        // Read after make has run, so that it holds what the sender found.
        const std::string before = exists(file) ? readFile(file) : "";
        const std::string free = std::to_string(testsupport::freePort(SOCK_DGRAM));
        const auto fill = [&](std::string s) {
            // The placeholders are told apart from options by their capitals: --port is left alone
            // while PORT is replaced.
            for (const auto& [key, value] : {std::pair<std::string, std::string>{"FILE", file},
                                             {"DIR", dir.path()},
                                             {"PORT", sink.port()},
                                             {"FREE", free}}) {
                // Repeats until the key is gone, as a text may hold it more than once. A value
                // must not contain its own key, or this would never end.
                for (std::size_t at; (at = s.find(key)) != std::string::npos;)
                    s.replace(at, key.size(), value);
            }
            return s;
        };
        std::vector<std::string> args;
        for (const std::string& a : c.args) args.push_back(fill(a));
        // Recording takes no destination, so only replays are pointed at the sink.
        if (c.args[0] == "--replay") args.insert(args.end(), {"--to", sink.to()});
        const Result r = runSender(args);
        EXPECT_EQ(r.code, c.code);
        // One line, whatever the fault: no status lines, and no second message from a later step.
        EXPECT_EQ(lines(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind("quorvel-tuio-send: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(fill(c.message)), std::string::npos) << r.err;
        // Returns at once when nothing is expected. For the cut capture it waits for the two
        // datagrams before the exact number is compared.
        sink.waitFor(c.sent);
        EXPECT_EQ(sink.got().size(), c.sent);
        // A refused recording must leave its target untouched, and a replay must never change its
        // capture. Cases that make no file have nothing to compare.
        if (exists(file)) {
            EXPECT_EQ(readFile(file), before);
        }
        // A refusal must come before the temporary file is created, or take it away again.
        EXPECT_EQ(dir.startingWith("capture.pcap.part-").size(), 0u);
    }
}

}  // namespace
