// Helpers for the TUIO tests: packets built with oscpack's outbound stream,
// a listener that records what it hears, a decoder fixture, a free UDP port
// and a sender.
#pragma once

#include <ip/IpEndpointName.h>
#include <ip/UdpSocket.h>
#include <osc/OscOutboundPacketStream.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/free_port.h"
#include "tuio/TuioDecoder.h"
#include "tuio/TuioListener.h"

namespace tuiotest {

using Packet = std::vector<char>;
// What a RecordingListener heard, one line per call.
using Events = std::vector<std::string>;

constexpr const char* kCur = "/tuio/2Dcur";
constexpr const char* kObj = "/tuio/2Dobj";
constexpr const char* kBlb = "/tuio/2Dblb";

struct Cur {
    osc::int32 s;
    float x, y;
    float xSpeed = 0, ySpeed = 0, accel = 0;
};

struct Obj {
    osc::int32 s, symbol;
    float x, y, angle = 0;
    float xSpeed = 0, ySpeed = 0, rotationSpeed = 0, accel = 0, rotationAccel = 0;
};

// Builds one packet with oscpack's outbound stream; by default with room for
// the largest UDP datagram.
template <class Fill>
Packet build(Fill fill, std::size_t capacity = 1 << 16) {
    std::vector<char> buffer(capacity);
    osc::OutboundPacketStream p(buffer.data(), buffer.size());
    fill(p);
    return Packet(p.Data(), p.Data() + p.Size());
}

inline void alive(osc::OutboundPacketStream& p, const char* profile,
                  const std::vector<osc::int32>& ids) {
    p << osc::BeginMessage(profile) << "alive";
    for (osc::int32 id : ids) p << id;
    p << osc::EndMessage;
}

inline void set(osc::OutboundPacketStream& p, const Cur& c) {
    p << osc::BeginMessage(kCur) << "set" << c.s << c.x << c.y << c.xSpeed << c.ySpeed << c.accel
      << osc::EndMessage;
}

inline void set(osc::OutboundPacketStream& p, const Obj& o) {
    p << osc::BeginMessage(kObj) << "set" << o.s << o.symbol << o.x << o.y << o.angle << o.xSpeed
      << o.ySpeed << o.rotationSpeed << o.accel << o.rotationAccel << osc::EndMessage;
}

struct Blb {
    osc::int32 s;
    float x, y, angle = 0, width = 0.1f, height = 0.1f, area = 0.01f;
};

inline void set(osc::OutboundPacketStream& p, const Blb& b) {
    p << osc::BeginMessage(kBlb) << "set" << b.s << b.x << b.y << b.angle << b.width << b.height
      << b.area << 0.f << 0.f << 0.f << 0.f << 0.f << osc::EndMessage;
}

inline void fseq(osc::OutboundPacketStream& p, const char* profile, osc::int32 f) {
    p << osc::BeginMessage(profile) << "fseq" << f << osc::EndMessage;
}

// One whole frame of a profile as a tracker sends it: alive, a set per
// listed item, fseq.
template <class Item>
Packet profileFrame(const char* profile, const std::vector<osc::int32>& ids,
                    const std::vector<Item>& sets, osc::int32 f) {
    return build([&](osc::OutboundPacketStream& p) {
        p << osc::BeginBundleImmediate;
        alive(p, profile, ids);
        for (const Item& item : sets) set(p, item);
        fseq(p, profile, f);
        p << osc::EndBundle;
    });
}
inline Packet cursorFrame(const std::vector<osc::int32>& ids, const std::vector<Cur>& sets,
                          osc::int32 f) {
    return profileFrame(kCur, ids, sets, f);
}
inline Packet objectFrame(const std::vector<osc::int32>& ids, const std::vector<Obj>& sets,
                          osc::int32 f) {
    return profileFrame(kObj, ids, sets, f);
}
inline Packet blobFrame(const std::vector<osc::int32>& ids, const std::vector<Blb>& sets,
                        osc::int32 f) {
    return profileFrame(kBlb, ids, sets, f);
}

// TUIO 2.0: a frame as one bundle, or its pieces.
inline void frm(osc::OutboundPacketStream& p, osc::int32 id, const char* source = "table:0@host",
                osc::int32 dimension = (640 << 16) | 480) {
    p << osc::BeginMessage("/tuio2/frm") << id << osc::TimeTag(std::uint64_t{1} << 32 | 5)
      << dimension << source << osc::EndMessage;
}
inline void ptr(osc::OutboundPacketStream& p, const Cur& c) {
    p << osc::BeginMessage("/tuio2/ptr") << c.s << 0 << 0 << c.x << c.y << 0.f << 0.f << 0.f << 0.f
      << c.xSpeed << c.ySpeed << 0.f << c.accel << 0.f << osc::EndMessage;
}
inline void tok(osc::OutboundPacketStream& p, const Obj& o) {
    p << osc::BeginMessage("/tuio2/tok") << o.s << 0 << o.symbol << o.x << o.y << o.angle
      << osc::EndMessage;
}
inline void bnd(osc::OutboundPacketStream& p, const Blb& b) {
    p << osc::BeginMessage("/tuio2/bnd") << b.s << b.x << b.y << b.angle << b.width << b.height
      << b.area << osc::EndMessage;
}
inline void alv(osc::OutboundPacketStream& p, const std::vector<osc::int32>& ids) {
    p << osc::BeginMessage("/tuio2/alv");
    for (osc::int32 id : ids) p << id;
    p << osc::EndMessage;
}
inline Packet pointerFrame2(osc::int32 id, const std::vector<osc::int32>& ids,
                            const std::vector<Cur>& sets, const char* source = "table:0@host") {
    return build([&](osc::OutboundPacketStream& p) {
        p << osc::BeginBundleImmediate;
        frm(p, id, source);
        for (const Cur& c : sets) ptr(p, c);
        alv(p, ids);
        p << osc::EndBundle;
    });
}

inline std::string fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string fmt(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

// Records every listener call as one line of text, in order:
//   "+c 7#0 (0.25,0.5)"                         cursor added: session#number (x,y)
//   "~c 7#0 (0.25,0.5) v=5 m=2"                 cursor updated, with speed and accel
//   "-c 7#0"                                    cursor removed
//   "+o 20/5 (0.1,0.2) a=1.5"                   object added: session/symbol, angle
//   "~o 20/5 (0.1,0.2) a=1.5 v=1 m=3 A=2 r=4"   updated: speed, accel, rotation speed/accel
//   "-o 20/5"                                   object removed
//   "+b 9#0 (0.1,0.2) a=0 0.3x0.4 f=0.1"         blob added: session#number, size, area
//   "~b ..." updated, "-b 9#0" removed (objects: session/symbol, as above)
//   "refresh"
// Safe to read from the test thread while the receive thread calls it.
class RecordingListener : public tuio::TuioListener {
  public:
    // Runs at the start of every call, on the caller's thread.
    std::function<void(const std::string& event)> onCall;

    void addTuioObject(const tuio::TuioObject& o) override {
        record(fmt("+o %ld/%d (%g,%g) a=%g", o.getSessionID(), o.getSymbolID(), o.getX(), o.getY(),
                   o.getAngle()));
    }
    void updateTuioObject(const tuio::TuioObject& o) override {
        record(fmt("~o %ld/%d (%g,%g) a=%g v=%g m=%g A=%g r=%g", o.getSessionID(), o.getSymbolID(),
                   o.getX(), o.getY(), o.getAngle(), o.getMotionSpeed(), o.getMotionAccel(),
                   o.getRotationSpeed(), o.getRotationAccel()));
    }
    void removeTuioObject(const tuio::TuioObject& o) override {
        record(fmt("-o %ld/%d", o.getSessionID(), o.getSymbolID()));
    }
    void addTuioCursor(const tuio::TuioCursor& c) override {
        record(fmt("+c %ld#%d (%g,%g)", c.getSessionID(), c.getCursorID(), c.getX(), c.getY()));
    }
    void updateTuioCursor(const tuio::TuioCursor& c) override {
        record(fmt("~c %ld#%d (%g,%g) v=%g m=%g", c.getSessionID(), c.getCursorID(), c.getX(),
                   c.getY(), c.getMotionSpeed(), c.getMotionAccel()));
    }
    void removeTuioCursor(const tuio::TuioCursor& c) override {
        record(fmt("-c %ld#%d", c.getSessionID(), c.getCursorID()));
    }
    void refresh(tuio::TuioTime) override { record("refresh"); }
    void addTuioBlob(const tuio::TuioBlob& b) override {
        record(fmt("+b %ld#%d (%g,%g) a=%g %gx%g f=%g", b.getSessionID(), b.getBlobID(), b.getX(),
                   b.getY(), b.getAngle(), b.getWidth(), b.getHeight(), b.getArea()));
    }
    void updateTuioBlob(const tuio::TuioBlob& b) override {
        record(fmt("~b %ld#%d (%g,%g) a=%g %gx%g f=%g", b.getSessionID(), b.getBlobID(), b.getX(),
                   b.getY(), b.getAngle(), b.getWidth(), b.getHeight(), b.getArea()));
    }
    void removeTuioBlob(const tuio::TuioBlob& b) override {
        record(fmt("-b %ld#%d", b.getSessionID(), b.getBlobID()));
    }

    std::vector<std::string> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.clear();
    }
    // What was heard since the last take, which it forgets.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> taken;
        taken.swap(events_);
        return taken;
    }
    // Adds a line of the test's own, to place it among the calls.
    void mark(const std::string& line) { append(line); }

    // Waits (bounded, for a stuck receiver) until `done(events)` holds.
    bool waitFor(const std::function<bool(const std::vector<std::string>&)>& done) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return done(events_); });
    }
    bool waitForEvent(const std::string& line) const {
        return waitFor([&](const std::vector<std::string>& e) {
            for (const auto& s : e)
                if (s == line) return true;
            return false;
        });
    }
    bool waitForCount(std::size_t n) const {
        return waitFor([&](const std::vector<std::string>& e) { return e.size() >= n; });
    }

  private:
    void record(const std::string& line) {
        if (onCall) onCall(line);
        append(line);
    }
    void append(const std::string& line) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.push_back(line);
        }
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> events_;
};

// A decoder (no diagnostics) that tells a recording listener, fed packets
// from no sender in particular: how the decoder's own tests begin.
class DecoderTest : public ::testing::Test {
  protected:
    DecoderTest() { decoder.addListener(&listener); }
    bool feed(const Packet& p) { return decoder.processPacket(p.data(), p.size()); }
    // The events heard since the last take.
    Events take() { return listener.take(); }

    tuio::TuioDecoder decoder{nullptr};
    RecordingListener listener;
};

// A copy of a packet that ends where an inaccessible page begins, so that
// reading one byte past it faults at once. oscpack is a prebuilt library
// without sanitizer instrumentation: this is how its over-reads show.
class GuardedCopy {
  public:
    explicit GuardedCopy(const Packet& packet) : size_(packet.size()) {
#ifdef _WIN32
        SYSTEM_INFO info;
        ::GetSystemInfo(&info);
        const std::size_t page = info.dwPageSize;
#else
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#endif
        length_ = (size_ + page - 1) / page * page + page;
#ifdef _WIN32
        void* m = ::VirtualAlloc(nullptr, length_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (m == nullptr) std::abort();
        base_ = static_cast<char*>(m);
        DWORD old = 0;
        if (!::VirtualProtect(base_ + length_ - page, page, PAGE_NOACCESS, &old)) std::abort();
#else
        void* m =
            mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) std::abort();
        base_ = static_cast<char*>(m);
        if (mprotect(base_ + length_ - page, page, PROT_NONE) != 0) std::abort();
#endif
        data_ = base_ + length_ - page - size_;
        if (size_ > 0) std::memcpy(data_, packet.data(), size_);
    }
#ifdef _WIN32
    ~GuardedCopy() {
        ::VirtualFree(base_, 0, MEM_RELEASE);
    }
#else
    ~GuardedCopy() {
        munmap(base_, length_);
    }
#endif
    GuardedCopy(const GuardedCopy&) = delete;
    GuardedCopy& operator=(const GuardedCopy&) = delete;

    const char* data() const {
        return data_;
    }
    std::size_t size() const {
        return size_;
    }

  private:
    std::size_t size_, length_;
    char* base_;
    char* data_;
};

// A UDP port that was free a moment ago (the kernel picks it).
inline int freeUdpPort() {
    return testsupport::freePort(SOCK_DGRAM);
}

// Sends datagrams to a port on loopback.
class Sender {
  public:
    explicit Sender(int port) : socket_(IpEndpointName("127.0.0.1", port)) {}
    void send(const Packet& packet) { socket_.Send(packet.data(), packet.size()); }

  private:
    UdpTransmitSocket socket_;
};

}  // namespace tuiotest
