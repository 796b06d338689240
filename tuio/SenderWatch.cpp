/*
 * Turns a stream of datagrams into a few log lines by keeping a table of senders, each either
 * sending or quiet. arrived() makes a sender sending and tells a line only on that change;
 * check(), called on a timer, makes it quiet once its silence has lasted quietAfter_ and tells of
 * that. Both work on senders_ and share nextDue_, the earliest moment at which a check can matter.
 * Nothing here locks, and even the const lookup writes lastFound_, so the calls belong on one
 * thread.
 */
#include "tuio/SenderWatch.h"

#include <algorithm>
#include <utility>

#include "platform/format.h"

namespace tuio {

namespace {

constexpr char kArrived[] = "TUIO arriving from %s.";
constexpr char kArrivedWithSource[] = "TUIO arriving from %s (source \"%s\").";
// TUIO 1.1 senders are told of as they always were; 2.0 is named.
constexpr char kArrived2[] = "TUIO 2.0 arriving from %s.";
constexpr char kArrived2WithSource[] = "TUIO 2.0 arriving from %s (source \"%s\").";
constexpr char kQuiet[] = "TUIO from %s stopped: nothing came from it for %s.";
constexpr char kTooMany[] =
    "TUIO arriving from more than %zu senders at once; the others are not named.";

// "192.0.2.7:50123".
std::string endpoint(const platform::UdpSender& from) {
    // The address is printed byte by byte as it lies in memory, which takes it to be in network
    // order; the port is printed as a plain number.
    const auto* b = reinterpret_cast<const unsigned char*>(&from.address);
    char text[32];
    platform::formatBounded(text, sizeof text, "%u.%u.%u.%u:%u", b[0], b[1], b[2], b[3],
                            static_cast<unsigned>(from.port));
    return text;
}

// A source name as the log may show it: printable ASCII without the quote
// that encloses it, cut short. It comes from the network, so it must not
// break the line or steer a terminal.
std::string shown(const std::string& source) {
    std::string out;
    for (std::size_t i = 0; i < source.size() && i < SenderWatch::kSourceShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(source[i]);
        out += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? static_cast<char>(c) : '?';
    }
    // A name of 64 bytes is shown whole; one of 65 becomes its first 64 and the dots.
    if (source.size() > SenderWatch::kSourceShown) out += "...";
    return out;
}

}  // namespace

SenderWatch::SenderWatch(Note note, Clock::duration quietAfter)
    : note_(std::move(note)), quietAfter_(quietAfter) {
    senders_.reserve(kMaxSenders);
}

SenderWatch::Sender* SenderWatch::find(const platform::UdpSender& from, bool loose) {
    // as_const picks the const overload, without which this would call itself for ever. Casting
    // the const away again is sound because this object is not const here.
    return const_cast<Sender*>(std::as_const(*this).find(from, loose));
}

const SenderWatch::Sender* SenderWatch::find(const platform::UdpSender& from, bool loose) const {
    // Datagrams come in runs from one sender: look where the last one was
    // first.
    if (lastFound_ < senders_.size() && senders_[lastFound_].from == from)
        return &senders_[lastFound_];
    for (std::size_t i = 0; i < senders_.size(); ++i) {
        if (senders_[i].from == from) {
            lastFound_ = i;
            return &senders_[i];
        }
    }
    if (loose) {
        for (std::size_t i = 0; i < senders_.size(); ++i) {
            if (takesAnyPort(senders_[i].from, senders_[i].anyPort, from, loose)) {
                lastFound_ = i;
                return &senders_[i];
            }
        }
    }
    return nullptr;
}

bool SenderWatch::wouldTell(const platform::UdpSender& from, bool loose) const {
    const Sender* s = find(from, loose);
    return s == nullptr || !s->sending;
}

void SenderWatch::arrived(const platform::UdpSender& from, const std::string& source,
                          Clock::time_point now, bool tuio2, bool loose) {
    if (Sender* s = find(from, loose)) {
        // Changes only a sender of any port: it takes the latest port, so the next datagram from
        // there matches exactly and the quiet line names that port.
        s->from = from;
        s->lastSeen = now;
        // nextDue_ is left as it was; being too early costs one needless look, and check() then
        // works out the right moment.
        if (s->sending) return;
        s->sending = true;
    } else {
        Sender fresh{from, true, now, {}, loose};
        if (senders_.size() < kMaxSenders) {
            senders_.push_back(fresh);
        } else {
            // The place of the sender that has been quiet longest, once it
            // has been quiet long enough.
            auto oldest = senders_.end();
            // Only quiet senders are candidates, since quietSince means nothing while one is
            // sending. With every place taken by a sending one, the newcomer goes unnamed.
            for (auto it = senders_.begin(); it != senders_.end(); ++it) {
                if (!it->sending &&
                    (oldest == senders_.end() || it->quietSince < oldest->quietSince))
                    oldest = it;
            }
            if (oldest == senders_.end() || now - oldest->quietSince < kForgetAfter) {
                // Told once, not for each datagram that finds no place; the flag clears when a new
                // sender gets one.
                if (!tooManyTold_) tell(tooManyLine());
                tooManyTold_ = true;
                return;
            }
            *oldest = fresh;
        }
        tooManyTold_ = false;
    }
    tell(arrivalLine(from, source, tuio2));
    // The minimum keeps an earlier moment already due for another sender.
    nextDue_ = std::min(nextDue_, now + quietAfter_);
}

SenderWatch::Clock::time_point SenderWatch::check(Clock::time_point now) {
    // A sender's moment only moves later as its datagrams come, so before
    // the earliest one noted nobody can have gone quiet.
    if (now < nextDue_) return nextDue_;
    // Worked out afresh from the senders still sending; if none is left it stays at max(), which
    // adds no wake-up to the client's timer.
    nextDue_ = Clock::time_point::max();
    for (Sender& s : senders_) {
        if (!s.sending) continue;
        if (now - s.lastSeen >= quietAfter_) {
            s.sending = false;
            // The moment the silence was noticed, not the last datagram: kForgetAfter counts from
            // here.
            s.quietSince = now;
            tell(quietLine(s.from));
        } else {
            // With 5 s allowed, a sender heard at 0 s and 3 s is looked at at 5 s, found silent
            // for only 2 s, and due again at 8 s.
            nextDue_ = std::min(nextDue_, s.lastSeen + quietAfter_);
        }
    }
    return nextDue_;
}

// No line is told for the senders dropped, and each is announced again at its next datagram.
void SenderWatch::reset() {
    senders_.clear();
    tooManyTold_ = false;
    nextDue_ = Clock::time_point::max();
    lastFound_ = 0;
}

std::string SenderWatch::arrivalLine(const platform::UdpSender& from, const std::string& source,
                                     bool tuio2) {
    char line[256];
    if (source.empty())
        platform::formatBounded(line, sizeof line, tuio2 ? kArrived2 : kArrived,
                                endpoint(from).c_str());
    else
        platform::formatBounded(line, sizeof line, tuio2 ? kArrived2WithSource : kArrivedWithSource,
                                endpoint(from).c_str(), shown(source).c_str());
    return line;
}

std::string SenderWatch::senderName(const platform::UdpSender& from, const std::string& source) {
    if (source.empty()) return endpoint(from);
    return endpoint(from) + " (source \"" + shown(source) + "\")";
}

std::string SenderWatch::quietLine(const platform::UdpSender& from) const {
    // Whole seconds as such; a shorter while (tests) with a decimal.
    char duration[32];
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(quietAfter_).count();
    // 5000 ms gives "5 s" and 1500 ms gives "1.5 s".
    if (ms % 1000 == 0)
        platform::formatBounded(duration, sizeof duration, "%lld s",
                                static_cast<long long>(ms / 1000));
    else
        platform::formatBounded(duration, sizeof duration, "%.1f s",
                                static_cast<double>(ms) / 1000.0);
    char line[256];
    platform::formatBounded(line, sizeof line, kQuiet, endpoint(from).c_str(), duration);
    return line;
}

std::string SenderWatch::tooManyLine() {
    char line[256];
    platform::formatBounded(line, sizeof line, kTooMany, kMaxSenders);
    return line;
}

void SenderWatch::tell(const std::string& line) const {
    // Without a note the line is dropped, but the senders' states change all the same.
    if (note_) note_(line.c_str());
}

}  // namespace tuio
