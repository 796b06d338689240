#include "tuio/Diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

namespace tuio {

namespace {

constexpr const char* kSuppressedLines =
    "TuioClient: %zu more diagnostic lines were not written (at most %d a second are)";

}  // namespace

RateLimitedLines::RateLimitedLines(Sink sink, int linesPerPeriod, Clock::duration period)
    : sink_(std::move(sink)), linesPerPeriod_(linesPerPeriod), period_(period) {}

void RateLimitedLines::write(const char* line, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_ || now - periodStart_ >= period_) {
        // A new period: first say how many the last ones held back.
        writeCountLocked();
        started_ = true;
        periodStart_ = now;
        linesInPeriod_ = 0;
    }
    if (linesInPeriod_ >= linesPerPeriod_) {
        ++suppressed_;
        return;
    }
    ++linesInPeriod_;
    sink_(line);
}

void RateLimitedLines::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    writeCountLocked();
}

void RateLimitedLines::restart() {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = false;
    linesInPeriod_ = 0;
    suppressed_ = 0;
}

std::size_t RateLimitedLines::suppressed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return suppressed_;
}

void RateLimitedLines::writeCountLocked() {
    if (suppressed_ == 0) return;
    char line[160];
    const auto perSecond = std::chrono::duration_cast<std::chrono::duration<double>>(period_);
    std::snprintf(line, sizeof line, kSuppressedLines, suppressed_,
                  static_cast<int>(linesPerPeriod_ / perSecond.count() + 0.5));
    suppressed_ = 0;
    sink_(line);
}

RateLimitedLines& diagnostics() {
    // Never destroyed: a receive thread may still report while the program
    // ends.
    static RateLimitedLines* const lines = new RateLimitedLines(
        [](const char* line) { std::fprintf(stderr, "%s\n", line); }, 5, std::chrono::seconds(1));
    return *lines;
}

void diagnostic(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    diagnostics().write(line);
}

}  // namespace tuio
