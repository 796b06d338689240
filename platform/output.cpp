// The queued writer, the same on every platform; each system's output_os.cpp
// gives standardHandle() and writeFully().
#include "platform/output.h"

#include <system_error>
#include <utility>

#include "platform/format.h"
#include "platform/log_file.h"

namespace platform::output {

namespace {

// The writer hands the sink at most this much at a time, ending at a line
// end where one is in reach: each piece that goes out counts as progress.
constexpr std::size_t kPiece = 64 * 1024;

std::size_t pieceLength(const std::string& batch, std::size_t at) {
    const std::size_t left = batch.size() - at;
    if (left <= kPiece) return left;
    const std::size_t lineEnd = batch.rfind('\n', at + kPiece - 1);
    return lineEnd != std::string::npos && lineEnd >= at ? lineEnd + 1 - at : kPiece;
}

}  // namespace

QueuedWriter::QueuedWriter(Sink sink, std::size_t bound) : sink_(std::move(sink)), bound_(bound) {}

QueuedWriter::~QueuedWriter() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void QueuedWriter::startLocked() {
    if (thread_.joinable() || broken_) return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread, no writing: the lines go nowhere rather than wait.
        broken_ = true;
    }
}

void QueuedWriter::setBeforeEachLine(void (*hook)()) {
    beforeEachLine_.store(hook);
}

bool QueuedWriter::put(std::string_view line) {
    // Outside the lock: the hook may put a line of its own first.
    if (void (*hook)() = beforeEachLine_.load(std::memory_order_relaxed)) hook();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        startLocked();
        if (broken_) return false;
        if (queued_.size() + line.size() > bound_) {
            ++droppedSinceNotice_;
            ++droppedInAll_;
            // Only a line longer than the whole queue meets an empty one: say
            // so now, as nothing else may come to carry the notice.
            if (!queued_.empty()) return true;
            putNoticeLocked();
        } else {
            // The notice goes where the lines went missing.
            if (droppedSinceNotice_ > 0) putNoticeLocked();
            queued_.append(line);
        }
        if (!waiting_) return true;
    }
    wake_.notify_one();
    return true;
}

void QueuedWriter::putNoticeLocked() {
    char notice[128];
    const int n = formatBounded(notice, sizeof notice, kLinesDropped, droppedSinceNotice_);
    droppedSinceNotice_ = 0;
    // Past the bound if need be: it is one short line, and only one is
    // owed at a time.
    queued_.append(notice, static_cast<std::size_t>(n));
    queued_ += '\n';
}

bool QueuedWriter::finish(Clock::duration stall) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto done = [this] { return broken_ || (queued_.empty() && !writing_); };
    while (!done()) {
        const std::uint64_t seen = writes_;
        if (!progress_.wait_for(lock, stall, [&] { return done() || writes_ != seen; }))
            return false;
    }
    return !broken_;
}

void QueuedWriter::runAt(Clock::time_point when, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        startLocked();
        // A later time than the one the writer waits for needs no wake-up:
        // it wakes at the earlier one and waits on from there.
        const bool sooner = !task_ || when < taskAt_;
        task_ = std::move(task);
        taskAt_ = when;
        if (!waiting_ || !sooner) return;
    }
    wake_.notify_one();
}

std::size_t QueuedWriter::dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return droppedInAll_;
}

bool QueuedWriter::broken() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return broken_;
}

void QueuedWriter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    std::string batch;
    for (;;) {
        if (task_ && Clock::now() >= taskAt_) {
            std::function<void()> task = std::move(task_);
            task_ = nullptr;
            lock.unlock();
            task();
            lock.lock();
            continue;
        }
        if (!queued_.empty()) {
            // New lines go on queueing behind the batch while it is written.
            batch.swap(queued_);
            writing_ = true;
            lock.unlock();
            bool ok = true;
            for (std::size_t at = 0; ok && at < batch.size();) {
                const std::size_t n = pieceLength(batch, at);
                ok = sink_(batch.data() + at, n);
                at += n;
                {
                    std::lock_guard<std::mutex> counted(mutex_);
                    ++writes_;
                }
                progress_.notify_all();
            }
            batch.clear();
            lock.lock();
            writing_ = false;
            if (!ok) {
                broken_ = true;
                std::string().swap(queued_);
                std::string().swap(batch);
            } else if (queued_.empty() && droppedSinceNotice_ > 0) {
                // Writing goes on again, and no line came to carry the notice.
                putNoticeLocked();
            }
            progress_.notify_all();
            continue;
        }
        if (stopping_) return;
        waiting_ = true;
        if (task_)
            wake_.wait_until(lock, taskAt_);
        else
            wake_.wait(lock);
        waiting_ = false;
    }
}

QueuedWriter& standardOutput() {
    // Enough for a minute of the log with every touch event logged.
    static QueuedWriter* const writer = new QueuedWriter(
        [](const char* data, std::size_t size) {
            return writeFully(standardHandle(Stream::standardOutput, true), data, size);
        },
        std::size_t{1} << 20);
    return *writer;
}

QueuedWriter& standardError() {
    // Diagnostics alone never attach a console (see standardHandle).
    static QueuedWriter* const writer = new QueuedWriter(
        [](const char* data, std::size_t size) {
            return writeFully(standardHandle(Stream::standardError, false), data, size);
        },
        std::size_t{256} << 10);
    return *writer;
}

void finishStandardStreams() {
    constexpr auto kStall = std::chrono::milliseconds(500);
    standardOutput().finish(kStall);
    standardError().finish(kStall);
    // The log file's copy too, where there is one.
    log_file::finish();
}

}  // namespace platform::output
