// The window's peers on real loopback sockets, for the scenarios of both
// views: a browser page reduced to what the tests need, and a TUIO tracker.
#pragma once

#include <osc/OscOutboundPacketStream.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_socket.h"

namespace wintest {

// The port must fit in 16 bits, since the cast would silently cut a larger one. Address and port
// are stored in network byte order, as the socket calls expect.
inline sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

// Connect, the opening handshake, and the server's text frames, read from a
// non-blocking socket between rounds of the window's loop.
class Page {
  public:
    Page() = default;
    // The object owns its socket and the destructor closes it; a copy would close the same
    // descriptor twice.
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    ~Page() {
        if (fd_ != testsupport::kNoFd) testsupport::closeFd(fd_);
    }
    bool connectTo(int port) {
        fd_ = testsupport::openSocket(SOCK_STREAM);
        const sockaddr_in addr = loopback(port);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
            return false;
        // Set only after the connect, which therefore blocks and gives its final result at once.
        // From here on read() can drain the socket without stalling the window's loop.
        testsupport::setNonBlocking(fd_);
        return true;
    }
    void sendHandshake(int port) {
        const std::string request =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        testsupport::sendSome(fd_, request.data(), request.size());
    }
    bool handshakeAnswered() {
        if (answer_) return true;
        read();
        // The blank line ends the HTTP answer, which may arrive in pieces, so this is polled until
        // it is found. Bytes behind it stay in received_, because the first frame can come in the
        // same read.
        const std::size_t end = received_.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        answer_ = received_.substr(0, end + 4);
        received_.erase(0, end + 4);
        return true;
    }
    // Call only after handshakeAnswered() has returned true; before that the optional is empty.
    const std::string& answer() const { return *answer_; }
    // The next complete text frame's payload, if one has arrived.
    std::optional<std::string> nextFrame() {
        read();
        // Until the answer has been cut off, the buffer may hold HTTP text that must not be parsed
        // as a frame.
        if (!answer_ || received_.size() < 2) return std::nullopt;
        const std::size_t len = static_cast<uint8_t>(received_[1]) & 0x7f;  // <= 125 here
        // A partial frame stays buffered for a later call. "0,A,0.500000,0.250000" is 21 bytes, so
        // 23 must be there, header included.
        if (received_.size() < 2 + len) return std::nullopt;
        std::string payload = received_.substr(2, len);
        lastOpcodeByte_ = static_cast<uint8_t>(received_[0]);
        received_.erase(0, 2 + len);
        return payload;
    }
    // The frame's whole first byte, FIN bit included: 0x81 for an unfragmented text frame, 0
    // before any frame.
    uint8_t lastOpcodeByte() const { return lastOpcodeByte_; }

  private:
    void read() {
        char buf[4096];
        long n;
        // Ends on zero or a negative result alike, so a closed connection looks the same as no
        // data yet.
        while ((n = testsupport::receiveSome(fd_, buf, sizeof buf)) > 0)
            received_.append(buf, static_cast<std::size_t>(n));
    }
    testsupport::Fd fd_ = testsupport::kNoFd;
    std::string received_;
    std::optional<std::string> answer_;
    uint8_t lastOpcodeByte_ = 0;
};

// One TUIO bundle per frame with exactly the given fingers down.
class Tracker {
  public:
    struct Finger {
        int32_t session;
        float x, y;
    };
    explicit Tracker(int port) : to_(loopback(port)), fd_(testsupport::openSocket(SOCK_DGRAM)) {}
    Tracker(const Tracker&) = delete;
    Tracker& operator=(const Tracker&) = delete;
    ~Tracker() { testsupport::closeFd(fd_); }
    void frame(const std::vector<Finger>& fingers) {
        char buf[1024];
        osc::OutboundPacketStream p(buf, sizeof buf);
        p << osc::BeginBundleImmediate;
        p << osc::BeginMessage("/tuio/2Dcur") << "alive";
        // With no fingers the list is empty, which tells the receiver that all earlier sessions
        // are gone.
        for (const Finger& f : fingers) p << f.session;
        p << osc::EndMessage;
        for (const Finger& f : fingers)
            p << osc::BeginMessage("/tuio/2Dcur") << "set" << f.session << f.x << f.y << 0.0f
              << 0.0f << 0.0f << osc::EndMessage;
        // Incremented before use, so the first frame is number 1 and each later one counts as
        // newer.
        p << osc::BeginMessage("/tuio/2Dcur") << "fseq" << ++fseq_ << osc::EndMessage;
        p << osc::EndBundle;
        ::sendto(fd_, p.Data(), static_cast<int>(p.Size()), 0,
                 reinterpret_cast<const sockaddr*>(&to_), sizeof to_);
    }

  private:
    sockaddr_in to_;
    testsupport::Fd fd_;
    int32_t fseq_ = 0;
};

}  // namespace wintest
