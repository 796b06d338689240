// UdpReceiver: the TUIO client's UDP socket and its receive loop. OSC
// parsing stays with the decoder.
//
// Reads every datagram whole (oscpack's own socket read at most 4098 bytes
// of one, and a tracker's bundle for many fingers is larger), keeps its
// socket out of programs the window starts, and has a stop of its own that
// is kept when it lands before the loop starts.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/net.h"

namespace platform {

class UdpReceiver {
  public:
    // Larger than any UDP payload over IPv4 (65507 bytes), so every datagram
    // is read whole.
    static constexpr std::size_t kBufferSize = 65536;
    // Asked of the system for the socket's receive buffer: room for bursts
    // of large bundles while a handler call holds the thread. The system
    // may give less.
    static constexpr int kReceiveBufferRequest = 4 * 1024 * 1024;

    using Handler = std::function<void(const char* data, std::size_t size)>;

    UdpReceiver();
    // Closes the socket: the port is free again at once.
    ~UdpReceiver();
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    // Binds a socket that started programs do not inherit, on all local
    // IPv4 addresses at `port`, with broadcast reception on. No address
    // reuse: a port another socket holds fails to bind. False, with the
    // reason in `error`, on failure.
    bool open(std::uint16_t port, std::string& error);
    bool isOpen() const { return socket_ != net::kNoSocket; }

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

  private:
    void close();

    net::Socket socket_ = net::kNoSocket;
    // What run() waits on, of the platform's own kind: made by open(),
    // given back by close().
    struct Signals;
    std::unique_ptr<Signals> signals_;
    std::atomic<bool> stopped_{false};
    std::unique_ptr<char[]> buffer_;
};

}  // namespace platform
