/*
 * Turns frames of cursors, objects and blobs into TUIO datagrams, and makes such frames either
 * from formulas of time or from a text script. Encoding first builds a frame as one bundle and
 * splits it only if that exceeds kMaxDatagram: TUIO 1.1 shares out equal-sized set messages, TUIO
 * 2.0 packs components one by one. ThingPlayer depends on the given time alone, while FingerPlayer
 * carries sessions and speeds from call to call and so expects times that move forward. The script
 * parser likewise carries the previous frame's positions along, to derive velocities from them.
 */
#include "tools/tuio_frames.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "osc/OscOutboundPacketStream.h"

namespace tuiosend {

namespace {
constexpr const char* kProfile = "/tuio/2Dcur";
constexpr const char* kObjectProfile = "/tuio/2Dobj";
constexpr const char* kBlobProfile = "/tuio/2Dblb";
constexpr double kPi = 3.14159265358979323846;

using osc::int32;

// Every argument has a fixed size, here and in the two overloads below. encodeProfile() relies on
// that when it works out the size of one set message by division.
void setMessage(osc::OutboundPacketStream& p, const Cursor& c) {
    p << osc::BeginMessage(kProfile) << "set" << static_cast<int32>(c.session) << c.x << c.y << c.vx
      << c.vy << c.accel << osc::EndMessage;
}
void setMessage(osc::OutboundPacketStream& p, const Object& o) {
    p << osc::BeginMessage(kObjectProfile) << "set" << static_cast<int32>(o.session)
      << static_cast<int32>(o.symbol) << o.x << o.y << o.angle << o.vx << o.vy << o.va << o.accel
      << o.raccel << osc::EndMessage;
}
void setMessage(osc::OutboundPacketStream& p, const Blob& b) {
    p << osc::BeginMessage(kBlobProfile) << "set" << static_cast<int32>(b.session) << b.x << b.y
      << b.angle << b.width << b.height << b.area << b.vx << b.vy << b.va << b.accel << b.raccel
      << osc::EndMessage;
}

// One TUIO 1.1 bundle of a profile: source, alive of every item, the sets of
// items [from, to), fseq.
template <typename T>
std::string bundle(const char* profile, const std::vector<T>& items, const std::string& source,
                   std::size_t from, std::size_t to, int32_t fseq) {
    // The buffer is reused by later calls on the same thread, so the result is returned as a copy.
    // A frame is encoded whole before it is split, so the whole has to fit in these 65536 bytes
    // even when its parts are much smaller; oscpack throws if it does not.
    static thread_local std::vector<char> buf(65536);
    osc::OutboundPacketStream p(buf.data(), buf.size());
    p << osc::BeginBundleImmediate;
    p << osc::BeginMessage(profile) << "source" << source.c_str() << osc::EndMessage;
    p << osc::BeginMessage(profile) << "alive";
    // Each part lists all sessions, including those whose set messages travel in another part,
    // because a receiver takes a session missing from the list as lifted.
    for (const T& c : items) p << static_cast<int32>(c.session);
    p << osc::EndMessage;
    for (std::size_t i = from; i < to; ++i) setMessage(p, items[i]);
    p << osc::BeginMessage(profile) << "fseq" << static_cast<int32>(fseq) << osc::EndMessage;
    p << osc::EndBundle;
    return std::string(p.Data(), p.Size());
}

// The bundles of one TUIO 1.1 profile, appended to out.
template <typename T>
void encodeProfile(const char* profile, const std::vector<T>& items, const std::string& source,
                   int32_t fseq, std::vector<std::string>& out) {
    const std::size_t n = items.size();
    std::string whole = bundle(profile, items, source, 0, n, fseq);
    if (whole.size() <= kMaxDatagram) {
        out.push_back(std::move(whole));
        return;
    }
    // Every set message of a profile has the same size.
    const std::size_t head = bundle(profile, items, source, 0, 0, fseq).size();
    // The difference between the full bundle and one without sets is n set messages. A cursor's
    // takes 56 bytes, so 40 cursors differ by 2240, and 2240 / 40 gives 56 again.
    const std::size_t perSet = (whole.size() - head) / n;
    if (head + perSet > kMaxDatagram)
        throw std::length_error("the alive list of " + std::to_string(n) +
                                " sessions does not fit in one datagram");
    // The check above guarantees a share of at least 1; with 0 the loop below would never advance.
    const std::size_t share = (kMaxDatagram - head) / perSet;
    for (std::size_t from = 0; from < n; from += share) {
        const std::size_t to = std::min(n, from + share);
        // With a share of 10 and 25 items the parts are [0,10), [10,20) and [20,25). The first two
        // carry -1 and only the last carries the frame number, so the frame ends once, after all
        // its sets.
        out.push_back(bundle(profile, items, source, from, to, to == n ? fseq : -1));
    }
}

// TUIO 2.0: the components of a frame in sending order, as indexes into its
// cursors, then its objects, then its blobs.
void component(osc::OutboundPacketStream& p, const Frame& f, std::size_t i) {
    // With 3 cursors and 2 objects, index 4 becomes 1 after the subtraction below and picks
    // objects[1]; index 5 becomes 2 and picks blobs[0]. The caller keeps i below the total of the
    // three lists.
    if (i < f.cursors.size()) {
        const Cursor& c = f.cursors[i];
        // type/user 0 (a finger of no known user), component 0; no angle,
        // shear, radius or pressure.
        p << osc::BeginMessage("/tuio2/ptr") << static_cast<int32>(c.session) << int32(0)
          << int32(0) << c.x << c.y << 0.0f << 0.0f << 0.0f << 0.0f << c.vx << c.vy << 0.0f
          << c.accel << 0.0f << osc::EndMessage;
        return;
    }
    i -= f.cursors.size();
    if (i < f.objects.size()) {
        const Object& o = f.objects[i];
        // As in ptr, the 0 is the type/user ID; the symbol goes where the component ID stands.
        p << osc::BeginMessage("/tuio2/tok") << static_cast<int32>(o.session) << int32(0)
          << static_cast<int32>(o.symbol) << o.x << o.y << o.angle << o.vx << o.vy << o.va
          << o.accel << o.raccel << osc::EndMessage;
        return;
    }
    const Blob& b = f.blobs[i - f.objects.size()];
    p << osc::BeginMessage("/tuio2/bnd") << static_cast<int32>(b.session) << b.x << b.y << b.angle
      << b.width << b.height << b.area << b.vx << b.vy << b.va << b.accel << b.raccel
      << osc::EndMessage;
}

// One TUIO 2.0 bundle: frm, the components [from, to), and alv if last.
std::string bundle2(const Frame& f, const Encoding& how, std::size_t from, std::size_t to,
                    bool last) {
    static thread_local std::vector<char> buf(65536);
    osc::OutboundPacketStream p(buf.data(), buf.size());
    p << osc::BeginBundleImmediate;
    // Every part of a split frame repeats the same frame id, unlike TUIO 1.1 above, where the
    // earlier parts carry -1.
    p << osc::BeginMessage("/tuio2/frm") << static_cast<int32>(f.fseq) << osc::TimeTag(how.timeTag)
      << static_cast<int32>(how.dimension) << how.source.c_str() << osc::EndMessage;
    for (std::size_t i = from; i < to; ++i) component(p, f, i);
    if (last) {
        p << osc::BeginMessage("/tuio2/alv");
        // One list serves all three kinds, so a session ID must not be shared between a cursor, an
        // object and a blob of the same frame.
        for (const Cursor& c : f.cursors) p << static_cast<int32>(c.session);
        for (const Object& o : f.objects) p << static_cast<int32>(o.session);
        for (const Blob& b : f.blobs) p << static_cast<int32>(b.session);
        p << osc::EndMessage;
    }
    p << osc::EndBundle;
    return std::string(p.Data(), p.Size());
}

std::vector<std::string> encodeFrame2(const Frame& f, const Encoding& how) {
    const std::size_t n = f.cursors.size() + f.objects.size() + f.blobs.size();
    std::string whole = bundle2(f, how, 0, n, true);
    if (whole.size() <= kMaxDatagram) return {std::move(whole)};
    // Parts of a frame: as many components as fit beside frm; alv goes in the
    // last part if it fits there, else in a part of its own.
    const std::size_t frm = bundle2(f, how, 0, 0, false).size();
    // Neither bundle holds a component, but alv still names every session of the frame, so the
    // difference is the full size of the alv message.
    const std::size_t alv = bundle2(f, how, 0, 0, true).size() - frm;
    if (frm + alv > kMaxDatagram)
        throw std::length_error("the alive list of " + std::to_string(n) +
                                " sessions does not fit in one datagram");
    std::vector<std::string> out;
    bool alvSent = false;
    for (std::size_t from = 0; from < n;) {
        std::size_t to = from, size = frm;
        for (; to < n; ++to) {
            // Components differ in size by kind, so each is measured by encoding it alone. Adding
            // the sizes up is exact, because an OSC bundle is a header followed by its elements
            // end to end.
            const std::size_t one = bundle2(f, how, to, to + 1, false).size() - frm;
            if (size + one > kMaxDatagram) break;
            size += one;
        }
        if (to == from) throw std::length_error("a component does not fit in one datagram");
        // Reaching the last component is not enough, alv must also fit behind it. If that part has
        // 60 bytes left and alv needs 80, it goes out without alv, and the statement after the
        // loop sends a part with only frm and alv.
        alvSent = to == n && size + alv <= kMaxDatagram;
        out.push_back(bundle2(f, how, from, to, alvSent));
        from = to;
    }
    if (!alvSent) out.push_back(bundle2(f, how, n, n, true));
    return out;
}

}  // namespace

// Sends cursors only. An empty list still gives one bundle, with an empty alive list, and that is
// how a receiver learns that the last finger was lifted.
std::vector<std::string> encodeFrame(const Frame& frame, const std::string& source) {
    std::vector<std::string> out;
    encodeProfile(kProfile, frame.cursors, source, frame.fseq, out);
    return out;
}

std::vector<std::string> encodeFrame(const Frame& frame, const Encoding& how) {
    if (how.tuio2) return encodeFrame2(frame, how);
    std::vector<std::string> out;
    encodeProfile(kProfile, frame.cursors, how.source, frame.fseq, out);
    if (how.objects) encodeProfile(kObjectProfile, frame.objects, how.source, frame.fseq, out);
    if (how.blobs) encodeProfile(kBlobProfile, frame.blobs, how.source, frame.fseq, out);
    return out;
}

// Session 0 in a slot means that no touch is under way, so firstSession should be 1 or more: a
// touch numbered 0 would be given another number at the next call.
FingerPlayer::FingerPlayer(int fingers, double cycleSeconds, bool hold, int32_t firstSession)
    : fingers_(fingers),
      cycle_(cycleSeconds),
      hold_(hold),
      nextSession_(firstSession),
      slots_(fingers) {}

std::vector<Cursor> FingerPlayer::at(double t) {
    std::vector<Cursor> out;
    out.reserve(fingers_);
    for (int i = 0; i < fingers_; ++i) {
        Slot& s = slots_[i];
        // Which touch of this slot is under way at t, if any. Slot i starts
        // i/fingers of a cycle late, so the touches are spread over the cycle.
        int touch = 0;
        bool down = true;
        // With hold, every slot is down from the start and touch stays 0, so each finger keeps one
        // session for the whole run.
        if (!hold_) {
            // Time is counted in cycles here. With 4 fingers and a 2 s cycle, at t = 3 slot 1 is
            // at 1.5 - 0.25 = 1.25: touch 1, a quarter through, down. Slot 3 is at 0.75: touch 0,
            // just lifted, since a touch lasts three quarters of a cycle.
            double local = t / cycle_ - static_cast<double>(i) / fingers_;
            if (local < 0) {
                down = false;
            } else {
                touch = static_cast<int>(std::floor(local));
                down = (local - touch) < 0.75;
            }
        }
        if (!down) {
            s.session = 0;
            continue;
        }
        // The touch number is compared as well because two calls can lie so far apart that the
        // lifted quarter between two touches is never sampled. The later touch still gets a
        // session of its own.
        if (s.session == 0 || s.touch != touch) {
            s.session = nextSession_++;
            s.touch = touch;
            s.lastSpeed = 0;
        }
        // A Lissajous figure per slot, inside 0.1..0.9, with its own
        // frequencies and phase: smooth, and never two fingers on one spot.
        const double a = 0.11 + 0.03 * (i % 5);
        // The remainders by 5 and 7 pair up differently for the first 35 slots, so these all have
        // different frequency pairs. Slot 6, for example, gets 0.14 and 0.19 cycles per second.
        const double b = 0.07 + 0.02 * (i % 7);
        const double phase = 2 * kPi * i / fingers_;
        const double wa = 2 * kPi * a, wb = 2 * kPi * b;
        Cursor c{};
        c.session = s.session;
        c.x = static_cast<float>(0.5 + 0.4 * std::sin(wa * t + phase));
        c.y = static_cast<float>(0.5 + 0.4 * std::sin(wb * t + 1.3 * phase + kPi / 3));
        // The velocities are the exact derivatives of the two positions above, per second, so
        // amplitude, frequency and phase must be changed in both places together.
        c.vx = static_cast<float>(0.4 * wa * std::cos(wa * t + phase));
        c.vy = static_cast<float>(0.4 * wb * std::cos(wb * t + 1.3 * phase + kPi / 3));
        const float speed = std::sqrt(c.vx * c.vx + c.vy * c.vy);
        // lastSpeed is 0 at the first sample of a touch, which therefore reports no acceleration
        // instead of a jump from rest.
        c.accel = s.lastSpeed == 0 ? 0.0f : speed - s.lastSpeed;
        s.lastSpeed = speed;
        out.push_back(c);
    }
    return out;
}

ThingPlayer::ThingPlayer(int objects, int blobs) : objects_(objects), blobs_(blobs) {}

// Keeps no state, so it can be called for times in any order. Whatever the two vectors held before
// is dropped.
void ThingPlayer::at(double t, std::vector<Object>& objects, std::vector<Blob>& blobs) const {
    objects.clear();
    blobs.clear();
    // Markers stand on a circle around the middle, each drifting once round
    // a small circle of its own in 8 s and turning a quarter turn a second.
    const double drift = 2 * kPi / 8, turn = kPi / 2;
    for (int k = 0; k < objects_; ++k) {
        const double home = 2 * kPi * k / objects_;
        // A single marker has its home in the exact middle, since the radius is 0 then. With four,
        // marker 1 has home = pi/2 and so stands around (0.5, 0.75).
        const double cx = 0.5 + (objects_ > 1 ? 0.25 : 0) * std::cos(home);
        const double cy = 0.5 + (objects_ > 1 ? 0.25 : 0) * std::sin(home);
        const double a = drift * t + home;
        Object o{};
        o.session = k + 1;
        o.symbol = k;
        o.x = static_cast<float>(cx + 0.05 * std::cos(a));
        o.y = static_cast<float>(cy + 0.05 * std::sin(a));
        // The derivative of the small circle: drift is in radians per second, so the speed stays
        // at 0.05 * 2 * pi / 8, about 0.039.
        o.vx = static_cast<float>(-0.05 * drift * std::sin(a));
        o.vy = static_cast<float>(0.05 * drift * std::cos(a));
        // The remainder keeps the angle within one turn: for marker 0 at t = 5, 2.5 pi becomes 0.5
        // pi.
        o.angle = static_cast<float>(std::fmod(turn * t + home, 2 * kPi));
        o.va = static_cast<float>(turn);
        objects.push_back(o);
    }
    // Blobs wander inside 0.2..0.8, turn slowly and breathe.
    for (int j = 0; j < blobs_; ++j) {
        const double phase = 2 * kPi * j / blobs_;
        const double wa = 2 * kPi * 0.09, wb = 2 * kPi * 0.13;
        Blob b{};
        // Blobs continue the objects' numbering, which keeps sessions unique across both: 3
        // objects take 1..3 and 2 blobs take 4 and 5.
        b.session = objects_ + j + 1;
        b.x = static_cast<float>(0.5 + 0.3 * std::sin(wa * t + phase));
        b.y = static_cast<float>(0.5 + 0.3 * std::sin(wb * t + 1.7 * phase));
        b.vx = static_cast<float>(0.3 * wa * std::cos(wa * t + phase));
        b.vy = static_cast<float>(0.3 * wb * std::cos(wb * t + 1.7 * phase));
        b.angle = static_cast<float>(std::fmod(0.3 * t + phase, 2 * kPi));
        b.va = 0.3f;
        // Width swings within 0.05..0.11 and height within 0.03..0.07, so neither reaches 0.
        b.width = static_cast<float>(0.08 + 0.03 * std::sin(1.1 * t + phase));
        b.height = static_cast<float>(0.05 + 0.02 * std::cos(0.7 * t + phase));
        b.area = static_cast<float>(kPi / 4 * b.width * b.height);  // an ellipse in the box
        blobs.push_back(b);
    }
}

// The line number is put into the message and also kept as a field, so a handler need not parse
// the text for it.
ScriptError::ScriptError(int line_, const std::string& what)
    : std::runtime_error("line " + std::to_string(line_) + ": " + what), line(line_) {}

namespace {

// The whole text must be a number, so "12ms" is refused. errno catches values out of range, and
// isfinite() the words "inf" and "nan", which strtod accepts. On failure out may already have been
// overwritten.
bool parseDouble(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(out);
}

// strtoll reports overflow through errno, which has to be cleared first. lo and hi must lie within
// 32 bits for the cast to keep the value. Unlike in parseDouble(), out is left alone on failure.
bool parseInt32(const std::string& text, long long lo, long long hi, int32_t& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end != text.c_str() + text.size() || v < lo || v > hi) return false;
    out = static_cast<int32_t>(v);
    return true;
}

// "SESSION:X,Y"
Cursor parseCursor(const std::string& tok, int line) {
    const auto colon = tok.find(':');
    // The comma is searched for after the colon, so "1,2:3" is refused. In "7:0.25,0.5" the colon
    // is at 1 and the comma at 6, which makes X the 4 characters from 2.
    const auto comma = tok.find(',', colon == std::string::npos ? 0 : colon);
    if (colon == std::string::npos || comma == std::string::npos)
        throw ScriptError(line, "cursor '" + tok + "' is not SESSION:X,Y");
    Cursor c{};
    double x, y;
    if (!parseInt32(tok.substr(0, colon), 0, INT32_MAX, c.session))
        throw ScriptError(line, "cursor '" + tok + "': session must be an integer 0..2147483647");
    if (!parseDouble(tok.substr(colon + 1, comma - colon - 1), x) ||
        !parseDouble(tok.substr(comma + 1), y))
        throw ScriptError(line, "cursor '" + tok + "': X and Y must be numbers");
    c.x = static_cast<float>(x);
    c.y = static_cast<float>(y);
    return c;
}

// Empty parts are kept: "1,,2" gives "1", "" and "2", and a separator at the end adds an empty
// last part. That lets numbers() refuse such input instead of skipping over it.
std::vector<std::string> split(const std::string& text, char at) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t i; (i = text.find(at, from)) != std::string::npos; from = i + 1)
        parts.push_back(text.substr(from, i - from));
    parts.push_back(text.substr(from));
    return parts;
}

// The numbers of "A,B,..." (at least least, at most most of them).
std::vector<double> numbers(const std::string& text, std::size_t least, std::size_t most) {
    // A part that is no number and a wrong count both give an empty result, so least must be at
    // least 1 for the caller to recognise failure.
    std::vector<double> out;
    for (const std::string& part : split(text, ',')) {
        double v;
        if (!parseDouble(part, v)) return {};
        out.push_back(v);
    }
    if (out.size() < least || out.size() > most) return {};
    return out;
}

// "o:SESSION:SYMBOL:X,Y[,ANGLE]"
Object parseObject(const std::string& tok, int line) {
    // The leading "o" is a part too: "o:5:2:0.3,0.4" gives four, with session 5, symbol 2, and two
    // numbers in the last; the angle is then 0.
    const std::vector<std::string> parts = split(tok, ':');
    const std::string form = "object '" + tok + "'";
    if (parts.size() != 4) throw ScriptError(line, form + " is not o:SESSION:SYMBOL:X,Y[,ANGLE]");
    Object o{};
    if (!parseInt32(parts[1], 0, INT32_MAX, o.session))
        throw ScriptError(line, form + ": session must be an integer 0..2147483647");
    if (!parseInt32(parts[2], 0, INT32_MAX, o.symbol))
        throw ScriptError(line, form + ": symbol must be an integer 0..2147483647");
    const std::vector<double> v = numbers(parts[3], 2, 3);
    if (v.empty()) throw ScriptError(line, form + ": X, Y and ANGLE must be numbers");
    o.x = static_cast<float>(v[0]);
    o.y = static_cast<float>(v[1]);
    o.angle = static_cast<float>(v.size() > 2 ? v[2] : 0);
    return o;
}

// "b:SESSION:X,Y,ANGLE,WIDTH,HEIGHT[,AREA]"
Blob parseBlob(const std::string& tok, int line) {
    const std::vector<std::string> parts = split(tok, ':');
    const std::string form = "blob '" + tok + "'";
    if (parts.size() != 3)
        throw ScriptError(line, form + " is not b:SESSION:X,Y,ANGLE,WIDTH,HEIGHT[,AREA]");
    Blob b{};
    if (!parseInt32(parts[1], 0, INT32_MAX, b.session))
        throw ScriptError(line, form + ": session must be an integer 0..2147483647");
    const std::vector<double> v = numbers(parts[2], 5, 6);
    if (v.empty())
        throw ScriptError(line, form + ": X, Y, ANGLE, WIDTH, HEIGHT and AREA must be numbers");
    b.x = static_cast<float>(v[0]);
    b.y = static_cast<float>(v[1]);
    b.angle = static_cast<float>(v[2]);
    b.width = static_cast<float>(v[3]);
    b.height = static_cast<float>(v[4]);
    // Without AREA, width times height is used: 0.2 by 0.1 gives 0.02.
    b.area = static_cast<float>(v.size() > 5 ? v[5] : v[3] * v[4]);
    return b;
}

// The change of an angle, the short way round.
double turned(double from, double to) {
    // fmod leaves less than one full turn either way, so a single correction is enough. From 6.2
    // to 0.1 the difference is -6.1, which becomes about +0.18.
    double d = std::fmod(to - from, 2 * kPi);
    if (d > kPi) d -= 2 * kPi;
    if (d < -kPi) d += 2 * kPi;
    return d;
}

// Where each session of a frame was, for the velocities of the next.
struct Last {
    // speed and turn are kept so that the next frame can form accel and raccel from their change.
    // For a cursor, angle and turn are 0.
    float x, y, speed, angle, turn;
};
using Positions = std::map<int32_t, Last>;

// The cursors, objects and blobs of a "frame" line into step, each checked
// and given the velocities of its move since the previous frame (dt seconds
// before); previous becomes this frame's.
void readFrame(const std::vector<std::string>& args, int line, double dt, Positions& previous,
               ScriptStep& step, Script& script) {
    std::set<int32_t> seen;
    Positions current;
    // Checks a session and derives its velocities from where it was
    // in the previous frame; va and raccel only for what can turn.
    const auto motion = [&](int32_t session, float x, float y, float angle, float& vx, float& vy,
                            float& accel, float* va, float* raccel) {
        // The set spans all three kinds, so a cursor and an object with the same session in one
        // frame are refused as well.
        if (!seen.insert(session).second)
            throw ScriptError(line,
                              "session " + std::to_string(session) + " appears twice in one frame");
        if (static_cast<int>(seen.size()) > kMaxCursors)
            throw ScriptError(line, "more than " + std::to_string(kMaxCursors) +
                                        (step.frame.objects.empty() && step.frame.blobs.empty()
                                             ? " cursors in one frame"
                                             : " cursors, objects and blobs in one frame"));
        float speed = 0, turn = 0;
        auto it = previous.find(session);
        // A session that was not in the previous frame, or a dt of 0, gives nothing to divide, so
        // the outputs keep the zeros their item was created with. Moving from x 0.2 to 0.3 in 0.1
        // s gives vx 1.
        if (it != previous.end() && dt > 0) {
            vx = static_cast<float>((x - it->second.x) / dt);
            vy = static_cast<float>((y - it->second.y) / dt);
            speed = std::sqrt(vx * vx + vy * vy);
            accel = static_cast<float>((speed - it->second.speed) / dt);
            if (va != nullptr) {
                turn = static_cast<float>(turned(it->second.angle, angle) / dt);
                *va = turn;
                *raccel = static_cast<float>((turn - it->second.turn) / dt);
            }
        }
        current[session] = Last{x, y, speed, angle, turn};
    };
    for (const std::string& tok : args) {
        // Words read from a stream are never empty, so the first character exists. A '#' that
        // starts a word makes the rest of the line a comment.
        if (tok[0] == '#') break;
        if (tok.compare(0, 2, "o:") == 0) {
            Object o = parseObject(tok, line);
            motion(o.session, o.x, o.y, o.angle, o.vx, o.vy, o.accel, &o.va, &o.raccel);
            step.frame.objects.push_back(o);
            // One object in any frame sets this for the whole script, including the frames that
            // have none.
            script.objects = true;
        } else if (tok.compare(0, 2, "b:") == 0) {
            Blob b = parseBlob(tok, line);
            motion(b.session, b.x, b.y, b.angle, b.vx, b.vy, b.accel, &b.va, &b.raccel);
            step.frame.blobs.push_back(b);
            script.blobs = true;
        } else {
            Cursor c = parseCursor(tok, line);
            motion(c.session, c.x, c.y, 0, c.vx, c.vy, c.accel, nullptr, nullptr);
            step.frame.cursors.push_back(c);
        }
    }
    // Sessions absent from this frame are forgotten here, so one that comes back later starts
    // without a velocity.
    previous.swap(current);
}

}  // namespace

Script parseScript(std::istream& in, double frameIntervalMs) {
    Script script;
    std::vector<ScriptStep>& steps = script.steps;
    Positions previous;  // sessions of the previous frame
    // wait and fseq act on the next frame line, which takes both and resets them. Several waits
    // before one frame add up.
    double pendingWait = 0;
    bool pendingFseq = false;
    int32_t fseq = 0;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        // Lines ending in CR LF leave the CR behind after getline.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        std::istringstream words(text);
        std::string cmd;
        if (!(words >> cmd) || cmd[0] == '#') continue;
        std::vector<std::string> args;
        for (std::string w; words >> w;) args.push_back(w);

        if (cmd == "wait") {
            double ms;
            if (args.size() != 1 || !parseDouble(args[0], ms) || ms < 0)
                throw ScriptError(line, "wait takes one number of milliseconds >= 0");
            pendingWait += ms;
        } else if (cmd == "fseq") {
            if (args.size() != 1 || !parseInt32(args[0], -1, INT32_MAX, fseq))
                throw ScriptError(line, "fseq takes one integer, -1 or 0..2147483647");
            pendingFseq = true;
        } else if (cmd == "frame") {
            // Without an fseq line the number is 0, and the flag beside it tells that apart from a
            // 0 given in the script.
            ScriptStep step{pendingWait, pendingFseq, Frame{{}, pendingFseq ? fseq : 0}, line};
            // A wait comes on top of the normal spacing: an interval of 20 ms and a wait of 80 ms
            // give 0.1 s.
            const double dt = (frameIntervalMs + pendingWait) / 1000.0;
            readFrame(args, line, dt, previous, step, script);
            steps.push_back(std::move(step));
            pendingWait = 0;
            pendingFseq = false;
        } else {
            throw ScriptError(line, "unknown command '" + cmd + "' (expected frame, wait or fseq)");
        }
    }
    // getline stops the loop at the end of the input and on a failed read alike; only bad() tells
    // the failure apart.
    if (in.bad()) throw ScriptError(line, "read error");
    // A number with no frame to carry it is an error, whereas a trailing wait is valid and is
    // handed on as endWaitMs.
    if (pendingFseq) throw ScriptError(line, "fseq is not followed by a frame");
    script.endWaitMs = pendingWait;
    return script;
}

}  // namespace tuiosend
