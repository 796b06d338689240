// quorvel-bench: measures the real program from outside, in a network
// namespace of its own, side by side with two others measured the same way
// in the same run: a minimal relay as the floor, and a plain Node relay on
// the npm osc and ws packages as the peer, what a user would get instead.
// For each: wakeups and CPU while listening, with a page open and while
// streaming; latency from the TUIO datagram leaving to the WebSocket frame
// arriving, at 10 fingers x 60 fps and at 100 fingers x 120 fps; how soon a
// new page is answered. For the program alone: the highest event rate
// delivered with nothing lost, memory over a long stream, and the latency
// with "Exhaustive logging" ticked in the window. Prints a table, writes it
// as Markdown and saves PNGs of the latency distributions.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench/bench_io.h"
#include "bench/logging_host.h"
#include "bench/plot.h"
#include "bench/thread_usage.h"
#include "bench/threaded_relay.h"

using namespace bench;

namespace {

constexpr int kWsPort = 3334;
constexpr int kTuioPort = 3333;

struct Options {
    std::string program;
    std::string loggingHost;
    std::string out = QUORVEL_BENCH_OUT;
    std::string results;                    // Markdown table, when given
    std::string plot;                       // copy of the latency plot, when given
    std::string peer = QUORVEL_BENCH_PEER;  // the Node relay's script; empty: not run
    std::string runKind = "full";           // what RESULTS.md says this run was
    double latencySeconds = 30;
    double idleSeconds = 10;
    double stepSeconds = 3;
    double offerRate = 1e6;  // events a second of the offers after the rate search
    double soakSeconds = 300;
    double loggingSeconds = 60;
    int acceptPages = 40;
    bool rateOnly = false;    // only the event-rate probe, side by side
    bool acceptOnly = false;  // only the new pages, the window and the headless program
    int latencyRounds = 0;    // only the latency at 10 fingers x 60 fps, this many rounds
    int restRounds = 0;       // only the program at rest, this many rounds
    bool floor = true;        // run the floor relay
};

const char* const kUsage =
    "Usage: quorvel-bench [OPTIONS]\n"
    "Runs the program in a network namespace of its own (needs root for unshare -n)\n"
    "and measures it from outside.\n"
    "  --program PATH        the program (default: quorvel next to this command)\n"
    "  --logging-host PATH   the program with logging ticked in its window\n"
    "                        (default: quorvel-bench-logging-host next to this command)\n"
    "  --out DIR             where the plot and the table go (default bench/out)\n"
    "  --results FILE        also write the table as Markdown to FILE\n"
    "  --plot FILE           also save the latency plot (PNG) as FILE\n"
    "  --peer PATH           the Node relay to compare with (default bench/node/relay.js)\n"
    "  --no-peer             do not run the Node relay\n"
    "  --no-floor            do not run the floor relays (their cells say \"not run\")\n"
    "  --latency-seconds S   latency run at 10 fingers x 60 fps (default 30)\n"
    "  --idle-seconds S      wakeups and CPU listening, and with a page open (default 10)\n"
    "  --accept-pages N      new pages timed from connect() to the response (default 40)\n"
    "  --step-seconds S      each step of the event rate search (default 3)\n"
    "  --offer-rate R        events a second of the three offers after it (default 1000000)\n"
    "  --soak-seconds S      memory over a stream at 600 events/s (default 300)\n"
    "  --logging-seconds S   latency with Exhaustive logging on (default 60)\n"
    "  --quick               short runs for a first look (5, 3, 1, 20, 10 s; 10 pages)\n"
    "  --rate-only           only the event-rate probe, for each of the three programs\n"
    "  --accept-only         only the new pages, of the program with its (unseen) window\n"
    "                        and of the headless program\n"
    "  --latency-only N      only the latency at 10 fingers x 60 fps: N rounds of the floor,\n"
    "                        the two-thread floor, the window's program and the headless\n"
    "                        one, each in turn, with each thread's CPU and switches\n"
    "  --rest-only N         only the program at rest (listening, then a page open, each for\n"
    "                        --idle-seconds): N rounds of the window's and the headless\n"
    "                        program in turn, with each thread's CPU and switches\n";

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "quorvel-bench: %s\n", what.c_str());
    std::exit(1);
}

double quantile(std::vector<double> v, double q) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))];
}

std::string fmt(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

pid_t spawn(const std::vector<std::string>& args, const std::string& logPath, bool offscreen) {
    pid_t pid = fork();
    if (pid == 0) {
        FILE* log = std::fopen(logPath.c_str(), "w");
        if (log) {
            dup2(fileno(log), 1);
            dup2(fileno(log), 2);
        }
        if (offscreen) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        std::perror("exec");
        _exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

bool alive(pid_t pid) {
    return waitpid(pid, nullptr, WNOHANG) == 0;
}

bool fileHasLine(const std::string& path, const char* line) {
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);)
        if (l == line) return true;
    return false;
}

// Send times of the frames of one stream, read by the client's thread.
struct Stream {
    std::vector<std::atomic<int64_t>> sent;
    explicit Stream(std::size_t frames) : sent(frames) {}
};

// One line of the table: the program's figure, the floor's and the peer's
// where they were measured, and the target, which only the program has.
struct Row {
    std::string what, ours, floor, peer, target, met;
};

// A row of the program's alone.
struct OurRow {
    std::string what, result, target, met;
};
void addOurs(std::vector<Row>& rows, const OurRow& r) {
    rows.push_back({r.what, r.result, "", "", r.target, r.met});
}

constexpr int kFingers = 10;
constexpr double kFps = 60;

// The command line, and what to hand on when re-running inside the namespace.
struct Arguments {
    Options o;
    bool inside = false;
    std::vector<std::string> passOn;
};

Arguments parseArguments(int argc, char** argv) {
    Arguments args;
    Options& o = args.o;
    std::vector<std::string>& passOn = args.passOn;
    if (const std::string self = selfPath(); !self.empty()) {
        o.program = self.substr(0, self.rfind('/')) + "/quorvel";
        o.loggingHost = self.substr(0, self.rfind('/')) + "/quorvel-bench-logging-host";
    }
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die(a + " needs a value\n" + kUsage);
            passOn.push_back(argv[i + 1]);
            return argv[++i];
        };
        auto seconds = [&]() {
            std::string v = value();
            char* end;
            double d = std::strtod(v.c_str(), &end);
            if (*end || !(d > 0)) die(a + " needs a number of seconds above 0");
            return d;
        };
        if (a == "--relay") runRelay(kTuioPort, kWsPort);
        if (a == "--relay-threads") runThreadedRelay(kTuioPort, kWsPort);
        if (a == "--inside") {
            args.inside = true;
            continue;
        }
        passOn.push_back(a);
        if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--program") {
            o.program = value();
        } else if (a == "--logging-host") {
            o.loggingHost = value();
        } else if (a == "--out") {
            o.out = value();
        } else if (a == "--results") {
            o.results = value();
        } else if (a == "--plot") {
            o.plot = value();
        } else if (a == "--peer") {
            o.peer = value();
        } else if (a == "--no-peer") {
            o.peer.clear();
        } else if (a == "--no-floor") {
            o.floor = false;
            o.runKind = "custom";
        } else if (a == "--accept-pages") {
            const std::string v = value();
            o.acceptPages = std::atoi(v.c_str());
            if (o.acceptPages < 1 || o.acceptPages > 1000)
                die(a + " needs a number from 1 to 1000");
            o.runKind = "custom";
        } else if (a == "--latency-seconds") {
            o.latencySeconds = seconds();
            o.runKind = "custom";
        } else if (a == "--idle-seconds") {
            o.idleSeconds = seconds();
            o.runKind = "custom";
        } else if (a == "--step-seconds") {
            o.stepSeconds = seconds();
            o.runKind = "custom";
        } else if (a == "--offer-rate") {
            o.offerRate = std::atof(value().c_str());
            if (!(o.offerRate >= 1000 && o.offerRate <= 5e6))
                die(a + " needs a rate from 1000 to 5000000");
            o.runKind = "custom";
        } else if (a == "--soak-seconds") {
            o.soakSeconds = seconds();
            o.runKind = "custom";
        } else if (a == "--logging-seconds") {
            o.loggingSeconds = seconds();
            o.runKind = "custom";
        } else if (a == "--rate-only") {
            o.rateOnly = true;
            o.runKind = "custom";
        } else if (a == "--latency-only") {
            const std::string v = value();
            o.latencyRounds = std::atoi(v.c_str());
            if (o.latencyRounds < 1 || o.latencyRounds > 100)
                die(a + " needs a number of rounds from 1 to 100");
            o.runKind = "custom";
        } else if (a == "--rest-only") {
            const std::string v = value();
            o.restRounds = std::atoi(v.c_str());
            if (o.restRounds < 1 || o.restRounds > 100)
                die(a + " needs a number of rounds from 1 to 100");
            o.runKind = "custom";
        } else if (a == "--accept-only") {
            o.acceptOnly = true;
            o.runKind = "custom";
        } else if (a == "--quick") {
            o.latencySeconds = 5;
            o.idleSeconds = 3;
            o.stepSeconds = 1;
            o.soakSeconds = 20;
            o.loggingSeconds = 10;
            o.acceptPages = 10;
            if (o.runKind == "full") o.runKind = "quick";
        } else {
            die("unknown argument '" + a + "'\n" + kUsage);
        }
    }
    return args;
}

// --- wakeups and CPU -------------------------------------------------------------

// What a process costs over a stretch of time: how often its threads woke
// (context switches of all of them, per second) and its share of one core.
struct Usage {
    double wakeups = NAN, cpuPct = NAN;
};

// Starts counting at construction; read() gives the usage since then.
class Meter {
  public:
    explicit Meter(pid_t pid)
        : pid_(pid),
          ctx0_(contextSwitchesByThread(pid)),
          cpu0_(cpuSeconds(pid)),
          t0_(Clock::now()) {}
    Usage read() const {
        const double secs = std::chrono::duration<double>(Clock::now() - t0_).count();
        return {contextSwitchesSince(ctx0_, pid_) / secs, 100 * (cpuSeconds(pid_) - cpu0_) / secs};
    }

  private:
    pid_t pid_;
    std::map<long, long> ctx0_;
    double cpu0_;
    Clock::time_point t0_;
};

Usage idleUsage(pid_t pid, double seconds) {
    const Meter m(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return m.read();
}

// --- the programs under measure --------------------------------------------------

// One stream's latencies and what arrived of it.
struct Run {
    std::vector<double> us;
    long expected, received;
    double cpuPct, wakeups, seconds;
    bool dropped;
    long udpDrops;
};

// How the program hands events on: WebSocket lines (the program and the
// peer), or whole datagrams with a length in front (the floor relay).
enum class Wire { WebSocket, Relay };

// The program being measured, the one page it serves (replaced when the
// program drops it), and the TUIO sender. The frame numbers and session IDs
// run on across the programs a session starts.
class Session {
  public:
    explicit Session(Wire wire) : wire_(wire) {}
    pid_t prog = -1;

    // Starts a program and waits until it listens (and, if given, until its
    // log has the line); dies with `failure` otherwise.
    void start(const std::vector<std::string>& args, const std::string& logPath,
               const char* logLine, const std::string& failure, bool offscreen = true) {
        prog = spawn(args, logPath, offscreen);
        if (!waitUntil(
                [&] {
                    return (tcpListening(kWsPort) &&
                            (logLine == nullptr || fileHasLine(logPath, logLine))) ||
                           !alive(prog);
                },
                15000) ||
            !alive(prog))
            die(failure);
    }

    void connectClient() {
        dropClient();
        if (wire_ == Wire::WebSocket)
            ws_ = std::make_unique<WsClient>(
                kWsPort, [this](const char* l, std::size_t n, int64_t t) { onLine(l, n, t); });
        else
            relay_ = std::make_unique<RelayClient>(
                kWsPort, [this](int32_t fseq, int64_t t) { onFrame(fseq, t); });
        if (!waitUntil([] { return udpBound(kTuioPort); }, 5000))
            die("the program did not take up TUIO after a page connected");
    }
    void dropClient() {
        ws_.reset();
        relay_.reset();
    }
    bool clientLost() const {
        return wire_ == Wire::WebSocket ? !ws_ || ws_->closedByPeer() : !relay_;
    }

    // Runs a stream of `f` fingers at `rate` frames per second for `secs`
    // and collects its latencies, what arrived, and what it cost.
    Run run(int f, double rate, double secs,
            const std::function<void(double)>& everySecond = nullptr,
            FrameForm form = FrameForm::tracker) {
        Run r{};
        // An earlier stream that overloaded the program may still be arriving:
        // wait until the connection is quiet, so none of its lines count here.
        for (long before = -1, i = 0; i < 100 && arrivals_.load() != before; ++i) {
            before = arrivals_.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        {
            std::lock_guard<std::mutex> g(mu_);
            samples_.clear();
        }
        const std::size_t frames = std::max<std::size_t>(1, std::lround(rate * secs));
        auto s = std::make_unique<Stream>(frames);
        firstFseq_ = fseq_;
        counted_ = 0;
        live_ = s.get();
        const long udp0 = udpReceiveBufferErrors();
        const Meter meter(prog);
        // Sleeping is too coarse for more than a thousand frames a second:
        // there the sender waits for each frame's moment on the clock.
        const bool spin = rate > 1000;
        const auto start = Clock::now();
        const auto dueAt = [&](std::size_t k) {
            return start + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(k / rate));
        };
        if (spin && form == FrameForm::probe && !everySecond) {
            // Each frame at its moment, as below; a sender that is behind
            // its clock (one system call a datagram costs more than a frame's
            // share of the time at the top rates) sends every frame already
            // due, up to kProbeBatch, in one call, so the rate offered is the
            // rate asked for.
            for (std::size_t k = 0; k < frames;) {
                const auto now = Clock::now();
                if (now < dueAt(k)) continue;
                std::size_t n = 1;
                while (n < FrameSender::kProbeBatch && k + n < frames && dueAt(k + n) <= now) ++n;
                tx_.sendProbeFrames(static_cast<int64_t>(k), static_cast<int>(n), f, sessions_,
                                    fseq_, &s->sent[k]);
                fseq_ += static_cast<int32_t>(n);
                k += n;
            }
        } else {
            for (std::size_t k = 0; k < frames; ++k) {
                const auto due = dueAt(k);
                if (spin)
                    while (Clock::now() < due) {
                    }
                else
                    std::this_thread::sleep_until(due);
                tx_.sendFrame(static_cast<int64_t>(k), f, sessions_, fseq_++, &s->sent[k], form);
                if (everySecond && k > 0 && std::fmod(k / rate, 1.0) < 1.0 / rate)
                    everySecond(k / rate);
            }
        }
        r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (form == FrameForm::probe)
            tx_.sendFrame(0, 0, sessions_, fseq_++, nullptr, form);
        else
            tx_.sendEmpty(fseq_++);
        sessions_ += f;
        // Lines: every finger one A, then a U per frame, then one R. The
        // relay hands on datagrams, and the one that ends a frame is counted.
        r.expected = wire_ == Wire::WebSocket ? static_cast<long>(frames) * f + f
                                              : static_cast<long>(frames);
        waitUntil([&] { return counted_.load() >= r.expected || clientLost(); }, 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        r.received = counted_.load();
        const Usage u = meter.read();
        r.cpuPct = u.cpuPct;
        r.wakeups = u.wakeups;
        r.dropped = clientLost();
        r.udpDrops = udpReceiveBufferErrors() - udp0;
        live_ = nullptr;
        std::lock_guard<std::mutex> g(mu_);
        r.us = samples_;
        return r;
    }

  private:
    // On the client's reader thread: one line arrived.
    void onLine(const char* l, std::size_t n, int64_t t) {
        arrivals_.fetch_add(1, std::memory_order_relaxed);
        counted_.fetch_add(1, std::memory_order_relaxed);
        if (n < 2 || l[n - 1] == 0) return;
        note(frameOfLine(l, n), t);
    }
    // On the relay client's reader thread: a datagram that ends a frame.
    void onFrame(int32_t fseq, int64_t t) {
        arrivals_.fetch_add(1, std::memory_order_relaxed);
        Stream* s = live_.load(std::memory_order_acquire);
        const int64_t k = static_cast<int64_t>(fseq) - firstFseq_.load();
        if (!s || k < 0 || k >= static_cast<int64_t>(s->sent.size())) return;
        counted_.fetch_add(1, std::memory_order_relaxed);
        note(k, t);
    }
    void note(int64_t k, int64_t t) {
        Stream* s = live_.load(std::memory_order_acquire);
        if (!s || k < 0 || k >= static_cast<int64_t>(s->sent.size())) return;
        const int64_t sent = s->sent[k].load(std::memory_order_acquire);
        if (!sent) return;
        std::lock_guard<std::mutex> g(mu_);
        samples_.push_back((t - sent) / 1000.0);
    }

    Wire wire_;
    std::atomic<Stream*> live_{nullptr};
    std::atomic<long> arrivals_{0}, counted_{0};
    std::atomic<int32_t> firstFseq_{0};
    std::mutex mu_;
    std::vector<double> samples_;
    std::unique_ptr<WsClient> ws_;
    std::unique_ptr<RelayClient> relay_;
    FrameSender tx_{kTuioPort};
    int32_t fseq_ = 1000, sessions_ = 1;
};

// A latency run and its headline figures in milliseconds.
struct Latency {
    Run run;
    double p50 = NAN, p99 = NAN, max = NAN;
    std::string name;
};

Latency latencyRun(Session& session, int fingers, double fps, double seconds) {
    Latency l;
    l.run = session.run(fingers, fps, seconds);
    l.p50 = quantile(l.run.us, 0.5) / 1000;
    l.p99 = quantile(l.run.us, 0.99) / 1000;
    l.max = quantile(l.run.us, 1.0) / 1000;
    l.name = std::to_string(fingers) + " fingers x " + fmt("%g", fps) + " fps, " +
             fmt("%g", seconds) + " s";
    return l;
}

// --- the measurements ------------------------------------------------------------

// What was measured of one program in the side-by-side part of the run.
struct Subject {
    explicit Subject(std::string n) : name(std::move(n)) {}
    std::string name;
    bool ran = false;
    Usage listening, pageOpen;
    std::vector<double> connectUs, responseUs;  // new pages; empty: not measured
    int refused = 0;                            // pages that got no 101 in time
    Latency lat, hundred;
    // The event-rate probe: the highest rate with nothing lost (events a
    // second as asked, and as the sender really sent), why the next step
    // failed, and what arrived of each offer at the top rate.
    bool rateRan = false;
    double bestRate = 0, bestAchieved = 0;
    std::string breaks;
    struct Offer {
        long received, expected;  // event lines
    };
    std::vector<Offer> offers;
};

// New pages, one at a time with none connected, each timed from just before
// connect() to its handshake response. They come at uneven moments, so a
// server that looks for connections on a clock is met at every phase of it.
void measureAccept(Session& session, const Options& o, Subject& sub) {
    std::printf("%s: %d new pages...\n", sub.name.c_str(), o.acceptPages);
    std::fflush(stdout);
    session.dropClient();
    for (int i = 0; i < o.acceptPages; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + (i * 37) % 100));
        const HandshakeTiming h = timeHandshake(kWsPort, 2000);
        if (!h.upgraded) {
            ++sub.refused;
            continue;
        }
        sub.connectUs.push_back(h.connectUs);
        sub.responseUs.push_back(h.responseUs);
    }
}

// The side-by-side part, the same for every program: listening with no page,
// new pages (where there is a handshake), a page open and no touches, then
// the two latency runs with a page open.
void measureSubject(Session& session, const Options& o, Subject& sub, bool handshake) {
    sub.ran = true;
    std::printf("%s: listening, no page, %g s...\n", sub.name.c_str(), o.idleSeconds);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    sub.listening = idleUsage(session.prog, o.idleSeconds);
    if (handshake) measureAccept(session, o, sub);
    session.connectClient();
    std::printf("%s: page open, no touches, %g s...\n", sub.name.c_str(), o.idleSeconds);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    sub.pageOpen = idleUsage(session.prog, o.idleSeconds);
    // A second of the stream first, so no program is timed while it warms up
    // (a JIT compiling, caches filling).
    session.run(kFingers, kFps, 1);
    std::printf("%s: latency, %g s at %d fingers x %g fps...\n", sub.name.c_str(), o.latencySeconds,
                kFingers, kFps);
    std::fflush(stdout);
    sub.lat = latencyRun(session, kFingers, kFps, o.latencySeconds);
    std::printf("%s: latency, %g s at 100 fingers x 120 fps...\n", sub.name.c_str(),
                o.latencySeconds);
    std::fflush(stdout);
    sub.hundred = latencyRun(session, 100, 120, o.latencySeconds);
}

std::string pct(double v) {
    return std::isnan(v) ? "" : fmt("%.2f %%", v);
}
std::string perSecond(double v) {
    return std::isnan(v) ? "" : fmt("%.1f /s", v);
}
std::string ms(double v) {
    return std::isnan(v) ? "" : fmt("%.3f ms", v);
}
std::string lost(const Run& r, const char* unit) {
    return std::to_string(r.expected - r.received) + " of " + std::to_string(r.expected) + unit;
}

// The rows of the side-by-side part. The floor and the peer have no target:
// they show what the program's figures mean.
void compareRows(const Subject& q, const Subject& f, const Subject& p, std::vector<Row>& rows) {
    // A cell for each program; "not run" for one that was not.
    auto row = [&](const std::string& what, const std::function<std::string(const Subject&)>& cell,
                   const std::string& target, bool met) {
        auto c = [&](const Subject& s) { return s.ran ? cell(s) : std::string("not run"); };
        rows.push_back({what, c(q), c(f), c(p), target, target.empty() ? "" : met ? "yes" : "no"});
    };
    row(
        "wakeups, listening, no page",
        [](const Subject& s) { return perSecond(s.listening.wakeups); }, "at most 1 /s",
        q.listening.wakeups <= 1);
    row(
        "CPU, listening, no page", [](const Subject& s) { return pct(s.listening.cpuPct); },
        "at most 1 %", q.listening.cpuPct <= 1);
    row(
        "wakeups, page open, no touches",
        [](const Subject& s) { return perSecond(s.pageOpen.wakeups); }, "at most 1 /s",
        q.pageOpen.wakeups <= 1);
    row(
        "CPU, page open, no touches", [](const Subject& s) { return pct(s.pageOpen.cpuPct); },
        "at most 0.1 %", q.pageOpen.cpuPct <= 0.1);
    row(
        "wakeups, streaming 600 events/s",
        [](const Subject& s) { return perSecond(s.lat.run.wakeups); }, "", false);
    row(
        "CPU, streaming 600 events/s", [](const Subject& s) { return pct(s.lat.run.cpuPct); },
        "at most 1 %", q.lat.run.cpuPct <= 1);
    row(
        "latency p50 (" + q.lat.name + ")", [](const Subject& s) { return ms(s.lat.p50); },
        "at most 1 ms", q.lat.p50 <= 1);
    row(
        "latency p99", [](const Subject& s) { return ms(s.lat.p99); }, "at most 2 ms",
        q.lat.p99 <= 2);
    row(
        "latency max", [](const Subject& s) { return ms(s.lat.max); }, "", false);
    const bool floorRan = f.ran;
    row(
        "p50 over the floor's",
        [&](const Subject& s) { return floorRan ? fmt("%.2f x", s.lat.p50 / f.lat.p50) : ""; },
        "at most 1.5 x", floorRan && q.lat.p50 / f.lat.p50 <= 1.5);
    row(
        "p99 over the floor's",
        [&](const Subject& s) { return floorRan ? fmt("%.2f x", s.lat.p99 / f.lat.p99) : ""; },
        "at most 1.3 x", floorRan && q.lat.p99 / f.lat.p99 <= 1.3);
    row(
        "events lost at 600 events/s",
        [&](const Subject& s) { return lost(s.lat.run, &s == &f ? " frames" : ""); }, "0",
        q.lat.run.expected == q.lat.run.received);
    auto pages = [](const Subject& s, const std::vector<double>& v) -> std::string {
        if (s.responseUs.empty() && s.refused == 0) return "";
        std::string c =
            v.empty() ? "none answered"
                      : fmt("%.3f", quantile(v, 0.5) / 1000) + " / " + ms(quantile(v, 1.0) / 1000);
        if (s.refused) c += ", " + std::to_string(s.refused) + " not answered";
        return c;
    };
    row(
        "new page: connect() to the 101 response, p50 / max (" +
            std::to_string(q.responseUs.size() + q.refused) + " pages)",
        [&](const Subject& s) { return pages(s, s.responseUs); }, "max at most 1 ms",
        !q.responseUs.empty() && q.refused == 0 && quantile(q.responseUs, 1.0) <= 1000);
    row(
        "new page: connect() returned, p50 / max",
        [&](const Subject& s) { return pages(s, s.connectUs); }, "", false);
    row(
        "latency p50 / p99 / max (" + q.hundred.name + ")",
        [](const Subject& s) {
            return fmt("%.3f", s.hundred.p50) + " / " + fmt("%.3f", s.hundred.p99) + " / " +
                   ms(s.hundred.max);
        },
        "p99 at most 2 ms", q.hundred.p99 <= 2);
    row(
        "events lost at 100 fingers x 120 fps",
        [&](const Subject& s) { return lost(s.hundred.run, &s == &f ? " frames" : ""); }, "0",
        q.hundred.run.expected == q.hundred.run.received);
}

// The event-rate probe: frames of 10 cursors (an alive, ten sets, an fseq;
// every cursor moves every frame), paced evenly at the rate for a step, and
// every line the page gets counted until 2 s after the last datagram.
constexpr double kTargetRate = 1e6;  // events a second, lossless
constexpr int kOffers = 3;

// Lines the page got of one run, and lines it would have got had nothing
// been lost. The floor hands on datagrams: each carries a frame's lines.
Subject::Offer linesOf(const Run& r, Wire wire, int fingers) {
    if (wire == Wire::Relay) return {r.received * fingers, r.expected * fingers};
    return {r.received, r.expected};
}

// The highest rate with nothing lost, 10 cursors a frame, searched upward
// from 1,000 events a second; then, unless `offer` is false, kOffers runs at
// the offer rate (--offer-rate) counting what arrives of them.
void searchEventRate(Session& session, const Options& o, Subject& sub, Wire wire, bool offer) {
    const std::vector<double> rates{1e3, 2e3, 5e3, 1e4, 2e4, 5e4,   1e5,
                                    2e5, 3e5, 5e5, 7e5, 1e6, 1.5e6, 2e6};
    sub.rateRan = true;
    sub.breaks = "did not break up to " + fmt("%.0f", rates.back()) + " events/s";
    const int f = kFingers;
    auto step = [&](double rate) {
        if (session.clientLost()) session.connectClient();
        return session.run(f, rate / f, o.stepSeconds, nullptr, FrameForm::probe);
    };
    auto sentAt = [&](const Run& r) {
        return (wire == Wire::Relay ? r.expected * f : r.expected - f) / r.seconds;
    };
    auto tryRate = [&](double rate) {
        std::printf("  %s: %8.0f events/s (%d fingers x %.0f fps)... ", sub.name.c_str(), rate, f,
                    rate / f);
        std::fflush(stdout);
        const Run r = step(rate);
        const Subject::Offer lines = linesOf(r, wire, f);
        const double achieved = sentAt(r);
        const bool ok = r.received == r.expected && !r.dropped;
        std::printf("%s (sent %.0f/s, %ld of %ld lines%s, %ld datagrams dropped by the kernel)\n",
                    ok ? "ok" : "LOST", achieved, lines.received, lines.expected,
                    r.dropped ? ", the client was closed" : "", r.udpDrops);
        if (ok && rate > sub.bestRate) {
            sub.bestRate = rate;
            sub.bestAchieved = achieved;
        }
        if (!ok) {
            std::string why;
            if (r.dropped)
                why = "the client was closed (a send failed)";
            else if (r.udpDrops > 0)
                why = std::to_string(r.udpDrops) + " datagrams dropped: UDP receive buffer full";
            else
                why = std::to_string(lines.expected - lines.received) + " lines missing";
            sub.breaks = fmt("%.0f events/s: ", rate) + why;
        }
        return ok;
    };
    std::printf("%s: event rate, %d cursors a frame, %g s per step:\n", sub.name.c_str(), f,
                o.stepSeconds);
    std::fflush(stdout);
    double lastOk = 0;
    for (double rate : rates) {
        if (!tryRate(rate)) {
            // One step between the last good rate and this one.
            if (lastOk > 0) {
                const double mid = std::round(std::sqrt(lastOk * rate) / 1000) * 1000;
                std::string firstBreak = sub.breaks;
                if (mid > lastOk && mid < rate && !tryRate(mid)) firstBreak = sub.breaks;
                sub.breaks = firstBreak;
            }
            break;
        }
        lastOk = rate;
    }
    if (!offer) return;
    for (int i = 0; i < kOffers; ++i) {
        std::printf("  %s: offered %.0f events/s for %g s... ", sub.name.c_str(), o.offerRate,
                    o.stepSeconds);
        std::fflush(stdout);
        const Run r = step(o.offerRate);
        sub.offers.push_back(linesOf(r, wire, f));
        std::printf("%ld of %ld lines (sent %.0f/s)\n", sub.offers.back().received,
                    sub.offers.back().expected, sentAt(r));
    }
}

// The rows of the event-rate probe, side by side.
void rateRows(const Subject& q, const Subject& f, const Subject& p, const Options& o,
              std::vector<Row>& rows) {
    auto cell = [](const Subject& s, const std::function<std::string(const Subject&)>& c) {
        return !s.ran ? std::string("not run") : s.rateRan ? c(s) : std::string();
    };
    auto best = [](const Subject& s) {
        return fmt("%.0f events/s", s.bestRate) + fmt(" (sent at %.0f/s)", s.bestAchieved);
    };
    rows.push_back(
        {"highest lossless rate, 10 cursors a frame, " + fmt("%g s", o.stepSeconds) + " a step",
         cell(q, best), cell(f, best), cell(p, best), "at least 1000000 events/s",
         q.bestAchieved >= 0.99 * kTargetRate ? "yes" : "no"});
    auto breaks = [](const Subject& s) { return s.breaks; };
    rows.push_back({"where it breaks", cell(q, breaks), cell(f, breaks), cell(p, breaks), "", ""});
    // Lines delivered of each offer at the top rate: the range over the runs.
    auto range = [](const Subject& s) -> std::string {
        if (s.offers.empty()) return "";
        long lo = s.offers[0].received, hi = lo;
        for (const Subject::Offer& x : s.offers) {
            lo = std::min(lo, x.received);
            hi = std::max(hi, x.received);
        }
        return fmt("%.2f", lo / 1e6) + (lo == hi ? "" : fmt(" to %.2f", hi / 1e6)) +
               fmt(" M of %.2f M", s.offers[0].expected / 1e6) + " (" +
               std::to_string(s.offers.size()) + " runs)";
    };
    long worst = q.offers.empty() ? 0 : q.offers[0].received;
    for (const Subject::Offer& x : q.offers) worst = std::min(worst, x.received);
    const double offered = o.offerRate * o.stepSeconds;
    rows.push_back({"lines delivered when offered " + fmt("%.0f", o.offerRate) + " events/s for " +
                        fmt("%g s", o.stepSeconds),
                    cell(q, range), cell(f, range), cell(p, range),
                    "at least 80 % of the lines (" + fmt("%g", 0.8 * offered / 1e6) + " M of " +
                        fmt("%g", offered / 1e6) + " M)",
                    !q.offers.empty() && worst >= 0.8 * q.offers[0].expected ? "yes" : "no"});
}

// Memory over a long stream, on a fresh program: the rate search drives it
// past what it can carry, and the backlog it builds there (and the memory
// that keeps) would colour both the line count and the memory of the stream.
// Ends that program; whether it survived the stream.
bool measureMemory(Session& session, const Options& o, std::vector<Row>& rows) {
    const long overloadPeakKiB = peakKiB(session.prog);
    session.dropClient();
    if (!alive(session.prog)) std::printf("WARNING: the program ended during the rate search\n");
    stop(session.prog);
    session.start({o.program}, o.out + "/program-soak.log", nullptr,
                  "the program did not open port 3334 again (see " + o.out + "/program-soak.log)");
    session.connectClient();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::printf("memory: %g s at 600 events/s...\n", o.soakSeconds);
    std::fflush(stdout);
    std::vector<long> rss;
    const pid_t prog = session.prog;
    Run soak =
        session.run(kFingers, kFps, o.soakSeconds, [&](double) { rss.push_back(rssKiB(prog)); });
    const long rssStart = rss.size() > 10 ? rss[rss.size() / 10] : (rss.empty() ? 0 : rss.front());
    const long rssEnd = rss.empty() ? 0 : rss.back();
    const long rssMax = rss.empty() ? 0 : *std::max_element(rss.begin(), rss.end());
    // Steady: no more than 1 MiB or 2 % over the stream after its warm-up.
    const bool steady = rssEnd - rssStart <= std::max(1024L, rssStart / 50);
    addOurs(rows, {"RSS over " + fmt("%g", o.soakSeconds) + " s at 600 events/s, logging off",
                   fmt("%.1f", rssStart / 1024.0) + " -> " + fmt("%.1f MiB", rssEnd / 1024.0) +
                       fmt(" (max %.1f)", rssMax / 1024.0) +
                       (soak.expected == soak.received ? "" : ", lines lost"),
                   "steady", steady ? "yes" : "no"});
    addOurs(rows, {"peak RSS over that stream", fmt("%.1f MiB", peakKiB(prog) / 1024.0), "", ""});
    addOurs(rows, {"peak RSS after the rate search (overloaded)",
                   fmt("%.1f MiB", overloadPeakKiB / 1024.0), "", ""});

    session.dropClient();
    const bool survived = alive(prog);
    stop(prog);
    if (!survived) std::printf("WARNING: the program ended during the run (see program.log)\n");
    return survived;
}

// Latency with Exhaustive logging on. The switch is only in the window, so
// the host runs the program with the box ticked once the window has loaded,
// measured exactly as the latency run. Ends the host; `survived` tells
// whether it lasted the run.
Latency measureLogging(Session& session, const Options& o, std::vector<Row>& rows, bool& survived) {
    std::printf("latency with Exhaustive logging on: %g s at %d fingers x %g fps...\n",
                o.loggingSeconds, kFingers, kFps);
    std::fflush(stdout);
    const std::string hostLog = o.out + "/logging-host.log";
    session.start({o.loggingHost}, hostLog, kLoggingOnLine,
                  "the logging host did not open port 3334 with logging on (see " + hostLog + ")");
    session.connectClient();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long logRss0 = rssKiB(session.prog);
    const Latency lg = latencyRun(session, kFingers, kFps, o.loggingSeconds);
    const long logRss1 = rssKiB(session.prog);
    addOurs(rows,
            {"latency with Exhaustive logging on, p50 / p99 / max (" + lg.name + ")",
             fmt("%.3f", lg.p50) + " / " + fmt("%.3f", lg.p99) + " / " + fmt("%.3f ms", lg.max),
             "p99 at most 20 ms", lg.p99 <= 20 ? "yes" : "no"});
    addOurs(rows, {"events lost with logging on",
                   std::to_string(lg.run.expected - lg.run.received) + " of " +
                       std::to_string(lg.run.expected),
                   "0", lg.run.expected == lg.run.received ? "yes" : "no"});
    addOurs(rows, {"CPU, streaming 600 events/s with logging on", pct(lg.run.cpuPct), "", ""});
    // The log is never trimmed: it grows for as long as events come.
    addOurs(rows,
            {"RSS with logging on, over the run",
             fmt("%.1f", logRss0 / 1024.0) + " -> " + fmt("%.1f MiB", logRss1 / 1024.0) +
                 fmt(", %+.1f MiB per minute", (logRss1 - logRss0) / 1024.0 / lg.run.seconds * 60),
             "", ""});
    session.dropClient();
    survived = alive(session.prog);
    stop(session.prog);
    if (!survived)
        std::printf("WARNING: the logging host ended during the run (see logging-host.log)\n");
    return lg;
}

std::string loadAverage();
// Taken when the run starts, for the run's line.
std::string gLoadAtStart;

// Rounds of the one latency run, the floor, the window's program and the
// headless one in turn, so that a change to the hop can be weighed against
// the machine's noise: each round's p50 over the floor's of the same round.
int latencyOnly(const Options& o) {
    struct Program {
        const char* name;
        std::vector<std::string> cmd;
        Wire wire;
        bool offscreen;
        std::vector<double> p50{}, p99{}, ratio{}, threadedRatio{}, cpu{}, wakeups{};
    };
    // The two floors come first in each round: every ratio is over the
    // floors' p50 of the same round.
    std::vector<Program> programs{
        {"floor relay", {selfPath(), "--relay"}, Wire::Relay, false},
        {"two-thread floor", {selfPath(), "--relay-threads"}, Wire::Relay, false},
        {"Quorvel", {o.program}, Wire::WebSocket, true},
        {"Quorvel --headless", {o.program, "--headless"}, Wire::WebSocket, false}};
    const Program& floor = programs[0];
    const Program& threaded = programs[1];
    for (int round = 1; round <= o.latencyRounds; ++round) {
        for (Program& p : programs) {
            Session s(p.wire);
            s.start(p.cmd, o.out + "/latency-only.log", nullptr,
                    std::string(p.name) + " did not start", p.offscreen);
            s.connectClient();
            s.run(kFingers, kFps, 1);
            const std::map<long, ThreadUsage> threads0 = threadUsage(s.prog);
            const Latency l = latencyRun(s, kFingers, kFps, o.latencySeconds);
            const std::map<long, ThreadUsage> threads1 = threadUsage(s.prog);
            s.dropClient();
            stop(s.prog);
            p.p50.push_back(l.p50);
            p.p99.push_back(l.p99);
            p.ratio.push_back(l.p50 / floor.p50.back());
            if (&p != &floor && &p != &threaded)
                p.threadedRatio.push_back(l.p50 / threaded.p50.back());
            p.cpu.push_back(l.run.cpuPct);
            p.wakeups.push_back(l.run.wakeups);
            const std::string overThreaded =
                p.threadedRatio.empty()
                    ? ""
                    : fmt(", %.2f x the two-thread floor's", p.threadedRatio.back());
            std::printf(
                "round %d, %s: p50 %.3f ms (%.2f x the floor's%s), p99 %.3f ms, CPU %.2f %%, "
                "wakeups %.1f /s, lost %ld of %ld\n",
                round, p.name, l.p50, p.ratio.back(), overThreaded.c_str(), l.p99, l.run.cpuPct,
                l.run.wakeups, l.run.expected - l.run.received, l.run.expected);
            std::fputs(threadReport(threads0, threads1, l.run.seconds, "    ").c_str(), stdout);
            std::fflush(stdout);
        }
    }
    std::printf("median of %d rounds (load average %s at the start, %s now):\n", o.latencyRounds,
                gLoadAtStart.c_str(), loadAverage().c_str());
    for (const Program& p : programs) {
        const std::string overThreaded =
            p.threadedRatio.empty()
                ? ""
                : fmt(", %.2f x the two-thread floor's", quantile(p.threadedRatio, 0.5));
        std::printf(
            "  %-20s p50 %.3f ms, %.2f x the floor's%s; p99 %.3f ms; CPU %.2f %%; wakeups "
            "%.1f /s\n",
            p.name, quantile(p.p50, 0.5), quantile(p.ratio, 0.5), overThreaded.c_str(),
            quantile(p.p99, 0.5), quantile(p.cpu, 0.5), quantile(p.wakeups, 0.5));
    }
    return 0;
}

// The two-thread floor (runThreadedRelay): the floor's part of the
// side-by-side steps (at rest, a page open, both latency runs), right after
// the one-thread floor. Its handshake is the floor's: none.
void measureThreadedFloor(const Options& o, Subject& threaded) {
    Session s(Wire::Relay);
    s.start({selfPath(), "--relay-threads"}, o.out + "/relay-threads.log", nullptr,
            "the two-thread relay did not start", false);
    measureSubject(s, o, threaded, false);
    s.dropClient();
    stop(s.prog);
}

// The two-thread floor's rows: its figures in the floor's column, and the
// program's and the peer's p50 over its p50.
void threadedFloorRows(const Subject& q, const Subject& t, const Subject& p,
                       std::vector<Row>& rows) {
    if (!t.ran) {
        rows.push_back({"p50 over the two-thread floor's", "", "not run", "", "at most 1.2 x", ""});
        return;
    }
    rows.push_back(
        {"two-thread floor (receive thread, queue, sending thread): wakeups / CPU, "
         "page open; streaming 600 events/s",
         "",
         perSecond(t.pageOpen.wakeups) + " / " + pct(t.pageOpen.cpuPct) + "; " +
             perSecond(t.lat.run.wakeups) + " / " + pct(t.lat.run.cpuPct),
         "", "", ""});
    rows.push_back({"two-thread floor: latency p50 / p99 (" + t.lat.name + "); p50 / p99 (" +
                        t.hundred.name + ")",
                    "",
                    fmt("%.3f", t.lat.p50) + " / " + ms(t.lat.p99) + "; " +
                        fmt("%.3f", t.hundred.p50) + " / " + ms(t.hundred.p99),
                    "", "", ""});
    auto over = [&](const Subject& s) {
        return s.ran ? fmt("%.2f x", s.lat.p50 / t.lat.p50) : std::string("not run");
    };
    const double ratio = q.lat.p50 / t.lat.p50;
    rows.push_back({"p50 over the two-thread floor's", over(q), "", over(p), "at most 1.2 x",
                    ratio <= 1.2 ? "yes" : "no"});
}

// The headless program's p50 over both floors' of this run.
void headlessOverFloors(double p50, const Subject& floor, const Subject& threaded,
                        std::vector<Row>& rows) {
    auto over = [p50](const Subject& s) {
        return s.ran ? fmt("%.2f x", p50 / s.lat.p50) : std::string("not run");
    };
    addOurs(rows, {"headless: p50 over the floor's / the two-thread floor's",
                   over(floor) + " / " + over(threaded), "at most 1.2 x (two-thread)",
                   threaded.ran && p50 / threaded.lat.p50 <= 1.2 ? "yes" : "no"});
}

// Rounds of the program at rest, the window's and the headless one in turn:
// listening with no page, then with a page open and no touches, each for
// --idle-seconds. CPU both as the table takes it (/proc/PID/stat, in 10 ms
// ticks) and from the threads' own clocks, and each thread's share.
int restOnly(const Options& o) {
    struct Figures {
        std::vector<double> wakeups, cpu, threadsCpu;
    };
    struct Program {
        const char* name;
        std::vector<std::string> cmd;
        bool offscreen;
        Figures listening{}, pageOpen{};
        Figures& at(int span) { return span == 0 ? listening : pageOpen; }
        const Figures& at(int span) const { return span == 0 ? listening : pageOpen; }
    };
    std::vector<Program> programs{{"Quorvel", {o.program}, true},
                                  {"Quorvel --headless", {o.program, "--headless"}, false}};
    const char* const spans[2] = {"listening, no page", "page open, no touches"};
    for (int round = 1; round <= o.restRounds; ++round) {
        for (Program& p : programs) {
            Session s(Wire::WebSocket);
            s.start(p.cmd, o.out + "/rest-only.log", nullptr,
                    std::string(p.name) + " did not start", p.offscreen);
            for (int span = 0; span < 2; ++span) {
                if (span == 1) s.connectClient();
                std::this_thread::sleep_for(std::chrono::seconds(1));
                const std::map<long, ThreadUsage> threads0 = threadUsage(s.prog);
                const auto t0 = Clock::now();
                const Usage u = idleUsage(s.prog, o.idleSeconds);
                const std::map<long, ThreadUsage> threads1 = threadUsage(s.prog);
                const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
                const double threadsCpu = threadsCpuPct(threads0, threads1, secs);
                p.at(span).wakeups.push_back(u.wakeups);
                p.at(span).cpu.push_back(u.cpuPct);
                p.at(span).threadsCpu.push_back(threadsCpu);
                std::printf(
                    "round %d, %s, %s: wakeups %.2f /s, CPU %.3f %% (threads' clocks %.3f %%)\n%s",
                    round, p.name, spans[span], u.wakeups, u.cpuPct, threadsCpu,
                    threadReport(threads0, threads1, secs, "    ").c_str());
                std::fflush(stdout);
            }
            s.dropClient();
            stop(s.prog);
        }
    }
    std::printf("median of %d rounds of %g s (load average %s at the start, %s now):\n",
                o.restRounds, o.idleSeconds, gLoadAtStart.c_str(), loadAverage().c_str());
    for (const Program& p : programs)
        for (int span = 0; span < 2; ++span)
            std::printf("  %-20s %-22s wakeups %.2f /s, CPU %.3f %% (threads' clocks %.3f %%)\n",
                        p.name, spans[span], quantile(p.at(span).wakeups, 0.5),
                        quantile(p.at(span).cpu, 0.5), quantile(p.at(span).threadsCpu, 0.5));
    return 0;
}

// The program without a window (--headless: the window's logic on a plain
// loop, no Qt loaded), as a kiosk or a server runs it: its memory and
// wake-ups at rest, and a latency run with its memory. Ends that program;
// whether it lasted the run.
bool measureHeadless(Session& session, const Options& o, std::vector<Row>& rows,
                     const Subject& floor, const Subject& threaded) {
    std::printf(
        "headless: at rest %g s, %d new pages, page open %g s, latency %g s at %d fingers x %g "
        "fps...\n",
        o.idleSeconds, o.acceptPages, o.idleSeconds, o.latencySeconds, kFingers, kFps);
    std::fflush(stdout);
    const std::string log = o.out + "/program-headless.log";
    session.start({o.program, "--headless"}, log, nullptr,
                  "the headless program did not open port 3334 (see " + log + ")", false);
    const pid_t prog = session.prog;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Usage listening = idleUsage(prog, o.idleSeconds);
    const long restKiB = rssKiB(prog);
    Subject pages("headless");
    measureAccept(session, o, pages);
    session.connectClient();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const Usage pageOpen = idleUsage(prog, o.idleSeconds);
    const long pageKiB = rssKiB(prog);
    session.run(kFingers, kFps, 1);
    std::vector<long> rss;
    const Run run =
        session.run(kFingers, kFps, o.latencySeconds, [&](double) { rss.push_back(rssKiB(prog)); });
    const long endKiB = rssKiB(prog);
    const long maxKiB =
        rss.empty() ? endKiB : std::max(endKiB, *std::max_element(rss.begin(), rss.end()));
    // "8 MB" as the target says it: 8,000,000 bytes.
    const long limitKiB = 8000000 / 1024;
    addOurs(rows, {"headless (--headless, no Qt): RSS at rest, listening / page open",
                   fmt("%.1f", restKiB / 1024.0) + " / " + fmt("%.1f MiB", pageKiB / 1024.0),
                   "at most 8 MB", std::max(restKiB, pageKiB) <= limitKiB ? "yes" : "no"});
    const std::vector<double>& v = pages.responseUs;
    addOurs(
        rows,
        {"headless: new page, connect() to the 101 response, p50 / max (" +
             std::to_string(v.size() + pages.refused) + " pages)",
         v.empty()
             ? "none answered"
             : fmt("%.3f", quantile(v, 0.5) / 1000) + " / " + ms(quantile(v, 1.0) / 1000) +
                   (pages.refused ? ", " + std::to_string(pages.refused) + " not answered" : ""),
         "max at most 1 ms",
         !v.empty() && pages.refused == 0 && quantile(v, 1.0) <= 1000 ? "yes" : "no"});
    addOurs(rows, {"headless: RSS streaming 600 events/s, end / highest / peak (VmHWM)",
                   fmt("%.1f", endKiB / 1024.0) + " / " + fmt("%.1f", maxKiB / 1024.0) + " / " +
                       fmt("%.1f MiB", peakKiB(prog) / 1024.0),
                   "", ""});
    addOurs(rows, {"headless: wakeups at rest, listening / page open",
                   fmt("%.1f", listening.wakeups) + " / " + perSecond(pageOpen.wakeups),
                   "at most 1 /s", listening.wakeups <= 1 && pageOpen.wakeups <= 1 ? "yes" : "no"});
    addOurs(rows, {"headless: CPU at rest, listening / page open",
                   fmt("%.2f", listening.cpuPct) + " / " + pct(pageOpen.cpuPct), "", ""});
    const double p50 = quantile(run.us, 0.5) / 1000, p99 = quantile(run.us, 0.99) / 1000;
    addOurs(rows, {"headless: latency p50 / p99 (10 fingers x 60 fps, " +
                       fmt("%g s", o.latencySeconds) + "), CPU, wakeups, events lost",
                   fmt("%.3f", p50) + " / " + ms(p99) + ", " + pct(run.cpuPct) + ", " +
                       perSecond(run.wakeups) + ", " + lost(run, ""),
                   "", ""});
    headlessOverFloors(p50, floor, threaded, rows);
    session.dropClient();
    const bool survived = alive(prog);
    stop(prog);
    if (!survived) std::printf("WARNING: the headless program ended during the run\n");
    return survived;
}

// --- report ----------------------------------------------------------------------

// The machine's load average over the last minute, from /proc/loadavg.
std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    in >> one;
    return one.empty() ? "unknown" : one;
}

// What kind of run this was and how long each part took, and how busy the
// machine was, for the reader of RESULTS.md to weigh the figures.
std::string runLine(const Options& o) {
    char date[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d", std::localtime(&now));
    const long cores = sysconf(_SC_NPROCESSORS_ONLN);
    return "Latest run: " + o.runKind + " (`quorvel-bench" +
           (o.runKind == "quick"    ? " --quick"
            : o.runKind == "custom" ? " ..."
                                    : "") +
           "`), " + date + ", " + std::to_string(cores) + " cores. Latency runs " +
           fmt("%g s", o.latencySeconds) + ", wakeups and CPU at rest " +
           fmt("%g s", o.idleSeconds) + ", " + std::to_string(o.acceptPages) +
           " new pages, rate steps " + fmt("%g s", o.stepSeconds) + ", memory " +
           fmt("%g s", o.soakSeconds) + ", logging " + fmt("%g s", o.loggingSeconds) +
           ". Load average " + gLoadAtStart + " at the start, " + loadAverage() + " at the end.";
}

void writeTable(const Options& o, const std::vector<Row>& rows, const std::string& peerName) {
    const std::vector<std::string> head{"measure", "Quorvel", "floor relay",
                                        peerName,  "target",  "met"};
    auto cells = [](const Row& r) {
        return std::vector<std::string>{r.what, r.ours, r.floor, r.peer, r.target, r.met};
    };
    std::vector<std::size_t> w(head.size());
    for (std::size_t i = 0; i < head.size(); ++i) w[i] = head[i].size();
    for (const Row& r : rows) {
        const auto c = cells(r);
        for (std::size_t i = 0; i < c.size(); ++i) w[i] = std::max(w[i], c[i].size());
    }
    std::ostringstream md;
    md << runLine(o) << "\n\n|";
    for (const std::string& h : head) md << " " << h << " |";
    md << "\n|";
    for (std::size_t i = 0; i < head.size(); ++i) md << "---|";
    md << "\n";
    std::printf("\n%s\n\n", runLine(o).c_str());
    auto print = [&](const std::vector<std::string>& c) {
        for (std::size_t i = 0; i < c.size(); ++i)
            std::printf("%-*s  ", static_cast<int>(w[i]), c[i].c_str());
        std::printf("\n");
    };
    print(head);
    for (const Row& r : rows) {
        const auto c = cells(r);
        print(c);
        md << "|";
        for (const std::string& x : c) md << " " << x << " |";
        md << "\n";
    }
    std::ofstream(o.out + "/RESULTS.md") << md.str();
    if (!o.results.empty()) std::ofstream(o.results) << md.str();
}

void drawPlots(const Options& o, const Subject& q, const Subject& f, const Subject& p,
               const Latency& lg) {
    const std::string png = o.out + "/latency.png";
    const Latency& lat = q.lat;
    std::vector<Series> series{
        {"Quorvel: " + std::to_string(lat.run.us.size()) + " events", lat.run.us, 0x2563eb},
        {"floor relay: " + std::to_string(f.lat.run.us.size()) + " frames", f.lat.run.us,
         0x9ca3af}};
    std::vector<Marker> markers{{"Quorvel p50 " + ms(lat.p50), lat.p50 * 1000, 0x2563eb},
                                {"Quorvel p99 " + ms(lat.p99), lat.p99 * 1000, 0x1e3a8a},
                                {"floor p50 " + ms(f.lat.p50), f.lat.p50 * 1000, 0x6b7280}};
    if (p.ran) {
        series.push_back({p.name + ": " + std::to_string(p.lat.run.us.size()) + " events",
                          p.lat.run.us, 0x16a34a});
        markers.push_back({p.name + " p50 " + ms(p.lat.p50), p.lat.p50 * 1000, 0x16a34a});
        markers.push_back({p.name + " p99 " + ms(p.lat.p99), p.lat.p99 * 1000, 0x166534});
    }
    markers.push_back({"target p99 2 ms", 2000, 0xdc2626});
    if (plotLatency(png, series, markers, "Latency at 600 events/s (" + lat.name + ")")) {
        std::printf("\nplot: %s\n", png.c_str());
        if (!o.plot.empty() &&
            plotLatency(o.plot, series, markers, "Latency at 600 events/s (" + lat.name + ")"))
            std::printf("plot: %s\n", o.plot.c_str());
    }
    const std::string logPng = o.out + "/latency-logging.png";
    std::vector<Series> logSeries{
        {"Exhaustive logging on: " + std::to_string(lg.run.us.size()) + " events", lg.run.us,
         0xea580c},
        {"logging off: " + std::to_string(lat.run.us.size()) + " events", lat.run.us, 0x2563eb}};
    std::vector<Marker> logMarkers{{"p50 " + ms(lg.p50), lg.p50 * 1000, 0xea580c},
                                   {"p99 " + ms(lg.p99), lg.p99 * 1000, 0x9a3412},
                                   {"target p99 20 ms", 20000, 0xdc2626}};
    if (plotLatency(logPng, logSeries, logMarkers,
                    "Latency at 600 events/s, Exhaustive logging on (" + lg.name + ")"))
        std::printf("plot: %s\n", logPng.c_str());
}

// The peer's command, or empty (with the reason on stdout) when it cannot run.
std::vector<std::string> peerCommand(const Options& o) {
    if (o.peer.empty()) return {};
    const std::string dir = o.peer.substr(0, o.peer.rfind('/') + 1);
    if (access(o.peer.c_str(), R_OK) != 0 ||
        access((dir + "node_modules/osc/package.json").c_str(), R_OK) != 0 ||
        access((dir + "node_modules/ws/package.json").c_str(), R_OK) != 0) {
        std::printf(
            "WARNING: the Node relay %s or its packages are missing (bash scripts/setup-tests.sh "
            "installs them): it is not run\n",
            o.peer.c_str());
        return {};
    }
    if (std::system("command -v node >/dev/null 2>&1") != 0) {
        std::printf("WARNING: no node on PATH: the Node relay is not run\n");
        return {};
    }
    return {"node", o.peer, std::to_string(kTuioPort), std::to_string(kWsPort)};
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments args = parseArguments(argc, argv);
    const Options& o = args.o;
    if (access(o.program.c_str(), X_OK) != 0) die("cannot run the program " + o.program);
    if (access(o.loggingHost.c_str(), X_OK) != 0)
        die("cannot run the logging host " + o.loggingHost);
    if (!args.inside) die(reenterInOwnNetwork(args.passOn));

    if (system(("mkdir -p '" + o.out + "'").c_str()) != 0) die("cannot create " + o.out);
    const auto began = Clock::now();
    gLoadAtStart = loadAverage();
    if (o.latencyRounds > 0) return latencyOnly(o);
    if (o.restRounds > 0) return restOnly(o);
    std::vector<Row> rows;

    // Side by side: the floor, the peer, then the program, each alone on
    // the namespace's loopback and measured the same way. The Node relay is
    // not offered the top rate: it falls so far behind that its backlog
    // would take minutes to drain.
    Subject floor("floor relay"), peer("Node relay (osc + ws)"), ours("Quorvel");
    Subject threaded("two-thread floor");
    auto measure = [&](Session& s, Subject& sub, Wire wire, bool handshake, bool offer) {
        if (o.rateOnly) {
            sub.ran = true;
            s.connectClient();
        } else {
            measureSubject(s, o, sub, handshake);
        }
        searchEventRate(s, o, sub, wire, offer);
    };
    if (o.floor) {
        Session fs(Wire::Relay);
        fs.start({selfPath(), "--relay"}, o.out + "/relay.log", nullptr, "the relay did not start",
                 false);
        measure(fs, floor, Wire::Relay, false, true);
        fs.dropClient();
        stop(fs.prog);
        if (!o.rateOnly && !o.acceptOnly) measureThreadedFloor(o, threaded);
    }
    if (const std::vector<std::string> cmd = peerCommand(o); !cmd.empty()) {
        Session ps(Wire::WebSocket);
        ps.start(cmd, o.out + "/peer.log", nullptr,
                 "the Node relay did not open port 3334 (see " + o.out + "/peer.log)", false);
        measure(ps, peer, Wire::WebSocket, true, false);
        ps.dropClient();
        stop(ps.prog);
    }
    if (o.acceptOnly) {
        // Where a new page's time goes: the same pages to the window's
        // program and to the headless one.
        for (const bool headless : {false, true}) {
            Session s(Wire::WebSocket);
            Subject sub(headless ? "Quorvel --headless" : "Quorvel");
            std::vector<std::string> cmd{o.program};
            if (headless) cmd.push_back("--headless");
            s.start(cmd, o.out + "/program-accept.log", nullptr, "the program did not start",
                    !headless);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            measureAccept(s, o, sub);
            stop(s.prog);
            std::vector<double> v = sub.responseUs;
            std::printf(
                "%s: connect() to 101, p50 %.3f ms, p90 %.3f ms, max %.3f ms; the first "
                "%.3f ms; %d not answered\n",
                sub.name.c_str(), quantile(v, 0.5) / 1000, quantile(v, 0.9) / 1000,
                quantile(v, 1.0) / 1000, v.empty() ? NAN : v.front() / 1000, sub.refused);
        }
        return 0;
    }
    Session session(Wire::WebSocket);
    session.start({o.program}, o.out + "/program.log", nullptr,
                  "the program did not open port 3334 (see " + o.out + "/program.log)");
    measure(session, ours, Wire::WebSocket, true, true);
    if (o.rateOnly) {
        rateRows(ours, floor, peer, o, rows);
        session.dropClient();
        stop(session.prog);
        writeTable(o, rows, peer.name);
        return 0;
    }
    compareRows(ours, floor, peer, rows);
    threadedFloorRows(ours, threaded, peer, rows);
    rateRows(ours, floor, peer, o, rows);

    const bool survived = measureMemory(session, o, rows);
    bool hostSurvived = false;
    const Latency lg = measureLogging(session, o, rows, hostSurvived);
    const bool headlessSurvived = measureHeadless(session, o, rows, floor, threaded);

    writeTable(o, rows, peer.name);
    std::fflush(stdout);  // before Qt's own messages, which go to stderr
    drawPlots(o, ours, floor, peer, lg);
    std::printf("table: %s/RESULTS.md\n", o.out.c_str());
    std::printf("the run took %.0f s\n",
                std::chrono::duration<double>(Clock::now() - began).count());
    return survived && hostSurvived && headlessSurvived ? 0 : 1;
}
