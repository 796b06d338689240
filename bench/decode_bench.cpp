// quorvel-decode-bench: the TUIO decoder alone, on one sender's frames of
// ten fingers (a TUIO 1.1 bundle of a source, an alive list, ten sets and an
// fseq, every finger moving every frame), decoded through the real
// TuioDecoder into a listener that only counts. It prints the heap
// allocations per frame once the sender's sessions are known; the
// instructions per frame come from callgrind (bench/README.md):
//
//     valgrind --tool=callgrind --toggle-collect='*decodeFrames*'
//         build/quorvel-decode-bench 10000   (one line)
//
// With --freed-numbers it measures instead what a hostile sender costs
// through the cursor numbers: 31 senders of 1,024 sessions each, then a
// real tracker's finger (which takes a number above all theirs), then
// their empty alive lists free some 31,000 numbers; one of them then sends
// 1,024 new sessions in one datagram, again and again, each added cursor
// looking for the nearest free number. It prints the CPU time per such
// datagram; callgrind counts it with --toggle-collect='*decodeHostile*'.
#include <osc/OscOutboundPacketStream.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "platform/udp_receiver.h"
#include "tuio/TuioDecoder.h"
#include "tuio/TuioListener.h"

namespace {

std::atomic<std::size_t> allocations{0};

}  // namespace

// Every allocation of the program is counted.
void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

constexpr int kFingers = 10;

struct CountingListener : tuio::TuioListener {
    void addTuioObject(const tuio::TuioObject&) override { ++events; }
    void updateTuioObject(const tuio::TuioObject&) override { ++events; }
    void removeTuioObject(const tuio::TuioObject&) override { ++events; }
    void addTuioCursor(const tuio::TuioCursor&) override { ++events; }
    void updateTuioCursor(const tuio::TuioCursor&) override { ++events; }
    void removeTuioCursor(const tuio::TuioCursor&) override { ++events; }
    void refresh(tuio::TuioTime) override { ++frames; }
    std::size_t events = 0;
    std::size_t frames = 0;
};

// Frame `k` as a tracker sends it: every finger at x = k / 1e6.
std::vector<char> frame(int k) {
    std::vector<char> buffer(4096);
    osc::OutboundPacketStream p(buffer.data(), buffer.size());
    p << osc::BeginBundleImmediate;
    p << osc::BeginMessage("/tuio/2Dcur") << "source"
      << "tracker@10.0.0.5" << osc::EndMessage;
    p << osc::BeginMessage("/tuio/2Dcur") << "alive";
    for (int i = 0; i < kFingers; ++i) p << osc::int32(100 + i);
    p << osc::EndMessage;
    for (int i = 0; i < kFingers; ++i) {
        p << osc::BeginMessage("/tuio/2Dcur") << "set" << osc::int32(100 + i)
          << static_cast<float>(k % 1000000) / 1e6f << 0.1f * static_cast<float>(i) << 0.0f << 0.0f
          << 0.0f << osc::EndMessage;
    }
    p << osc::BeginMessage("/tuio/2Dcur") << "fseq" << osc::int32(k + 1) << osc::EndMessage;
    p << osc::EndBundle;
    return std::vector<char>(p.Data(), p.Data() + p.Size());
}

// A frame of `sessions` cursors from `first` on, spread over the surface;
// an empty one when `sessions` is 0.
std::vector<char> manyFrame(int first, int sessions, int fseq) {
    std::vector<char> buffer(1 << 16);
    osc::OutboundPacketStream p(buffer.data(), buffer.size());
    p << osc::BeginBundleImmediate;
    p << osc::BeginMessage("/tuio/2Dcur") << "alive";
    for (int i = 0; i < sessions; ++i) p << osc::int32(first + i);
    p << osc::EndMessage;
    for (int i = 0; i < sessions; ++i) {
        p << osc::BeginMessage("/tuio/2Dcur") << "set" << osc::int32(first + i)
          << static_cast<float>(i % 32) / 32.0f << static_cast<float>(i / 32) / 32.0f << 0.0f
          << 0.0f << 0.0f << osc::EndMessage;
    }
    p << osc::BeginMessage("/tuio/2Dcur") << "fseq" << osc::int32(fseq) << osc::EndMessage;
    p << osc::EndBundle;
    return std::vector<char>(p.Data(), p.Data() + p.Size());
}

__attribute__((noinline)) void decodeHostile(tuio::TuioDecoder& decoder,
                                             const std::vector<char>& packet,
                                             const platform::UdpSender& from,
                                             std::chrono::steady_clock::time_point now) {
    decoder.processPacket(packet.data(), packet.size(), from, now);
}

int freedNumbers(int rounds) {
    constexpr int kHostile = 31;
    constexpr int kSessions = 1024;
    tuio::TuioDecoder decoder(nullptr);
    CountingListener listener;
    decoder.addListener(&listener);
    decoder.setLiftRule({tuio::LiftRule::Kind::never, {}});
    const auto now = std::chrono::steady_clock::now();
    const auto hostile = [](int i) {
        return platform::UdpSender{0x0900000A, static_cast<std::uint16_t>(40000 + i)};
    };
    for (int i = 0; i < kHostile; ++i)
        decoder.processPacket(manyFrame(1, kSessions, 1).data(), manyFrame(1, kSessions, 1).size(),
                              hostile(i), now);
    const platform::UdpSender tracker{0x0500000A, 3333};
    const std::vector<char> finger = manyFrame(500, 1, 1);
    decoder.processPacket(finger.data(), finger.size(), tracker, now);
    const std::vector<char> empty = manyFrame(0, 0, 2);
    for (int i = 0; i < kHostile; ++i)
        decoder.processPacket(empty.data(), empty.size(), hostile(i), now);

    std::printf("datagram of %d new sessions: %zu bytes\n", kSessions,
                manyFrame(1, kSessions, 1).size());
    double cpu = 0;
    int fseq = 3;
    for (int r = 0; r < rounds; ++r) {
        const std::vector<char> burst = manyFrame(100000 * (r + 1), kSessions, fseq++);
        const std::vector<char> gone = manyFrame(0, 0, fseq++);
        const std::clock_t start = std::clock();
        decodeHostile(decoder, burst, hostile(0), now);
        cpu += static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
        decoder.processPacket(gone.data(), gone.size(), hostile(0), now);
    }
    std::printf("CPU per such datagram: %.2f ms (mean of %d)\n", cpu * 1000 / rounds, rounds);
    return 0;
}

// Kept out of line, so callgrind can count it alone.
__attribute__((noinline)) void decodeFrames(tuio::TuioDecoder& decoder,
                                            const std::vector<std::vector<char>>& frames,
                                            std::size_t begin, std::size_t end,
                                            const platform::UdpSender& from,
                                            std::chrono::steady_clock::time_point now) {
    for (std::size_t k = begin; k < end; ++k)
        decoder.processPacket(frames[k].data(), frames[k].size(), from, now);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--freed-numbers") == 0)
        return freedNumbers(argc > 2 ? std::max(1, std::atoi(argv[2])) : 20);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (count <= 0) {
        std::fprintf(stderr, "usage: quorvel-decode-bench [frames]\n");
        return 2;
    }
    // Every frame, built before the count begins: each moves every finger,
    // and its fseq is one more than the last.
    constexpr std::size_t kWarmUp = 8;
    std::vector<std::vector<char>> frames;
    frames.reserve(kWarmUp + static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < kWarmUp + static_cast<std::size_t>(count); ++k)
        frames.push_back(frame(static_cast<int>(k)));

    tuio::TuioDecoder decoder(nullptr);
    CountingListener listener;
    decoder.addListener(&listener);
    const platform::UdpSender from{0x0500000A, 3333};
    const auto now = std::chrono::steady_clock::now();

    // The first frames: the sender and its sessions become known.
    decodeFrames(decoder, frames, 0, kWarmUp, from, now);
    const std::size_t eventsBefore = listener.events;
    const std::size_t framesBefore = listener.frames;

    const std::size_t before = allocations.load();
    const auto start = std::chrono::steady_clock::now();
    decodeFrames(decoder, frames, kWarmUp, frames.size(), from, now);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::size_t allocated = allocations.load() - before;

    const std::size_t events = listener.events - eventsBefore;
    const std::size_t told = listener.frames - framesBefore;
    std::printf("frames decoded: %d (ten fingers each, all moving)\n", count);
    std::printf("events told: %zu, refreshes: %zu\n", events, told);
    std::printf("allocations per frame: %.2f\n",
                static_cast<double>(allocated) / static_cast<double>(count));
    std::printf("time per frame: %.0f ns (wall clock, a rough figure)\n",
                std::chrono::duration<double, std::nano>(took).count() / count);
    // A decoder that lost frames or fingers would make the figures meaningless.
    if (told != static_cast<std::size_t>(count) ||
        events != static_cast<std::size_t>(count) * kFingers) {
        std::fprintf(stderr, "quorvel-decode-bench: expected %d refreshes and %d events\n", count,
                     count * kFingers);
        return 1;
    }
    return 0;
}
