// The command line as Windows hands it over: one wide string, split as the
// C runtime splits it, quotes and all, and read as UTF-16; the options
// themselves are tests/window/command_line_test.cpp's.
#include "window/win32/command_line.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using Action = CommandLine::Action;

// Network byte order: the first number in the lowest byte.
constexpr uint32_t ipv4(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return a | b << 8 | c << 16 | d << 24;
}

TEST(WindowsCommandLine, TheWideCommandLineIsSplitAndReadAsUnicode) {
    const CommandLine good = parseCommandLine(
        L"\"C:\\Program Files\\Quorvel\\quorvel.exe\" --ws-port \" 4000\" "
        L"--listen-address=127.0.0.1 --log-stdout");
    ASSERT_EQ(good.action, Action::run) << good.error;
    EXPECT_EQ(good.wsPort, 4000);
    EXPECT_EQ(good.listenAddress, ipv4(127, 0, 0, 1));
    EXPECT_TRUE(good.logStdout);

    EXPECT_EQ(parseCommandLine(L"quorvel.exe").action, Action::run);
    EXPECT_EQ(parseCommandLine(L"quorvel.exe \"\"").error,
              "quorvel: unexpected argument \"\" (options start with --).");
    // A name in any script comes back in the error line as UTF-8.
    EXPECT_EQ(parseCommandLine(L"quorvel.exe --tuio-port \u00e9\u4e2d").error,
              "quorvel: --tuio-port wants a port number from 1 to 65535, not "
              "\"\xc3\xa9\xe4\xb8\xad\".");
    EXPECT_EQ(parseCommandLine(L"quorvel.exe --\u00fcber").error,
              "quorvel: Unknown option '\xc3\xbc"
              "ber'.");
}

}  // namespace
