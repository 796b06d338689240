#include "window/background_count.h"

#include <utility>

BackgroundCount::BackgroundCount(std::function<int32_t()> count,
                                 std::function<void(int32_t)> deliver)
    : count_(std::move(count)), deliver_(std::move(deliver)), thread_([this] { run(); }) {}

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
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return requested_ || stopping_; });
        if (stopping_) return;
        requested_ = false;
        lock.unlock();
        const int32_t n = count_();
        lock.lock();
        if (stopping_) return;
        if (delivered_ && n == last_) continue;
        delivered_ = true;
        last_ = n;
        // Handed on under the lock, so the destructor cannot finish while a
        // delivery is under way.
        deliver_(n);
    }
}
