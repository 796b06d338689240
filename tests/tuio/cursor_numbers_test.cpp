// The client's small cursor numbers, driven through the decoder with whole
// frames, so the order of removals and additions within a frame counts too.
#include <gtest/gtest.h>

#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "tuio/TuioDecoder.h"
#include "tuio_test_support.h"

namespace {

using namespace tuiotest;

// Plays frames written as "+7@0.25,0.5 -3": add session 7 at (0.25, 0.5),
// remove session 3. Every frame lists all live sessions as alive and sends
// set messages for the new ones, in the order written.
class FramePlayer {
  public:
    FramePlayer() { decoder_.addListener(&listener_); }

    void play(const std::string& frame) {
        std::vector<Cur> sets;
        std::istringstream in(frame);
        std::string token;
        while (in >> token) {
            const osc::int32 s = std::stoi(token.substr(1));
            if (token[0] == '-') {
                live_.erase(s);
            } else {
                Cur c{s, 0, 0};
                std::sscanf(token.c_str() + token.find('@') + 1, "%f,%f", &c.x, &c.y);
                live_.insert(s);
                sets.push_back(c);
            }
        }
        const Packet p = cursorFrame({live_.begin(), live_.end()}, sets, ++fseq_);
        ASSERT_TRUE(decoder_.processPacket(p.data(), p.size()));
    }

    // "7#0 3#1": the numbers that additions were given, in order.
    std::string additions() const {
        std::string out;
        for (const std::string& e : listener_.events()) {
            if (e.rfind("+c ", 0) != 0) continue;
            if (!out.empty()) out += ' ';
            out += e.substr(3, e.find(' ', 3) - 3);
        }
        return out;
    }

    RecordingListener& listener() { return listener_; }

  private:
    tuio::TuioDecoder decoder_{nullptr};
    RecordingListener listener_;
    std::set<osc::int32> live_;
    osc::int32 fseq_ = 0;
};

struct Scenario {
    const char* name;
    std::vector<const char*> frames;
    const char* additions;
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

class CursorNumberRule : public ::testing::TestWithParam<Scenario> {};

TEST_P(CursorNumberRule, GivesTheExpectedNumbers) {
    FramePlayer player;
    for (const char* frame : GetParam().frames) player.play(frame);
    EXPECT_EQ(player.additions(), GetParam().additions);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, CursorNumberRule,
    ::testing::Values(
        Scenario{"CountWhenNoneFree", {"+1@0.1,0.1 +2@0.2,0.2", "+3@0.3,0.3"}, "1#0 2#1 3#2"},
        Scenario{"NearestFreeNumber",
                 {"+1@0.1,0.1 +2@0.5,0.5 +3@0.9,0.9", "-1 -2", "+4@0.45,0.45", "+5@0,0"},
                 "1#0 2#1 3#2 4#1 5#0"},
        // The count (1) is above the highest number in use (0): it wins over
        // the free number 2, although that one lay nearer.
        Scenario{"CountAboveHighestIgnoresFree",
                 {"+1@0.1,0.1 +2@0.5,0.5 +3@0.9,0.9", "-2 -3", "+4@0.9,0.9"},
                 "1#0 2#1 3#2 4#1"},
        // 2 and 3 are freed, then taken again by the count; when 0 is freed
        // later, 0 is the only free number, even for a cursor at the place
        // where number 2 was last seen.
        Scenario{"CountTakenNumberIsNoLongerFree",
                 {"+1@0.1,0.1 +2@0.3,0.3 +3@0.7,0.7 +4@0.9,0.9", "-3 -4", "+5@0.9,0.9",
                  "+6@0.8,0.8", "-1", "+7@0.7,0.7"},
                 "1#0 2#1 3#2 4#3 5#2 6#3 7#0"},
        // Removals of a frame come first, so their numbers serve its additions.
        Scenario{"RemovalFreesNumberInSameFrame",
                 {"+1@0.1,0.1 +2@0.9,0.9", "-1 +3@0.5,0.5"},
                 "1#0 2#1 3#0"},
        Scenario{"AdditionsInArrivalOrder", {"+5@0.1,0.1 +3@0.2,0.2 +9@0.3,0.3"}, "5#0 3#1 9#2"},
        Scenario{"EqualDistanceTakesLowerNumber",
                 {"+1@0.25,0.5 +2@0.75,0.5 +3@0.5,0.9", "-1 -2", "+4@0.5,0.5"},
                 "1#0 2#1 3#2 4#0"}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// Random touches and lifts: numbers of live cursors never collide and never
// exceed the most cursors that were ever down at once.
TEST(CursorNumbers, LiveNumbersStayDistinctUnderRandomTraffic) {
    FramePlayer player;
    std::mt19937 random(12345);
    std::set<osc::int32> live;
    osc::int32 nextSession = 1;
    std::size_t peak = 0;
    for (int frame = 0; frame < 400; ++frame) {
        std::string text;
        for (auto it = live.begin(); it != live.end();) {
            if (random() % 3 == 0) {
                text += " -" + std::to_string(*it);
                it = live.erase(it);
            } else {
                ++it;
            }
        }
        for (unsigned add = random() % 4; add > 0; --add) {
            const osc::int32 s = nextSession++;
            text += fmt(" +%d@%g,%g", s, (random() % 1000) / 1000.0, (random() % 1000) / 1000.0);
            live.insert(s);
        }
        player.play(text);
        peak = std::max(peak, live.size());
    }

    std::map<long, int> numberOf;  // live session -> number, from the events
    for (const std::string& e : player.listener().events()) {
        long s;
        int n;
        if (std::sscanf(e.c_str(), "+c %ld#%d", &s, &n) == 2) {
            for (const auto& [other, m] : numberOf)
                ASSERT_NE(m, n) << e << " shares with " << other;
            ASSERT_LT(n, static_cast<int>(peak)) << e;
            numberOf[s] = n;
        } else if (std::sscanf(e.c_str(), "-c %ld#%d", &s, &n) == 2) {
            ASSERT_EQ(numberOf[s], n) << e;
            numberOf.erase(s);
        }
    }
}

}  // namespace

namespace {

// The rule written out plainly: every free number with its last place,
// searched whole.
class PlainRule {
  public:
    int take(float x, float y) {
        const int count = static_cast<int>(inUse_.size());
        const int highest = inUse_.empty() ? -1 : *inUse_.rbegin();
        int number = count;
        if (count <= highest) {
            double best = std::numeric_limits<double>::infinity();
            for (const auto& [n, place] : free_) {
                const double dx = static_cast<double>(place.first) - x;
                const double dy = static_cast<double>(place.second) - y;
                if (dx * dx + dy * dy < best) {
                    best = dx * dx + dy * dy;
                    number = n;
                }
            }
        }
        free_.erase(number);
        inUse_.insert(number);
        return number;
    }
    void release(int number, float x, float y) {
        inUse_.erase(number);
        free_[number] = {x, y};
    }

  private:
    std::set<int> inUse_;
    std::map<int, std::pair<float, float>> free_;
};

// Random touches and lifts with up to `most` cursors down at once: the
// numbers given are the plain rule's, one for one, as long as no more than
// kPlacesKept numbers are ever free at once.
void playAgainstThePlainRule(std::size_t most, bool expectSame) {
    tuio::CursorNumbers numbers;
    PlainRule plain;
    std::mt19937 random(777);
    std::map<int, std::pair<float, float>> live;  // number -> place
    std::size_t peak = 0;
    for (int step = 0; step < 20000; ++step) {
        const bool add = live.empty() || (live.size() < most && random() % 2 == 0);
        if (add) {
            const float x = static_cast<float>(random() % 1000) / 1000.0f;
            const float y = static_cast<float>(random() % 1000) / 1000.0f;
            const int n = numbers.take(x, y);
            const int expected = plain.take(x, y);
            if (expectSame) {
                ASSERT_EQ(n, expected) << "step " << step;
            }
            ASSERT_EQ(live.count(n), 0u) << "step " << step << ": " << n << " is in use";
            live[n] = {x, y};
            peak = std::max(peak, live.size());
            ASSERT_LT(n, static_cast<int>(peak));
        } else {
            auto it = live.begin();
            std::advance(it, static_cast<long>(random() % live.size()));
            numbers.release(it->first, it->second.first, it->second.second);
            plain.release(it->first, it->second.first, it->second.second);
            live.erase(it);
        }
    }
}

TEST(CursorNumbers, GiveThePlainRulesNumbersForAnyRealSurface) {
    playAgainstThePlainRule(tuio::CursorNumbers::kPlacesKept, true);
}

TEST(CursorNumbers, StayDistinctWhenFarMoreAreFreeThanKeepTheirPlaces) {
    playAgainstThePlainRule(4 * tuio::CursorNumbers::kPlacesKept, false);
}

// A sender that frees thousands of numbers does not make each added cursor
// search them all: only the lowest kPlacesKept free numbers are searched
// for the nearest, so one that lay nearer above them is not found.
TEST(CursorNumbers, TheSearchForTheNearestIsBoundedWhateverIsFreed) {
    tuio::CursorNumbers numbers;
    constexpr int kFreed = 5000;
    for (int i = 0; i <= kFreed; ++i) ASSERT_EQ(numbers.take(0.1f, 0.1f), i);
    // Every number but the highest is freed; 4000's cursor lay apart.
    for (int i = 0; i < kFreed; ++i)
        numbers.release(i, i == 4000 ? 0.9f : 0.1f, i == 4000 ? 0.9f : 0.1f);
    // The count (1) is not above the highest in use (5000): the nearest
    // free number searched, and among equals the lowest.
    EXPECT_EQ(numbers.take(0.9f, 0.9f), 0);
    EXPECT_EQ(numbers.take(0.9f, 0.9f), 1);
    EXPECT_EQ(numbers.liveCount(), 3u);
}

}  // namespace
