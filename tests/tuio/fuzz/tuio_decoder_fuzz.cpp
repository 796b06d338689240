// libFuzzer target for the decoder's packet entry point.
//
// An input is one or more datagrams, separated by the 4 bytes DE AD BE EF,
// fed in order to a fresh decoder, so state carried from packet to packet
// (frames spanning packets, known cursors, free numbers) is explored while
// every finding still replays from its input alone.
//
// oscpack is a prebuilt library without sanitizer instrumentation, so an
// over-read inside it would go unseen by AddressSanitizer. Each datagram is
// therefore copied to end exactly where an inaccessible page begins: reading
// one byte past it faults at once.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tuio/TuioDecoder.h"
#include "tuio/TuioListener.h"

namespace {

constexpr std::size_t kArena = 1 << 20;
constexpr std::uint8_t kSeparator[4] = {0xDE, 0xAD, 0xBE, 0xEF};

// Reads every getter, so values the decoder hands out are touched too.
class ReadingListener : public tuio::TuioListener {
  public:
    void addTuioObject(const tuio::TuioObject& o) override { read(o); }
    void updateTuioObject(const tuio::TuioObject& o) override { read(o); }
    void removeTuioObject(const tuio::TuioObject& o) override { read(o); }
    void addTuioCursor(const tuio::TuioCursor& c) override { read(c); }
    void updateTuioCursor(const tuio::TuioCursor& c) override { read(c); }
    void removeTuioCursor(const tuio::TuioCursor& c) override { read(c); }
    void refresh(tuio::TuioTime) override {}
    void addTuioBlob(const tuio::TuioBlob& b) override { read(b); }
    void updateTuioBlob(const tuio::TuioBlob& b) override { read(b); }
    void removeTuioBlob(const tuio::TuioBlob& b) override { read(b); }
    volatile float sink = 0;

  private:
    void read(const tuio::TuioCursor& c) {
        sink = sink + c.getX() + c.getY() + c.getMotionSpeed() + c.getMotionAccel() +
               static_cast<float>(c.getCursorID() + c.getSessionID());
    }
    void read(const tuio::TuioBlob& b) {
        sink = sink + b.getX() + b.getY() + b.getAngle() + b.getWidth() + b.getHeight() +
               b.getArea() + b.getMotionSpeed() + b.getMotionAccel() + b.getRotationSpeed() +
               b.getRotationAccel() + static_cast<float>(b.getBlobID() + b.getSessionID());
    }
    void read(const tuio::TuioObject& o) {
        sink = sink + o.getX() + o.getY() + o.getAngle() + o.getMotionSpeed() + o.getMotionAccel() +
               o.getRotationSpeed() + o.getRotationAccel() +
               static_cast<float>(o.getSymbolID() + o.getSessionID());
    }
};

char* guardedArenaEnd() {
    static char* end = [] {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* m = mmap(nullptr, kArena + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        if (m == MAP_FAILED) std::abort();
        char* base = static_cast<char*>(m);
        if (mprotect(base + kArena, page, PROT_NONE) != 0) std::abort();
        return base + kArena;
    }();
    return end;
}

void feed(tuio::TuioDecoder& decoder, const std::uint8_t* data, std::size_t size) {
    char* packet = guardedArenaEnd() - size;
    if (size > 0) std::memcpy(packet, data, size);
    decoder.processPacket(packet, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kArena) return 0;
    tuio::TuioDecoder decoder(nullptr);
    ReadingListener listener;
    decoder.addListener(&listener);

    const std::uint8_t* end = data + size;
    const std::uint8_t* start = data;
    for (;;) {
        const std::uint8_t* cut = static_cast<const std::uint8_t*>(
            memmem(start, static_cast<std::size_t>(end - start), kSeparator, sizeof kSeparator));
        if (cut == nullptr) break;
        feed(decoder, start, static_cast<std::size_t>(cut - start));
        start = cut + sizeof kSeparator;
    }
    feed(decoder, start, static_cast<std::size_t>(end - start));
    return 0;
}
