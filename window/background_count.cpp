#include "window/background_count.h"

#include <utility>

BackgroundCount::BackgroundCount(std::function<int32_t()> count,
                                 std::function<void(int32_t)> deliver,
                                 std::chrono::milliseconds every, std::function<bool()> news)
    : count_(std::move(count)),
      deliver_(std::move(deliver)),
      news_(std::move(news)),
      every_(every),
      thread_([this] { run(); }) {}

BackgroundCount::~BackgroundCount() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void BackgroundCount::request() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requested_ = true;
    }
    wake_.notify_one();
}

void BackgroundCount::run() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(mutex_);
    const bool clocked = every_ > std::chrono::milliseconds::zero();
    Clock::time_point due = Clock::now() + every_;
    for (;;) {
        const auto asked = [this] { return requested_ || stopping_; };
        if (!clocked) {
            wake_.wait(lock, asked);
        } else if (!wake_.wait_until(lock, due, asked)) {
            // The clock's moment: the next one an interval on, or, after a
            // count that took longer than that, an interval from now.
            const Clock::time_point now = Clock::now();
            due += every_;
            if (due <= now) due = now + every_;
        }
        if (stopping_) return;
        requested_ = false;
        lock.unlock();
        const int32_t n = count_();
        const bool news = news_ && news_();
        lock.lock();
        if (stopping_) return;
        if (delivered_ && n == last_ && !news) continue;
        delivered_ = true;
        last_ = n;
        // Handed on under the lock, so the destructor cannot finish while a
        // delivery is under way.
        deliver_(n);
    }
}
