// Running until done or stopped: the stop signals, waiting that notices
// them, and the status line that long runs keep on standard error.
#pragma once

#include <signal.h>

#include <chrono>
#include <string>

namespace tuiosend {

using Clock = std::chrono::steady_clock;

// SIGINT (Ctrl-C) and SIGTERM, and with hangUp SIGHUP too (the terminal
// went away; POSIX only), ask the run to stop instead of ending the process.
void catchStopSignals(bool hangUp);
bool stopRequested();
#ifndef _WIN32
// The stop signals, for blocking them outside a ppoll().
sigset_t stopSignals();
#endif

// Sleeps until t in short steps, so a stop is seen within a moment even
// during a long wait.
void sleepUntil(Clock::time_point t);

// A line of progress on standard error, shown again as it changes: on a
// terminal one line redrawn in place, otherwise one line each time.
class ProgressLine {
  public:
    ProgressLine();
    void show(const std::string& text);
    // Ends a line redrawn in place, so what follows starts on a line of its own.
    void done();

  private:
    bool terminal_;
    bool open_ = false;
};

}  // namespace tuiosend
