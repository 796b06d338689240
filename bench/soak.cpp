// quorvel-soak: the program left running under what a kiosk meets over
// weeks, compressed: a page that reloads, stray TCP connections that never
// finish a handshake, junk datagrams, bursts of 1,000-cursor frames far
// faster than any browser reads, the TUIO port taken for a while, and its
// standard output and error left unread for a while, all over a steady
// stream of ten fingers. It runs the program in a network namespace of its
// own, for a set time, and reports memory, CPU, the size of the window's
// log, and whether a fresh page is still served correct lines at the end.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_io.h"
#include "osc/OscOutboundPacketStream.h"

using namespace bench;

namespace {

constexpr int kWsPort = 3334;
constexpr int kTuioPort = 3333;
// The program's standard output and error reach the bench through pipes of
// this size.
constexpr int kPipeBytes = 2 * PIPE_BUF;
// The goal for growth after the first minute: 10 MB.
constexpr long kGoalKiB = 10 * 1000 * 1000 / 1024;

const char* const kUsage =
    "Usage: quorvel-soak [OPTIONS]\n"
    "Runs the program in a network namespace of its own (needs root for unshare -n)\n"
    "for a set time under a mix of page reloads, stray connections, junk datagrams,\n"
    "overload bursts, a taken TUIO port and its output left unread, and reports\n"
    "memory, CPU and the log.\n"
    "  --seconds S        how long (default 1800)\n"
    "  --reload-every S   a page reload every S seconds (default 5; 0.25 is the\n"
    "                     reconnect soak, four a second)\n"
    "  --rss-every S      also report RSS every S seconds, to show where it levels off\n"
    "  --host PATH        the program with a log report (default: quorvel-soak-host\n"
    "                     next to this command)\n"
    "  --results FILE     also write the table as Markdown to FILE\n"
    "  --pages-phase S    instead, S seconds of the program with 4 line pages and 8 raw\n"
    "                     TUIO pages (--pages, --tuio-ws-port), one of each never reading\n";

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "quorvel-soak: %s\n", what.c_str());
    std::exit(1);
}

double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void sleepMs(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The program, with its standard output and error each read line by line
// from a pipe of two pages (small, so a pause in reading fills it soon):
// the host's log reports and the log's copy on standard
// output, diagnostics on standard error, each counted, and the program's
// notices of lines it dropped while nothing read.
class Program {
  public:
    explicit Program(const std::string& path) {
        int out[2], err[2];
        if (pipe(out) != 0 || pipe(err) != 0) die("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            std::perror("exec");
            _exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        outFd_ = out[0];
        errFd_ = err[0];
        for (int fd : {outFd_, errFd_}) (void)fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
        outReader_ = std::thread([this] { read(outFd_, true); });
        errReader_ = std::thread([this] { read(errFd_, false); });
    }
    ~Program() {
        paused_ = false;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 300 && waitpid(pid_, nullptr, WNOHANG) != pid_; ++i) sleepMs(10);
        if (waitpid(pid_, nullptr, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        outReader_.join();
        errReader_.join();
        ::close(outFd_);
        ::close(errFd_);
    }
    pid_t pid() const { return pid_; }
    bool alive() const { return kill(pid_, 0) == 0 && !exited_; }
    // Stops reading both streams, as a reader that stalls would, or goes on.
    void pauseReading(bool paused) { paused_ = paused; }
    // Whether a stream's pipe has less room left than a write of up to
    // PIPE_BUF bytes may need (such a write waits for all of its room).
    bool full(bool out) const {
        int waiting = 0;
        return ioctl(out ? outFd_ : errFd_, FIONREAD, &waiting) == 0 &&
               waiting > kPipeBytes - PIPE_BUF;
    }
    std::atomic<long> logLines{0}, logChars{0}, maxLogLines{0}, copyLines{0}, otherLines{0};
    // The notices of dropped lines, and the lines they count, per stream.
    std::atomic<long> outNotices{0}, outDropped{0}, errNotices{0}, errDropped{0};
    // Exhaustive logging, as the last report said.
    std::atomic<bool> logging{false};
    std::atomic<bool> exited_{false};

  private:
    void read(int fd, bool out) {
        std::string have;
        char buf[65536];
        for (;;) {
            while (paused_) sleepMs(10);
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            have.append(buf, static_cast<std::size_t>(n));
            for (std::size_t end; (end = have.find('\n')) != std::string::npos;) {
                line(have.substr(0, end), out);
                have.erase(0, end + 1);
            }
        }
        if (out) exited_ = true;
    }
    void line(const std::string& l, bool out) {
        long lines = 0, chars = 0, dropped = 0;
        if (std::sscanf(l.c_str(), "quorvel: %ld lines were dropped here", &dropped) == 1) {
            (out ? outNotices : errNotices)++;
            (out ? outDropped : errDropped) += dropped;
        } else if (!out) {
            ++otherLines;
        } else if (std::sscanf(l.c_str(), "quorvel-soak-host: log %ld lines %ld characters", &lines,
                               &chars) == 2) {
            logLines = lines;
            logChars = chars;
            if (lines > maxLogLines) maxLogLines = lines;
            logging = l.size() >= 3 && l.compare(l.size() - 3, 3, " on") == 0;
        } else {
            ++copyLines;
        }
    }
    pid_t pid_;
    int outFd_, errFd_;
    std::atomic<bool> paused_{false};
    std::thread outReader_, errReader_;
};

// Frames of many cursors in one datagram each (the senders' helper splits
// at 4 KiB, and an alive list of 1,000 does not fit that): TUIO allows a
// datagram of up to 64 KiB, and the program reads it whole.
class BigFrameSender {
  public:
    BigFrameSender() : fd_(socket(AF_INET, SOCK_DGRAM, 0)), buf_(65000) {
        sockaddr_in a = loopback(kTuioPort);
        ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        int big = 8 << 20;
        setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
    }
    ~BigFrameSender() { ::close(fd_); }
    void send(int64_t k, int cursors, int32_t sessionBase, int32_t fseq) {
        osc::OutboundPacketStream p(buf_.data(), buf_.size());
        const float x = static_cast<float>(static_cast<double>(k % 1000000) / 1e6);
        p << osc::BeginBundleImmediate;
        p << osc::BeginMessage("/tuio/2Dcur") << "alive";
        for (int i = 0; i < cursors; ++i) p << static_cast<osc::int32>(sessionBase + i);
        p << osc::EndMessage;
        for (int i = 0; i < cursors; ++i)
            p << osc::BeginMessage("/tuio/2Dcur") << "set"
              << static_cast<osc::int32>(sessionBase + i) << x
              << static_cast<float>(i) / static_cast<float>(cursors) << 0.0f << 0.0f << 0.0f
              << osc::EndMessage;
        p << osc::BeginMessage("/tuio/2Dcur") << "fseq" << static_cast<osc::int32>(fseq)
          << osc::EndMessage << osc::EndBundle;
        (void)::send(fd_, p.Data(), p.Size(), 0);
    }

  private:
    int fd_;
    std::vector<char> buf_;
};

// The tracker: ten fingers at 60 fps, or for a while 1,000 fingers at 1,000
// frames a second (every finger moving, so only moves pile up).
class Tracker {
  public:
    Tracker() : thread_([this] { run(); }) {}
    ~Tracker() {
        stop_ = true;
        thread_.join();
    }
    void overloadFor(double seconds) {
        overloadUntilNs_ = nowNs() + static_cast<int64_t>(seconds * 1e9);
    }
    // Stops sending and lifts every finger.
    void quiet() {
        quiet_ = true;
        sleepMs(50);
        sender_.sendEmpty(++fseq_);
    }
    int32_t nextFseq() { return ++fseq_; }
    std::atomic<long> frames{0};

  private:
    void run() {
        int64_t k = 0;
        while (!stop_) {
            if (quiet_) {
                sleepMs(10);
                continue;
            }
            if (nowNs() < overloadUntilNs_) {
                big_.send(++k, 1000, 100000, ++fseq_);
                ++frames;
                std::this_thread::sleep_for(std::chrono::microseconds(1000));
            } else {
                sender_.sendFrame(++k, 10, 1, ++fseq_);
                ++frames;
                sleepMs(16);
            }
        }
    }
    FrameSender sender_{kTuioPort};
    BigFrameSender big_;
    std::atomic<int32_t> fseq_{0};
    std::atomic<int64_t> overloadUntilNs_{0};
    std::atomic<bool> stop_{false}, quiet_{false};
    std::thread thread_;
};

// A page: counts the lines it gets. Opening may wait for a stray
// connection to go; a page that cannot be opened is counted.
struct Pages {
    std::unique_ptr<WsClient> page;
    std::atomic<long> lines{0};
    long opened = 0, failed = 0;
    // Returns whether the page was opened.
    bool open() {
        page.reset();
        try {
            page = std::make_unique<WsClient>(
                kWsPort, [this](const char*, std::size_t, int64_t) { ++lines; }, 8000);
            ++opened;
            return true;
        } catch (const std::exception&) {
            ++failed;
            return false;
        }
    }
    void close() { page.reset(); }
};

// TCP connections that never send a handshake, or send line feeds only.
struct Strays {
    struct Stray {
        int fd;
        Clock::time_point closeAt;
    };
    std::vector<Stray> open;
    long made = 0;
    void make(bool lineFeeds) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a = loopback(kWsPort);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);  // completes in the background
        if (lineFeeds) {
            sleepMs(20);
            const std::string feeds(4095, '\n');
            (void)::send(fd, feeds.data(), feeds.size(), MSG_NOSIGNAL);
        }
        open.push_back({fd, Clock::now() + std::chrono::seconds(2)});
        ++made;
    }
    void closeDue(bool all = false) {
        const auto now = Clock::now();
        for (auto it = open.begin(); it != open.end();) {
            if (all || now >= it->closeAt) {
                ::close(it->fd);
                it = open.erase(it);
            } else {
                ++it;
            }
        }
    }
};

void sendJunk(int count) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(kTuioPort);
    std::mt19937 rng(12345);
    char buf[256];
    for (int i = 0; i < count; ++i) {
        const std::size_t n = 1 + rng() % sizeof buf;
        for (std::size_t j = 0; j < n; ++j) buf[j] = static_cast<char>(rng());
        (void)::sendto(fd, buf, n, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (i % 200 == 199) sleepMs(1);
    }
    ::close(fd);
}

// At the end: a fresh page, two fingers down, moved and lifted: exactly
// these lines, in this order (the two of one frame in either order).
bool freshPageServed(Tracker& tracker, Pages& pages, std::string& got) {
    tracker.quiet();
    pages.close();
    sleepMs(300);
    std::mutex m;
    std::vector<std::string> lines;
    std::unique_ptr<WsClient> page;
    try {
        page = std::make_unique<WsClient>(
            kWsPort,
            [&](const char* l, std::size_t n, int64_t) {
                std::lock_guard<std::mutex> lock(m);
                lines.emplace_back(l, n);
            },
            8000);
    } catch (const std::exception& e) {
        got = e.what();
        return false;
    }
    // Automatic mode connects TUIO once the page is active.
    waitUntil([] { return udpBound(kTuioPort); }, 5000);
    sleepMs(200);
    {
        std::lock_guard<std::mutex> lock(m);
        lines.clear();  // lifts kept for a later page, if any
    }
    FrameSender s(kTuioPort);
    // sendFrame(k): every finger at x = k / 1e6; y from 0.05 to 0.95.
    s.sendFrame(250000, 2, 900001, tracker.nextFseq());
    sleepMs(50);
    s.sendFrame(500000, 2, 900001, tracker.nextFseq());
    sleepMs(50);
    s.sendEmpty(tracker.nextFseq());
    waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(m);
            return lines.size() >= 6;
        },
        5000);
    sleepMs(200);
    std::vector<std::string> want = {"0,A,0.250000,0.050000",   "1,A,0.250000,0.950000",
                                     "0,U,0.500000,0.050000",   "1,U,0.500000,0.950000",
                                     "0,R,-1.000000,-1.000000", "1,R,-1.000000,-1.000000"};
    std::lock_guard<std::mutex> lock(m);
    std::vector<std::string> have = lines;
    for (std::size_t i = 0; i + 1 < have.size(); i += 2)
        std::sort(have.begin() + i, have.begin() + i + 2);
    got.clear();
    for (const std::string& l : lines) got += (got.empty() ? "" : " ") + l;
    return have == want;
}

struct Row {
    std::string what, value;
};

// The phases in which nothing reads the program's standard output and error.
struct UnreadPhases {
    long phases = 0, pagesOpened = 0, pagesFailed = 0, lines = 0, lastLines = 0;
    long outFull = 0, errFull = 0, stalledPhases = 0;
    bool ok() const { return pagesFailed == 0 && stalledPhases == 0; }
};

// Exhaustive logging on (a log line for each touch event and each frame),
// standard output and error not read, a page reload a second and junk on
// the TUIO port, for `seconds`: the pages are still served and the touches
// still flow, also once the pipes are full.
void unreadPhase(Program& program, Pages& pages, UnreadPhases& u, double seconds) {
    // The switch takes effect at the host's next report: wait for it, so
    // logging is on for the whole phase and off again before anything else.
    kill(program.pid(), SIGUSR1);
    waitUntil([&] { return program.logging.load(); }, 10000);
    program.pauseReading(true);
    const long before = pages.lines;
    long lastFrom = -1;
    const auto w0 = Clock::now();
    while (since(w0) < seconds) {
        if (pages.open())
            ++u.pagesOpened;
        else
            ++u.pagesFailed;
        sendJunk(200);
        sleepMs(1000);
        if (lastFrom < 0 && since(w0) >= seconds - 5) lastFrom = pages.lines;
    }
    const long last = pages.lines - lastFrom;
    u.lines += pages.lines - before;
    u.lastLines += last;
    if (last == 0) ++u.stalledPhases;
    if (program.full(true)) ++u.outFull;
    if (program.full(false)) ++u.errFull;
    ++u.phases;
    kill(program.pid(), SIGUSR1);
    program.pauseReading(false);
    waitUntil([&] { return !program.logging.load(); }, 30000);
}

// --- several pages and the raw TUIO endpoint ---------------------------------
//
// The program with --pages 4 and --tuio-ws-port, on ports of its own, under a
// fast tracker: 4 line pages and 8 raw TUIO pages connected, one of each never
// reading. Reports memory over the phase, and that the two that never read
// were dropped while the others kept being served.
struct PagesPhase {
    long rssStart = 0, rssMinute = -1, rssEnd = 0, rssMax = 0;
    long lineBytes = 0, rawBytes = 0, frames = 0;
    bool stuckLineDropped = false, stuckRawDropped = false, alive = false;
};

int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const char request[] =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    (void)::send(fd, request, sizeof request - 1, MSG_NOSIGNAL);
    char response[129];
    if (::recv(fd, response, sizeof response, MSG_WAITALL) != 129) {
        ::close(fd);
        return -1;
    }
    return fd;
}

PagesPhase pagesAndRawPhase(const std::string& program, double seconds) {
    constexpr int kLinePort = 3346, kUdpPort = 3345, kRawPort = 3343;
    PagesPhase r;
    int out[2];
    if (pipe(out) != 0) die("pipe");
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(program.c_str(), program.c_str(), "--headless", "--ws-port", "3346", "--tuio-port",
              "3345", "--pages", "4", "--tuio-ws-port", "3343", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(out[1]);
    std::atomic<bool> lineDropped{false}, rawDropped{false};
    std::thread log([&, fd = out[0]] {
        std::string pending;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                // By the bound on its bytes or by the one on their age.
                if (line.find("left: it does not read what is sent to it.") != std::string::npos ||
                    line.find("left: it reads too slowly") != std::string::npos)
                    rawDropped = true;
                if (line.rfind("Pages connected: 3 of 4.", 0) == 0) lineDropped = true;
            }
        }
        ::close(fd);
    });
    if (!waitUntil([] { return tcpListening(kLinePort) && tcpListening(kRawPort); }, 10000))
        die("the program does not listen on both ports");

    // Readers drain their sockets on one thread; the stuck ones are never read.
    std::vector<int> lineReaders, rawReaders;
    int stuckLine = -1, stuckRaw = -1;
    for (int i = 0; i < 3; ++i) lineReaders.push_back(connectTo(kLinePort));
    stuckLine = connectTo(kLinePort);
    for (int i = 0; i < 7; ++i) rawReaders.push_back(connectTo(kRawPort));
    stuckRaw = connectTo(kRawPort);
    for (int fd : {stuckLine, stuckRaw}) {
        int small = 4096;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    }
    std::atomic<bool> stop{false};
    std::atomic<long> lineBytes{0}, rawBytes{0};
    std::thread reading([&] {
        char buf[65536];
        while (!stop) {
            bool any = false;
            for (auto* group : {&lineReaders, &rawReaders})
                for (int fd : *group) {
                    if (fd < 0) continue;
                    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                    if (n > 0) {
                        any = true;
                        (group == &lineReaders ? lineBytes : rawBytes) += n;
                    }
                }
            if (!any) sleepMs(1);
        }
    });

    // A tracker: 20 fingers at 500 frames a second.
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to = loopback(kUdpPort);
    const auto t0 = Clock::now();
    std::vector<char> buf(8192);
    int32_t fseq = 1;
    sleepMs(200);
    r.rssStart = rssKiB(pid);
    while (since(t0) < seconds) {
        for (int k = 0; k < 50; ++k) {
            osc::OutboundPacketStream p(buf.data(), buf.size());
            p << osc::BeginBundleImmediate << osc::BeginMessage("/tuio/2Dcur") << "alive";
            for (int i = 0; i < 20; ++i) p << static_cast<osc::int32>(i + 1);
            p << osc::EndMessage;
            for (int i = 0; i < 20; ++i)
                p << osc::BeginMessage("/tuio/2Dcur") << "set" << static_cast<osc::int32>(i + 1)
                  << static_cast<float>((fseq % 100) / 100.0) << static_cast<float>(i / 20.0)
                  << 0.0f << 0.0f << 0.0f << osc::EndMessage;
            p << osc::BeginMessage("/tuio/2Dcur") << "fseq" << static_cast<osc::int32>(fseq++)
              << osc::EndMessage << osc::EndBundle;
            (void)::sendto(udp, p.Data(), p.Size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            ++r.frames;
        }
        sleepMs(100);
        const long rss = rssKiB(pid);
        r.rssMax = std::max(r.rssMax, rss);
        if (r.rssMinute < 0 && since(t0) >= 60) r.rssMinute = rss;
    }
    r.rssEnd = rssKiB(pid);
    r.alive = kill(pid, 0) == 0;
    stop = true;
    reading.join();
    r.lineBytes = lineBytes;
    r.rawBytes = rawBytes;
    r.stuckLineDropped = lineDropped;
    r.stuckRawDropped = rawDropped;
    for (auto* group : {&lineReaders, &rawReaders})
        for (int fd : *group)
            if (fd >= 0) ::close(fd);
    for (int fd : {stuckLine, stuckRaw, udp})
        if (fd >= 0) ::close(fd);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    log.join();
    return r;
}

int runPagesPhase(const std::string& dir, double seconds) {
    const PagesPhase r = pagesAndRawPhase(dir + "/quorvel", seconds);
    auto kib = [](long v) { return std::to_string(v) + " KiB"; };
    std::printf("%-60s %.0f s\n", "Pages phase (4 line pages, 8 raw TUIO pages)", seconds);
    std::printf(
        "%-60s %s\n", "RSS at start / after a minute / at the end / highest",
        (kib(r.rssStart) + " / " + kib(r.rssMinute) + " / " + kib(r.rssEnd) + " / " + kib(r.rssMax))
            .c_str());
    std::printf("%-60s %ld\n", "TUIO frames sent (20 fingers)", r.frames);
    std::printf("%-60s %ld / %ld\n", "Bytes read by the reading line / raw pages", r.lineBytes,
                r.rawBytes);
    std::printf("%-60s %s / %s\n", "The never-reading line / raw page dropped",
                r.stuckLineDropped ? "yes" : "NO", r.stuckRawDropped ? "yes" : "NO");
    std::printf("%-60s %s\n", "Program alive at the end", r.alive ? "yes" : "NO");
    return r.alive && r.stuckLineDropped && r.stuckRawDropped ? 0 : 1;
}

// What the command line asks for.
struct Options {
    double seconds = 1800;
    // A page reload this often (4 a second is the reconnect soak).
    double reloadEvery = 5;
    // Also report RSS this often, to show where it levels off; 0: never.
    double rssEvery = 0;
    std::string host, results;
    std::string dir;        // this command's folder
    double pagesPhase = 0;  // --pages-phase S: only that phase, S seconds
    bool inside = false;
    std::vector<std::string> passOn;  // for the copy inside the namespace
};

Options parseOptions(int argc, char** argv) {
    Options o;
    const std::string self = bench::selfPath();
    if (self.empty()) die("cannot find this command's path");
    o.dir = self.substr(0, self.rfind('/'));
    o.host = o.dir + "/quorvel-soak-host";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) die(a + " needs a value\n" + kUsage);
            o.passOn.push_back(a);
            o.passOn.push_back(argv[i + 1]);
            return argv[++i];
        };
        auto seconds = [&](double least) {
            const std::string v = value();
            char* end = nullptr;
            const double d = std::strtod(v.c_str(), &end);
            if (*end != '\0' || !(d >= least))
                die(a + " needs a number of seconds, at least " + std::to_string(least));
            return d;
        };
        if (a == "--inside") {
            o.inside = true;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--seconds") {
            o.seconds = std::atof(value().c_str());
            if (!(o.seconds >= 70))
                die("--seconds needs at least 70 (the first minute is measured)");
        } else if (a == "--reload-every") {
            o.reloadEvery = seconds(0.05);
        } else if (a == "--rss-every") {
            o.rssEvery = seconds(1);
        } else if (a == "--host") {
            o.host = value();
        } else if (a == "--results") {
            o.results = value();
        } else if (a == "--pages-phase") {
            o.pagesPhase = std::atof(value().c_str());
        } else {
            die("unknown argument '" + a + "'\n" + kUsage);
        }
    }
    return o;
}

// What the mix did to the program, and what was seen of it.
struct Soaked {
    double wall = 0;
    long rssStart = 0, rssMinute = -1, rssMax = 0, rssEnd = 0, peak = 0;
    std::vector<std::pair<double, long>> rssSeries;  // (second, KiB), with --rss-every
    double cpu = 0;
    long junkSent = 0, bursts = 0, takenPhases = 0, reloads = 0;
    double takenCpu = 0, takenSeconds = 0;
    UnreadPhases unread;
    bool aliveAtEnd = false, served = false;
    std::string freshLines;
};

// Runs the mix for o.seconds over a steady tracker, then checks that a fresh
// page is still served correct lines.
Soaked runMix(const Options& o, Program& program, Pages& pages, Tracker& tracker, Strays& strays) {
    Soaked r;
    const auto t0 = Clock::now();
    pages.open();
    sleepMs(5000);
    r.rssStart = r.rssMax = rssKiB(program.pid());
    const double cpuStart = cpuSeconds(program.pid());

    const double end = o.seconds;
    double nextReload = 10, nextStray = 7, nextJunk = 15, nextBurst = 20, nextTaken = 40,
           nextUnread = 12, nextRss = o.rssEvery;
    bool lineFeeds = false;
    std::printf("quorvel-soak: %.0f s; RSS at start %ld KiB\n", o.seconds, r.rssStart);
    std::fflush(stdout);
    while (since(t0) < end - 5 && program.alive()) {
        const double t = since(t0);
        strays.closeDue();
        const long rss = rssKiB(program.pid());
        if (r.rssMinute < 0 && t >= 60) r.rssMinute = rss;
        r.rssMax = std::max(r.rssMax, rss);
        if (o.rssEvery > 0 && t >= nextRss) {
            r.rssSeries.emplace_back(t, rss);
            std::printf("quorvel-soak: %6.0f s  RSS %ld KiB\n", t, rss);
            std::fflush(stdout);
            nextRss += o.rssEvery;
        }
        if (t >= nextReload) {
            pages.open();
            ++r.reloads;
            nextReload = since(t0) + o.reloadEvery;
        } else if (t >= nextStray) {
            strays.make(lineFeeds);
            lineFeeds = !lineFeeds;
            nextStray = t + 11;
        } else if (t >= nextJunk) {
            sendJunk(5000);
            r.junkSent += 5000;
            nextJunk = t + 30;
        } else if (t >= nextBurst) {
            tracker.overloadFor(2);
            ++r.bursts;
            nextBurst = t + 60;
        } else if (t >= nextTaken && t + 30 < end) {
            // The page goes, automatic mode drops TUIO, someone else takes the
            // port; then a page comes and TUIO cannot be had for a while.
            pages.close();
            waitUntil([] { return !udpBound(kTuioPort); }, 5000);
            int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a = loopback(kTuioPort);
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
            pages.open();
            const double c0 = cpuSeconds(program.pid());
            const auto w0 = Clock::now();
            sleepMs(10000);
            if (taken) {
                r.takenCpu += cpuSeconds(program.pid()) - c0;
                r.takenSeconds += since(w0);
                ++r.takenPhases;
            }
            ::close(fd);
            waitUntil([] { return udpBound(kTuioPort); }, 5000);
            nextTaken = since(t0) + 120;
            nextReload = since(t0) + o.reloadEvery;
        } else if (t >= nextUnread && t + 45 < end) {
            // The first comes within the first minute: the log and the
            // output's queue reach their bounds there, before the growth
            // after the first minute is measured from.
            unreadPhase(program, pages, r.unread, 30);
            r.junkSent += 200 * 30;
            nextUnread = since(t0) + 300;
            nextReload = since(t0) + o.reloadEvery;
        }
        // Between reloads that come faster than this, no longer.
        sleepMs(std::min(100, std::max(5, int(o.reloadEvery * 1000 / 4))));
    }
    strays.closeDue(true);
    r.wall = since(t0);
    r.rssEnd = rssKiB(program.pid());
    r.cpu = cpuSeconds(program.pid()) - cpuStart;
    r.aliveAtEnd = program.alive();
    r.served = r.aliveAtEnd && freshPageServed(tracker, pages, r.freshLines);
    r.peak = peakKiB(program.pid());
    sleepMs(1500);  // one more log report
    return r;
}

// The table of a run.
std::vector<Row> report(const Options& o, const Soaked& r, const Program& program,
                        const Pages& pages, const Tracker& tracker, const Strays& strays) {
    const long growth = r.rssEnd - r.rssMinute;
    auto kib = [](long v) {
        return std::to_string(v) + " KiB (" + std::to_string(v / 1024) + " MiB)";
    };
    char buf[128];
    std::vector<Row> rows;
    rows.push_back({"Run", std::to_string(static_cast<long>(r.wall)) + " s"});
    if (o.reloadEvery != 5) {
        // Each waits for its handshake, so the program's own pace may be
        // slower than the one asked for.
        std::snprintf(buf, sizeof buf, "asked every %g s; %ld, %.1f a second", o.reloadEvery,
                      r.reloads, r.reloads / r.wall);
        rows.push_back({"Page reloads", buf});
    }
    rows.push_back({"RSS at start (5 s)", kib(r.rssStart)});
    rows.push_back({"RSS after the first minute", kib(r.rssMinute)});
    rows.push_back({"RSS at the end", kib(r.rssEnd)});
    rows.push_back(
        {"RSS growth after the first minute (goal: within 10 MB)",
         std::to_string(growth) + " KiB: " + (std::labs(growth) <= kGoalKiB ? "met" : "NOT met")});
    rows.push_back({"RSS highest sample / peak (VmHWM)", kib(r.rssMax) + " / " + kib(r.peak)});
    if (!r.rssSeries.empty()) {
        std::string series;
        for (const auto& [t, kb] : r.rssSeries) {
            std::snprintf(buf, sizeof buf, "%s%.0f s %.1f", series.empty() ? "" : ", ", t,
                          kb / 1024.0);
            series += buf;
        }
        rows.push_back({"RSS over the run (MiB)", series});
    }
    std::snprintf(buf, sizeof buf, "%.1f s, %.1f %% of a core", r.cpu, 100 * r.cpu / (r.wall - 5));
    rows.push_back({"CPU over the run", buf});
    std::snprintf(buf, sizeof buf, "%.2f %% of a core over %ld phases of 10 s (goal: under 2 %%)",
                  r.takenSeconds > 0 ? 100 * r.takenCpu / r.takenSeconds : 0.0, r.takenPhases);
    rows.push_back({"CPU while TUIO's port is taken and a page is active", buf});
    rows.push_back({"Log lines at the end / most seen",
                    std::to_string(program.logLines) + " / " + std::to_string(program.maxLogLines) +
                        " (" + std::to_string(program.logChars) + " characters)"});
    rows.push_back(
        {"Log lines copied to standard output / other output lines (standard error)",
         std::to_string(program.copyLines) + " / " + std::to_string(program.otherLines)});
    const UnreadPhases& unread = r.unread;
    rows.push_back(
        {"Unread-pipe phases (30 s each: output and error not read, Exhaustive "
         "logging on, a page reload a second)",
         std::to_string(unread.phases)});
    rows.push_back(
        {"... pages opened / failed while nothing read",
         std::to_string(unread.pagesOpened) + " / " + std::to_string(unread.pagesFailed)});
    rows.push_back({"... lines the pages got while nothing read / in the last 5 s of each",
                    std::to_string(unread.lines) + " / " + std::to_string(unread.lastLines) +
                        (unread.stalledPhases > 0
                             ? " (NONE in " + std::to_string(unread.stalledPhases) + " phases)"
                             : "")});
    rows.push_back({"... pipes full at the end of a phase (standard output / error)",
                    std::to_string(unread.outFull) + " / " + std::to_string(unread.errFull) +
                        " of " + std::to_string(unread.phases)});
    rows.push_back(
        {"... lines dropped, in notices once read again (standard output / error)",
         std::to_string(program.outDropped) + " in " + std::to_string(program.outNotices) + " / " +
             std::to_string(program.errDropped) + " in " + std::to_string(program.errNotices)});
    rows.push_back({"Pages opened / failed to open",
                    std::to_string(pages.opened) + " / " + std::to_string(pages.failed)});
    rows.push_back({"Lines the pages got", std::to_string(pages.lines)});
    rows.push_back({"Tracker frames / overload bursts (2 s of 1,000 cursors at 1,000 fps)",
                    std::to_string(tracker.frames) + " / " + std::to_string(r.bursts)});
    rows.push_back({"Stray connections / junk datagrams",
                    std::to_string(strays.made) + " / " + std::to_string(r.junkSent)});
    rows.push_back({"Program alive at the end", r.aliveAtEnd ? "yes" : "NO"});
    rows.push_back({"Fresh page served correct lines at the end",
                    r.served ? "yes" : "NO (got: " + r.freshLines + ")"});
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parseOptions(argc, argv);
    if (access(o.host.c_str(), X_OK) != 0) die("cannot run " + o.host);
    if (!o.inside) die(bench::reenterInOwnNetwork(o.passOn));
    signal(SIGPIPE, SIG_IGN);
    if (o.pagesPhase > 0) return runPagesPhase(o.dir, o.pagesPhase);

    Program program(o.host);
    if (!waitUntil([] { return tcpListening(kWsPort); }, 10000)) die("the program does not listen");
    Pages pages;
    Tracker tracker;
    Strays strays;
    const Soaked r = runMix(o, program, pages, tracker, strays);
    const std::vector<Row> rows = report(o, r, program, pages, tracker, strays);

    for (const Row& row : rows) std::printf("%-72s %s\n", row.what.c_str(), row.value.c_str());
    if (!o.results.empty()) {
        std::ofstream md(o.results);
        md << "| Measure | Result |\n|---|---|\n";
        for (const Row& row : rows) md << "| " << row.what << " | " << row.value << " |\n";
    }
    const long growth = r.rssEnd - r.rssMinute;
    return r.served && std::labs(growth) <= kGoalKiB && r.unread.ok() ? 0 : 1;
}
