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
constexpr double kPi = 3.14159265358979323846;
}  // namespace

namespace {

// One bundle: source, alive of every cursor, the sets of cursors [from, to), fseq.
std::string bundle(const Frame& frame, const std::string& source, std::size_t from, std::size_t to,
                   int32_t fseq) {
    static thread_local std::vector<char> buf(65536);
    osc::OutboundPacketStream p(buf.data(), buf.size());
    p << osc::BeginBundleImmediate;
    p << osc::BeginMessage(kProfile) << "source" << source.c_str() << osc::EndMessage;
    p << osc::BeginMessage(kProfile) << "alive";
    for (const Cursor& c : frame.cursors) p << static_cast<osc::int32>(c.session);
    p << osc::EndMessage;
    for (std::size_t i = from; i < to; ++i) {
        const Cursor& c = frame.cursors[i];
        p << osc::BeginMessage(kProfile) << "set" << static_cast<osc::int32>(c.session) << c.x
          << c.y << c.vx << c.vy << c.accel << osc::EndMessage;
    }
    p << osc::BeginMessage(kProfile) << "fseq" << static_cast<osc::int32>(fseq) << osc::EndMessage;
    p << osc::EndBundle;
    return std::string(p.Data(), p.Size());
}

}  // namespace

std::vector<std::string> encodeFrame(const Frame& frame, const std::string& source) {
    const std::size_t n = frame.cursors.size();
    std::string whole = bundle(frame, source, 0, n, frame.fseq);
    if (whole.size() <= kMaxDatagram) return {std::move(whole)};
    // Every set message has the same size: it takes an int and five floats.
    const std::size_t head = bundle(frame, source, 0, 0, frame.fseq).size();
    const std::size_t perSet = (whole.size() - head) / n;
    if (head + perSet > kMaxDatagram)
        throw std::length_error("the alive list of " + std::to_string(n) +
                                " cursors does not fit in one datagram");
    const std::size_t share = (kMaxDatagram - head) / perSet;
    std::vector<std::string> out;
    for (std::size_t from = 0; from < n; from += share) {
        const std::size_t to = std::min(n, from + share);
        out.push_back(bundle(frame, source, from, to, to == n ? frame.fseq : -1));
    }
    return out;
}

FingerPlayer::FingerPlayer(int fingers, double cycleSeconds, bool hold)
    : fingers_(fingers), cycle_(cycleSeconds), hold_(hold), slots_(fingers) {}

std::vector<Cursor> FingerPlayer::at(double t) {
    std::vector<Cursor> out;
    out.reserve(fingers_);
    for (int i = 0; i < fingers_; ++i) {
        Slot& s = slots_[i];
        // Which touch of this slot is under way at t, if any. Slot i starts
        // i/fingers of a cycle late, so the touches are spread over the cycle.
        int touch = 0;
        bool down = true;
        if (!hold_) {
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
        if (s.session == 0 || s.touch != touch) {
            s.session = nextSession_++;
            s.touch = touch;
            s.lastSpeed = 0;
        }
        // A Lissajous figure per slot, inside 0.1..0.9, with its own
        // frequencies and phase: smooth, and never two fingers on one spot.
        const double a = 0.11 + 0.03 * (i % 5);
        const double b = 0.07 + 0.02 * (i % 7);
        const double phase = 2 * kPi * i / fingers_;
        const double wa = 2 * kPi * a, wb = 2 * kPi * b;
        Cursor c{};
        c.session = s.session;
        c.x = static_cast<float>(0.5 + 0.4 * std::sin(wa * t + phase));
        c.y = static_cast<float>(0.5 + 0.4 * std::sin(wb * t + 1.3 * phase + kPi / 3));
        c.vx = static_cast<float>(0.4 * wa * std::cos(wa * t + phase));
        c.vy = static_cast<float>(0.4 * wb * std::cos(wb * t + 1.3 * phase + kPi / 3));
        const float speed = std::sqrt(c.vx * c.vx + c.vy * c.vy);
        c.accel = s.lastSpeed == 0 ? 0.0f : speed - s.lastSpeed;
        s.lastSpeed = speed;
        out.push_back(c);
    }
    return out;
}

ScriptError::ScriptError(int line_, const std::string& what)
    : std::runtime_error("line " + std::to_string(line_) + ": " + what), line(line_) {}

namespace {

bool parseDouble(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(out);
}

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

}  // namespace

Script parseScript(std::istream& in, double frameIntervalMs) {
    Script script;
    std::vector<ScriptStep>& steps = script.steps;
    struct Last {
        float x, y, speed;
    };
    std::map<int32_t, Last> previous;  // sessions of the previous frame
    double pendingWait = 0;
    bool pendingFseq = false;
    int32_t fseq = 0;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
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
            ScriptStep step{pendingWait, pendingFseq, Frame{{}, pendingFseq ? fseq : 0}, line};
            const double dt = (frameIntervalMs + pendingWait) / 1000.0;
            std::set<int32_t> seen;
            std::map<int32_t, Last> current;
            for (const std::string& tok : args) {
                if (tok[0] == '#') break;
                Cursor c = parseCursor(tok, line);
                if (!seen.insert(c.session).second)
                    throw ScriptError(line, "session " + std::to_string(c.session) +
                                                " appears twice in one frame");
                if (static_cast<int>(seen.size()) > kMaxCursors)
                    throw ScriptError(
                        line, "more than " + std::to_string(kMaxCursors) + " cursors in one frame");
                float speed = 0;
                auto it = previous.find(c.session);
                if (it != previous.end() && dt > 0) {
                    c.vx = static_cast<float>((c.x - it->second.x) / dt);
                    c.vy = static_cast<float>((c.y - it->second.y) / dt);
                    speed = std::sqrt(c.vx * c.vx + c.vy * c.vy);
                    c.accel = static_cast<float>((speed - it->second.speed) / dt);
                }
                current[c.session] = Last{c.x, c.y, speed};
                step.frame.cursors.push_back(c);
            }
            previous.swap(current);
            steps.push_back(std::move(step));
            pendingWait = 0;
            pendingFseq = false;
        } else {
            throw ScriptError(line, "unknown command '" + cmd + "' (expected frame, wait or fseq)");
        }
    }
    if (in.bad()) throw ScriptError(line, "read error");
    if (pendingFseq) throw ScriptError(line, "fseq is not followed by a frame");
    script.endWaitMs = pendingWait;
    return script;
}

}  // namespace tuiosend
