// quorvel-bench: measures the real program from outside, in a network
// namespace of its own: latency from the TUIO datagram leaving to the
// WebSocket frame arriving, the highest event rate delivered with nothing
// lost, CPU use idle and streaming, memory over a long stream, the same
// latency through a minimal relay as the floor, and the latency with
// "Exhaustive logging" ticked in the window. Prints a table, writes it as
// Markdown and saves PNGs of the latency distributions.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_io.h"
#include "bench/logging_host.h"
#include "bench/plot.h"

using namespace bench;

namespace {

constexpr int kWsPort = 3334;
constexpr int kTuioPort = 3333;

struct Options {
    std::string program;
    std::string loggingHost;
    std::string out = QUORVEL_BENCH_OUT;
    std::string results;  // Markdown table, when given
    double latencySeconds = 30;
    double idleSeconds = 10;
    double stepSeconds = 3;
    double soakSeconds = 300;
    double loggingSeconds = 60;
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
    "  --latency-seconds S   latency run at 10 fingers x 60 fps (default 30)\n"
    "  --idle-seconds S      idle CPU measurement (default 10)\n"
    "  --step-seconds S      each step of the event rate search (default 3)\n"
    "  --soak-seconds S      memory over a stream at 600 events/s (default 300)\n"
    "  --logging-seconds S   latency with Exhaustive logging on (default 60)\n"
    "  --quick               short runs for a first look (5, 3, 1, 20, 10 s)\n";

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
        execv(argv[0], argv.data());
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

struct Row {
    std::string what, result, target, met;
};

constexpr int kFingers = 10;
constexpr double kFps = 60;

// This command's own path, empty if it cannot be found.
std::string selfPath() {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    return self;
}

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
        } else if (a == "--latency-seconds") {
            o.latencySeconds = seconds();
        } else if (a == "--idle-seconds") {
            o.idleSeconds = seconds();
        } else if (a == "--step-seconds") {
            o.stepSeconds = seconds();
        } else if (a == "--soak-seconds") {
            o.soakSeconds = seconds();
        } else if (a == "--logging-seconds") {
            o.loggingSeconds = seconds();
        } else if (a == "--quick") {
            o.latencySeconds = 5;
            o.idleSeconds = 3;
            o.stepSeconds = 1;
            o.soakSeconds = 20;
            o.loggingSeconds = 10;
        } else {
            die("unknown argument '" + a + "'\n" + kUsage);
        }
    }
    return args;
}

// The program's ports are fixed: give it a loopback of its own, so neither a
// running copy nor a test is disturbed, nor disturbs us. Runs this command
// again inside a new network namespace with the same arguments.
[[noreturn]] void reenterInOwnNetwork(const std::vector<std::string>& passOn) {
    if (geteuid() != 0) die("needs root to run the program in a network namespace (unshare -n)");
    const std::string self = selfPath();
    if (self.empty()) die("cannot find this command's path");
    std::vector<std::string> args{
        "unshare", "-n", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\"", self, "--inside"};
    args.insert(args.end(), passOn.begin(), passOn.end());
    std::vector<char*> av;
    for (std::string& s : args) av.push_back(s.data());
    av.push_back(nullptr);
    execvp("unshare", av.data());
    die("cannot run unshare");
}

// --- the floor: a minimal relay --------------------------------------------------

// Latencies in microseconds through the relay, at the latency run's load.
std::vector<double> measureFloor(const Options& o) {
    std::printf("floor relay: %g s at %d fingers x %g fps...\n", o.latencySeconds, kFingers, kFps);
    std::fflush(stdout);
    pid_t relay = spawn({selfPath(), "--relay"}, o.out + "/relay.log", false);
    if (!waitUntil([] { return tcpListening(kWsPort) && udpBound(kTuioPort); }, 5000))
        die("the relay did not start");
    const int32_t base = 1000;
    std::atomic<Stream*> live{nullptr};
    std::mutex mu;
    std::vector<double> samples;
    {
        RelayClient rc(kWsPort, [&](int32_t fseq, int64_t t) {
            Stream* s = live.load();
            const int64_t k = fseq - base;
            if (!s || k < 0 || k >= static_cast<int64_t>(s->sent.size())) return;
            const int64_t sent = s->sent[k].load(std::memory_order_acquire);
            std::lock_guard<std::mutex> g(mu);
            if (sent) samples.push_back((t - sent) / 1000.0);
        });
        FrameSender tx(kTuioPort);
        auto s = std::make_unique<Stream>(std::lround(kFps * o.latencySeconds));
        live = s.get();
        const auto start = Clock::now();
        for (std::size_t k = 0; k < s->sent.size(); ++k) {
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(k / kFps)));
            s->sent[k].store(tx.sendFrame(k, kFingers, 1, base + static_cast<int32_t>(k)),
                             std::memory_order_release);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        live = nullptr;
    }
    stop(relay);
    std::lock_guard<std::mutex> g(mu);
    return samples;
}

// --- the program under measure ---------------------------------------------------

// One stream's latencies and what arrived of it.
struct Run {
    std::vector<double> us;
    long expected, received;
    double cpuPct, seconds;
    bool dropped;
    long udpDrops;
};

// The program (or the logging host) being measured, the one browser client
// it serves (replaced when the program drops it), and the TUIO sender. The
// frame numbers and session IDs run on across programs.
class Session {
  public:
    pid_t prog = -1;

    // Starts a program and waits until it listens (and, if given, until its
    // log has the line); dies with `failure` otherwise.
    void start(const std::string& path, const std::string& logPath, const char* logLine,
               const std::string& failure) {
        prog = spawn({path}, logPath, true);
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
        client.reset();
        client = std::make_unique<WsClient>(
            kWsPort, [this](const char* l, std::size_t n, int64_t t) { onLine(l, n, t); });
        if (!waitUntil([] { return udpBound(kTuioPort); }, 5000))
            die("the program did not take up TUIO after a browser connected");
    }
    void dropClient() { client.reset(); }
    bool clientLost() const { return !client || client->closedByPeer(); }

    // Runs a stream of `f` fingers at `rate` frames per second for `secs`
    // and collects its latencies and what arrived.
    Run run(int f, double rate, double secs,
            const std::function<void(double)>& everySecond = nullptr) {
        Run r{};
        // An earlier stream that overloaded the program may still be arriving:
        // wait until the connection is quiet, so none of its lines count here.
        for (long before = -1, i = 0; i < 100 && lines.load() != before; ++i) {
            before = lines.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        {
            std::lock_guard<std::mutex> g(mu);
            samples.clear();
        }
        const std::size_t frames = std::max<std::size_t>(1, std::lround(rate * secs));
        auto s = std::make_unique<Stream>(frames);
        live = s.get();
        lines = 0;
        const long udp0 = udpReceiveBufferErrors();
        const double cpu0 = cpuSeconds(prog);
        const auto start = Clock::now();
        for (std::size_t k = 0; k < frames; ++k) {
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(k / rate)));
            s->sent[k].store(tx.sendFrame(k, f, sessions, fseq++), std::memory_order_release);
            if (everySecond && k > 0 && std::fmod(k / rate, 1.0) < 1.0 / rate)
                everySecond(k / rate);
        }
        r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        tx.sendEmpty(fseq++);
        sessions += f;
        // Every finger: one A, then a U per frame, then one R.
        r.expected = static_cast<long>(frames) * f + f;
        waitUntil([&] { return lines.load() >= r.expected || client->closedByPeer(); }, 2000);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        r.received = lines.load();
        r.cpuPct = 100 * (cpuSeconds(prog) - cpu0) /
                   std::chrono::duration<double>(Clock::now() - start).count();
        r.dropped = client->closedByPeer();
        r.udpDrops = udpReceiveBufferErrors() - udp0;
        live = nullptr;
        std::lock_guard<std::mutex> g(mu);
        r.us = samples;
        return r;
    }

  private:
    // On the client's reader thread: one line arrived.
    void onLine(const char* l, std::size_t n, int64_t t) {
        lines.fetch_add(1, std::memory_order_relaxed);
        Stream* s = live.load(std::memory_order_acquire);
        if (!s || n < 2 || l[n - 1] == 0) return;
        const int64_t k = frameOfLine(l, n);
        if (k < 0 || k >= static_cast<int64_t>(s->sent.size())) return;
        const int64_t sent = s->sent[k].load(std::memory_order_acquire);
        if (!sent) return;
        std::lock_guard<std::mutex> g(mu);
        samples.push_back((t - sent) / 1000.0);
    }

    std::atomic<Stream*> live{nullptr};
    std::atomic<long> lines{0};
    std::mutex mu;
    std::vector<double> samples;
    std::unique_ptr<WsClient> client;
    FrameSender tx{kTuioPort};
    int32_t fseq = 1000, sessions = 1;
};

// A latency run at 600 events/s and its headline figures in milliseconds.
struct Latency {
    Run run;
    double p50, p99, max;
    std::string name;
};

Latency latencyRun(Session& session, double seconds) {
    Latency l;
    l.run = session.run(kFingers, kFps, seconds);
    l.p50 = quantile(l.run.us, 0.5) / 1000;
    l.p99 = quantile(l.run.us, 0.99) / 1000;
    l.max = quantile(l.run.us, 1.0) / 1000;
    l.name = "10 fingers x 60 fps, " + fmt("%g", seconds) + " s";
    return l;
}

// --- the measurements ------------------------------------------------------------

void measureIdleCpu(Session& session, const Options& o, std::vector<Row>& rows) {
    std::printf("idle CPU: %g s...\n", o.idleSeconds);
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double c0 = cpuSeconds(session.prog);
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(o.idleSeconds));
    const double idlePct = 100 * (cpuSeconds(session.prog) - c0) /
                           std::chrono::duration<double>(Clock::now() - t0).count();
    rows.push_back({"CPU, idle (listening, no browser)", fmt("%.2f %% of one core", idlePct),
                    "at most 1 %", idlePct <= 1 ? "yes" : "no"});
}

Latency measureLatency(Session& session, const Options& o, const std::vector<double>& floorUs,
                       std::vector<Row>& rows) {
    std::printf("latency: %g s at %d fingers x %g fps...\n", o.latencySeconds, kFingers, kFps);
    std::fflush(stdout);
    const Latency lat = latencyRun(session, o.latencySeconds);
    const double f50 = quantile(floorUs, 0.5) / 1000, f99 = quantile(floorUs, 0.99) / 1000,
                 fmax = quantile(floorUs, 1.0) / 1000;
    rows.push_back({"latency p50 (" + lat.name + ")", fmt("%.3f ms", lat.p50), "at most 1 ms",
                    lat.p50 <= 1 ? "yes" : "no"});
    rows.push_back(
        {"latency p99", fmt("%.3f ms", lat.p99), "at most 2 ms", lat.p99 <= 2 ? "yes" : "no"});
    rows.push_back({"latency max", fmt("%.3f ms", lat.max), "", ""});
    rows.push_back({"floor relay p50 / p99 / max",
                    fmt("%.3f", f50) + " / " + fmt("%.3f", f99) + " / " + fmt("%.3f ms", fmax), "",
                    ""});
    rows.push_back({"ours / floor, p50 and p99",
                    fmt("%.1f x", lat.p50 / f50) + " and " + fmt("%.1f x", lat.p99 / f99), "", ""});
    rows.push_back({"events lost in the latency run",
                    std::to_string(lat.run.expected - lat.run.received) + " of " +
                        std::to_string(lat.run.expected),
                    "0", lat.run.expected == lat.run.received ? "yes" : "no"});
    rows.push_back(
        {"CPU, streaming 600 events/s", fmt("%.2f %% of one core", lat.run.cpuPct), "", ""});
    return lat;
}

// The highest rate with nothing lost.
void searchEventRate(Session& session, const Options& o, std::vector<Row>& rows) {
    const std::vector<double> rates{1e3, 2e3, 5e3, 1e4, 2e4, 5e4, 1e5, 1.5e5, 2e5, 3e5, 5e5, 1e6};
    double best = 0, bestAchieved = 0;
    std::string breaks = "did not break up to " + fmt("%.0f", rates.back()) + " events/s";
    auto tryRate = [&](double rate) {
        // At most 50 fingers, so every frame is one datagram of the sender's
        // (which splits frames above 4096 bytes); higher rates send more
        // frames per second.
        const int f = static_cast<int>(std::clamp(rate / 1000, 10.0, 50.0));
        const double frameRate = rate / f;
        if (session.clientLost()) session.connectClient();
        std::printf("  %8.0f events/s (%d fingers x %.0f fps)... ", rate, f, frameRate);
        std::fflush(stdout);
        Run r = session.run(f, frameRate, o.stepSeconds);
        const double achieved = (r.expected - f) / r.seconds;
        const bool ok = r.received == r.expected && !r.dropped;
        std::printf("%s (sent %.0f/s, %ld of %ld lines%s, %ld datagrams dropped by the kernel)\n",
                    ok ? "ok" : "LOST", achieved, r.received, r.expected,
                    r.dropped ? ", the program dropped the client" : "", r.udpDrops);
        if (ok && rate > best) {
            best = rate;
            bestAchieved = achieved;
        }
        if (!ok) {
            std::string why;
            if (r.dropped)
                why = "the program closed the client (its send failed)";
            else if (r.udpDrops > 0)
                why = std::to_string(r.udpDrops) + " datagrams dropped: UDP receive buffer full";
            else
                why = std::to_string(r.expected - r.received) + " lines missing";
            breaks = fmt("%.0f events/s: ", rate) + why;
        }
        return ok;
    };
    std::printf("event rate, %g s per step:\n", o.stepSeconds);
    double lastOk = 0;
    for (double rate : rates) {
        if (!tryRate(rate)) {
            // One step between the last good rate and this one.
            if (lastOk > 0) {
                const double mid = std::round(std::sqrt(lastOk * rate) / 1000) * 1000;
                std::string firstBreak = breaks;
                if (mid > lastOk && mid < rate && !tryRate(mid)) firstBreak = breaks;
                breaks = firstBreak;
            }
            break;
        }
        lastOk = rate;
    }
    rows.push_back({"highest sustained rate, none lost",
                    fmt("%.0f events/s", best) + fmt(" (sent at %.0f/s)", bestAchieved),
                    "at least 100000 events/s", best >= 1e5 ? "yes" : "no"});
    rows.push_back({"where it breaks", breaks, "", ""});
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
    session.start(o.program, o.out + "/program-soak.log", nullptr,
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
    rows.push_back({"RSS over " + fmt("%g", o.soakSeconds) + " s at 600 events/s, logging off",
                    fmt("%.1f", rssStart / 1024.0) + " -> " + fmt("%.1f MiB", rssEnd / 1024.0) +
                        fmt(" (max %.1f)", rssMax / 1024.0) +
                        (soak.expected == soak.received ? "" : ", lines lost"),
                    "steady", steady ? "yes" : "no"});
    rows.push_back({"peak RSS over that stream", fmt("%.1f MiB", peakKiB(prog) / 1024.0), "", ""});
    rows.push_back({"peak RSS after the rate search (overloaded)",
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
    session.start(o.loggingHost, hostLog, kLoggingOnLine,
                  "the logging host did not open port 3334 with logging on (see " + hostLog + ")");
    session.connectClient();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long logRss0 = rssKiB(session.prog);
    const Latency lg = latencyRun(session, o.loggingSeconds);
    const long logRss1 = rssKiB(session.prog);
    rows.push_back(
        {"latency with Exhaustive logging on, p50 / p99 / max (" + lg.name + ")",
         fmt("%.3f", lg.p50) + " / " + fmt("%.3f", lg.p99) + " / " + fmt("%.3f ms", lg.max),
         "p99 at most 20 ms", lg.p99 <= 20 ? "yes" : "no"});
    rows.push_back({"events lost with logging on",
                    std::to_string(lg.run.expected - lg.run.received) + " of " +
                        std::to_string(lg.run.expected),
                    "0", lg.run.expected == lg.run.received ? "yes" : "no"});
    rows.push_back({"CPU, streaming 600 events/s with logging on",
                    fmt("%.2f %% of one core", lg.run.cpuPct), "", ""});
    // The log is never trimmed: it grows for as long as events come.
    rows.push_back(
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

// --- report ----------------------------------------------------------------------

void writeTable(const Options& o, const std::vector<Row>& rows) {
    std::ostringstream md;
    md << "| measure | result | target | met |\n|---|---|---|---|\n";
    std::size_t w = 0;
    for (const Row& r : rows) w = std::max(w, r.what.size());
    std::printf("\n");
    for (const Row& r : rows) {
        std::printf("%-*s  %-48s %-26s %s\n", static_cast<int>(w), r.what.c_str(), r.result.c_str(),
                    r.target.c_str(), r.met.c_str());
        md << "| " << r.what << " | " << r.result << " | " << r.target << " | " << r.met << " |\n";
    }
    std::ofstream(o.out + "/RESULTS.md") << md.str();
    if (!o.results.empty()) std::ofstream(o.results) << md.str();
}

void drawPlots(const Options& o, const Latency& lat, const std::vector<double>& floorUs,
               const Latency& lg) {
    const std::string png = o.out + "/latency.png";
    std::vector<Series> series{
        {"Quorvel: " + std::to_string(lat.run.us.size()) + " events", lat.run.us, 0x2563eb},
        {"floor relay: " + std::to_string(floorUs.size()) + " frames", floorUs, 0x9ca3af}};
    std::vector<Marker> markers{{"p50 " + fmt("%.3f ms", lat.p50), lat.p50 * 1000, 0x2563eb},
                                {"p99 " + fmt("%.3f ms", lat.p99), lat.p99 * 1000, 0x1e3a8a},
                                {"target p99 2 ms", 2000, 0xdc2626}};
    if (plotLatency(png, series, markers, "Latency at 600 events/s (" + lat.name + ")"))
        std::printf("\nplot: %s\n", png.c_str());
    const std::string logPng = o.out + "/latency-logging.png";
    std::vector<Series> logSeries{
        {"Exhaustive logging on: " + std::to_string(lg.run.us.size()) + " events", lg.run.us,
         0xea580c},
        {"logging off: " + std::to_string(lat.run.us.size()) + " events", lat.run.us, 0x2563eb}};
    std::vector<Marker> logMarkers{{"p50 " + fmt("%.3f ms", lg.p50), lg.p50 * 1000, 0xea580c},
                                   {"p99 " + fmt("%.3f ms", lg.p99), lg.p99 * 1000, 0x9a3412},
                                   {"target p99 20 ms", 20000, 0xdc2626}};
    if (plotLatency(logPng, logSeries, logMarkers,
                    "Latency at 600 events/s, Exhaustive logging on (" + lg.name + ")"))
        std::printf("plot: %s\n", logPng.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const Arguments args = parseArguments(argc, argv);
    const Options& o = args.o;
    if (access(o.program.c_str(), X_OK) != 0) die("cannot run the program " + o.program);
    if (access(o.loggingHost.c_str(), X_OK) != 0)
        die("cannot run the logging host " + o.loggingHost);
    if (!args.inside) reenterInOwnNetwork(args.passOn);

    if (system(("mkdir -p '" + o.out + "'").c_str()) != 0) die("cannot create " + o.out);
    std::vector<Row> rows;
    const std::vector<double> floorUs = measureFloor(o);

    Session session;
    session.start(o.program, o.out + "/program.log", nullptr,
                  "the program did not open port 3334 (see " + o.out + "/program.log)");
    measureIdleCpu(session, o, rows);
    session.connectClient();
    const Latency lat = measureLatency(session, o, floorUs, rows);
    searchEventRate(session, o, rows);
    const bool survived = measureMemory(session, o, rows);
    bool hostSurvived = false;
    const Latency lg = measureLogging(session, o, rows, hostSurvived);

    writeTable(o, rows);
    drawPlots(o, lat, floorUs, lg);
    std::printf("table: %s/RESULTS.md\n", o.out.c_str());
    return survived && hostSurvived ? 0 : 1;
}
