// One copy per pair of ports: a second start of the window on the ports a
// running copy was started on brings that copy's window to the front and
// ends, instead of opening a second window whose ports are all held. A copy
// started on other ports (a second table) runs beside it as before.
//
// What both views share: which pair a start claims, the name the copies
// find each other by, and the lines they write. How a copy claims its name
// and how a later one reaches it is each system's own (window/win32: a named
// mutex and a window message; window/qt: a local socket of the user's,
// which nothing on the network can reach).
//
// A copy without a window (--headless, or no display to show one on) claims
// nothing and runs as it always has: there is no window to bring forward.
#pragma once

#include <cstdint>
#include <string>

#include "window/command_line.h"

namespace single_copy {

struct Ports {
    int32_t ws;
    int32_t tuio;
};

// The ports the window starts on: the command line's, else the port boxes'.
Ports portsOf(const CommandLine& options);

// "quorvel-3334-3333": the same for every copy started on that pair.
std::string nameOf(Ports ports);

// On standard output of the second start, which then ends with code 0.
std::string alreadyRunning(Ports ports);
// On standard error when the running copy did not answer in time; the
// second start ends with kNotAnsweredExit without opening anything.
std::string notAnswered(Ports ports);
constexpr int kNotAnsweredExit = 1;

// In the running copy's log, each time a second start brought it forward.
extern const char* const kBroughtToFront;

}  // namespace single_copy
