// The benchmark's own ends of the wire: a TUIO sender that notes when each
// frame left, a WebSocket client that notes when each line arrived, the
// floor relay, and readings of a process from /proc.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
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

// Frame k of a run: every finger moves to x = k / 1e6, so the line
// "ID,U,x,y" names the frame it came from; y keeps fingers apart.
class FrameSender {
  public:
    explicit FrameSender(int port);
    ~FrameSender();
    // Sends frame k with `fingers` cursors of sessions base..base+fingers-1;
    // returns the time just before the datagram was handed to the kernel.
    int64_t sendFrame(int64_t k, int fingers, int32_t sessionBase, int32_t fseq);
    // The frame that lifts every finger.
    void sendEmpty(int32_t fseq);

  private:
    int fd_;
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

// Sockets of the current network namespace.
bool tcpListening(int port);
bool udpBound(int port);
// Datagrams the kernel dropped because a UDP receive buffer was full.
long udpReceiveBufferErrors();

// CPU time (user + system) of a process in seconds, and its memory.
double cpuSeconds(pid_t pid);
long rssKiB(pid_t pid);   // VmRSS
long peakKiB(pid_t pid);  // VmHWM

// Waits until cond() or timeoutMs; returns cond()'s last value.
bool waitUntil(const std::function<bool()>& cond, int timeoutMs);

}  // namespace bench
