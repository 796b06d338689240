#include "tuio/Diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <utility>

#include "platform/output.h"

namespace tuio {

namespace {

constexpr const char* kSuppressedLines =
    "TuioClient: %zu more diagnostic lines were not written (at most %d a second are)";
constexpr const char* kRepeatedLine = "TuioClient: the line above was repeated %zu more times";

}  // namespace

DiagnosticLines::DiagnosticLines(Sink sink, int linesPerPeriod, Clock::duration period,
                                 Clock::duration quiet, Schedule schedule)
    : sink_(std::move(sink)),
      linesPerPeriod_(linesPerPeriod),
      period_(period),
      quiet_(quiet),
      schedule_(std::move(schedule)) {}

void DiagnosticLines::write(const char* line, Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string_view text(line);
    if (!last_.empty() && text == last_ && now - lastSeen_ < quiet_) {
        lastSeen_ = now;
        // The first repeat asks for a look once it may have stopped; that
        // look asks again for as long as it goes on.
        if (repeats_++ == 0) {
            counting_.store(true, std::memory_order_relaxed);
            if (schedule_) schedule_(now + quiet_);
        }
        return;
    }
    writeRepeatsLocked();
    if (!started_ || now - periodStart_ >= period_) {
        // A new period: first say how many the last ones held back.
        writeSuppressedLocked();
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
    last_.assign(text.substr(0, kDiagnosticLineSize));
    lastSeen_ = now;
}

std::optional<DiagnosticLines::Clock::time_point> DiagnosticLines::expire(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (repeats_ == 0) return std::nullopt;
    if (now - lastSeen_ < quiet_) return lastSeen_ + quiet_;
    writeRepeatsLocked();
    return std::nullopt;
}

void DiagnosticLines::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    writeRepeatsLocked();
    writeSuppressedLocked();
}

void DiagnosticLines::beforeOtherLine() {
    if (!counting_.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(mutex_);
    writeRepeatsLocked();
}

void DiagnosticLines::restart() {
    std::lock_guard<std::mutex> lock(mutex_);
    started_ = false;
    linesInPeriod_ = 0;
    suppressed_ = 0;
    last_.clear();
    repeats_ = 0;
    counting_.store(false, std::memory_order_relaxed);
}

std::size_t DiagnosticLines::suppressed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return suppressed_;
}

void DiagnosticLines::writeRepeatsLocked() {
    if (repeats_ == 0) return;
    char line[160];
    std::snprintf(line, sizeof line, kRepeatedLine, repeats_);
    repeats_ = 0;
    counting_.store(false, std::memory_order_relaxed);
    // Once said, the next time the line comes it is written again.
    last_.clear();
    sink_(line);
}

void DiagnosticLines::writeSuppressedLocked() {
    if (suppressed_ == 0) return;
    char line[160];
    const auto perSecond = std::chrono::duration_cast<std::chrono::duration<double>>(period_);
    std::snprintf(line, sizeof line, kSuppressedLines, suppressed_,
                  static_cast<int>(linesPerPeriod_ / perSecond.count() + 0.5));
    suppressed_ = 0;
    sink_(line);
}

namespace {

// Set while the diagnostics put a line of their own on standard error.
thread_local bool tPuttingOwnLine = false;

// Before every other line on either standard stream (the message log's copy,
// a toolkit's message): a repeat's count comes first.
void beforeOtherLine() {
    if (!tPuttingOwnLine) diagnostics().beforeOtherLine();
}

// The process's repeats stop being counted on the writer's own thread,
// which is there anyway: no thread and no timer of their own.
void expireLater(DiagnosticLines::Clock::time_point when) {
    platform::output::standardError().runAt(when, [] {
        if (auto next = diagnostics().expire(DiagnosticLines::Clock::now())) expireLater(*next);
    });
}

}  // namespace

DiagnosticLines& diagnostics() {
    // Never destroyed: a receive thread may still report while the program
    // ends.
    static DiagnosticLines* const lines = [] {
        auto* made = new DiagnosticLines(
            [](const char* line) {
                std::string text(line);
                text += '\n';
                tPuttingOwnLine = true;
                platform::output::standardError().put(text);
                tPuttingOwnLine = false;
            },
            5, std::chrono::seconds(1), std::chrono::seconds(2), expireLater);
        platform::output::standardOutput().setBeforeEachLine(beforeOtherLine);
        platform::output::standardError().setBeforeEachLine(beforeOtherLine);
        return made;
    }();
    return *lines;
}

void diagnostic(const char* format, ...) {
    char line[kDiagnosticLineSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    diagnostics().write(line);
}

}  // namespace tuio
