// The UDP receiver on Winsock with real datagrams over loopback: whole
// datagrams of any size, its stop, and its socket's options.

#include "platform/udp_receiver.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "winsock_helpers.h"

namespace {

using platform::UdpReceiver;
using namespace wintest;

// A receiver on a free port, running on its own thread once started, with
// what it received.
class UdpReceiverTest : public WinsockTest {
  protected:
    void SetUp() override {
        WinsockTest::SetUp();
        port = freePort(SOCK_DGRAM);
        ASSERT_GT(port, 0);
        std::string error;
        ASSERT_TRUE(receiver->open(static_cast<std::uint16_t>(port), error)) << error;
        sender = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        ASSERT_NE(sender, INVALID_SOCKET);
    }
    void TearDown() override {
        if (receiver) receiver->stop();
        if (thread.joinable()) thread.join();
        ::closesocket(sender);
        WinsockTest::TearDown();
    }

    void start() {
        thread = std::thread([this] {
            std::string error;
            const bool stopped = receiver->run(
                [this](const char* data, std::size_t size) {
                    std::lock_guard<std::mutex> lock(mutex);
                    received.emplace_back(data, size);
                    arrived.notify_all();
                },
                error);
            std::lock_guard<std::mutex> lock(mutex);
            runResult = stopped ? "stopped" : "failed: " + error;
            arrived.notify_all();
        });
    }

    void send(const std::string& datagram) {
        sockaddr_in to = loopback(port);
        ASSERT_EQ(::sendto(sender, datagram.data(), static_cast<int>(datagram.size()), 0,
                           reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<int>(datagram.size()));
    }

    // Waits at most 10 s for `count` datagrams; what has arrived by then.
    std::vector<std::string> waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        arrived.wait_for(lock, std::chrono::seconds(10), [&] { return received.size() >= count; });
        return received;
    }

    // Stops the receiver and says how run() ended.
    std::string stopAndJoin() {
        receiver->stop();
        if (thread.joinable()) thread.join();
        std::lock_guard<std::mutex> lock(mutex);
        return runResult;
    }

    std::unique_ptr<UdpReceiver> receiver = std::make_unique<UdpReceiver>();
    int port = 0;
    SOCKET sender = INVALID_SOCKET;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> received;
    std::string runResult = "running";
};

TEST_F(UdpReceiverTest, ReceivesEveryDatagramWholeUntilStopped) {
    start();
    // Far past the 4098 bytes oscpack's own socket read; and an empty
    // datagram, which carries no packet and is skipped.
    const std::string large(60000, 'b');
    send("/tuio/2Dcur");
    send("");
    send(large);
    send("fseq");
    const auto got = waitFor(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "/tuio/2Dcur");
    EXPECT_EQ(got[1], large);
    EXPECT_EQ(got[2], "fseq");
    EXPECT_EQ(stopAndJoin(), "stopped");
}

TEST_F(UdpReceiverTest, AStopBeforeRunIsKeptUntilRearmed) {
    receiver->stop();
    start();
    EXPECT_EQ(stopAndJoin(), "stopped");

    receiver->rearm();
    runResult = "running";
    start();
    send("after rearm");
    EXPECT_EQ(waitFor(1), std::vector<std::string>{"after rearm"});
    EXPECT_EQ(stopAndJoin(), "stopped");
}

TEST_F(UdpReceiverTest, AsksForNoAddressOptionAndAHeldPortIsRefusedUntilClosed) {
    // Neither exclusive use nor reuse, as the TCP side (net_os.cpp).
    const SOCKET s = static_cast<SOCKET>(receiver->socketForTesting());
    EXPECT_EQ(boolOption(s, SO_EXCLUSIVEADDRUSE), 0);
    EXPECT_EQ(boolOption(s, SO_REUSEADDR), 0);

    UdpReceiver second;
    std::string error;
    EXPECT_FALSE(second.open(static_cast<std::uint16_t>(port), error));
    EXPECT_NE(error.find("10048"), std::string::npos) << error;
    EXPECT_FALSE(second.isOpen());

    receiver.reset();
    EXPECT_TRUE(second.open(static_cast<std::uint16_t>(port), error)) << error;
}

}  // namespace
