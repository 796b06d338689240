// quorvel-tuio-send: plays TUIO frames to a host and port, for trying
// Quorvel without a touch table, and for its tests and benchmarks; records
// and replays the TUIO a tracker sends.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <unistd.h>
#endif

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

#include "tools/endpoint.h"
#ifndef _WIN32
#include "tools/record.h"
#include "tools/replay.h"
#endif
#include "tools/run_control.h"
#include "tools/tuio_frames.h"
#include "tools/udp_out.h"

namespace {

using tuiosend::Clock;
using tuiosend::sleepUntil;

// The help, in parts: the record and replay parts are the Linux build's
// alone (they read and write pcap files with libpcap, which the Windows
// build does not have), which says in one line where they are instead.
const char* const kUsage =
    "Usage: quorvel-tuio-send [OPTIONS]                play moving fingers\n"
    "       quorvel-tuio-send [OPTIONS] --script FILE  replay a script of frames (- reads stdin)\n";
#ifndef _WIN32
const char* const kCaptureUsage =
    "       quorvel-tuio-send --record FILE [--port P] [--forward HOST:PORT]\n"
    "       quorvel-tuio-send --replay FILE [--port P] [--speed X] [--loop] [--to HOST:PORT]\n"
    "                         [--keep-gaps] [--keep-fseq]\n";
#endif
// The ranges and defaults quoted here are written out again in Options, readOptionValue() and
// checkOptionsTogether(), so a changed limit has to be changed in both the text and the code.
const char* const kAbout =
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
    "  --objects N      also N markers (/tuio/2Dobj, symbols 0..N-1), 0..100, each turning\n"
    "                   in its place on the surface for the whole run\n"
    "  --blobs N        also N blobs (/tuio/2Dblb), 0..100, moving, turning and changing\n"
    "                   size; with --objects or --blobs, --fingers may be 0\n"
    "  --tuio2          send TUIO 2.0 (/tuio2/frm, ptr, tok, bnd, then alv last; frame\n"
    "                   ids from the fseq count, source quorvel-tuio-send:0@ADDRESS,\n"
    "                   sensor 1920x1080) instead of TUIO 1.1\n"
    "  -h, --help       show this text\n"
    "\n"
    "Playing fingers or a script, the last frame lifts every finger; so does Ctrl-C.\n"
    "Sending to this machine, a send the system refuses (nothing holds the port) is\n"
    "said once; if nothing received any datagram, the exit status is 1.\n";
#ifndef _WIN32
const char* const kCaptureHelp =
    "\n"
    "Record and replay (pcap capture files, as tcpdump and Wireshark read and write):\n"
    "  --record FILE    receive TUIO on UDP port PORT (default 3333) and write every\n"
    "                   datagram with its arrival time to FILE, until Ctrl-C or SIGTERM.\n"
    "                   FILE is written as FILE.part-XXXXXX and renamed when it stops,\n"
    "                   so an existing FILE stays whole until then. One status line a\n"
    "                   second on standard error.\n"
    "  --forward HOST:PORT  with --record: send every datagram on at once, e.g. to a\n"
    "                   Quorvel on this machine while the tracker sends to another port\n"
    "  --replay FILE    send the UDP datagrams of a pcap or pcapng capture with their\n"
    "                   original spacing; captures made by tcpdump -w or Wireshark\n"
    "                   play too (Ethernet, Linux cooked, raw IP and BSD loopback,\n"
    "                   IPv4, fragments put together)\n"
    "  --to HOST:PORT   with --replay: where to send (default 127.0.0.1:3333)\n"
    "  --speed X        with --replay: play X times as fast, above 0 and at most 1000\n"
    "                   (default 1)\n"
    "  --loop           with --replay: play the capture again and again until Ctrl-C;\n"
    "                   the frame numbers of each round count on from the last\n"
    "  --keep-gaps      with --replay: play pauses longer than 30 s as captured (they\n"
    "                   are shortened to 1 s otherwise, with one line saying so)\n"
    "  --keep-fseq      with --replay: send the frame numbers (fseq, TUIO 2.0 frame\n"
    "                   ids) as captured; otherwise each replay renumbers them from the\n"
    "                   clock, so a receiver never takes a replay for late frames\n"
    "With --replay, --port only chooses which datagrams of the capture play: without\n"
    "it, those of the capture's one UDP port (of port 3333 if it has several). They\n"
    "go to 127.0.0.1:3333 unless --to says otherwise.\n"
    "A replay that ends or is stopped lifts what the capture left down, with one\n"
    "more frame. Bad arguments and files that are not usable captures exit with\n"
    "status 2, failures of the system (a port taken, a file not readable or\n"
    "writable) with 1.\n";
#else
const char* const kCaptureHelp =
    "\n"
    "This Windows build has no --record and --replay: they are in the Linux build.\n";
#endif
const char* const kScriptHelp =
    "\n"
    "Script format, one command a line ('#' starts a comment):\n"
    "  frame [SESSION:X,Y ...]  one frame: exactly these cursors are down, at these\n"
    "                           positions (0..1); a session left out has lifted\n"
    "  wait MS                  pause MS milliseconds before the next frame\n"
    "  fseq N                   the next frame carries sequence number N and the\n"
    "                           following ones count on from it; -1 marks the next\n"
    "                           frame as a repeat and leaves the count alone\n"
    "Frames follow each other at the --fps rate.\n"
    "A frame may also hold objects and blobs (angles in radians):\n"
    "  o:SESSION:SYMBOL:X,Y[,ANGLE]            a marker (/tuio/2Dobj)\n"
    "  b:SESSION:X,Y,ANGLE,WIDTH,HEIGHT[,AREA]  a blob (/tuio/2Dblb); AREA defaults\n"
    "                                           to WIDTH*HEIGHT\n"
    "e.g. frame 1:0.5,0.5 o:2:7:0.3,0.3,1.57 b:3:0.7,0.7,0,0.1,0.05\n";

// Status 2 marks a mistake in the call, against 1 for a failure of the system. Callers rely on
// this not returning: they go on after the check as if the value were good.
[[noreturn]] void usageError(const std::string& what) {
    std::fprintf(stderr, "quorvel-tuio-send: %s\nTry 'quorvel-tuio-send --help'.\n", what.c_str());
    std::exit(2);
}

// The range is open below and closed above: with lo 0 and hi 1000, 0 is refused and 1000 accepted.
// `range` says the same in words and serves the message alone, so it has to be kept in step with
// the two numbers.
double numberArg(const std::string& opt, const char* text, double lo, double hi,
                 const char* range) {
    char* end = nullptr;
    // strtod reports a number out of range through errno and does not reset it on success, so a
    // value left by an earlier call would make a good number look bad.
    errno = 0;
    double v = std::strtod(text, &end);
    // The test of *end refuses trailing text such as "5x". isfinite() is needed because strtod
    // also reads "nan", which would slip through both comparisons with the limits.
    if (*text == '\0' || *end != '\0' || errno != 0 || !std::isfinite(v) || v <= lo || v > hi)
        usageError(opt + " needs a number " + range + ", not '" + text + "'");
    return v;
}

// Unlike numberArg(), both ends belong to the range: for a port, 1 and 65535 pass. A number too
// large for long is clamped by strtol and shows only in errno.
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

#ifndef _WIN32
// "HOST:PORT" of --to or --forward, resolved; exits as the tool does for a
// bad argument or a host it cannot find.
void endpointArg(const std::string& opt, const std::string& text, std::uint32_t& address,
                 std::uint16_t& port) {
    std::string host;
    long number = 0;
    if (!tuiosend::splitHostPort(text, host, number))
        usageError(opt + " needs HOST:PORT with a port 1..65535, e.g. 127.0.0.1:3333, not '" +
                   text + "'");
    // The look-up comes after the syntax check and has its own exit status: malformed text ends
    // with 2, a well-formed host that cannot be found with 1.
    if (!tuiosend::resolveIpv4(host, address)) {
        std::fprintf(stderr, "quorvel-tuio-send: cannot find the IPv4 address of host '%s'\n",
                     host.c_str());
        std::exit(1);
    }
    // The cast loses nothing, since splitHostPort() lets through only 1..65535.
    port = static_cast<std::uint16_t>(number);
}
#endif

// Options that belong to one mode only: a call that mixes them is refused,
// rather than some of its options being quietly ignored.
void checkModes(const std::vector<std::string>& given, bool record, bool replay) {
    const auto has = [&given](const char* opt) {
        return std::find(given.begin(), given.end(), opt) != given.end();
    };
    if (record && replay) usageError("--record and --replay are two runs: give one of them");
    // Each list holds the mode's own option too, because `given` contains it. --port is in both,
    // since both modes use it. A new option for recording or replaying must be added here, or that
    // mode refuses it.
    const std::vector<std::string> recordOnes{"--record", "--port", "--forward"};
    const std::vector<std::string> replayOnes{"--replay", "--port",      "--speed",    "--loop",
                                              "--to",     "--keep-gaps", "--keep-fseq"};
    const auto fits = [](const std::vector<std::string>& ones, const std::string& opt) {
        return std::find(ones.begin(), ones.end(), opt) != ones.end();
    };
    for (const std::string& opt : given) {
        if (record && !fits(recordOnes, opt))
            usageError("--record takes only --port and --forward, not " + opt);
        if (replay && !fits(replayOnes, opt))
            usageError("--replay takes only --port, --speed, --loop and --to, not " + opt +
                       " (and --keep-gaps and --keep-fseq)");
    }
    // The other direction: replay options without --replay. A recording with one of them has
    // already ended in the loop above, so this catches runs that play fingers or a script.
    for (const char* opt : {"--speed", "--loop", "--to", "--keep-gaps", "--keep-fseq"}) {
        if (!replay && has(opt)) usageError(std::string(opt) + " goes with --replay FILE");
    }
    if (!record && has("--forward")) usageError("--forward goes with --record FILE");
}

// Everything the command line says.
struct Options {
    // An empty path means that the mode was not asked for; main() and runPlay() choose what to run
    // by that alone. fingersText keeps the raw value until its lower limit is known.
    std::string host = "127.0.0.1", scriptPath, source, recordPath, replayPath, toText, forwardText,
                fingersText;
    // fseqStart -1 asks for a number from the clock. It cannot be mistaken for a given one,
    // because --fseq-start begins at 0.
    long port = 3333, fingers = 3, fseqStart = -1, objects = 0, blobs = 0;
    double fps = 60, seconds = 10, cycle = 2, speed = 1;
    // The flags ending in Given tell a default that was typed from an option left out: --seconds
    // 10 beside --script is refused, although 10 is also the default.
    bool hold = false, fingersGiven = false, secondsGiven = false, loop = false, tuio2 = false,
         keepGaps = false, keepFseq = false, portGiven = false;
    // The names of the accepted options in the order they came, repeats included, for
    // checkModes().
    std::vector<std::string> given;
};

// Reads the value of an option that takes one.
void readOptionValue(Options& o, const std::string& a, const char* v) {
    if (a == "--record" || a == "--replay") {
        // An empty name has to stop here: stored as a path it would look as if the option had not
        // been given, and the tool would play fingers instead.
        if (*v == '\0') usageError(a + " needs a file name");
        (a == "--record" ? o.recordPath : o.replayPath) = v;
    } else if (a == "--speed") {
        o.speed = numberArg(a, v, 0, 1000, "above 0 and at most 1000");
    } else if (a == "--to") {
        // Kept as text; endpointArg() splits and resolves it in runReplay(), once the whole
        // command line has passed its checks.
        o.toText = v;
    } else if (a == "--forward") {
        o.forwardText = v;
    } else if (a == "--host") {
        o.host = v;
    } else if (a == "--port") {
        o.port = intArg(a, v, 1, 65535);
        o.portGiven = true;
    } else if (a == "--fps") {
        o.fps = numberArg(a, v, 0, 100000, "above 0 and at most 100000");
    } else if (a == "--fingers") {
        // Checked once all options are known: 0 is allowed beside
        // objects or blobs.
        o.fingersText = v;
        o.fingersGiven = true;
    } else if (a == "--objects" || a == "--blobs") {
        (a == "--objects" ? o.objects : o.blobs) = intArg(a, v, 0, 100);
    } else if (a == "--seconds") {
        o.seconds = numberArg(a, v, 0, 86400, "above 0 and at most 86400");
        o.secondsGiven = true;
    } else if (a == "--cycle") {
        o.cycle = numberArg(a, v, 0, 3600, "above 0 and at most 3600");
    } else if (a == "--script") {
        o.scriptPath = v;
    } else if (a == "--fseq-start") {
        o.fseqStart = intArg(a, v, 0, 2147483647);
    } else if (a == "--source") {
        o.source = v;
    }
}

// What only the options together can tell: the fingers' least number,
// the modes, and what a script or TUIO 2.0 leaves out.
void checkOptionsTogether(Options& o) {
    if (o.fingersGiven) {
        // This must come before the total of sessions below, which would otherwise count the
        // default of 3 fingers. With --objects 2, --fingers 0 passes; without objects or blobs the
        // least is 1.
        o.fingers = intArg("--fingers", o.fingersText.c_str(), o.objects + o.blobs > 0 ? 0 : 1,
                           tuiosend::kMaxCursors);
    }
    checkModes(o.given, !o.recordPath.empty(), !o.replayPath.empty());
    if (!o.scriptPath.empty() && (o.fingersGiven || o.secondsGiven || o.hold))
        usageError("--script plays its own frames: leave out --fingers, --seconds and --hold");
    if (!o.scriptPath.empty() && o.objects + o.blobs > 0)
        usageError("--script plays its own frames: leave out --objects and --blobs");
    // The default fingers count as well: --objects 100 --blobs 100 without --fingers makes 203
    // sessions.
    if (o.fingers + o.objects + o.blobs > tuiosend::kMaxCursors)
        usageError("--fingers, --objects and --blobs together make at most " +
                   std::to_string(tuiosend::kMaxCursors) + " sessions");
    // Only the given start can be 0 here, as a number from the clock is at least 1. Ids set inside
    // a script are checked by checkFrameIds() after the script is read.
    if (o.tuio2 && o.fseqStart == 0)
        usageError("--fseq-start 0 is a reserved frame id in TUIO 2.0");
}

Options parseOptions(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Help ends the run as soon as it is met, so mistakes after it go unreported, while one
        // before it ends the run first. The checks of the options together are not reached.
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
#ifndef _WIN32
            std::fputs(kCaptureUsage, stdout);
#endif
            std::fputs(kAbout, stdout);
            std::fputs(kCaptureHelp, stdout);
            std::fputs(kScriptHelp, stdout);
            std::exit(0);
        }
        // The chain below picks the flag to set, and its last branch takes whatever is left. A new
        // switch therefore needs a place both in this condition and in the chain, or it would set
        // keepFseq.
        if (a == "--hold" || a == "--loop" || a == "--tuio2" || a == "--keep-gaps" ||
            a == "--keep-fseq") {
            (a == "--hold"        ? o.hold
             : a == "--loop"      ? o.loop
             : a == "--tuio2"     ? o.tuio2
             : a == "--keep-gaps" ? o.keepGaps
                                  : o.keepFseq) = true;
            // The name is noted besides the flag, because checkModes() looks only at `given`.
            o.given.push_back(a);
            continue;
        }
        // This list and the chain in readOptionValue() have to agree: a name found only here would
        // swallow its value without effect, and a name found only there would be refused as
        // unknown.
        const bool takesValue =
            a == "--host" || a == "--port" || a == "--fps" || a == "--fingers" ||
            a == "--seconds" || a == "--cycle" || a == "--script" || a == "--fseq-start" ||
            a == "--source" || a == "--record" || a == "--replay" || a == "--speed" ||
            a == "--to" || a == "--forward" || a == "--objects" || a == "--blobs";
        if (!takesValue) usageError("unknown argument '" + a + "'");
        if (i + 1 >= argc) usageError(a + " needs a value");
        o.given.push_back(a);
        // The step of i passes over the value, so it is not read as an option itself. It is taken
        // as it stands, even with leading dashes: "--source --loop" names the source "--loop" and
        // does not turn on looping.
        readOptionValue(o, a, argv[++i]);
    }
    checkOptionsTogether(o);
    return o;
}

#ifdef _WIN32
// Stands in for the Linux function so that main() is the same on both systems. It needs no return
// value, because usageError() ends the process.
int runRecord(const Options&) {
    usageError("--record is not in the Windows build (it writes pcap files with libpcap)");
}
int runReplay(const Options&) {
    usageError("--replay is not in the Windows build (it reads pcap files with libpcap)");
}
#else
// Translates the options for record(), whose result becomes the exit status. The forward address
// is resolved before that call, so a host that cannot be found ends the tool before recording
// begins.
int runRecord(const Options& o) {
    tuiosend::RecordOptions r;
    r.path = o.recordPath;
    r.port = static_cast<std::uint16_t>(o.port);
    if (!o.forwardText.empty()) {
        r.forward = true;
        r.forwardText = o.forwardText;
        endpointArg("--forward", o.forwardText, r.forwardAddress, r.forwardPort);
    }
    return tuiosend::record(r);
}

int runReplay(const Options& o) {
    tuiosend::ReplayOptions r;
    r.path = o.replayPath;
    // Passed beside the port because 3333 alone does not say whether it was typed, and replay
    // treats a chosen port differently from the default.
    r.portGiven = o.portGiven;
    r.port = static_cast<std::uint16_t>(o.port);
    r.speed = o.speed;
    r.loop = o.loop;
    r.keepGaps = o.keepGaps;
    r.keepFseq = o.keepFseq;
    // Quorvel's own TUIO port on this machine, whichever port the capture
    // was made on.
    r.toAddress = 0x7f000001;  // 127.0.0.1
    r.toPort = 3333;
    if (!o.toText.empty()) endpointArg("--to", o.toText, r.toAddress, r.toPort);
    r.toText = tuiosend::addressText(r.toAddress, r.toPort);
    return tuiosend::replay(r);
}
#endif

// Reads the script of --script; exits as the tool does for a file that
// cannot be read or is not a script.
tuiosend::Script loadScript(const Options& o) {
    // Declared outside the branch that opens it, since `in` may point to it and parseScript()
    // reads through that pointer after the branch has ended.
    std::ifstream file;
    std::istream* in = &std::cin;
    if (o.scriptPath != "-") {
        file.open(o.scriptPath);
        if (!file) {
            std::fprintf(stderr, "quorvel-tuio-send: cannot open script '%s': %s\n",
                         o.scriptPath.c_str(), std::strerror(errno));
            std::exit(1);
        }
        in = &file;
    }
    try {
        // The second argument is the time between frames in milliseconds: 20 at 50 fps. A script
        // that cannot be parsed ends with status 2, one that cannot be opened with 1.
        return tuiosend::parseScript(*in, 1000.0 / o.fps);
    } catch (const tuiosend::ScriptError& e) {
        std::fprintf(stderr, "quorvel-tuio-send: %s: %s\n", o.scriptPath.c_str(), e.what());
        std::exit(2);
    }
}

// Now as an OSC time tag: seconds since 1900 and a binary fraction.
std::uint64_t timeTagNow() {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    // 2208988800 is the number of seconds between the start of 1900, where OSC time begins, and
    // that of 1970, where the system clock's count begins.
    const std::uint64_t seconds = static_cast<std::uint64_t>(ns / 1'000'000'000) + 2208988800u;
    // Scales nanoseconds to units of 1/2^32 second: 500000000 becomes 0x80000000, one half. The
    // remainder is below 2^30, so the shift by 32 stays within 64 bits.
    const std::uint64_t fraction =
        (static_cast<std::uint64_t>(ns % 1'000'000'000) << 32) / 1'000'000'000;
    return seconds << 32 | fraction;
}

// Frames to the receiver: numbered, encoded and sent, and counted.
class Player {
  public:
    // Keeps a reference to the socket, which must outlive the player, but its own copy of the
    // encoding, because send() changes the time tag in it.
    Player(tuiosend::UdpOut& out, const tuiosend::Encoding& how, std::int32_t fseq, std::string to)
        : out_(out), how_(how), fseq_(fseq), to_(std::move(to)) {}

    // Returns the current number and moves the count on. After 2147483647 comes 1: this avoids
    // overflow and also passes over 0, which is reserved in TUIO 2.0, and -1, which marks a
    // repeat.
    std::int32_t nextFseq() {
        const std::int32_t n = fseq_;
        fseq_ = fseq_ == INT32_MAX ? 1 : fseq_ + 1;
        return n;
    }
    // Sets the number that the next nextFseq() returns, not the last one used.
    void setFseq(std::int32_t n) { fseq_ = n; }

    // Takes the frame by value, since its number may be replaced. One frame can become several
    // datagrams; when one of them fails it is counted and the rest are still sent, so frames_
    // counts attempts, not successes.
    void send(tuiosend::Frame f) {
        if (how_.tuio2) {
            // TUIO 2.0 has no repeat marker: a repeat carries the last id.
            if (f.fseq == -1) f.fseq = lastId_ != 0 ? lastId_ : nextFseq();
            // Remembered for a later repeat. 0 stands for no frame sent yet, in which case a
            // repeat takes a fresh number from the count.
            lastId_ = f.fseq;
            // Set once before encoding, so the parts of a split frame share one time.
            how_.timeTag = timeTagNow();
        }
        for (const std::string& d : tuiosend::encodeFrame(f, how_)) {
            if (out_.send(d.data(), d.size())) {
                ++datagrams_;
            } else {
                ++failed_;
            }
            // Checked after each datagram, so the user hears of a refusal while the run is still
            // going. told_ holds it to one message, here or in report().
            if (out_.refused() > 0 && !told_) {
                told_ = true;
                std::fprintf(stderr, "quorvel-tuio-send: %s\n",
                             tuiosend::nothingListensText(to_).c_str());
            }
        }
        ++frames_;
    }

    // The summary line and the exit status.
    int report() {
        // Comes before the counters are read: refused() is looked at again afterwards, and a
        // refusal that shows up only now is still told.
        out_.finish();
        if (out_.refused() > 0 && !told_)
            std::fprintf(stderr, "quorvel-tuio-send: %s\n",
                         tuiosend::nothingListensText(to_).c_str());
        std::printf("quorvel-tuio-send: sent %ld frames in %ld datagrams to %s", frames_,
                    datagrams_, to_.c_str());
        if (out_.refused() > 0) std::printf(", %ld refused", out_.refused());
        std::printf("\n");
        // A datagram that could not be sent fails the run whatever else arrived. The error text is
        // that of lastError(), so after several different failures it names just one.
        if (failed_ > 0) {
            std::fprintf(stderr, "quorvel-tuio-send: %ld datagrams could not be sent to %s: %s\n",
                         failed_, to_.c_str(), std::strerror(out_.lastError()));
            return 1;
        }
        // Refusals alone give status 1 only if delivered() is false too. A receiver that was there
        // for part of the run is enough for 0.
        return out_.refused() > 0 && !out_.delivered() ? 1 : 0;
    }

  private:
    tuiosend::UdpOut& out_;
    tuiosend::Encoding how_;
    std::int32_t fseq_;
    std::int32_t lastId_ = 0;
    std::string to_;
    long frames_ = 0, datagrams_ = 0, failed_ = 0;
    bool told_ = false;
};

// Plays by frame number: frame k shows the state at k / fps seconds, whenever it is really sent. A
// late wake-up therefore delays a frame but does not change what it holds.
void playMotion(const Options& o, Player& player) {
    tuiosend::ThingPlayer things(static_cast<int>(o.objects), static_cast<int>(o.blobs));
    // The last argument sets the fingers' sessions after those of the markers and blobs, which is
    // why `things` is built first.
    tuiosend::FingerPlayer fingers(static_cast<int>(o.fingers), o.cycle, o.hold,
                                   things.sessions() + 1);
    const auto interval = std::chrono::duration<double>(1.0 / o.fps);
    const auto start = Clock::now();
    // 10 seconds at 60 fps make 600 frames. A run too short for one, such as 0.001 s at 60 fps,
    // rounds to 0 and is raised to 1.
    const long frames = std::max(1L, std::lround(o.seconds * o.fps));
    for (long k = 0; k < frames && !tuiosend::stopRequested(); ++k) {
        // Each due time is reckoned from the start and not from the previous frame, so late
        // wake-ups do not add up over a long run.
        sleepUntil(start + std::chrono::duration_cast<Clock::duration>(interval * k));
        // The stop may come during the sleep. Without this second test, one more frame of fingers
        // would still go out.
        if (tuiosend::stopRequested()) break;
        tuiosend::Frame f{fingers.at(k / o.fps), player.nextFseq()};
        things.at(k / o.fps, f.objects, f.blobs);
        player.send(std::move(f));
    }
    // Gives the last frame its full interval before runPlay() sends the empty frame that lifts the
    // fingers.
    sleepUntil(start + std::chrono::duration_cast<Clock::duration>(interval * frames));
}

// Sends the steps on a schedule that is summed up in `due` and not measured from each send, so a
// late frame does not push back the ones after it.
void playScript(const Options& o, const tuiosend::Script& script, Player& player) {
    const auto interval = std::chrono::duration<double>(1.0 / o.fps);
    auto due = Clock::now();
    bool first = true;
    for (const tuiosend::ScriptStep& step : script.steps) {
        // The interval lies between frames, so the first is held back only by its own wait. At 50
        // fps, a second step with a wait of 100 is due 20 + 100 = 120 ms after the first.
        if (!first) due += std::chrono::duration_cast<Clock::duration>(interval);
        first = false;
        due += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::milli>(step.waitMs));
        sleepUntil(due);
        if (tuiosend::stopRequested()) break;
        tuiosend::Frame f = step.frame;
        // A given number is put into the count and drawn from it again: after "fseq 100" this
        // frame gets 100 and the next 101. A given -1 skips both lines, so the count stays where
        // it was. A step without a number just draws the next one.
        if (step.fseqGiven && f.fseq != -1) player.setFseq(f.fseq);
        if (!step.fseqGiven || f.fseq != -1) f.fseq = player.nextFseq();
        player.send(std::move(f));
    }
    // Waits after the last frame belong to no step, so they are added here and delay the lifting
    // frame.
    due += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(script.endWaitMs));
    // Only a script with frames has a last one that needs its interval; without any, just the
    // waits count.
    if (!script.steps.empty()) due += std::chrono::duration_cast<Clock::duration>(interval);
    sleepUntil(due);
}

// A frame id of 0 would be dropped by a TUIO 2.0 receiver: refused before
// anything is sent. Numbers after a script's `fseq` count on, so only those
// lines and the first number can give 0.
void checkFrameIds(const Options& o, const tuiosend::Script& script) {
    for (const tuiosend::ScriptStep& step : script.steps) {
        // The number counts only if the script set it; otherwise playScript() replaces it with one
        // from the count.
        if (step.fseqGiven && step.frame.fseq == 0) {
            std::fprintf(stderr,
                         "quorvel-tuio-send: %s: line %d: frame id 0 is reserved in TUIO 2.0\n",
                         o.scriptPath.c_str(), step.line);
            std::exit(2);
        }
    }
}

// What the frames hold and how they are written: the profiles the options
// and the script ask for, and the source name the frames carry.
tuiosend::Encoding encodingFor(const Options& o, const tuiosend::Script& script,
                               const tuiosend::UdpOut& out) {
    tuiosend::Encoding how;
    how.tuio2 = o.tuio2;
    // Decided once for the whole run and not frame by frame: objects in the options or the
    // script's own flag turn the profile on.
    how.objects = o.objects > 0 || script.objects;
    how.blobs = o.blobs > 0 || script.blobs;
    // Width in the upper 16 bits, height in the lower: 1920 by 1080 gives 0x07800438.
    how.dimension = 1920u << 16 | 1080u;
    how.source = o.source;
    if (how.source.empty() && o.tuio2) {
        char text[64];
        std::snprintf(text, sizeof text, "quorvel-tuio-send:0@0x%08X", out.localAddress());
        how.source = text;
    } else if (how.source.empty()) {
        // The initializer zeroes the rest of the array, and its last byte is kept from
        // gethostname(), so a name cut to fit is still terminated.
        char name[256] = "localhost";
        gethostname(name, sizeof name - 1);
        how.source = std::string("quorvel-tuio-send@") + name;
    }
    return how;
}

// The frame id of the first frame: --fseq-start, or one from the clock.
std::int32_t firstFrameId(const Options& o) {
    long fseqStart = o.fseqStart;
    if (fseqStart < 0) {
        // Milliseconds of the wall clock: a later run starts above the last
        // frame of an earlier one at any rate up to 1000 fps, so a receiver
        // that drops late frames does not take the new run for old frames.
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
        // Keeps the start within 1..2000000000: never the reserved 0, and with more than 147
        // million numbers left before the count wraps.
        fseqStart = 1 + ms % 2000000000;
    }
    return static_cast<std::int32_t>(fseqStart);
}

// Checks everything that can fail before the first datagram: host, script, frame ids, then the
// socket. After that the run goes through to the lifting frame and the summary, also when it is
// stopped early.
int runPlay(const Options& o) {
    // Resolve the host here: a name that cannot be resolved must not become
    // a send to 0.0.0.0.
    std::uint32_t address = 0;
    if (!tuiosend::resolveIpv4(o.host, address)) {
        std::fprintf(stderr, "quorvel-tuio-send: cannot find the IPv4 address of host '%s'\n",
                     o.host.c_str());
        return 1;
    }
    tuiosend::Script script;
    if (!o.scriptPath.empty()) script = loadScript(o);
    if (o.tuio2) checkFrameIds(o, script);

    tuiosend::UdpOut out;
    std::string error;
    if (!out.open(address, static_cast<std::uint16_t>(o.port), error)) {
        std::fprintf(stderr, "quorvel-tuio-send: cannot open a UDP socket to %s:%ld: %s\n",
                     o.host.c_str(), o.port, error.c_str());
        return 1;
    }

    const tuiosend::Encoding how = encodingFor(o, script, out);
    const std::int32_t fseqStart = firstFrameId(o);

    // Signals are caught only from here on. Before this there is nothing to lift, and Ctrl-C may
    // simply end the process; from now on it has to let the play loop end, so that the last frame
    // still goes out.
    tuiosend::catchStopSignals(false);
    // The target is passed as the user typed it, for messages only; the datagrams go to the
    // address the socket was opened with.
    Player player(out, how, fseqStart, o.host + ":" + std::to_string(o.port));
    if (o.scriptPath.empty()) {
        playMotion(o, player);
    } else {
        playScript(o, script, player);
    }
    // Lift every finger, so nothing stays down at the receiver after a
    // stop; after a script that already ended with an empty frame this is
    // one more empty frame, which changes nothing.
    player.send(tuiosend::Frame{{}, player.nextFseq()});
    return player.report();
}

}  // namespace

int main(int argc, char** argv) {
    // Help and bad arguments end inside this call, before any socket is touched.
    const Options o = parseOptions(argc, argv);
    std::string error;
    // Has to come before the three runs, as each of them may look up a host name or open a socket.
    if (!tuiosend::startSockets(error)) {
        std::fprintf(stderr, "quorvel-tuio-send: %s\n", error.c_str());
        return 1;
    }
    // checkModes() has ruled out both paths being set, so the order of these two tests does not
    // matter. With neither, the tool plays fingers or a script.
    if (!o.recordPath.empty()) return runRecord(o);
    if (!o.replayPath.empty()) return runReplay(o);
    return runPlay(o);
}
