// Where a UTF-8 text may be cut: the one rule behind the cut event frames and
// the cut "Sending string" log line.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct CutCase {
    const char* name;
    std::string text;
    std::size_t n;     // the cut asked for
    std::size_t kept;  // the cut made
};

}  // namespace

TEST(Utf8Cut, NeverEndsInsideACharacterAndReadsNothingPastTheCut) {
    const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
    const CutCase cases[] = {
        {"nothing", "", 0, 0},
        {"ASCII", "abc", 3, 3},
        {"two-byte character whole", "a" + e, 3, 3},
        {"two-byte character cut after its lead", "a" + e, 2, 1},
        {"three-byte character whole", "a" + euro, 4, 4},
        {"three-byte character cut after one byte", "a" + euro, 2, 1},
        {"three-byte character cut after two bytes", "a" + euro, 3, 1},
        {"four-byte character whole", "a" + smile, 5, 5},
        {"four-byte character cut after three bytes", "a" + smile, 4, 1},
        {"cut right after a whole character, before the next", e + e, 2, 2},
        {"a character at the very start, cut", euro, 2, 0},
        // A byte that reads as a lead byte is taken for one.
        {"ISO 8859-1 byte at the end", "caf\xE9", 4, 3},
        // Bytes that are no UTF-8 stay: there is no character to keep whole.
        {"stray continuation bytes", "a\x80\x80", 3, 3},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Past the cut the buffer holds a continuation byte: a helper that
        // looked at it would step back.
        const std::string buffer = c.text.substr(0, c.n) + "\x80";
        EXPECT_EQ(platform::utf8::wholeCharacters(buffer.data(), c.n), c.kept);
    }
}
