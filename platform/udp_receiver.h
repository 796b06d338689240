// UdpReceiver: the TUIO client's UDP socket and its receive loop. OSC parsing
// stays with the TUIO decoder; this only hands on whole datagrams.
//
// Written for three things oscpack's receiving side gets wrong for us: it
// reads at most 4098 bytes of a datagram (a tracker's bundle for many
// fingers is larger, and was cut and dropped), its socket is inherited by
// programs the window starts (a browser would keep the TUIO port), and its
// asynchronous break is forgotten when it lands before the loop starts.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// Where a datagram came from.
struct UdpSender {
    std::uint32_t address = 0;  // IPv4, network byte order
    std::uint16_t port = 0;
    bool operator==(const UdpSender& o) const { return address == o.address && port == o.port; }
};

class UdpReceiver {
  public:
    // Larger than any UDP payload over IPv4 (65507 bytes), so every datagram
    // is read whole.
    static constexpr std::size_t kBufferSize = 65536;

    using Handler = std::function<void(const char* data, std::size_t size)>;
    using Clock = std::chrono::steady_clock;
    // Called on the receive thread after each datagram's handler, and when
    // the moment it last returned has come with nothing arriving; returns
    // the next such moment (Clock::time_point::max(): none, the start).
    using Timer = std::function<Clock::time_point(Clock::time_point now)>;
    // Called on the receive thread once the datagrams that were waiting
    // together have been handed to the handler: every one there was, or
    // kMaxBatch of them, whichever is fewer.
    using BatchEnd = std::function<void()>;
    // The most datagrams handed over before a batch ends, so that a flood
    // never holds back what was read first.
    static constexpr std::size_t kMaxBatch = 16;

    UdpReceiver();
    // Closes the socket: the port is free again at once.
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    // Binds a socket that started programs do not inherit, on all local IPv4
    // addresses at `port` (or on `localAddress` only, network byte order,
    // when it is not 0), with broadcast reception on. No address reuse: a
    // port another socket holds fails to bind. False, with the reason in
    // `error`, on failure.
    bool open(std::uint16_t port, std::string& error, std::uint32_t localAddress = 0);
    bool isOpen() const;
    // The system's error number of the last open() that failed for one (the
    // socket or its bind), 0 after one that worked: for telling the user
    // what holds the port (platform/error_text.h).
    int openError() const;

    // Receives on the calling thread and hands each datagram to `handler`,
    // until stop() is called. Returns true when stopped, false when receiving
    // failed by itself (the reason in `error`).
    bool run(const Handler& handler, std::string& error);
    // The sender of the datagram being handed to the handler; read it in
    // the handler, on the receive thread.
    const UdpSender& sender() const;
    // A timer for run(), or none (the default: run() then waits for nothing
    // but datagrams and the stop). Set it while run() is not running.
    void setTimer(Timer timer);
    // Called after each batch of datagrams, or nothing (the default). Set
    // it while run() is not running.
    void setBatchEnd(BatchEnd batchEnd);
    // Makes run() return once the handler call under way, if any, is done;
    // no handler call starts after it. A stop that comes before run() starts
    // is kept, and run() then returns at once. Safe from any thread.
    void stop();
    // Clears a stop, so that run() may receive again. Not while run() runs.
    void rearm();

    // For tests, to read the socket's options: the socket itself (a
    // descriptor, or a Winsock SOCKET), -1 when none is open.
    std::intptr_t socketForTesting() const;

  private:
    // The socket and the loop's wake-up, each platform's own.
    struct State;
    std::unique_ptr<State> state_;
    UdpSender sender_;  // of the datagram being handled
    Timer timer_;
    BatchEnd batchEnd_;
};

}  // namespace platform
