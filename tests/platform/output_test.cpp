// The queued writer on a real pipe: a reader that stops reading holds up
// nobody who writes, what did not fit is dropped and said in one line once
// the reader reads again, and a reader that has gone ends the writing.
#include "platform/output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/signals.h"
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

namespace output = platform::output;
using namespace std::chrono_literals;

// A pipe of the system's own, its ends closed once only.
class Pipe {
  public:
    Pipe() {
#ifdef _WIN32
        HANDLE r = nullptr, w = nullptr;
        ok_ = ::CreatePipe(&r, &w, nullptr, 4096) != FALSE;
        read_ = r;
        write_ = w;
#else
        int fds[2];
        ok_ = ::pipe(fds) == 0;
        read_ = fds[0];
        write_ = fds[1];
#endif
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    bool ok() const {
        return ok_;
    }
    output::Handle writeEnd() const {
        return write_;
    }
    void closeRead() {
        close(read_);
    }
    void closeWrite() {
        close(write_);
    }

    // Everything until the write end is closed.
    std::string readAll() {
        std::string got;
        char buf[4096];
        for (;;) {
#ifdef _WIN32
            DWORD n = 0;
            if (!::ReadFile(static_cast<HANDLE>(read_), buf, sizeof buf, &n, nullptr) || n == 0)
                return got;
#else
            const ssize_t n = ::read(read_, buf, sizeof buf);
            if (n <= 0) return got;
#endif
            got.append(buf, static_cast<std::size_t>(n));
        }
    }

  private:
#ifdef _WIN32
    static constexpr output::Handle kClosed = nullptr;
    static void closeHandle(output::Handle h) {
        ::CloseHandle(static_cast<HANDLE>(h));
    }
#else
    static constexpr output::Handle kClosed = -1;
    static void closeHandle(output::Handle h) {
        ::close(h);
    }
#endif
    static void close(output::Handle& h) {
        if (h == kClosed) return;
        closeHandle(h);
        h = kClosed;
    }
    bool ok_ = false;
    output::Handle read_ = kClosed;
    output::Handle write_ = kClosed;
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

std::string noticeFor(std::size_t n) {
    char line[128];
    std::snprintf(line, sizeof line, output::kLinesDropped, n);
    return line;
}

TEST(QueuedWriter, APipeNobodyReadsHoldsUpNoWriterAndTheGapIsCountedOnceReadAgain) {
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    const output::Handle to = pipe.writeEnd();
    constexpr std::size_t kBound = 1 << 20;
    auto writer = std::make_unique<output::QueuedWriter>(
        [to](const char* data, std::size_t size) { return output::writeFully(to, data, size); },
        kBound);

    // A line the pipe cannot hold: the writer is left waiting in the middle
    // of it for as long as nobody reads.
    const std::string big(kBound / 2, 'x');
    writer->put(big + "\n");
    // Then more than the queue holds, from another thread, as the
    // user-interface thread would write them.
    constexpr int kLines = 200000;
    auto putAll = std::async(std::launch::async, [&] {
        for (int i = 0; i < kLines; ++i) writer->put("line " + std::to_string(i) + "\n");
    });
    const bool putsReturned = putAll.wait_for(60s) == std::future_status::ready;
    // What is queued cannot go out, and the writer says so rather than
    // wait for ever.
    const bool finishedUnread = writer->finish(200ms);

    std::string got;
    std::thread reader([&] { got = pipe.readAll(); });
    putAll.wait();  // (if it was held up, the reader lets it go)
    ASSERT_TRUE(putsReturned) << "a put waited for the pipe";
    EXPECT_FALSE(finishedUnread);
    const std::size_t dropped = writer->dropped();
    EXPECT_GT(dropped, 0u);

    // Read again: the rest goes out, and a later line after the notice.
    EXPECT_TRUE(writer->finish(60s));
    writer->put("after\n");
    EXPECT_TRUE(writer->finish(60s));
    writer.reset();
    pipe.closeWrite();
    reader.join();

    // Every line in order; where lines are missing, one line in their place
    // says how many. The newest ones, which met the full queue while nobody
    // read, are missing for certain: their notice comes just before "after".
    const std::vector<std::string> lines = linesOf(got);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), big);
    EXPECT_EQ(lines.back(), "after");
    std::size_t next = 0, noticed = 0;
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        if (lines[i] == "line " + std::to_string(next)) {
            ++next;
            continue;
        }
        unsigned long n = 0;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "quorvel: %lu lines were dropped", &n), 1)
            << "line " << i << ": " << lines[i] << " (expected line " << next << ")";
        ASSERT_EQ(lines[i], noticeFor(n));
        EXPECT_GT(n, 0u);
        next += n;
        noticed += n;
    }
    EXPECT_EQ(next, static_cast<std::size_t>(kLines));
    EXPECT_EQ(noticed, dropped);
    EXPECT_NE(lines[lines.size() - 2].find("were dropped"), std::string::npos);
}

TEST(QueuedWriter, AReaderThatHasGoneEndsTheWritingWithoutHoldingAnyoneUp) {
    platform::ignoreBrokenPipe();
    Pipe pipe;
    ASSERT_TRUE(pipe.ok());
    const output::Handle to = pipe.writeEnd();
    output::QueuedWriter writer(
        [to](const char* data, std::size_t size) { return output::writeFully(to, data, size); },
        4096);
    pipe.closeRead();
    EXPECT_TRUE(writer.put("nobody reads this\n"));
    // The failed write is final: finish() says so, and put() from then on.
    EXPECT_FALSE(writer.finish(60s));
    EXPECT_TRUE(writer.broken());
    EXPECT_FALSE(writer.put("nor this\n"));
}

TEST(QueuedWriter, ALineLongerThanTheWholeQueueIsDroppedAndSaidAtOnce) {
    std::string got;
    std::mutex m;
    output::QueuedWriter writer(
        [&](const char* data, std::size_t size) {
            std::lock_guard<std::mutex> lock(m);
            got.append(data, size);
            return true;
        },
        80);
    writer.put(std::string(100, 'x') + "\n");
    writer.put("short\n");
    ASSERT_TRUE(writer.finish(60s));
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(got, noticeFor(1) + "\nshort\n");
}

TEST(QueuedWriter, TheNoticeComesBeforeTheFirstLineThatFitsAfterTheGap) {
    // A sink the test holds up: the writer stays in it with the first line
    // until let go, so what comes meanwhile meets a queue that cannot drain.
    std::mutex m;
    std::condition_variable changed;
    bool inSink = false, letGo = false;
    std::string got;
    output::QueuedWriter writer(
        [&](const char* data, std::size_t size) {
            std::unique_lock<std::mutex> lock(m);
            inSink = true;
            changed.notify_all();
            changed.wait(lock, [&] { return letGo; });
            got.append(data, size);
            return true;
        },
        16);
    writer.put("first\n");
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return inSink; }));
    }
    writer.put("queued 10\n");  // 10 of the 16 bytes
    writer.put("too long\n");   // 10 + 9: dropped behind a queue that is not empty
    writer.put("fits\n");       // 10 + 5: fits, and the gap is just before it
    {
        std::lock_guard<std::mutex> lock(m);
        letGo = true;
    }
    changed.notify_all();
    ASSERT_TRUE(writer.finish(60s));
    EXPECT_EQ(writer.dropped(), 1u);
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(linesOf(got), (std::vector<std::string>{"first", "queued 10", noticeFor(1), "fits"}));
}

}  // namespace
