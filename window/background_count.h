// BackgroundCount: the browser watcher's process count, taken on a thread of
// its own so the service tick is never held up by it.
//
// Counting reads a file of every process on the machine, a few milliseconds
// once a second. One thread kept for the program's life does it on a clock
// of its own (or when asked), and hands a count back only when it differs
// from the last one handed back (the first is always handed back): the
// watcher does nothing with an unchanged count once the launcher button is
// enabled. So at rest the program wakes once a second for it, the counting
// thread alone, and the window only when the count has changed.
// Toolkit-free.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class BackgroundCount {
  public:
    // count runs on the counting thread; deliver too, with each new result.
    // With an interval, the thread counts by itself once every interval, the
    // first time one interval after construction; without one (zero), only
    // when asked.
    // news, if given, runs on the counting thread after each count: true
    // hands that count back even when it is unchanged (something beside the
    // count is waiting to be seen).
    BackgroundCount(std::function<int32_t()> count, std::function<void(int32_t)> deliver,
                    std::chrono::milliseconds every = std::chrono::milliseconds::zero(),
                    std::function<bool()> news = nullptr);
    // Waits for a count in progress, then ends the thread: deliver is never
    // called once this returns.
    ~BackgroundCount();
    BackgroundCount(const BackgroundCount&) = delete;
    BackgroundCount& operator=(const BackgroundCount&) = delete;

    // Asks for one count. A request while one is pending or running is
    // folded into it, as a timer tick that falls due while the last is still
    // being handled is skipped.
    void request();

  private:
    void run();

    std::function<int32_t()> count_;
    std::function<void(int32_t)> deliver_;
    std::function<bool()> news_;
    std::chrono::milliseconds every_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    bool stopping_ = false;
    bool delivered_ = false;
    int32_t last_ = 0;
    std::thread thread_;  // last: started once everything above is ready
};
