#include "tools/replay.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "tools/capture.h"
#include "tools/run_control.h"
#include "tools/tuio_content.h"
#include "tools/udp_out.h"

namespace tuiosend {

namespace {

using Ns = std::chrono::nanoseconds;

// Other ports named when a capture has nothing for the one asked for.
constexpr std::size_t kPortsKept = 32;
// TUIO profiles followed for the lift at the end; a capture of anything
// else must not grow the replay.
constexpr std::size_t kProfilesKept = 16;
constexpr std::size_t kLongestProfile = 64;
constexpr std::size_t kLongestSource = 256;
// A capture whose datagrams all share one instant still leaves this much
// between two rounds of --loop.
constexpr auto kLeastRoundGap = std::chrono::milliseconds(10);

// The datagrams of one port from a capture, one at a time.
class PortStream {
  public:
    explicit PortStream(std::uint16_t port) : port_(port) {}

    capture::CaptureReader::OpenFault open(const std::string& path, std::string& error) {
        return reader_.open(path, error);
    }

    capture::CaptureReader::Next next(capture::UdpDatagram& d, std::string& error) {
        for (;;) {
            const auto got = reader_.next(d, error);
            if (got != capture::CaptureReader::Next::datagram || d.dstPort == port_) return got;
            if (otherPorts.size() < kPortsKept || otherPorts.count(d.dstPort) > 0)
                ++otherPorts[d.dstPort];
        }
    }

    const capture::CaptureReader& reader() const { return reader_; }
    std::map<std::uint16_t, long> otherPorts;  // UDP datagrams for other ports, by port

  private:
    std::uint16_t port_;
    capture::CaptureReader reader_;
};

// What the first reading found.
struct Scan {
    long datagrams = 0, frames = 0;
    std::int64_t lengthNs = 0;  // the sum of the forward steps between datagrams, as played
    long longGaps = 0;          // pauses longer than kLongestGapNs
    std::int64_t longestGapNs = 0;
    std::int32_t fseqMin = INT32_MAX, fseqMax = 0;  // the positive ones
    bool damaged = false;
    long packetsBeforeDamage = 0;
    std::string damage;
};

std::string seconds(std::int64_t ns) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ns) / 1e9);
    return text;
}

// The pause before a datagram at `now` after one at `last`, as it is played.
std::int64_t stepNs(std::int64_t last, std::int64_t now, bool keepGaps) {
    const std::int64_t step = capture::forwardStepNs(last, now);
    return !keepGaps && step > kLongestGapNs ? kShortenedGapNs : step;
}

std::int64_t saturatedSum(std::int64_t a, std::int64_t b) {
    return a > INT64_MAX - b ? INT64_MAX : a + b;
}

// When a datagram `positionNs` into a round is due. Held within a century,
// so that no capture's time stamps overflow the clock.
Clock::time_point dueAt(Clock::time_point start, std::int64_t positionNs, double speed) {
    constexpr double kLatestNs = 3.2e18;
    const double offset = std::min(static_cast<double>(positionNs) / speed, kLatestNs);
    return start +
           std::chrono::duration_cast<Clock::duration>(Ns(static_cast<std::int64_t>(offset)));
}

// The port a capture's datagrams went to, when it has only one; otherwise
// `fallback`, which the scan then names the ports for if it has none.
std::uint16_t chosenPort(const std::string& path, std::uint16_t fallback) {
    capture::CaptureReader reader;
    std::string error;
    if (reader.open(path, error) != capture::CaptureReader::OpenFault::none) return fallback;
    std::map<std::uint16_t, long> ports;
    capture::UdpDatagram d;
    while (reader.next(d, error) == capture::CaptureReader::Next::datagram) {
        ports[d.dstPort]++;
        if (ports.size() > 1) return fallback;
    }
    return ports.size() == 1 ? ports.begin()->first : fallback;
}

// Why a capture gave nothing to play, as far as its packets tell.
std::string nothingForPort(const std::string& path, std::uint16_t port, const PortStream& s) {
    const auto& counts = s.reader().counts();
    std::string text =
        "'" + path + "' holds no UDP datagrams for port " + std::to_string(port) + ": ";
    std::vector<std::string> why;
    if (counts.packets == 0) why.push_back("it holds no packets at all");
    if (!s.otherPorts.empty()) {
        std::string ports = "it has UDP datagrams for ";
        std::size_t n = 0;
        for (const auto& [p, count] : s.otherPorts) {
            if (n++ == 8) {
                ports += ", ...";
                break;
            }
            ports += (n > 1 ? ", " : "") + std::string("port ") + std::to_string(p) + " (" +
                     std::to_string(count) + ")";
        }
        why.push_back(ports + "; --port chooses the port");
    }
    if (s.reader().incompleteDatagrams() > 0)
        why.push_back(std::to_string(s.reader().incompleteDatagrams()) +
                      " came in IP fragments that are not all in the capture");
    if (counts.cut > 0)
        why.push_back(std::to_string(counts.cut) +
                      " UDP packets were cut short by the capture's snapshot length");
    if (why.empty())
        why.push_back("none of its " + std::to_string(counts.packets) +
                      " packets is an IPv4 UDP datagram");
    for (std::size_t i = 0; i < why.size(); ++i) text += (i > 0 ? "; " : "") + why[i];
    return text;
}

// Reads the datagrams for the port through: how many, the frames they
// hold, how long they take to play, the long pauses, and where the file
// is damaged, if it is.
void measureCapture(const ReplayOptions& o, PortStream& stream, Scan& scan) {
    std::string error;
    capture::UdpDatagram d;
    std::int64_t last = 0;
    for (;;) {
        const auto got = stream.next(d, error);
        if (got == capture::CaptureReader::Next::end) break;
        if (got == capture::CaptureReader::Next::damaged) {
            scan.damaged = true;
            scan.damage = error;
            scan.packetsBeforeDamage = stream.reader().counts().packets;
            break;
        }
        if (scan.datagrams > 0) {
            const std::int64_t step = capture::forwardStepNs(last, d.timeNs);
            if (step > kLongestGapNs) {
                ++scan.longGaps;
                scan.longestGapNs = std::max(scan.longestGapNs, step);
            }
            scan.lengthNs = saturatedSum(scan.lengthNs, stepNs(last, d.timeNs, o.keepGaps));
        }
        last = d.timeNs;
        ++scan.datagrams;
        for (const TuioContent::Fseq& f :
             readTuioContent(reinterpret_cast<const char*>(d.payload), d.size).fseqs) {
            ++scan.frames;
            if (f.value > 0) {
                scan.fseqMin = std::min(scan.fseqMin, f.value);
                scan.fseqMax = std::max(scan.fseqMax, f.value);
            }
        }
    }
}

// Tells what the scan found that the user must know: that there is
// nothing to play (2), a damaged end, the datagrams left out, the pauses
// shortened. -1 to go on.
int reportScan(const ReplayOptions& o, const Scan& scan, const PortStream& stream) {
    const std::string cutText = scan.damaged
                                    ? "'" + o.path + "' is cut off or damaged after its first " +
                                          std::to_string(scan.packetsBeforeDamage) +
                                          " packets (libpcap: " + scan.damage + ")"
                                    : "";
    if (scan.datagrams == 0) {
        std::fprintf(
            stderr, "quorvel-tuio-send: %s\n",
            scan.damaged ? cutText.c_str() : nothingForPort(o.path, o.port, stream).c_str());
        return 2;
    }
    if (scan.damaged)
        std::fprintf(stderr, "quorvel-tuio-send: %s: replaying the %ld datagrams before it\n",
                     cutText.c_str(), scan.datagrams);
    if (stream.reader().incompleteDatagrams() > 0)
        std::fprintf(stderr,
                     "quorvel-tuio-send: %zu UDP datagrams of '%s' came in IP fragments that are "
                     "not all in the capture; they are left out\n",
                     stream.reader().incompleteDatagrams(), o.path.c_str());
    if (stream.reader().counts().cut > 0)
        std::fprintf(stderr,
                     "quorvel-tuio-send: %ld UDP packets of '%s' were cut short by the capture's "
                     "snapshot length; they are left out\n",
                     stream.reader().counts().cut, o.path.c_str());
    if (scan.longGaps > 0 && !o.keepGaps)
        std::fprintf(stderr,
                     "quorvel-tuio-send: '%s' has %ld pause%s longer than %s (the longest %s): "
                     "each is played as %s; --keep-gaps plays them as captured\n",
                     o.path.c_str(), scan.longGaps, scan.longGaps == 1 ? "" : "s",
                     seconds(kLongestGapNs).c_str(), seconds(scan.longestGapNs).c_str(),
                     seconds(kShortenedGapNs).c_str());
    return -1;
}

// Reads the capture through: checks it, and learns its length and frames.
// Returns -1 to go on, or the exit status after a message.
int scanCapture(const ReplayOptions& o, Scan& scan) {
    PortStream stream(o.port);
    std::string error;
    switch (stream.open(o.path, error)) {
        case capture::CaptureReader::OpenFault::none:
            break;
        case capture::CaptureReader::OpenFault::unreadable:
            std::fprintf(stderr, "quorvel-tuio-send: %s\n", error.c_str());
            return 1;
        case capture::CaptureReader::OpenFault::notCapture:
            std::fprintf(stderr, "quorvel-tuio-send: %s\n", error.c_str());
            return 2;
    }
    measureCapture(o, stream, scan);
    return reportScan(o, scan, stream);
}

// What a receiver holds of each TUIO profile after the datagrams so far.
struct Profile {
    bool alive = false;      // the last alive list named someone
    std::int32_t fseq = -1;  // the last positive frame number, or -1
};

class Player {
  public:
    Player(const ReplayOptions& o, const Scan& scan, ReplayClock& clock)
        : o_(o), scan_(scan), clock_(clock) {}
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    int run() {
        std::string error;
        if (!out_.open(o_.toAddress, o_.toPort, error)) {
            std::fprintf(stderr, "quorvel-tuio-send: cannot open a UDP socket: %s\n",
                         error.c_str());
            return 1;
        }
        if (!o_.keepFseq && fseqSpan() > 0) numberFramesFromTheClock();

        catchStopSignals(true);
        const auto start = clock_.now();
        auto roundStart = start;
        nextStatus_ = start + std::chrono::seconds(1);
        bool readFailed = false;
        for (round_ = 0; !clock_.stopRequested(); ++round_) {
            Clock::time_point lastDue;
            if (!playRound(roundStart, lastDue)) {
                readFailed = true;
                break;
            }
            if (!o_.loop || clock_.stopRequested()) break;
            // The next round follows after the capture's mean spacing, as
            // one more datagram would.
            const std::int64_t gapNs =
                scan_.datagrams > 1 ? scan_.lengthNs / (scan_.datagrams - 1) : 0;
            roundStart = std::max<Clock::time_point>(dueAt(lastDue, gapNs, o_.speed),
                                                     lastDue + kLeastRoundGap);
            roundOffset_ = (roundOffset_ + fseqSpan()) % INT32_MAX;
        }
        return endRun(start, readFailed);
    }

  private:
    // Each replay numbers its frames from the clock (microseconds, so
    // faster than any replay counts), so a receiver that saw an earlier
    // replay of the same capture does not take this one for its late
    // frames.
    void numberFramesFromTheClock() {
        const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
        const std::int64_t base = 1 + us % 2000000000;
        roundOffset_ = ((base - scan_.fseqMin) % INT32_MAX + INT32_MAX) % INT32_MAX;
    }

    // Lifts what is still down, says how the run went and gives its exit
    // status.
    int endRun(Clock::time_point start, bool readFailed) {
        progress_.done();
        liftWhatIsDown();
        out_.finish();
        if (out_.refused() > 0 && !told_)
            std::fprintf(stderr, "quorvel-tuio-send: %s\n", nothingListensText(o_.toText).c_str());
        const double took = std::chrono::duration<double>(clock_.now() - start).count();

        std::printf("quorvel-tuio-send: replayed %ld datagrams (%ld frames) of %s to %s in %.1f s",
                    sent_, frames_, o_.path.c_str(), o_.toText.c_str(), took);
        if (o_.loop) std::printf(", %ld round%s", round_ + 1, round_ == 0 ? "" : "s");
        if (lifted_ > 0) std::printf(", then lifted what was still down");
        std::printf("\n");
        std::fflush(stdout);
        if (failedSends_ > 0) {
            std::fprintf(stderr, "quorvel-tuio-send: %ld datagrams could not be sent to %s: %s\n",
                         failedSends_, o_.toText.c_str(), std::strerror(sendErrno_));
            return 1;
        }
        if (readFailed) return 1;
        if (out_.refused() > 0 && !out_.delivered()) return 1;
        return scan_.damaged ? 2 : 0;
    }

    std::int64_t fseqSpan() const {
        return scan_.fseqMax >= scan_.fseqMin
                   ? static_cast<std::int64_t>(scan_.fseqMax) - scan_.fseqMin + 1
                   : 0;
    }

    // Frame numbers of later rounds count on from the last round's, so a
    // receiver does not take a short capture played again for late frames.
    std::int32_t shifted(std::int32_t fseq) const {
        if (fseq <= 0 || roundOffset_ == 0) return fseq;
        return static_cast<std::int32_t>((fseq - 1 + roundOffset_) % INT32_MAX + 1);
    }

    void status(Clock::time_point roundStart) {
        const auto now = clock_.now();
        if (now < nextStatus_) return;
        nextStatus_ += std::chrono::seconds(1);
        if (nextStatus_ <= now) nextStatus_ = now + std::chrono::seconds(1);
        const std::int64_t at = std::clamp<std::int64_t>(
            static_cast<std::int64_t>(
                static_cast<double>(std::chrono::duration_cast<Ns>(now - roundStart).count()) *
                o_.speed),
            0, scan_.lengthNs);
        std::string text = "replay: ";
        if (o_.loop) text += "round " + std::to_string(round_ + 1) + ", ";
        text += seconds(at) + " / " + seconds(scan_.lengthNs) + ", " +
                std::to_string(roundFrames_) + " / " + std::to_string(scan_.frames) + " frames";
        progress_.show(text);
    }

    void waitUntil(Clock::time_point due, Clock::time_point roundStart) {
        while (!clock_.stopRequested()) {
            status(roundStart);
            const auto now = clock_.now();
            if (now >= due) return;
            clock_.sleepUntil(std::min(due, nextStatus_));
        }
    }

    bool send(const char* data, std::size_t size) {
        const bool sent = out_.send(data, size);
        if (out_.refused() > 0 && !told_) {
            told_ = true;
            progress_.done();
            std::fprintf(stderr, "quorvel-tuio-send: %s\n", nothingListensText(o_.toText).c_str());
        }
        if (sent) return true;
        ++failedSends_;
        sendErrno_ = out_.lastError();
        return false;
    }

    // One pass through the capture, the first datagram at roundStart. False
    // when the file could not be opened or read again.
    bool playRound(Clock::time_point roundStart, Clock::time_point& lastDue) {
        PortStream stream(o_.port);
        std::string error;
        if (stream.open(o_.path, error) != capture::CaptureReader::OpenFault::none) {
            progress_.done();
            std::fprintf(stderr, "quorvel-tuio-send: %s\n", error.c_str());
            return false;
        }
        roundFrames_ = 0;
        lastDue = roundStart;
        std::int64_t position = 0, last = 0;
        bool first = true;
        capture::UdpDatagram d;
        while (!clock_.stopRequested() &&
               stream.next(d, error) == capture::CaptureReader::Next::datagram) {
            if (!first) position = saturatedSum(position, stepNs(last, d.timeNs, o_.keepGaps));
            first = false;
            last = d.timeNs;
            lastDue = dueAt(roundStart, position, o_.speed);
            waitUntil(lastDue, roundStart);
            if (clock_.stopRequested()) break;

            const char* data = reinterpret_cast<const char*>(d.payload);
            TuioContent content = readTuioContent(data, d.size);
            if (roundOffset_ != 0 && !content.fseqs.empty()) {
                patched_.assign(data, data + d.size);
                for (TuioContent::Fseq& f : content.fseqs) {
                    if (f.offset == std::string::npos) continue;
                    f.value = shifted(f.value);
                    writeFseq(patched_.data(), f.offset, f.value);
                }
                data = patched_.data();
            }
            if (send(data, d.size)) ++sent_;
            roundFrames_ += static_cast<long>(content.fseqs.size());
            frames_ += static_cast<long>(content.fseqs.size());
            follow(content);
        }
        status(roundStart);
        return true;
    }

    void follow(const TuioContent& content) {
        if (!content.frameSource.empty()) {
            frameSource_ = content.frameSource.substr(0, kLongestSource);
            frameDimension_ = content.frameDimension;
        }
        const auto profile = [this](const std::string& name) -> Profile* {
            if (name == "/tuio2/frm") return profile2();
            if (name.compare(0, 6, "/tuio/") != 0 && name != "/tuio2/") return nullptr;
            if (name.size() > kLongestProfile) return nullptr;
            auto p = profiles_.find(name);
            if (p != profiles_.end()) return &p->second;
            if (profiles_.size() >= kProfilesKept) return nullptr;
            return &profiles_[name];
        };
        for (const TuioContent::Alive& a : content.alives) {
            if (Profile* p = profile(a.profile)) p->alive = a.count > 0;
        }
        for (const TuioContent::Fseq& f : content.fseqs) {
            Profile* p = profile(f.profile);
            if (p != nullptr && f.value > 0) p->fseq = f.value;
        }
    }

    // As the sender does in its other modes: whatever the capture left down
    // when the replay ends or is stopped is lifted, with one more frame.
    void liftWhatIsDown() {
        for (const auto& [name, p] : profiles_) {
            if (!p.alive) continue;
            const std::int32_t fseq = p.fseq < 0 ? -1 : (p.fseq == INT32_MAX ? 1 : p.fseq + 1);
            // TUIO 2.0 has no repeat marker, and its frame ids start at 1.
            const std::string bundle =
                name == "/tuio2/" ? liftBundle2(frameSource_, frameDimension_, fseq < 0 ? 1 : fseq)
                                  : liftBundle(name, fseq);
            if (send(bundle.data(), bundle.size())) ++lifted_;
        }
    }

    // TUIO 2.0's frame ids and alv are one profile, "/tuio2/".
    Profile* profile2() {
        auto p = profiles_.find("/tuio2/");
        if (p != profiles_.end()) return &p->second;
        if (profiles_.size() >= kProfilesKept) return nullptr;
        return &profiles_["/tuio2/"];
    }

    const ReplayOptions& o_;
    const Scan& scan_;
    ReplayClock& clock_;
    UdpOut out_;
    bool told_ = false;
    std::string frameSource_;
    std::int32_t frameDimension_ = 0;
    ProgressLine progress_;
    Clock::time_point nextStatus_;
    long round_ = 0, roundFrames_ = 0, frames_ = 0, sent_ = 0, lifted_ = 0, failedSends_ = 0;
    int sendErrno_ = 0;
    std::int64_t roundOffset_ = 0;
    std::vector<char> patched_;
    std::map<std::string, Profile> profiles_;
};

class SystemClock : public ReplayClock {
  public:
    Clock::time_point now() override { return Clock::now(); }
    void sleepUntil(Clock::time_point t) override { tuiosend::sleepUntil(t); }
    bool stopRequested() override { return tuiosend::stopRequested(); }
};

}  // namespace

ReplayClock& systemReplayClock() {
    static SystemClock clock;
    return clock;
}

int replay(const ReplayOptions& given, ReplayClock& clock) {
    ReplayOptions options = given;
    if (!options.portGiven) options.port = chosenPort(options.path, options.port);
    Scan scan;
    const int refused = scanCapture(options, scan);
    if (refused >= 0) return refused;
    return Player(options, scan, clock).run();
}

}  // namespace tuiosend
