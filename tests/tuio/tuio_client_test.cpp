// The client on real UDP datagrams over loopback: what a listener hears,
// binding, and stopping the receive thread.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include "tuio/TuioClient.h"
#include "tuio_test_support.h"

namespace {

using namespace tuiotest;
using Events = std::vector<std::string>;

// Waits (bounded, for a stuck receiver) until `done` holds.
template <class Pred>
bool waitUntil(Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A client with a recording listener. Set listener.onCall before connect():
// the receive thread reads it.
struct Connected {
    explicit Connected(int p) : port(p), client(p) { client.addTuioListener(&listener); }
    void connect() { client.connect(false); }
    int port;
    RecordingListener listener;
    tuio::TuioClient client;
};

TEST(TuioClient, ReportsCursorAndObjectChangesInOrderWithTheirValues) {
    Connected c(freeUdpPort());
    c.connect();
    ASSERT_TRUE(c.client.isConnected());
    Sender sender(c.port);
    sender.send(cursorFrame({10, 11}, {{10, 0.25f, 0.5f}, {11, 0.75f, 0.5f}}, 1));
    // 10 repeated unchanged; 11 moves with velocity (3, 4) and acceleration 2.
    sender.send(cursorFrame({10, 11}, {{10, 0.25f, 0.5f}, {11, 0.5f, 0.25f, 3, 4, 2}}, 2));
    // One frame with a removal, an addition and an update.
    sender.send(cursorFrame({11, 12}, {{11, 0.5f, 0.75f}, {12, 0.125f, 0.5f}}, 3));
    sender.send(objectFrame({20}, {{20, 5, 0.1f, 0.2f, 1.5f}}, 4));
    sender.send(objectFrame({20}, {{20, 5, 0.1f, 0.2f, 1.5f, 0.6f, 0.8f, 2, 3, 4}}, 5));
    sender.send(objectFrame({}, {}, 6));
    sender.send(cursorFrame({}, {}, 7));

    const Events expected{
        "+c 10#0 (0.25,0.5)",
        "+c 11#1 (0.75,0.5)",
        "refresh",
        "~c 11#1 (0.5,0.25) v=5 m=2",
        "refresh",
        "-c 10#0",
        "+c 12#0 (0.125,0.5)",  // 0 is free and 1 is in use
        "~c 11#1 (0.5,0.75) v=0 m=0",
        "refresh",
        "+o 20/5 (0.1,0.2) a=1.5",
        "refresh",
        "~o 20/5 (0.1,0.2) a=1.5 v=1 m=3 A=2 r=4",
        "refresh",
        "-o 20/5",
        "refresh",
        "-c 11#1",
        "-c 12#0",
        "refresh",
    };
    ASSERT_TRUE(c.listener.waitForCount(expected.size()))
        << ::testing::PrintToString(c.listener.events());
    EXPECT_EQ(c.listener.events(), expected);
}

TEST(TuioClient, TakenPortGivesUnconnectedClientAndDeleteFreesIt) {
    const int port = freeUdpPort();
    auto first = std::make_unique<tuio::TuioClient>(port);
    first->connect(false);
    EXPECT_TRUE(first->isConnected());

    tuio::TuioClient second(port);
    second.connect(false);
    EXPECT_FALSE(second.isConnected());
    second.disconnect();  // harmless without a socket

    first.reset();
    Connected third(port);
    third.connect();
    EXPECT_TRUE(third.client.isConnected());
    Sender(port).send(cursorFrame({7}, {{7, 0.25f, 0.5f}}, 1));
    EXPECT_TRUE(third.listener.waitForEvent("+c 7#0 (0.25,0.5)"));
}

TEST(TuioClient, ValueThatIsNotAPortNumberGivesNoSocket) {
    // 65536 + port would otherwise be cut down to that port.
    for (int port : {0, -1, 65536, 65536 + freeUdpPort()}) {
        tuio::TuioClient client(port);
        client.connect(false);
        EXPECT_FALSE(client.isConnected()) << port;
    }
}

TEST(TuioClient, EnablesBroadcastReception) {
    const int port = freeUdpPort();
    tuio::TuioClient client(port);
    // Find the client's socket among this process's descriptors.
    int broadcast = -1;
    DIR* fds = opendir("/proc/self/fd");
    ASSERT_NE(fds, nullptr);
    while (dirent* entry = readdir(fds)) {
        const int fd = std::atoi(entry->d_name);
        int type = 0;
        socklen_t len = sizeof type;
        sockaddr_in address{};
        socklen_t addressLen = sizeof address;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_DGRAM) continue;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLen) != 0) continue;
        if (address.sin_family != AF_INET || ntohs(address.sin_port) != port) continue;
        len = sizeof broadcast;
        getsockopt(fd, SOL_SOCKET, SO_BROADCAST, &broadcast, &len);
        EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_ANY));
    }
    closedir(fds);
    EXPECT_EQ(broadcast, 1);
}

TEST(TuioClient, NoListenerCallFollowsDisconnectUnderASteadyStream) {
    Connected c(freeUdpPort());
    std::atomic<bool> disconnected{false}, stop{false};
    std::atomic<int> lateCalls{0}, sentAfter{0};
    c.listener.onCall = [&](const std::string&) {
        if (disconnected) ++lateCalls;
    };
    c.connect();

    std::thread stream([&] {
        Sender sender(c.port);
        for (osc::int32 f = 1; !stop; ++f) {
            const float x = static_cast<float>(f % 1000) / 1000.0f;
            sender.send(cursorFrame({7}, {{7, x, 0.5f}}, f));
            if (disconnected) ++sentAfter;
            std::this_thread::yield();
        }
    });
    ASSERT_TRUE(c.listener.waitForCount(50));

    c.client.disconnect();
    disconnected = true;
    c.listener.mark("disconnect returned");
    EXPECT_FALSE(c.client.isConnected());
    // Frames keep arriving at the still open socket for a while.
    EXPECT_TRUE(waitUntil([&] { return sentAfter >= 500; }));
    stop = true;
    stream.join();

    EXPECT_EQ(lateCalls, 0);
    EXPECT_EQ(c.listener.events().back(), "disconnect returned");
}

TEST(TuioClient, DisconnectLetsACallUnderWayFinishFirst) {
    Connected c(freeUdpPort());
    std::promise<void> entered;
    std::atomic<bool> sawDisconnectBegin{false};
    c.listener.onCall = [&](const std::string& event) {
        if (event.rfind("+c", 0) != 0) return;
        entered.set_value();
        // Held here until disconnect() has begun on the test thread.
        sawDisconnectBegin = waitUntil([&] { return !c.client.isConnected(); });
    };
    c.connect();
    Sender(c.port).send(cursorFrame({7}, {{7, 0.25f, 0.5f}}, 1));
    entered.get_future().wait();

    c.client.disconnect();
    c.listener.mark("disconnect returned");
    EXPECT_TRUE(sawDisconnectBegin);
    // The whole frame was delivered before disconnect() returned.
    EXPECT_EQ(c.listener.events(), (Events{"+c 7#0 (0.25,0.5)", "refresh", "disconnect returned"}));
}

TEST(TuioClient, DisconnectDropsStateWithoutTellingTheListener) {
    Connected c(freeUdpPort());
    c.connect();
    Sender sender(c.port);
    sender.send(cursorFrame({7}, {{7, 0.25f, 0.5f}}, 50));
    ASSERT_TRUE(c.listener.waitForCount(2));
    c.client.disconnect();
    EXPECT_EQ(c.listener.events(), (Events{"+c 7#0 (0.25,0.5)", "refresh"}));

    // Connected again, nothing is remembered: 7 is not removed, 9 takes number
    // 0, and fseq 1 is not a late frame.
    c.listener.clear();
    c.client.connect(false);
    ASSERT_TRUE(c.client.isConnected());
    sender.send(cursorFrame({9}, {{9, 0.5f, 0.5f}}, 1));
    ASSERT_TRUE(c.listener.waitForCount(2));
    EXPECT_EQ(c.listener.events(), (Events{"+c 9#0 (0.5,0.5)", "refresh"}));
}

TEST(TuioClient, ConnectWithLockReceivesOnTheCallingThread) {
    const int port = freeUdpPort();
    RecordingListener listener;
    auto client = std::make_unique<tuio::TuioClient>(port);
    client->addTuioListener(&listener);
    std::atomic<std::thread::id> callThread{};
    listener.onCall = [&](const std::string&) { callThread = std::this_thread::get_id(); };

    std::atomic<bool> returned{false};
    std::thread receiver([&, c = client.get()] {
        c->connect(true);
        returned = true;
    });
    ASSERT_TRUE(waitUntil([&] { return client->isConnected(); }));
    Sender(port).send(cursorFrame({7}, {{7, 0.25f, 0.5f}}, 1));
    ASSERT_TRUE(listener.waitForEvent("+c 7#0 (0.25,0.5)"));
    EXPECT_FALSE(returned);
    EXPECT_EQ(callThread.load(), receiver.get_id());

    // Deleted at once, while connect(true) may still be on its way out: it
    // must not touch the client any more (the sanitizer builds would see it).
    client->disconnect();
    client.reset();
    receiver.join();
    EXPECT_TRUE(returned);
}

TEST(TuioClient, ListenerThatThrowsDoesNotStopReceiving) {
    Connected c(freeUdpPort());
    c.listener.onCall = [](const std::string& event) {
        if (event.rfind("+c 7#", 0) == 0) throw std::runtime_error("listener broke");
    };
    c.connect();
    Sender sender(c.port);
    sender.send(cursorFrame({7}, {{7, 0.25f, 0.5f}}, 1));
    // 7 was taken in before the listener was called, so 8 gets number 1.
    sender.send(cursorFrame({7, 8}, {{8, 0.75f, 0.5f}}, 2));
    ASSERT_TRUE(c.listener.waitForEvent("+c 8#1 (0.75,0.5)"))
        << ::testing::PrintToString(c.listener.events());
    EXPECT_TRUE(c.client.isConnected());
}

}  // namespace
