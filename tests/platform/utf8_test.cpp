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

// Which bytes form one well-formed character: the window shows every other
// byte as the character of its own number.
TEST(Utf8Character, TakesOnlyWellFormedCharactersAtTheirEdges) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t length;
    };
    const Case cases[] = {
        {"nothing", "", 0},
        {"ASCII, and only the first byte", "ab", 1},
        {"smallest two-byte character", "\xC2\x80", 2},
        {"overlong two-byte form", "\xC1\xBF", 0},
        {"smallest three-byte character", "\xE0\xA0\x80", 3},
        {"overlong three-byte form", "\xE0\x9F\xBF", 0},
        {"last character before the surrogates", "\xED\x9F\xBF", 3},
        {"surrogate", "\xED\xA0\x80", 0},
        {"largest character", "\xF4\x8F\xBF\xBF", 4},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0},
        {"overlong four-byte form", "\xF0\x8F\xBF\xBF", 0},
        {"no lead byte of any length", "\xF8\x88\x80\x80\x80", 0},
        {"stray continuation byte", "\x80", 0},
        {"cut short", "\xE2\x82", 0},
        {"broken by ASCII", "\xE2\x82z", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::utf8::characterLength(c.bytes.data(), c.bytes.size()), c.length);
    }
}

// Which ends of a piece of text may still become a character with the next
// piece: a text message may be cut anywhere between its frames.
TEST(Utf8Character, TellsTheStartOfACharacterStillToComeFromBytesThatCanNeverBeOne) {
    struct Case {
        const char* name;
        std::string bytes;
        bool begins;
    };
    const Case cases[] = {
        {"nothing", "", false},
        {"ASCII is whole already", "a", false},
        {"a two-byte lead", "\xC3", true},
        {"a whole two-byte character", "\xC3\xA9", false},
        {"a three-byte lead and one more", "\xE2\x82", true},
        {"the start of an overlong three-byte form", "\xE0\x9F", false},
        {"the start of a surrogate", "\xED\xA0", false},
        {"a four-byte lead and two more", "\xF0\x9F\x98", true},
        {"the start of a value past U+10FFFF", "\xF4\x90", false},
        {"a lead that no character has", "\xC0", false},
        {"a lead with ASCII after it", "\xE2z", false},
        {"a stray continuation byte", "\x80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::utf8::beginsCharacter(c.bytes.data(), c.bytes.size()), c.begins);
    }
}
