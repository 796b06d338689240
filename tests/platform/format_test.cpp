// Bounded formatting: cut texts are terminated and say how much they hold,
// and a decimal point stays a point whatever the process locale is.

#include "platform/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using platform::formatBounded;

TEST(FormatTest, CutTextsAreTerminatedAndCounted) {
    const struct {
        std::size_t size;
        const char* text;
        int written;
    } cases[] = {
        {1, "", 0},          // room for the terminator only
        {4, "abc", 3},       // cut
        {9, "abcdefgh", 8},  // one short of the whole
        {10, "abcdefgh9", 9}, {64, "abcdefgh9", 9},
    };
    for (const auto& c : cases) {
        char buf[64];
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(formatBounded(buf, c.size, "%s%d", "abcdefgh", 9), c.written) << c.size;
        EXPECT_STREQ(buf, c.text) << c.size;
        // Nothing past the buffer given.
        if (c.size < sizeof buf) {
            EXPECT_EQ(buf[c.size], '#') << c.size;
        }
    }
}

// The log's counts are size_t values with C99's length modifier; the
// Windows runtime spells it differently, and %% and a "z" outside a
// conversion must stay as they are.
TEST(FormatTest, SizeTypeCountsInEveryRuntime) {
    const struct {
        const char* format;
        const char* text;
    } cases[] = {
        {"%zu more times.", "20000 more times."},
        {"zz %5zu|%-4zu|", "zz 20000|20000|"},
        {"100%% of %zu, size %s", "100% of 20000, size z"},
    };
    for (const auto& c : cases) {
        char buf[64];
        if (std::strstr(c.format, "%s") != nullptr) {
            formatBounded(buf, sizeof buf, c.format, std::size_t{20000}, "z");
        } else {
            formatBounded(buf, sizeof buf, c.format, std::size_t{20000}, std::size_t{20000});
        }
        EXPECT_STREQ(buf, c.text) << c.format;
    }
}

// A locale whose decimal separator is a comma, under one of its names on
// this platform; nullptr when none is installed.
const char* useCommaLocale() {
    for (const char* name : {"de_DE.UTF-8", "de-DE", "German_Germany.1252", "German"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) return name;
    }
    return nullptr;
}

TEST(FormatTest, ACommaLocaleKeepsThePoint) {
    const char* name = useCommaLocale();
    if (name == nullptr) GTEST_SKIP() << "no comma-decimal locale installed";
    char probe[32];
    std::snprintf(probe, sizeof probe, "%f", 0.5);
    ASSERT_STREQ(probe, "0,500000") << "the locale " << name << " must really use a comma";

    char buf[126];
    formatBounded(buf, sizeof buf, "%s,%s,%f,%f", "3", "U", 0.5f, 0.25f);
    EXPECT_STREQ(buf, "3,U,0.500000,0.250000");
    std::setlocale(LC_ALL, "C");
}

}  // namespace
