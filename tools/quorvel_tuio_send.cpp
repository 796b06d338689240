// quorvel-tuio-send: plays TUIO 1.1 cursor frames to a host and port, for
// trying Quorvel without a touch table, and for its tests and benchmarks.
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ip/UdpSocket.h"
#include "tools/tuio_frames.h"

namespace {

using Clock = std::chrono::steady_clock;

const char* const kUsage =
    "Usage: quorvel-tuio-send [OPTIONS]                play moving fingers\n"
    "       quorvel-tuio-send [OPTIONS] --script FILE  replay a script of frames (- reads stdin)\n"
    "\n"
    "Sends TUIO 1.1 cursor frames (/tuio/2Dcur source, alive, set, fseq; one OSC\n"
    "bundle per UDP datagram) to HOST:PORT. A frame too large for 4096 bytes is\n"
    "split: each part repeats alive, and all but the last end with fseq -1.\n"
    "\n"
    "Options:\n"
    "  --host HOST      where to send (default 127.0.0.1)\n"
    "  --port PORT      UDP port, 1..65535 (default 3333)\n"
    "  --fps F          frames per second, above 0 and at most 100000 (default 60)\n"
    "  --fingers N      number of fingers, 1..500 (default 3)\n"
    "  --seconds S      how long the fingers play, above 0 and at most 86400 (default 10)\n"
    "  --cycle S        seconds from one touch of a finger to its next (default 2);\n"
    "                   each touch lasts three quarters of it\n"
    "  --hold           every finger stays down for the whole run\n"
    "  --script FILE    send the frames of FILE instead of moving fingers\n"
    "  --fseq-start N   sequence number of the first frame, 0..2147483647 (default:\n"
    "                   taken from the clock, so that one run follows another)\n"
    "  --source NAME    source name sent in every frame (default quorvel-tuio-send@HOSTNAME)\n"
    "  -h, --help       show this text\n"
    "\n"
    "Whatever the mode, the last frame lifts every finger; so does Ctrl-C.\n"
    "\n"
    "Script format, one command a line ('#' starts a comment):\n"
    "  frame [SESSION:X,Y ...]  one frame: exactly these cursors are down, at these\n"
    "                           positions (0..1); a session left out has lifted\n"
    "  wait MS                  pause MS milliseconds before the next frame\n"
    "  fseq N                   the next frame carries sequence number N and the\n"
    "                           following ones count on from it; -1 marks the next\n"
    "                           frame as a repeat and leaves the count alone\n"
    "Frames follow each other at the --fps rate.\n";

std::atomic<bool> gStop{false};

void onSignal(int) {
    gStop = true;
}

[[noreturn]] void usageError(const std::string& what) {
    std::fprintf(stderr, "quorvel-tuio-send: %s\nTry 'quorvel-tuio-send --help'.\n", what.c_str());
    std::exit(2);
}

double numberArg(const std::string& opt, const char* text, double lo, double hi,
                 const char* range) {
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(text, &end);
    if (*text == '\0' || *end != '\0' || errno != 0 || !std::isfinite(v) || v <= lo || v > hi)
        usageError(opt + " needs a number " + range + ", not '" + text + "'");
    return v;
}

long intArg(const std::string& opt, const char* text, long lo, long hi) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (*text == '\0' || *end != '\0' || errno != 0 || v < lo || v > hi) {
        usageError(opt + " needs a whole number " + std::to_string(lo) + ".." + std::to_string(hi) +
                   ", not '" + text + "'");
    }
    return v;
}

// Sleeps until t in short steps, so Ctrl-C is seen within a moment even
// during a long wait of a script.
void sleepUntil(Clock::time_point t) {
    while (!gStop) {
        auto now = Clock::now();
        if (now >= t) return;
        std::this_thread::sleep_for(
            std::min<Clock::duration>(t - now, std::chrono::milliseconds(50)));
    }
}

struct Sender {
    UdpTransmitSocket socket;
    std::string source;
    long frames = 0, datagrams = 0;

    void send(const tuiosend::Frame& f) {
        for (const std::string& d : tuiosend::encodeFrame(f, source)) {
            socket.Send(d.data(), d.size());
            ++datagrams;
        }
        ++frames;
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1", scriptPath, source;
    long port = 3333, fingers = 3, fseqStart = -1;
    double fps = 60, seconds = 10, cycle = 2;
    bool hold = false, fingersGiven = false, secondsGiven = false;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--hold") {
            hold = true;
            continue;
        }
        const bool takesValue = a == "--host" || a == "--port" || a == "--fps" ||
                                a == "--fingers" || a == "--seconds" || a == "--cycle" ||
                                a == "--script" || a == "--fseq-start" || a == "--source";
        if (!takesValue) usageError("unknown argument '" + a + "'");
        if (i + 1 >= argc) usageError(a + " needs a value");
        const char* v = argv[++i];
        if (a == "--host") {
            host = v;
        } else if (a == "--port") {
            port = intArg(a, v, 1, 65535);
        } else if (a == "--fps") {
            fps = numberArg(a, v, 0, 100000, "above 0 and at most 100000");
        } else if (a == "--fingers") {
            fingers = intArg(a, v, 1, tuiosend::kMaxCursors);
            fingersGiven = true;
        } else if (a == "--seconds") {
            seconds = numberArg(a, v, 0, 86400, "above 0 and at most 86400");
            secondsGiven = true;
        } else if (a == "--cycle") {
            cycle = numberArg(a, v, 0, 3600, "above 0 and at most 3600");
        } else if (a == "--script") {
            scriptPath = v;
        } else if (a == "--fseq-start") {
            fseqStart = intArg(a, v, 0, 2147483647);
        } else if (a == "--source") {
            source = v;
        }
    }
    if (!scriptPath.empty() && (fingersGiven || secondsGiven || hold))
        usageError("--script plays its own frames: leave out --fingers, --seconds and --hold");

    // Resolve the host here: oscpack would quietly send to 0.0.0.0 for a
    // name it cannot resolve.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) {
        std::fprintf(stderr, "quorvel-tuio-send: cannot find the IPv4 address of host '%s'\n",
                     host.c_str());
        return 1;
    }
    const unsigned long address =
        ntohl(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(res);

    tuiosend::Script script;
    if (!scriptPath.empty()) {
        std::ifstream file;
        std::istream* in = &std::cin;
        if (scriptPath != "-") {
            file.open(scriptPath);
            if (!file) {
                std::fprintf(stderr, "quorvel-tuio-send: cannot open script '%s': %s\n",
                             scriptPath.c_str(), std::strerror(errno));
                return 1;
            }
            in = &file;
        }
        try {
            script = tuiosend::parseScript(*in, 1000.0 / fps);
        } catch (const tuiosend::ScriptError& e) {
            std::fprintf(stderr, "quorvel-tuio-send: %s: %s\n", scriptPath.c_str(), e.what());
            return 2;
        }
    }

    if (source.empty()) {
        char name[256] = "localhost";
        gethostname(name, sizeof name - 1);
        source = std::string("quorvel-tuio-send@") + name;
    }
    if (fseqStart < 0) {
        // Milliseconds of the wall clock: a later run starts above the last
        // frame of an earlier one at any rate up to 1000 fps, so a receiver
        // that drops late frames does not take the new run for old frames.
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
        fseqStart = 1 + ms % 2000000000;
    }

    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    std::unique_ptr<Sender> out;
    try {
        out.reset(
            new Sender{UdpTransmitSocket(IpEndpointName(address, static_cast<int>(port))), source});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvel-tuio-send: cannot open a UDP socket to %s:%ld: %s\n",
                     host.c_str(), port, e.what());
        return 1;
    }

    const auto interval = std::chrono::duration<double>(1.0 / fps);
    const auto start = Clock::now();
    int32_t fseq = static_cast<int32_t>(fseqStart);
    auto nextFseq = [&fseq] {
        int32_t n = fseq;
        fseq = fseq == INT32_MAX ? 1 : fseq + 1;
        return n;
    };

    if (scriptPath.empty()) {
        tuiosend::FingerPlayer player(static_cast<int>(fingers), cycle, hold);
        const long frames = std::max(1L, std::lround(seconds * fps));
        for (long k = 0; k < frames && !gStop; ++k) {
            sleepUntil(start + std::chrono::duration_cast<Clock::duration>(interval * k));
            if (gStop) break;
            out->send(tuiosend::Frame{player.at(k / fps), nextFseq()});
        }
        sleepUntil(start + std::chrono::duration_cast<Clock::duration>(interval * frames));
    } else {
        auto due = start;
        bool first = true;
        for (const tuiosend::ScriptStep& step : script.steps) {
            if (!first) due += std::chrono::duration_cast<Clock::duration>(interval);
            first = false;
            due += std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double, std::milli>(step.waitMs));
            sleepUntil(due);
            if (gStop) break;
            tuiosend::Frame f = step.frame;
            if (step.fseqGiven && f.fseq != -1) fseq = f.fseq;
            if (!step.fseqGiven || f.fseq != -1) f.fseq = nextFseq();
            out->send(f);
        }
        due += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::milli>(script.endWaitMs));
        if (!script.steps.empty()) due += std::chrono::duration_cast<Clock::duration>(interval);
        sleepUntil(due);
    }

    // Lift every finger, so nothing stays down at the receiver after a
    // stop; after a script that already ended with an empty frame this is
    // one more empty frame, which changes nothing.
    out->send(tuiosend::Frame{{}, nextFseq()});
    std::printf("quorvel-tuio-send: sent %ld frames in %ld datagrams to %s:%ld\n", out->frames,
                out->datagrams, host.c_str(), port);
    return 0;
}
