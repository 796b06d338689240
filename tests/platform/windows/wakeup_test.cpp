// The wake-up as a Windows event: signalled from the first signal() until
// clear(), and able to wake a thread that waits on it.

#include "platform/wakeup.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

namespace {

bool signalled(void* handle) {
    return ::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

TEST(WakeupTest, SignalsCountAsOneUntilCleared) {
    platform::Wakeup wakeup;
    ASSERT_NE(wakeup.handle(), nullptr);
    EXPECT_EQ(wakeup.fd(), -1);
    EXPECT_FALSE(signalled(wakeup.handle()));
    wakeup.signal();
    wakeup.signal();
    EXPECT_TRUE(signalled(wakeup.handle()));
    EXPECT_TRUE(signalled(wakeup.handle())) << "waiting takes nothing back";
    wakeup.clear();
    EXPECT_FALSE(signalled(wakeup.handle()));

    std::thread other([&] { wakeup.signal(); });
    EXPECT_EQ(::WaitForSingleObject(wakeup.handle(), 10000), WAIT_OBJECT_0);
    other.join();
}

}  // namespace
