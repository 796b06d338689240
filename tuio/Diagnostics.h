// Diagnostic lines on standard error, rate limited.
//
// The TUIO client reports every datagram it cannot use. A sender that
// streams junk (or a tracker that is misconfigured) would otherwise write a
// line per datagram, millions an hour, and fill whatever collects the
// program's standard error. So at most a few lines a second are written;
// the rest are counted, and the count is written as one line once lines may
// be written again (or when flushed).
//
// Plain standard C++ (no stream tricks of one C library), so the same code
// serves every platform.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>

namespace tuio {

class RateLimitedLines {
  public:
    using Clock = std::chrono::steady_clock;
    // Receives one complete line, without its line end.
    using Sink = std::function<void(const char* line)>;

    // At most linesPerPeriod lines are passed to sink in each period.
    RateLimitedLines(Sink sink, int linesPerPeriod, Clock::duration period);

    // Thread-safe: the receive thread and the user-interface thread share one.
    void write(const char* line) { write(line, Clock::now()); }
    void write(const char* line, Clock::time_point now);
    // Writes the count of lines held back so far, if any.
    void flush();

    // Lines held back since the last count was written.
    std::size_t suppressed() const;
    // Forgets the period and the count held back, as if nothing had been
    // written yet: for tests that share the process's limiter.
    void restart();

  private:
    void writeCountLocked();

    Sink sink_;
    const int linesPerPeriod_;
    const Clock::duration period_;
    mutable std::mutex mutex_;
    Clock::time_point periodStart_{};
    bool started_ = false;
    int linesInPeriod_ = 0;
    std::size_t suppressed_ = 0;
};

// The process's diagnostics: standard error, at most 5 lines a second. A
// failed write is ignored; a diagnostic never stops the program.
RateLimitedLines& diagnostics();
// printf-style into one bounded line (longer text is cut), then through
// diagnostics().
void diagnostic(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tuio
