/*
 * Drives a TUIO server from outside and measures it: frames go out over UDP, event lines come back
 * over a WebSocket, and /proc tells what the process cost. A frame's number travels as its x
 * coordinate, so frameOfLine can recover it from a line and a caller can match arrival with send
 * time. FrameSender takes that time before handing over the datagram; WsClient and RelayClient
 * take theirs right after recv, on their own reader threads, where the callbacks also run.
 * runRelay and RelayClient form a second, minimal path to compare against.
 */
#include "bench/bench_io.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "osc/OscOutboundPacketStream.h"
#include "osc/OscReceivedElements.h"
#include "tools/tuio_frames.h"

namespace bench {

namespace {

// Tries again every 10 ms with a new socket, so a server still starting up is waited for. The
// deadline is checked only after a failed attempt, so even a timeout of 0 gets one try. The caller
// owns the descriptor returned.
int connectTcp(int port, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = loopback(port);
        if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            int one = 1;
            // Without this, Nagle's algorithm could hold back a small write until earlier data is
            // acknowledged, and that wait would show up in the timings.
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        ::close(fd);
        if (Clock::now() > end)
            throw std::runtime_error("cannot connect to port " + std::to_string(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// send may take only part of the data, so the loop goes on from where it stopped. MSG_NOSIGNAL
// turns a write to a closed connection into an error, thrown here, instead of a SIGPIPE that would
// end the process.
void sendAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) throw std::runtime_error("send failed");
        p += k;
        n -= static_cast<std::size_t>(k);
    }
}

// Sockets of /proc/net/TABLE as (local port, state).
std::vector<std::pair<int, int>> sockets(const char* table) {
    std::vector<std::pair<int, int>> out;
    std::ifstream in(std::string("/proc/net/") + table);
    std::string line;
    // The first line holds the column titles.
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string sl, local, remote, st;
        if (!(w >> sl >> local >> remote >> st)) continue;
        // Both fields are hexadecimal, the port after the colon: "0100007F:0D05" with state "0A"
        // becomes (3333, 10).
        out.emplace_back(std::stoi(local.substr(local.find(':') + 1), nullptr, 16),
                         std::stoi(st, nullptr, 16));
    }
    return out;
}

// The key must include its colon, as in "VmRSS:". One more character, the tab, is skipped after
// it, and atol stops at the unit behind the number. The result is -1 when the process is gone or
// has no such line.
long statusField(pid_t pid, const char* key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}

}  // namespace

FrameSender::FrameSender(int port) : probe_(65536) {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(port);
    // Connecting a UDP socket sends nothing; it fixes the destination, so the later sends need no
    // address, and lets the kernel report a refused datagram on a following call.
    connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int big = 4 << 20;
    // Asks for 4 MiB, so that a burst of frames can queue; the kernel may grant less, by its own
    // limit.
    setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
}

FrameSender::~FrameSender() {
    ::close(fd_);
}

// Writes the bundle into probe_ and returns its length; the bytes hold until the next call
// overwrites them.
std::size_t FrameSender::encodeProbe(int64_t k, int fingers, int32_t sessionBase, int32_t fseq) {
    // Frame numbers wrap at a million to keep x below 1: frames 250000 and 1250000 both give 0.25.
    // makeProbeTemplate and sendProbeFrames compute x the same way, and must, since the template
    // is searched for the exact bits.
    const float x = static_cast<float>(static_cast<double>(k % 1000000) / 1e6);
    osc::OutboundPacketStream p(probe_.data(), probe_.size());
    p << osc::BeginBundleImmediate;
    p << osc::BeginMessage("/tuio/2Dcur") << "alive";
    for (int i = 0; i < fingers; ++i) p << static_cast<osc::int32>(sessionBase + i);
    p << osc::EndMessage;
    for (int i = 0; i < fingers; ++i) {
        // Spreads the fingers evenly from 0.05 to 0.95: with ten, finger 0 is at 0.05 and finger 9
        // at 0.95. The max keeps a single finger from dividing by zero.
        const float y = static_cast<float>(0.05 + 0.9 * i / std::max(1, fingers - 1));
        p << osc::BeginMessage("/tuio/2Dcur") << "set" << static_cast<osc::int32>(sessionBase + i)
          << x << y << 0.0f << 0.0f << 0.0f << osc::EndMessage;
    }
    p << osc::BeginMessage("/tuio/2Dcur") << "fseq" << static_cast<osc::int32>(fseq)
      << osc::EndMessage;
    p << osc::EndBundle;
    return p.Size();
}

namespace {

// The four bytes of v as OSC puts them on the wire (big-endian).
std::array<char, 4> wireBytes(uint32_t v) {
    // Shifting gives the same order on any host: 1.0f, whose bits are 0x3F800000, becomes 3F 80 00
    // 00.
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}
uint32_t floatBits(float f) {
    // Copying the bytes is the defined way to read a float's bits; a pointer cast would break the
    // aliasing rules.
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}
std::vector<std::size_t> offsetsOf(const std::vector<char>& bytes, std::array<char, 4> what) {
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4)  // OSC aligns every value to 4
        if (std::memcmp(bytes.data() + i, what.data(), 4) == 0) at.push_back(i);
    return at;
}

}  // namespace

// Fills template_ for one pair of finger count and session base, and sizes batch_ to match. The
// marks are found by searching the encoded bytes, so no offset is written down here that a change
// to encodeProbe could make stale.
void FrameSender::makeProbeTemplate(int fingers, int32_t sessionBase) {
    // Encoded once with an x and an fseq found nowhere else in the
    // datagram; their places are where each frame's own go.
    constexpr int64_t kMarkFrame = 123457;
    constexpr int32_t kMarkFseq = 0x5A5A5A5A;
    const std::size_t n = encodeProbe(kMarkFrame, fingers, sessionBase, kMarkFseq);
    template_.bytes.assign(probe_.data(), probe_.data() + n);
    const float markX = static_cast<float>(static_cast<double>(kMarkFrame) / 1e6);
    template_.xAt = offsetsOf(template_.bytes, wireBytes(floatBits(markX)));
    const std::vector<std::size_t> fseqAt =
        offsetsOf(template_.bytes, wireBytes(static_cast<uint32_t>(kMarkFseq)));
    // Each finger must show the x mark once and the datagram the fseq mark once. A session ID that
    // happened to equal a mark would add a match and be caught here, rather than be overwritten in
    // every frame.
    if (template_.xAt.size() != static_cast<std::size_t>(fingers) || fseqAt.size() != 1)
        throw std::runtime_error("the probe's datagram has not the layout expected");
    template_.fseqAt = fseqAt[0];
    template_.fingers = fingers;
    template_.sessionBase = sessionBase;
    batch_.assign(static_cast<std::size_t>(kProbeBatch) * n, 0);
}

// Copies the template once per frame, patches x and fseq, and sends the lot together. sentAt must
// have room for n entries and, unlike in sendFrame, may not be null.
void FrameSender::sendProbeFrames(int64_t k, int n, int fingers, int32_t sessionBase, int32_t fseq,
                                  std::atomic<int64_t>* sentAt) {
    // The template starts with -1 fingers, so the first call builds it; later calls build it anew
    // only when the fingers or sessions change.
    if (template_.fingers != fingers || template_.sessionBase != sessionBase)
        makeProbeTemplate(fingers, sessionBase);
    // Frames beyond kProbeBatch are dropped from the call without notice, so a caller must not
    // count more than that as sent.
    n = std::min(n, kProbeBatch);
    const std::size_t size = template_.bytes.size();
    mmsghdr msgs[kProbeBatch];
    iovec iov[kProbeBatch];
    for (int i = 0; i < n; ++i) {
        char* d = batch_.data() + static_cast<std::size_t>(i) * size;
        std::memcpy(d, template_.bytes.data(), size);
        const float x = static_cast<float>(static_cast<double>((k + i) % 1000000) / 1e6);
        const std::array<char, 4> xb = wireBytes(floatBits(x));
        for (std::size_t at : template_.xAt) std::memcpy(d + at, xb.data(), 4);
        const std::array<char, 4> fb = wireBytes(static_cast<uint32_t>(fseq + i));
        std::memcpy(d + template_.fseqAt, fb.data(), 4);
        // The kernel reads straight from batch_, so these bytes must stay untouched until sendmmsg
        // has returned.
        iov[i] = {d, size};
        msgs[i] = {};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
    }
    // Taken after all the encoding, so that work is not counted as latency; the whole batch shares
    // this one time.
    const int64_t t = nowNs();
    for (int i = 0; i < n; ++i) sentAt[i].store(t, std::memory_order_release);
    // A datagram refused (nobody bound yet) is a lost frame, which the run
    // counts; the rest of the batch goes on.
    for (int done = 0; done < n;) {
        const int r = ::sendmmsg(fd_, msgs + done, static_cast<unsigned>(n - done), 0);
        // On an error the first datagram left is given up, so the loop always moves on. With 32 to
        // send, a call that takes 10 and then one that fails leave done at 11, and the next call
        // starts with the twelfth.
        done += r > 0 ? r : 1;
    }
}

// The probe form is encoded afresh here, without the template; the tracker form may become several
// datagrams, which share one send time.
int64_t FrameSender::sendFrame(int64_t k, int fingers, int32_t sessionBase, int32_t fseq,
                               std::atomic<int64_t>* sentAt, FrameForm form) {
    if (form == FrameForm::probe) {
        const std::size_t n = encodeProbe(k, fingers, sessionBase, fseq);
        // Read after encoding, so only the way through the kernel and the server is timed.
        const int64_t t = nowNs();
        if (sentAt) sentAt->store(t, std::memory_order_release);
        (void)::send(fd_, probe_.data(), n, 0);
        return t;
    }
    const float x = static_cast<float>(static_cast<double>(k % 1000000) / 1e6);
    tuiosend::Frame f{{}, fseq};
    f.cursors.reserve(fingers);
    for (int i = 0; i < fingers; ++i) {
        const float y = static_cast<float>(0.05 + 0.9 * i / std::max(1, fingers - 1));
        f.cursors.push_back(tuiosend::Cursor{sessionBase + i, x, y, 0, 0, 0});
    }
    const std::vector<std::string> parts = tuiosend::encodeFrame(f, "quorvel-bench");
    const int64_t t = nowNs();
    if (sentAt) sentAt->store(t, std::memory_order_release);
    // A refused send (nobody bound yet) is a lost frame, which the run counts.
    for (const std::string& d : parts) (void)::send(fd_, d.data(), d.size(), 0);
    return t;
}

// A frame without cursors has an empty alive list, which ends every session of this sender. It
// needs an fseq of its own, following on from the frames before.
void FrameSender::sendEmpty(int32_t fseq) {
    for (const std::string& d : tuiosend::encodeFrame(tuiosend::Frame{{}, fseq}, "quorvel-bench"))
        (void)::send(fd_, d.data(), d.size(), 0);
}

// Parses in place and within len, as the line has no terminating zero. The event letter is not
// looked at: any line with a number in its third field counts. "7,U,0.250000,0.500000" gives
// 250000.
int64_t frameOfLine(const char* line, std::size_t len) {
    // "ID,U,x,y": the x field starts after the second comma.
    const char* end = line + len;
    const char* p = line;
    int commas = 0;
    while (p < end && commas < 2)
        if (*p++ == ',') ++commas;
    // Too few fields, an empty x or a negative one: no frame number.
    if (commas < 2 || p >= end || *p == '-') return -1;
    int64_t whole = 0, frac = 0;
    while (p < end && *p >= '0' && *p <= '9') whole = whole * 10 + (*p++ - '0');
    if (p >= end || *p++ != '.') return -1;
    for (int i = 0; i < 6 && p < end && *p >= '0' && *p <= '9'; ++i)
        frac = frac * 10 + (*p++ - '0');
    // The decimals are taken as they stand, not scaled, so x must be printed with all six:
    // 0.250000 gives 250000 and 1.000000 gives 1000000.
    return whole * 1000000 + frac;
}

// The key is the same for every connection; the callers judge the answer by its status line alone.
static std::string handshakeRequest(int port) {
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// Reads the handshake response byte by byte, so nothing after it is
// swallowed; stops at the blank line, a close or the deadline.
// The response up to and with its blank line, and nothing after it (the
// frames that follow are the reader thread's). What has arrived is looked at
// in place and only the response taken, so reading it costs the client two
// calls, not two for each byte: a client slow to read would otherwise be
// timed with the server.
static std::string readResponse(int fd, Clock::time_point end) {
    std::string resp;
    for (;;) {
        // Worked out anew each round, so that a response arriving in pieces cannot stretch the
        // deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        pollfd pfd{fd, POLLIN, 0};
        if (left.count() < 0 ||
            poll(&pfd, 1, static_cast<int>(std::min<int64_t>(left.count(), 100))) < 0)
            break;
        // A poll that merely timed out comes through here and goes back to the deadline check.
        if (!(pfd.revents & (POLLIN | POLLHUP))) continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_PEEK);
        if (n <= 0) break;
        // The blank line may begin in what was taken before.
        const std::size_t from = resp.size() < 3 ? 0 : resp.size() - 3;
        const std::string seen = resp + std::string(buf, static_cast<std::size_t>(n));
        const std::size_t at = seen.find("\r\n\r\n", from);
        // Takes everything peeked at, or only up to the end of the blank line. If resp holds 100
        // bytes ending in "\r\n\r" and the next byte is "\n", the match is at 97 and 97 + 4 - 100
        // = 1 byte is taken.
        const std::size_t take =
            at == std::string::npos ? static_cast<std::size_t>(n) : at + 4 - resp.size();
        if (::recv(fd, buf, take, 0) != static_cast<ssize_t>(take)) break;
        resp.append(buf, take);
        if (at != std::string::npos) break;
    }
    // After a close or a timeout this is only part of a response, or empty; the callers have to
    // check.
    return resp;
}

// The timeout applies twice, once to connecting and once to the response. onLine is called on the
// reader thread, so what it touches must be fit for that.
WsClient::WsClient(int port, OnLine onLine, int timeoutMs) : onLine_(std::move(onLine)) {
    fd_ = connectTcp(port, timeoutMs);
    const std::string req = handshakeRequest(port);
    sendAll(fd_, req.data(), req.size());
    const std::string resp = readResponse(fd_, Clock::now() + std::chrono::milliseconds(timeoutMs));
    // A constructor that throws gets no destructor call, so the socket is closed here.
    if (resp.compare(0, 12, "HTTP/1.1 101") != 0) {
        ::close(fd_);
        throw std::runtime_error("no WebSocket handshake (got '" + resp + "')");
    }
    // Started last: the thread uses the other members, and must not read the socket while the
    // handshake is still being read.
    reader_ = std::thread([this] { readLoop(); });
}

WsClient::~WsClient() {
    close();
}

void WsClient::close() {
    // Makes a second call harmless, such as the destructor's after an explicit close. It must not
    // be called from onLine, as the reader thread cannot join itself.
    if (fd_ < 0) return;
    // The order matters: stop_ first, so the reader does not take the shutdown for the peer's
    // doing; then shutdown, to wake it from recv; then the join; and only then close, so the
    // descriptor's number cannot be reused under a running reader.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    if (reader_.joinable()) reader_.join();
    ::close(fd_);
    fd_ = -1;
}

void WsClient::readLoop() {
    std::vector<char> buf(1 << 20);
    std::size_t have = 0;
    while (!stop_) {
        // Reads behind what the last round left over. A frame needs at most 129 bytes by this
        // length field, so the rest is small and there is always room; a recv of zero bytes would
        // look like a close.
        ssize_t n = ::recv(fd_, buf.data() + have, buf.size() - have, 0);
        if (n <= 0) {
            if (!stop_) closedByPeer_ = true;
            return;
        }
        const int64_t t = nowNs();
        have += static_cast<std::size_t>(n);
        std::size_t pos = 0;
        // The server sends only unmasked text frames of at most 125 bytes.
        while (have - pos >= 2) {
            // The low seven bits are the payload's length, which is the whole length only up to
            // 125. A frame with the payload "hello" takes 2 + 5 = 7 bytes.
            const std::size_t len = static_cast<unsigned char>(buf[pos + 1]) & 0x7f;
            if (have - pos < 2 + len) break;
            // The pointer leads into buf and is good only during the call, since the memmove below
            // shifts the bytes.
            onLine_(buf.data() + pos + 2, len, t);
            pos += 2 + len;
        }
        // Brings an incomplete frame to the front for the next read to complete; the two ranges
        // may overlap, which memcpy does not allow.
        std::memmove(buf.data(), buf.data() + pos, have - pos);
        have -= pos;
    }
}

void runRelay(int udpPort, int tcpPort) {
    int udp = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in ua = loopback(udpPort);
    ua.sin_addr.s_addr = htonl(INADDR_ANY);
    int big = 8 << 20;
    setsockopt(udp, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    int lst = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(lst, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in ta = loopback(tcpPort);
    ta.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(udp, reinterpret_cast<sockaddr*>(&ua), sizeof ua) != 0 ||
        bind(lst, reinterpret_cast<sockaddr*>(&ta), sizeof ta) != 0 || listen(lst, 1) != 0) {
        std::perror("relay: bind");
        std::exit(1);
    }
    // The UDP socket is bound already, so datagrams that come before the client wait in its
    // receive buffer.
    int client = accept(lst, nullptr, nullptr);
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::vector<char> buf(70000);
    for (;;) {
        // Leaves four bytes free in front, so the length and the datagram go out in one send
        // without copying. The buffer is larger than any UDP datagram over IPv4, so none is cut
        // short.
        ssize_t n = recv(udp, buf.data() + 4, buf.size() - 4, 0);
        if (n < 0) continue;
        // In network byte order: 300 bytes are announced as 00 00 01 2C.
        const uint32_t len = htonl(static_cast<uint32_t>(n));
        std::memcpy(buf.data(), &len, 4);
        // The client's leaving is the normal end of the relay, hence status 0.
        if (::send(client, buf.data(), static_cast<std::size_t>(n) + 4, MSG_NOSIGNAL) < 0)
            std::exit(0);
    }
}

// The reader splits the stream by the relay's length prefixes, keeping an incomplete datagram for
// the next read as WsClient does. onFrame runs on that thread.
RelayClient::RelayClient(int port, OnFrame onFrame, int timeoutMs) : onFrame_(std::move(onFrame)) {
    fd_ = connectTcp(port, timeoutMs);
    reader_ = std::thread([this] {
        std::vector<char> buf(1 << 20);
        std::size_t have = 0;
        while (!stop_) {
            ssize_t n = ::recv(fd_, buf.data() + have, buf.size() - have, 0);
            if (n <= 0) return;
            const int64_t t = nowNs();
            have += static_cast<std::size_t>(n);
            std::size_t pos = 0;
            while (have - pos >= 4) {
                uint32_t len;
                std::memcpy(&len, buf.data() + pos, 4);
                len = ntohl(len);
                if (have - pos < 4 + len) break;
                try {
                    osc::ReceivedPacket packet(buf.data() + pos + 4,
                                               static_cast<osc::osc_bundle_element_size_t>(len));
                    osc::ReceivedBundle b(packet);
                    for (auto e = b.ElementsBegin(); e != b.ElementsEnd(); ++e) {
                        osc::ReceivedMessage m(*e);
                        auto args = m.ArgumentsBegin();
                        // Of the bundle's messages only the one whose first argument is "fseq"
                        // matters; the number is its second argument.
                        if (std::strcmp(args->AsString(), "fseq") == 0)
                            onFrame_((++args)->AsInt32(), t);
                    }
                } catch (const osc::Exception&) {
                }
                // Outside the try, so a datagram that does not parse is skipped whole and the next
                // length is still found where it should be.
                pos += 4 + len;
            }
            std::memmove(buf.data(), buf.data() + pos, have - pos);
            have -= pos;
        }
    });
}

RelayClient::~RelayClient() {
    // Same order as in WsClient::close, for the same reasons: flag, wake, join, close.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    reader_.join();
    ::close(fd_);
}

// Makes a single attempt, as connectTcp's retries and pauses would spoil the figure. The request
// and socket are prepared before the clock starts. timeoutMs limits the wait for the response, not
// connect.
HandshakeTiming timeHandshake(int port, int timeoutMs) {
    HandshakeTiming h;
    const std::string req = handshakeRequest(port);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a = loopback(port);
    const int64_t t0 = nowNs();
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        h.connectUs = (nowNs() - t0) / 1000.0;
        try {
            sendAll(fd, req.data(), req.size());
            const std::string resp =
                readResponse(fd, Clock::now() + std::chrono::milliseconds(timeoutMs));
            // readResponse also returns what it has on a close or timeout; only a response
            // complete with its blank line is timed, otherwise responseUs stays -1.
            if (resp.size() >= 4 && resp.compare(resp.size() - 4, 4, "\r\n\r\n") == 0) {
                h.responseUs = (nowNs() - t0) / 1000.0;
                h.upgraded = resp.compare(0, 12, "HTTP/1.1 101") == 0;
            }
        } catch (const std::runtime_error&) {
        }
    }
    ::close(fd);
    return h;
}

bool tcpListening(int port) {
    // 0x0A is Linux's TCP_LISTEN. The state is needed because accepted connections have the same
    // local port as their listener. The "tcp" table holds IPv4 sockets only.
    for (auto [p, st] : sockets("tcp"))
        if (p == port && st == 0x0A) return true;
    return false;
}

bool udpBound(int port) {
    // UDP has no listening state, so any IPv4 socket with this local port counts.
    for (auto [p, st] : sockets("udp"))
        if (p == port) return true;
    return false;
}

// The file comes in pairs of lines, names and then values, under the same prefix; walking both in
// step finds the value by its name, wherever the kernel puts the column. The count is cumulative,
// so a run's losses are the difference of two readings.
long udpReceiveBufferErrors() {
    std::ifstream in("/proc/net/snmp");
    std::string names, values;
    while (std::getline(in, names) && std::getline(in, values)) {
        // The colon is part of the comparison, so "UdpLite:" does not match.
        if (names.compare(0, 4, "Udp:") != 0) continue;
        std::istringstream n(names), v(values);
        std::string name, value;
        while (n >> name && v >> value)
            if (name == "RcvbufErrors") return std::atol(value.c_str());
    }
    return -1;
}

double cpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    // The command name may itself contain spaces and parentheses, so fields are counted from the
    // last ")". Skipping it and the space after it lands on field 3, where the loop starts.
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Fields after the command name in parentheses; utime and stime are 14 and 15.
    std::istringstream w(s.substr(s.rfind(')') + 2));
    std::string f;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && w >> f; ++i) {
        if (i == 14) utime = std::atol(f.c_str());
        if (i == 15) stime = std::atol(f.c_str());
    }
    // Both are in clock ticks: 250 and 50 at 100 ticks a second make 3 seconds.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::map<long, long> contextSwitchesByThread(pid_t pid) {
    std::map<long, long> byThread;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return byThread;
    while (const dirent* e = readdir(d)) {
        // Leaves out "." and ".."; the other entries are named by thread ID.
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name + "/status");
        long sum = 0;
        for (std::string line; std::getline(in, line);) {
            // Compared from the start of the line, so the "nonvoluntary" line does not match here
            // and is counted once, below.
            if (line.compare(0, 24, "voluntary_ctxt_switches:") == 0)
                sum += std::atol(line.c_str() + 24);
            else if (line.compare(0, 27, "nonvoluntary_ctxt_switches:") == 0)
                sum += std::atol(line.c_str() + 27);
        }
        byThread[std::atol(e->d_name)] = sum;
    }
    closedir(d);
    return byThread;
}

long contextSwitches(pid_t pid) {
    const std::map<long, long> byThread = contextSwitchesByThread(pid);
    // No threads could be listed, so the process is gone; -1 keeps that apart from a true count of
    // 0.
    if (byThread.empty()) return -1;
    long sum = 0;
    for (const auto& [tid, n] : byThread) sum += n;
    return sum;
}

// For example, from {10: 5, 11: 7} to {10: 8, 12: 4}: thread 10 adds 3, the new thread 12 all its
// 4, and the ended thread 11 one, so 8.
long contextSwitchesSince(const std::map<long, long>& before, pid_t pid) {
    long sum = 0;
    const std::map<long, long> now = contextSwitchesByThread(pid);
    for (const auto& [tid, n] : now) {
        const auto was = before.find(tid);
        sum += was == before.end() ? n : n - was->second;
    }
    // A thread that ended in between took its count with it; it switched at
    // least once, to end.
    for (const auto& [tid, n] : before)
        if (now.find(tid) == now.end()) ++sum;
    return sum;
}

long rssKiB(pid_t pid) {
    return statusField(pid, "VmRSS:");
}
long peakKiB(pid_t pid) {
    return statusField(pid, "VmHWM:");
}

// Calls cond at least once, even with a timeout of 0, and then every 5 ms, so a change may be
// noticed that much late.
bool waitUntil(const std::function<bool()>& cond, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        // One last look, so that a condition met during the final sleep still counts.
        if (Clock::now() > end) return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    return a;
}

std::string selfPath() {
    char self[4096];
    // readlink writes no terminating zero, hence the byte kept free. On failure n is -1 and the
    // string ends at index 0, which gives the empty path.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    return self;
}

std::string reenterInOwnNetwork(const std::vector<std::string>& passOn) {
    if (geteuid() != 0) return "needs root to run the program in a network namespace (unshare -n)";
    const std::string self = selfPath();
    if (self.empty()) return "cannot find this command's path";
    // sh takes the arguments after its script as $0 and "$@", so self and the options arrive as
    // separate words and need no quoting. The exec replaces the shell, leaving no extra process
    // between.
    std::vector<std::string> args{
        "unshare", "-n", "sh", "-c", "ip link set lo up && exec \"$0\" \"$@\"", self, "--inside"};
    args.insert(args.end(), passOn.begin(), passOn.end());
    // These pointers lead into the strings of args, which must not change from here to execvp.
    std::vector<char*> av;
    for (std::string& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    // Returns only on failure. Once it succeeds this program is replaced, so a later failure, such
    // as of the ip command, shows in the exit status and not in the returned text.
    execvp("unshare", av.data());
    return "cannot run unshare";
}

}  // namespace bench
