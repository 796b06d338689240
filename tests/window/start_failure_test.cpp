// A failure at start is reported in one line with its reason and a non-zero
// exit, before or after the window ran; a start that goes well is untouched.
#include "window/start_failure.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

TEST(StartFailure, WhatTheStartThrowsIsOneLineWithItsReasonAndANonZeroExit) {
    struct Case {
        bool ranFirst;
        const char* thrown;  // nullptr: something that is no std::exception
        const char* expected;
    };
    const Case cases[] = {
        {false, "the window could not be created (error 1400)",
         "quorvel: Quorvel could not start: the window could not be created (error 1400)."},
        {true, "no control: messageArea", "quorvel: Quorvel stopped: no control: messageArea."},
        // One line, however the reason was written.
        {false, "two\r\nlines.", "quorvel: Quorvel could not start: two  lines."},
        {false, "", "quorvel: Quorvel could not start: an unknown failure."},
        {false, nullptr, "quorvel: Quorvel could not start: an unknown failure."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> reported;
        const int code = start_failure::guarded(
            [&c](bool& windowRan) -> int {
                windowRan = c.ranFirst;
                if (c.thrown == nullptr) throw 42;
                throw std::runtime_error(c.thrown);
            },
            [&reported](const std::string& line) { reported.push_back(line); });
        EXPECT_NE(code, 0);
        EXPECT_EQ(code, start_failure::kStartFailedExit);
        EXPECT_EQ(reported, std::vector<std::string>{c.expected});
    }
}

TEST(StartFailure, AStartThatGoesWellKeepsItsExitCodeAndReportsNothing) {
    bool reported = false;
    EXPECT_EQ(start_failure::guarded([](bool&) { return 0; },
                                     [&reported](const std::string&) { reported = true; }),
              0);
    EXPECT_FALSE(reported);
}

}  // namespace
