// A failure while the window starts (or later, in its loop) is seen: the
// program reports it in one line, with the reason, and ends with
// kStartFailedExit, instead of ending silently. Each view says where the
// line goes: standard error, and on Windows a message box when the program
// has no console or redirection to write to.
#pragma once

#include <functional>
#include <string>

namespace start_failure {

constexpr int kStartFailedExit = 1;

// "quorvel: Quorvel could not start: REASON." before the window ran,
// "quorvel: Quorvel stopped: REASON." after.
std::string line(const std::string& reason, bool windowRan);

// Runs start (which returns the program's exit code). What it throws is
// reported through report, as line() gives it, and gives kStartFailedExit.
// windowRan, which start may set, tells which line.
int guarded(const std::function<int(bool& windowRan)>& start,
            const std::function<void(const std::string& line)>& report);

}  // namespace start_failure
