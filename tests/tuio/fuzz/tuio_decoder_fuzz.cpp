// libFuzzer target for the decoder's packet entry point.
//
// oscpack is a prebuilt library without sanitizer instrumentation, so an
// over-read inside it would go unseen by AddressSanitizer. Each input is
// therefore copied to end exactly where an inaccessible page begins: reading
// one byte past the packet faults at once.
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
    volatile float sink = 0;

  private:
    void read(const tuio::TuioCursor& c) {
        sink = sink + c.getX() + c.getY() + c.getMotionSpeed() + c.getMotionAccel() +
               static_cast<float>(c.getCursorID() + c.getSessionID());
    }
    void read(const tuio::TuioObject& o) {
        sink = sink + o.getX() + o.getY() + o.getAngle() + o.getMotionSpeed() + o.getMotionAccel() +
               o.getRotationSpeed() + o.getRotationAccel() +
               static_cast<float>(o.getSymbolID() + o.getSessionID());
    }
};

char* guardedArena() {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kArena) return 0;
    // One decoder for the whole run, so state carried across packets (frames
    // spanning packets, known cursors, free numbers) is explored as well.
    static tuio::TuioDecoder decoder(nullptr);
    static ReadingListener listener;
    static bool once = (decoder.addListener(&listener), true);
    (void)once;

    char* packet = guardedArena() - size;
    if (size > 0) std::memcpy(packet, data, size);
    decoder.processPacket(packet, size);
    return 0;
}
