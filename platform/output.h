// What the program writes on its standard output and standard error, without
// ever waiting for whoever reads them.
//
// The copy of the message log goes to standard output and diagnostics go to
// standard error, from the user-interface thread and the TUIO receive
// thread. Whoever reads them may stop reading: a pipe into a command that no
// longer reads (`| sleep`), a pager left waiting (`| less`), a journal that
// stalls, a terminal stopped with Ctrl-S. A plain write would then wait, and
// with it the thread that wrote: no touches, no pages, no end on SIGTERM. So
// each stream has a bounded queue that a thread of its own writes out; a line
// that does not fit is dropped and counted, and once writing goes on again
// one line says how many were dropped. The streams themselves are left as
// they are (a terminal's file description is shared with the shell and other
// programs, so it is never made non-blocking).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace platform::output {

// A stream as the system knows it: a file descriptor, or a Windows HANDLE.
#ifdef _WIN32
using Handle = void*;
#else
using Handle = int;
#endif

enum class Stream { standardOutput, standardError };

// The process's stream, or an invalid handle when it has none. On Windows a
// program of the windows subsystem may have been given none; with `attach`
// it then writes to the console of the command prompt that started it,
// attached the first time (and ended with that console, so only where the
// user asked for output there).
Handle standardHandle(Stream stream, bool attach);

// Writes data in full, waiting as long as that takes: text (UTF-8) to a
// console as its characters, elsewhere as the bytes. False when it cannot,
// for good: no such stream, a pipe with no reader left, an error.
bool writeFully(Handle to, const char* data, std::size_t size);
inline bool writeFully(Handle to, std::string_view text) {
    return writeFully(to, text.data(), text.size());
}

// Written where lines had to be dropped: how many.
constexpr const char* kLinesDropped =
    "quorvel: %zu lines were dropped here while nothing read them";

// A bounded queue of whole lines and the thread that writes them out.
class QueuedWriter {
  public:
    using Clock = std::chrono::steady_clock;
    // Puts bytes out in full, waiting as long as it takes (writeFully).
    using Sink = std::function<bool(const char* data, std::size_t size)>;

    // At most `bound` bytes wait in the queue. The thread starts with the
    // first line.
    QueuedWriter(Sink sink, std::size_t bound);
    // Writes out what is queued and ends the thread: only for a sink that
    // can still take it (the process's own writers are never destroyed).
    ~QueuedWriter();
    QueuedWriter(const QueuedWriter&) = delete;
    QueuedWriter& operator=(const QueuedWriter&) = delete;

    // Queues a whole line (with its line end), or drops and counts it when
    // the queue is full. Never waits for the sink; any thread. False once the
    // sink has failed for good: nothing is written from then on.
    bool put(std::string_view line);

    // Waits until everything queued is out, or until the sink has taken
    // nothing for `stall` (nobody reads). True when everything is out.
    bool finish(Clock::duration stall);

    // Runs task on the writer's thread at `when` or soon after; one at a
    // time, a later call replacing the earlier one. The task may put lines.
    void runAt(Clock::time_point when, std::function<void()> task);

    // Calls hook on the putting thread before each line put() takes, so
    // that a line held back to come before any other (a count of repeats
    // of the line before) is put first. Null: none.
    void setBeforeEachLine(void (*hook)());

    // Lines dropped so far, in all.
    std::size_t dropped() const;
    // Whether the sink has failed for good.
    bool broken() const;

  private:
    void startLocked();
    void run();
    void putNoticeLocked();

    const Sink sink_;
    const std::size_t bound_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;      // the writer: lines, a task, the end
    std::condition_variable progress_;  // finish(): a write returned
    std::string queued_;                // whole lines not yet taken by the writer
    std::size_t droppedSinceNotice_ = 0;
    std::size_t droppedInAll_ = 0;
    std::uint64_t writes_ = 0;  // sink calls that returned
    bool writing_ = false;      // the writer is in the sink
    bool waiting_ = false;      // the writer waits to be woken
    bool broken_ = false;
    bool stopping_ = false;
    std::function<void()> task_;
    Clock::time_point taskAt_{};
    std::thread thread_;
    std::atomic<void (*)()> beforeEachLine_{nullptr};
};

// The process's two writers (standard output: 1 MiB, standard error:
// 256 KiB). Never destroyed, so a thread still writing at exit finds them.
QueuedWriter& standardOutput();
QueuedWriter& standardError();

// At exit: what is queued on both (and for the log file, log_file.h) goes
// out, unless nobody reads a stream; then it is given up after a short
// while, so the program still ends.
void finishStandardStreams();

}  // namespace platform::output
