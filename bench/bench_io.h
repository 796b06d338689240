// The benchmark's own ends of the wire: a TUIO sender that notes when each
// frame left, a WebSocket client that notes when each line arrived, the
// floor relay, and readings of a process from /proc.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Nanoseconds on the steady clock, comparable across threads of this process.
inline int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// 127.0.0.1 at port.
sockaddr_in loopback(int port);

// This command's own path, empty if it cannot be found.
std::string selfPath();

// The ports are the program's fixed ones, so each bench runs in a loopback
// of its own: neither a running copy nor a test disturbs it. Runs this
// command again as `self --inside passOn...` in a new network namespace
// with its loopback up; returns only when that cannot be done, with why.
std::string reenterInOwnNetwork(const std::vector<std::string>& passOn);

// How a frame goes on the wire. `tracker`: as tools/tuio_frames.h encodes
// it, a source message first, split into datagrams of at most 4 KiB.
// `probe`: the event-rate probe's form, one datagram of an alive of every
// cursor, one set each and an fseq, encoded once per run and patched for
// each frame (its x and its fseq), so the sender keeps pace at 200,000
// frames a second; see sendProbeFrames.
enum class FrameForm { tracker, probe };

// Frame k of a run: every finger moves to x = k / 1e6, so the line
// "ID,U,x,y" names the frame it came from; y keeps fingers apart.
class FrameSender {
  public:
    explicit FrameSender(int port);
    ~FrameSender();
    // Sends frame k with `fingers` cursors of sessions base..base+fingers-1;
    // returns the time just before the datagram was handed to the kernel,
    // which it also stores in *sentAt, if given, before the send: a receiver
    // woken by the datagram can run (and answer) before the send returns.
    int64_t sendFrame(int64_t k, int fingers, int32_t sessionBase, int32_t fseq,
                      std::atomic<int64_t>* sentAt = nullptr, FrameForm form = FrameForm::tracker);
    // The frame that lifts every finger.
    void sendEmpty(int32_t fseq);
    // Frames k to k + n - 1 of the probe form (n at most kProbeBatch), one
    // datagram each as sendFrame sends them, with fseq from `fseq` on, in
    // one system call: a sender that is behind its clock catches up without
    // one call per frame. Every frame's time (just before the call) goes to
    // sentAt[0] to sentAt[n - 1].
    static constexpr int kProbeBatch = 32;
    void sendProbeFrames(int64_t k, int n, int fingers, int32_t sessionBase, int32_t fseq,
                         std::atomic<int64_t>* sentAt);

  private:
    int fd_;
    std::vector<char> probe_;  // the probe's datagram, encoded anew for each frame
    // The probe's datagram for one set of sessions, and where in it each
    // cursor's x and the fseq lie, to be patched for each frame.
    struct ProbeTemplate {
        int fingers = -1;
        int32_t sessionBase = 0;
        std::vector<char> bytes;
        std::vector<std::size_t> xAt;
        std::size_t fseqAt = 0;
    };
    ProbeTemplate template_;
    std::vector<char> batch_;  // kProbeBatch datagrams, each template_.bytes long
    std::size_t encodeProbe(int64_t k, int fingers, int32_t sessionBase, int32_t fseq);
    void makeProbeTemplate(int fingers, int32_t sessionBase);
};

// Frame number carried by an event line, or -1 for lines that carry none.
int64_t frameOfLine(const char* line, std::size_t len);

// A WebSocket client: opening handshake, then a reader thread that hands
// every text frame and its arrival time to a callback. Frames that arrive
// in one read share that read's time.
class WsClient {
  public:
    using OnLine = std::function<void(const char* line, std::size_t len, int64_t tNs)>;
    // Connects and completes the handshake; throws std::runtime_error.
    WsClient(int port, OnLine onLine, int timeoutMs = 5000);
    ~WsClient();
    bool closedByPeer() const { return closedByPeer_; }
    void close();

  private:
    void readLoop();
    int fd_;
    OnLine onLine_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closedByPeer_{false};
    std::thread reader_;
};

// A minimal relay, the floor for latency: one blocking UDP receive, then one
// TCP send of that datagram (with a 4-byte length in front) to the one
// client. Runs until killed.
[[noreturn]] void runRelay(int udpPort, int tcpPort);

// The relay's client: hands each datagram's fseq and arrival time on.
class RelayClient {
  public:
    using OnFrame = std::function<void(int32_t fseq, int64_t tNs)>;
    RelayClient(int port, OnFrame onFrame, int timeoutMs = 5000);
    ~RelayClient();

  private:
    int fd_;
    OnFrame onFrame_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

// How long a new page waits: a client that connects, sends its opening
// handshake at once and reads the response. Times in microseconds from just
// before connect(): when connect() returned (the kernel completed the TCP
// handshake from its backlog, with no part of the server's code), and when
// the whole response had arrived, which needs the server to have accepted
// the connection, read the request and answered. Closes the connection.
struct HandshakeTiming {
    double connectUs = -1, responseUs = -1;  // -1: did not happen in time
    bool upgraded = false;                   // the response was 101
};
HandshakeTiming timeHandshake(int port, int timeoutMs);

// Sockets of the current network namespace.
bool tcpListening(int port);
bool udpBound(int port);
// Datagrams the kernel dropped because a UDP receive buffer was full.
long udpReceiveBufferErrors();

// CPU time (user + system) of a process in seconds, from /proc/PID/stat.
double cpuSeconds(pid_t pid);
// Context switches, voluntary and not, of all the process's threads, from
// /proc/PID/task/*/status: each time a thread stopped running. A thread that
// sleeps and wakes costs one; one that is preempted costs one too.
long contextSwitches(pid_t pid);
// Each thread's context switches, by thread ID.
std::map<long, long> contextSwitchesByThread(pid_t pid);
// The switches since `before` was taken: of the threads there now, and one
// for each that has ended (its own count went with it, so a plain
// difference of sums could even come out below zero).
long contextSwitchesSince(const std::map<long, long>& before, pid_t pid);
// Memory of a process.
long rssKiB(pid_t pid);   // VmRSS
long peakKiB(pid_t pid);  // VmHWM

// Waits until cond() or timeoutMs; returns cond()'s last value.
bool waitUntil(const std::function<bool()>& cond, int timeoutMs);

}  // namespace bench
