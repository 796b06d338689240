// UdpReceiver: the TUIO client's UDP socket and its receive loop. OSC parsing
// stays with the TUIO decoder; this only hands on whole datagrams.
//
// Written for three things oscpack's receiving side gets wrong for us: it
// reads at most 4098 bytes of a datagram (a tracker's bundle for many
// fingers is larger, and was cut and dropped), its socket is inherited by
// programs the window starts (a browser would keep the TUIO port), and its
// asynchronous break is forgotten when it lands before the loop starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class UdpReceiver {
  public:
    // Larger than any UDP payload over IPv4 (65507 bytes), so every datagram
    // is read whole.
    static constexpr std::size_t kBufferSize = 65536;

    using Handler = std::function<void(const char* data, std::size_t size)>;

    UdpReceiver();
    // Closes the socket: the port is free again at once.
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    // Binds a socket that started programs do not inherit, on all local IPv4
    // addresses at `port`, with broadcast reception on. No address reuse: a
    // port another socket holds fails to bind. False, with the reason in
    // `error`, on failure.
    bool open(std::uint16_t port, std::string& error);
    bool isOpen() const;

    // Receives on the calling thread and hands each datagram to `handler`,
    // until stop() is called. Returns true when stopped, false when receiving
    // failed by itself (the reason in `error`).
    bool run(const Handler& handler, std::string& error);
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
};

}  // namespace platform
