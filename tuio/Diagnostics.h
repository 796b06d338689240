// Diagnostic lines on standard error: a repeat once, and few lines a second.
//
// The TUIO client reports every datagram it cannot use and every port it
// cannot open. Automatic mode asks for a taken port five times a second for
// as long as a page stays, and a sender that streams junk (or a tracker that
// is misconfigured) would give a line per datagram: millions an hour, in
// whatever collects the program's standard error. So:
// - a line that comes again unchanged, each time within a short while of the
//   last, is written once and then counted; the count is written when a
//   different line comes, when the line has stopped coming (nothing for that
//   while), when flushed, or just before any other line of the program comes
//   out on either standard stream (it says "the line above", and the two
//   streams often share a terminal);
// - of the lines that differ, at most a few a second are written; the rest
//   are counted, and the count is written as one line once lines may be
//   written again (or when flushed).
// Memory stays bounded: one line and two counts.
//
// Plain standard C++ (no stream tricks of one C library), so the same code
// serves every platform.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tuio {

class DiagnosticLines {
  public:
    using Clock = std::chrono::steady_clock;
    // Receives one complete line, without its line end.
    using Sink = std::function<void(const char* line)>;
    // Asked to call expire() at a time, once a repeat is being counted.
    using Schedule = std::function<void(Clock::time_point when)>;

    // At most linesPerPeriod lines that differ are passed to sink in each
    // period; a line that comes again within `quiet` of its last time is a
    // repeat.
    DiagnosticLines(Sink sink, int linesPerPeriod, Clock::duration period, Clock::duration quiet,
                    Schedule schedule = nullptr);

    // Thread-safe: the receive thread and the user-interface thread share one.
    void write(const char* line) { write(line, Clock::now()); }
    void write(const char* line, Clock::time_point now);
    // Writes the count of a repeat that has stopped by now. While one is
    // still being counted, returns when to look again.
    std::optional<Clock::time_point> expire(Clock::time_point now);
    // Writes the counts held so far, if any: the repeat's, then the lines'
    // held back.
    void flush();
    // Another line is about to come out: writes the count of a repeat being
    // counted, so that it follows the line it counts. Cheap when there is none.
    void beforeOtherLine();

    // Lines held back since the last count was written.
    std::size_t suppressed() const;
    // Forgets the period, the line and the counts, as if nothing had been
    // written yet: for tests that share the process's diagnostics.
    void restart();

  private:
    void writeRepeatsLocked();
    void writeSuppressedLocked();

    Sink sink_;
    const int linesPerPeriod_;
    const Clock::duration period_;
    const Clock::duration quiet_;
    Schedule schedule_;
    mutable std::mutex mutex_;
    Clock::time_point periodStart_{};
    bool started_ = false;
    int linesInPeriod_ = 0;
    std::size_t suppressed_ = 0;
    // The last line written, when it was last seen, and how often it came
    // again since it (or its count) was written.
    std::string last_;
    Clock::time_point lastSeen_{};
    std::size_t repeats_ = 0;
    std::atomic<bool> counting_{false};  // repeats_ > 0, read without the lock
};

// Longer lines are cut to this many bytes.
constexpr std::size_t kDiagnosticLineSize = 512;

// The process's diagnostics: standard error through its queued writer
// (platform/output.h), at most 5 different lines a second, a repeat within
// 2 s counted. A line that cannot be written is lost; a diagnostic never
// holds up or stops the program.
DiagnosticLines& diagnostics();
// printf-style into one bounded line (longer text is cut), then through
// diagnostics().
void diagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tuio
