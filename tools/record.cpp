#include "tools/record.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <utility>

#include "tools/capture.h"
#include "tools/endpoint.h"
#include "tools/run_control.h"
#include "tools/tuio_content.h"

namespace tuiosend {

namespace {

// Senders named in the status line, and kept apart at most: a flood from
// many addresses must not grow the recorder.
constexpr std::size_t kSendersShown = 3;
constexpr std::size_t kSendersKept = 1000;
// Datagrams read between two looks at the clock and the stop flag.
constexpr int kBatch = 256;

struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) close(fd);
    }
};

// The receiving socket: every datagram with the kernel's arrival time, the
// address it was sent to, and the count the kernel dropped for a full
// buffer.
bool openReceiver(Socket& s, std::uint16_t port, std::string& error) {
    s.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s.fd < 0) {
        error = std::string("cannot open a UDP socket: ") + std::strerror(errno);
        return false;
    }
    const int on = 1;
    // A slow disk must not cost datagrams: room for a few seconds of a busy
    // tracker (the system may grant less).
    const int buffer = 8 << 20;
    setsockopt(s.fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    setsockopt(s.fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
    setsockopt(s.fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    setsockopt(s.fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(port);
    if (bind(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const int e = errno;
        error = "cannot receive on UDP port " + std::to_string(port) + ": " + std::strerror(e);
        if (e == EADDRINUSE) {
            error +=
                " (a running Quorvel or another program has it: record on another port, "
                "and --forward to this one)";
        }
        return false;
    }
    return true;
}

struct Received {
    std::int64_t realtimeNs;
    std::uint32_t src, dst;
    std::uint16_t srcPort;
    std::size_t size;
};

// Reads one datagram into buffer; false when none is waiting (or on an
// error, which the caller meets again at the next poll).
bool receive(int fd, std::uint8_t* buffer, std::size_t capacity, Received& r,
             std::uint32_t& dropped) {
    sockaddr_in from{};
    iovec iov{buffer, capacity};
    alignas(cmsghdr) char control[256];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd, &msg, 0);
    if (n < 0) return false;
    r.size = static_cast<std::size_t>(n);
    r.src = ntohl(from.sin_addr.s_addr);
    r.srcPort = ntohs(from.sin_port);
    r.dst = 0;
    r.realtimeNs = -1;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info;
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            r.dst = ntohl(info.ipi_addr.s_addr);
        } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_TIMESTAMPNS) {
            timespec t;
            std::memcpy(&t, CMSG_DATA(c), sizeof t);
            r.realtimeNs = static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
        } else if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL) {
            std::memcpy(&dropped, CMSG_DATA(c), sizeof dropped);
        }
    }
    if (r.realtimeNs < 0) {
        timespec t;
        clock_gettime(CLOCK_REALTIME, &t);
        r.realtimeNs = static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    }
    return true;
}

struct Tally {
    long datagrams = 0, frames = 0, notForwarded = 0;
    std::uint32_t dropped = 0;
    std::set<std::pair<std::uint32_t, std::uint16_t>> senders;
    bool moreSenders = false;

    void sender(std::uint32_t address, std::uint16_t port) {
        if (senders.size() < kSendersKept) {
            senders.emplace(address, port);
        } else if (senders.count({address, port}) == 0) {
            moreSenders = true;
        }
    }

    std::string sendersText() const {
        std::string text = std::to_string(senders.size()) + (moreSenders ? "+" : "") +
                           (senders.size() == 1 && !moreSenders ? " sender" : " senders");
        if (senders.empty()) return text;
        text += " (";
        std::size_t shown = 0;
        for (const auto& [address, port] : senders) {
            if (shown == kSendersShown) {
                text += ", ...";
                break;
            }
            text += (shown++ > 0 ? ", " : "") + addressText(address, port);
        }
        return text + ")";
    }

    std::string status(double seconds) const {
        char head[96];
        std::snprintf(head, sizeof head, "recording: %.0f s, %ld datagrams, %ld frames, ", seconds,
                      datagrams, frames);
        std::string text = head + sendersText();
        if (dropped > 0) text += ", " + std::to_string(dropped) + " lost in a full buffer";
        if (notForwarded > 0) text += ", " + std::to_string(notForwarded) + " not forwarded";
        return text;
    }
};

// A recording under way: its sockets, its file and what it has seen.
class Recording {
  public:
    explicit Recording(const RecordOptions& options) : o_(options) {}

    // Opens the sockets and the capture file. -1 to go on, or the exit
    // status after a message.
    int setUp() {
        if (o_.forward && o_.forwardPort == o_.port && isOwnAddress(o_.forwardAddress)) {
            std::fprintf(stderr,
                         "quorvel-tuio-send: --forward %s would send every datagram back to the "
                         "port being recorded\n",
                         o_.forwardText.c_str());
            return 2;
        }
        std::string error;
        if (!capture::CaptureWriter::usableTarget(o_.path, error)) {
            std::fprintf(stderr, "quorvel-tuio-send: %s\n", error.c_str());
            return 2;
        }
        if (!openReceiver(in_, o_.port, error)) {
            std::fprintf(stderr, "quorvel-tuio-send: %s\n", error.c_str());
            return 1;
        }
        if (o_.forward) {
            out_.fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (out_.fd < 0) {
                std::fprintf(stderr, "quorvel-tuio-send: cannot open a UDP socket: %s\n",
                             std::strerror(errno));
                return 1;
            }
            to_.sin_family = AF_INET;
            to_.sin_addr.s_addr = htonl(o_.forwardAddress);
            to_.sin_port = htons(o_.forwardPort);
        }
        if (!writer_.open(o_.path, error)) {
            std::fprintf(stderr, "quorvel-tuio-send: %s\n", error.c_str());
            return 1;
        }
        std::fprintf(stderr,
                     "quorvel-tuio-send: recording UDP port %u to %s%s%s (kept in %s until it "
                     "stops); Ctrl-C stops\n",
                     o_.port, o_.path.c_str(), o_.forward ? ", forwarding to " : "",
                     o_.forward ? o_.forwardText.c_str() : "", writer_.partPath().c_str());
        return -1;
    }

    // Receives, forwards and writes until a stop signal or a failed write.
    void loop() {
        // The stop signals are let through only while waiting in ppoll, so
        // one that comes at any moment ends the wait at once.
        catchStopSignals(true);
        // A reader of the status lines that goes away must not end the
        // recording before its file is renamed into place.
        signal(SIGPIPE, SIG_IGN);
        const sigset_t stops = stopSignals();
        sigset_t waiting;
        sigprocmask(SIG_BLOCK, &stops, &waiting);

        static std::uint8_t buffer[65536];
        ProgressLine progress;
        start_ = Clock::now();
        auto nextStatus = start_ + std::chrono::seconds(1);
        while (!stopRequested() && !failed_) {
            const auto now = Clock::now();
            if (now >= nextStatus) {
                progress.show(tally_.status(std::chrono::duration<double>(now - start_).count()));
                nextStatus += std::chrono::seconds(1);
                if (nextStatus <= now) nextStatus = now + std::chrono::seconds(1);
                continue;
            }
            const auto wait =
                std::chrono::duration_cast<std::chrono::nanoseconds>(nextStatus - now);
            timespec timeout{static_cast<time_t>(wait.count() / 1'000'000'000),
                             static_cast<long>(wait.count() % 1'000'000'000)};
            pollfd p{in_.fd, POLLIN, 0};
            if (ppoll(&p, 1, &timeout, &waiting) <= 0) continue;

            Received r;
            for (int k = 0; k < kBatch && receive(in_.fd, buffer, sizeof buffer, r, tally_.dropped);
                 ++k) {
                if (!take(buffer, r)) break;
            }
        }
        progress.done();
    }

    // The closing message and the exit status.
    int report() {
        const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
        if (failed_) {
            std::fprintf(stderr,
                         "quorvel-tuio-send: %s; recording stopped, the %ld datagrams before it "
                         "are in %s\n",
                         error_.c_str(), writer_.packets(), writer_.partPath().c_str());
            return 1;
        }
        if (!writer_.finish(error_)) {
            std::fprintf(stderr, "quorvel-tuio-send: %s; the recording stays in %s\n",
                         error_.c_str(), writer_.partPath().c_str());
            return 1;
        }
        std::printf(
            "quorvel-tuio-send: recorded %ld datagrams (%ld frames) from %s in %.1f s to %s\n",
            tally_.datagrams, tally_.frames, tally_.sendersText().c_str(), seconds,
            o_.path.c_str());
        return 0;
    }

  private:
    // One datagram: forwarded, written and counted. False once a write failed.
    bool take(const std::uint8_t* buffer, const Received& r) {
        if (o_.forward &&
            sendto(out_.fd, buffer, r.size, 0, reinterpret_cast<const sockaddr*>(&to_),
                   sizeof to_) != static_cast<ssize_t>(r.size))
            ++tally_.notForwarded;
        if (!writer_.write(r.realtimeNs, r.src, r.srcPort, r.dst, o_.port, buffer, r.size,
                           error_)) {
            failed_ = true;
            return false;
        }
        ++tally_.datagrams;
        tally_.frames += static_cast<long>(
            readTuioContent(reinterpret_cast<const char*>(buffer), r.size).fseqs.size());
        tally_.sender(r.src, r.srcPort);
        return true;
    }

    const RecordOptions& o_;
    Socket in_, out_;
    sockaddr_in to_{};
    capture::CaptureWriter writer_;
    Tally tally_;
    Clock::time_point start_ = Clock::now();
    bool failed_ = false;
    std::string error_;
};

}  // namespace

int record(const RecordOptions& options) {
    Recording recording(options);
    const int refused = recording.setUp();
    if (refused >= 0) return refused;
    recording.loop();
    return recording.report();
}

}  // namespace tuiosend
