// quorvel-tuio-send: plays TUIO 1.1 cursor frames to a host and port, for
// trying Quorvel without a touch table, and for its tests and benchmarks.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "ip/UdpSocket.h"
#include "tools/endpoint.h"
#include "tools/record.h"
#include "tools/replay.h"
#include "tools/run_control.h"
#include "tools/tuio_frames.h"

namespace {

using tuiosend::Clock;
using tuiosend::sleepUntil;

const char* const kUsage =
    "Usage: quorvel-tuio-send [OPTIONS]                play moving fingers\n"
    "       quorvel-tuio-send [OPTIONS] --script FILE  replay a script of frames (- reads stdin)\n"
    "       quorvel-tuio-send --record FILE [--port P] [--forward HOST:PORT]\n"
    "       quorvel-tuio-send --replay FILE [--port P] [--speed X] [--loop] [--to HOST:PORT]\n"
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
    "Playing fingers or a script, the last frame lifts every finger; so does Ctrl-C.\n"
    "\n"
    "Record and replay (pcap capture files, as tcpdump and Wireshark read and write):\n"
    "  --record FILE    receive TUIO on UDP port PORT (default 3333) and write every\n"
    "                   datagram with its arrival time to FILE, until Ctrl-C or SIGTERM.\n"
    "                   FILE is written as FILE.part-XXXXXX and renamed when it stops,\n"
    "                   so an existing FILE stays whole until then. One status line a\n"
    "                   second on standard error.\n"
    "  --forward HOST:PORT  with --record: send every datagram on at once, e.g. to a\n"
    "                   Quorvel on this machine while the tracker sends to another port\n"
    "  --replay FILE    send the UDP datagrams for port PORT (default 3333) of a pcap or\n"
    "                   pcapng capture with their original spacing; captures made by\n"
    "                   tcpdump -w or Wireshark play too (Ethernet, Linux cooked, raw IP\n"
    "                   and BSD loopback, IPv4, fragments put together)\n"
    "  --to HOST:PORT   with --replay: where to send (default 127.0.0.1 and PORT)\n"
    "  --speed X        with --replay: play X times as fast, above 0 and at most 1000\n"
    "                   (default 1)\n"
    "  --loop           with --replay: play the capture again and again until Ctrl-C;\n"
    "                   the frame numbers of each round count on from the last\n"
    "A replay that ends or is stopped lifts what the capture left down, with one\n"
    "more frame. Bad arguments and files that are not usable captures exit with\n"
    "status 2, failures of the system (a port taken, a file not readable or\n"
    "writable) with 1.\n"
    "\n"
    "Script format, one command a line ('#' starts a comment):\n"
    "  frame [SESSION:X,Y ...]  one frame: exactly these cursors are down, at these\n"
    "                           positions (0..1); a session left out has lifted\n"
    "  wait MS                  pause MS milliseconds before the next frame\n"
    "  fseq N                   the next frame carries sequence number N and the\n"
    "                           following ones count on from it; -1 marks the next\n"
    "                           frame as a repeat and leaves the count alone\n"
    "Frames follow each other at the --fps rate.\n";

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

// "HOST:PORT" of --to or --forward, resolved; exits as the tool does for a
// bad argument or a host it cannot find.
void endpointArg(const std::string& opt, const std::string& text, std::uint32_t& address,
                 std::uint16_t& port) {
    std::string host;
    long number = 0;
    if (!tuiosend::splitHostPort(text, host, number))
        usageError(opt + " needs HOST:PORT with a port 1..65535, e.g. 127.0.0.1:3333, not '" +
                   text + "'");
    if (!tuiosend::resolveIpv4(host, address)) {
        std::fprintf(stderr, "quorvel-tuio-send: cannot find the IPv4 address of host '%s'\n",
                     host.c_str());
        std::exit(1);
    }
    port = static_cast<std::uint16_t>(number);
}

// Options that belong to one mode only: a call that mixes them is refused,
// rather than some of its options being quietly ignored.
void checkModes(const std::vector<std::string>& given, bool record, bool replay) {
    const auto has = [&given](const char* opt) {
        return std::find(given.begin(), given.end(), opt) != given.end();
    };
    if (record && replay) usageError("--record and --replay are two runs: give one of them");
    const std::vector<std::string> recordOnes{"--record", "--port", "--forward"};
    const std::vector<std::string> replayOnes{"--replay", "--port", "--speed", "--loop", "--to"};
    const auto fits = [](const std::vector<std::string>& ones, const std::string& opt) {
        return std::find(ones.begin(), ones.end(), opt) != ones.end();
    };
    for (const std::string& opt : given) {
        if (record && !fits(recordOnes, opt))
            usageError("--record takes only --port and --forward, not " + opt);
        if (replay && !fits(replayOnes, opt))
            usageError("--replay takes only --port, --speed, --loop and --to, not " + opt);
    }
    for (const char* opt : {"--speed", "--loop", "--to"}) {
        if (!replay && has(opt)) usageError(std::string(opt) + " goes with --replay FILE");
    }
    if (!record && has("--forward")) usageError("--forward goes with --record FILE");
}

}  // namespace

int main(int argc, char** argv) {
    std::string host = "127.0.0.1", scriptPath, source, recordPath, replayPath, toText, forwardText;
    long port = 3333, fingers = 3, fseqStart = -1;
    double fps = 60, seconds = 10, cycle = 2, speed = 1;
    bool hold = false, fingersGiven = false, secondsGiven = false, loop = false;
    std::vector<std::string> given;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--hold" || a == "--loop") {
            (a == "--hold" ? hold : loop) = true;
            given.push_back(a);
            continue;
        }
        const bool takesValue = a == "--host" || a == "--port" || a == "--fps" ||
                                a == "--fingers" || a == "--seconds" || a == "--cycle" ||
                                a == "--script" || a == "--fseq-start" || a == "--source" ||
                                a == "--record" || a == "--replay" || a == "--speed" ||
                                a == "--to" || a == "--forward";
        if (!takesValue) usageError("unknown argument '" + a + "'");
        if (i + 1 >= argc) usageError(a + " needs a value");
        given.push_back(a);
        const char* v = argv[++i];
        if (a == "--record" || a == "--replay") {
            if (*v == '\0') usageError(a + " needs a file name");
            (a == "--record" ? recordPath : replayPath) = v;
        } else if (a == "--speed") {
            speed = numberArg(a, v, 0, 1000, "above 0 and at most 1000");
        } else if (a == "--to") {
            toText = v;
        } else if (a == "--forward") {
            forwardText = v;
        } else if (a == "--host") {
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
    checkModes(given, !recordPath.empty(), !replayPath.empty());
    if (!recordPath.empty()) {
        tuiosend::RecordOptions o;
        o.path = recordPath;
        o.port = static_cast<std::uint16_t>(port);
        if (!forwardText.empty()) {
            o.forward = true;
            o.forwardText = forwardText;
            endpointArg("--forward", forwardText, o.forwardAddress, o.forwardPort);
        }
        return tuiosend::record(o);
    }
    if (!replayPath.empty()) {
        tuiosend::ReplayOptions o;
        o.path = replayPath;
        o.port = o.toPort = static_cast<std::uint16_t>(port);
        o.speed = speed;
        o.loop = loop;
        o.toAddress = 0x7f000001;  // 127.0.0.1
        if (!toText.empty()) endpointArg("--to", toText, o.toAddress, o.toPort);
        o.toText = tuiosend::addressText(o.toAddress, o.toPort);
        return tuiosend::replay(o);
    }
    if (!scriptPath.empty() && (fingersGiven || secondsGiven || hold))
        usageError("--script plays its own frames: leave out --fingers, --seconds and --hold");

    // Resolve the host here: oscpack would quietly send to 0.0.0.0 for a
    // name it cannot resolve.
    std::uint32_t address = 0;
    if (!tuiosend::resolveIpv4(host, address)) {
        std::fprintf(stderr, "quorvel-tuio-send: cannot find the IPv4 address of host '%s'\n",
                     host.c_str());
        return 1;
    }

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

    tuiosend::catchStopSignals(false);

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
        for (long k = 0; k < frames && !tuiosend::stopRequested(); ++k) {
            sleepUntil(start + std::chrono::duration_cast<Clock::duration>(interval * k));
            if (tuiosend::stopRequested()) break;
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
            if (tuiosend::stopRequested()) break;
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
