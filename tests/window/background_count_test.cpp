// The watcher's count on its own thread: a count reaches the window only
// when it changed, and none after the counter is gone.
#include "window/background_count.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

TEST(BackgroundCount, HandsBackTheFirstCountAndThenOnlyChanges) {
    const std::vector<int32_t> counts{5, 5, 5, 0, 0, 5};
    std::atomic<std::size_t> taken{0};
    std::mutex m;
    std::vector<int32_t> delivered;
    BackgroundCount counter([&] { return counts.at(taken++); },
                            [&](int32_t n) {
                                std::lock_guard<std::mutex> lock(m);
                                delivered.push_back(n);
                            });
    for (std::size_t i = 0; i < counts.size(); ++i) {
        counter.request();
        ASSERT_TRUE(waitFor([&] { return taken == i + 1; }));
    }
    ASSERT_TRUE(waitFor([&] {
        std::lock_guard<std::mutex> lock(m);
        return delivered.size() == 3;
    }));
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(delivered, (std::vector<int32_t>{5, 0, 5}));
}

// With an interval it counts by itself, and still hands back only changes.
TEST(BackgroundCount, CountsOnItsOwnClock) {
    std::atomic<int> taken{0};
    std::mutex m;
    std::vector<int32_t> delivered;
    BackgroundCount counter([&] { return ++taken < 3 ? 2 : 4; },
                            [&](int32_t n) {
                                std::lock_guard<std::mutex> lock(m);
                                delivered.push_back(n);
                            },
                            std::chrono::milliseconds(10));
    ASSERT_TRUE(waitFor([&] { return taken >= 5; })) << "no count without being asked";
    std::lock_guard<std::mutex> lock(m);
    EXPECT_EQ(delivered, (std::vector<int32_t>{2, 4}));
}

TEST(BackgroundCount, NothingIsHandedBackOnceItIsGone) {
    std::atomic<bool> counting{false};
    std::atomic<int> deliveries{0};
    {
        BackgroundCount counter(
            [&] {
                counting = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return 3;
            },
            [&](int32_t) { ++deliveries; });
        counter.request();
        ASSERT_TRUE(waitFor([&] { return counting.load(); }));
        // Gone while a count is under way: it waits for it, hands nothing on.
    }
    EXPECT_EQ(deliveries, 0);
}

}  // namespace
