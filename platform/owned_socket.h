// A socket handle with one owner, which closes it: when the owner goes, when
// it is given another, or when asked. Holds kNoSocket when it holds none.
#pragma once

#include <utility>

#include "platform/net.h"

namespace platform::net {

class OwnedSocket {
  public:
    OwnedSocket() = default;
    explicit OwnedSocket(Socket s) : s_(s) {}
    ~OwnedSocket() { close(); }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    OwnedSocket(OwnedSocket&& other) noexcept : s_(std::exchange(other.s_, kNoSocket)) {}
    OwnedSocket& operator=(OwnedSocket&& other) noexcept {
        if (this != &other) reset(std::exchange(other.s_, kNoSocket));
        return *this;
    }

    Socket get() const { return s_; }
    bool open() const { return s_ != kNoSocket; }
    // Closes what is held (if anything) and holds s from now on.
    void reset(Socket s = kNoSocket) {
        if (s_ != s) closeSocket(s_);
        s_ = s;
    }
    // Closes what is held; holding none, does nothing.
    void close() { closeSocket(s_); }
    // Closes it abortively (abortSocket): nothing queued reaches the peer.
    void abort() { abortSocket(s_); }

  private:
    Socket s_ = kNoSocket;
};

}  // namespace platform::net
