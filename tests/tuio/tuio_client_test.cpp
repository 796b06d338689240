// The client on real UDP datagrams over loopback: what a listener hears,
// binding, and stopping the receive thread.
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/udp_receiver.h"
#include "tests/support/test_socket.h"
#include "tuio/TuioClient.h"
#include "tuio/TuioDecoder.h"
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

#ifndef _WIN32  // left out on Windows (tests/CMakeLists.txt)
// The descriptors this process has open, but for the listing's own.
std::set<int> openDescriptors() {
    std::set<int> open;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return open;
    while (dirent* entry = readdir(fds)) {
        if (entry->d_name[0] != '.') open.insert(std::atoi(entry->d_name));
    }
    open.erase(dirfd(fds));
    closedir(fds);
    return open;
}

TEST(TuioClient, SocketTakesBroadcastsOnAllAddressesAndIsNotInherited) {
    const int port = freeUdpPort();
    const std::set<int> before = openDescriptors();
    tuio::TuioClient client(port);
    int socketFd = -1;
    for (int fd : openDescriptors()) {
        if (before.count(fd) != 0) continue;
        // Whatever the client opens is closed on exec: a browser the window
        // starts must not keep the TUIO port.
        EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << "descriptor " << fd;
        int type = 0;
        socklen_t len = sizeof type;
        sockaddr_in address{};
        socklen_t addressLen = sizeof address;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_DGRAM) continue;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &addressLen) != 0) continue;
        if (address.sin_family != AF_INET || ntohs(address.sin_port) != port) continue;
        EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_ANY));
        socketFd = fd;
    }
    ASSERT_NE(socketFd, -1);
    int broadcast = -1;
    socklen_t len = sizeof broadcast;
    getsockopt(socketFd, SOL_SOCKET, SO_BROADCAST, &broadcast, &len);
    EXPECT_EQ(broadcast, 1);
}
#endif

TEST(TuioClient, HearsAFrameOfManyCursorsInOneDatagramWhole) {
    // Both well over the 4098 bytes oscpack's receiver read of a datagram;
    // the larger one near the 65507 bytes UDP over IPv4 can carry.
    for (const int count : {100, 1000}) {
        Connected c(freeUdpPort());
        c.connect();
        std::vector<osc::int32> ids;
        std::vector<Cur> sets;
        for (int i = 0; i < count; ++i) {
            ids.push_back(100 + i);
            sets.push_back(
                {100 + i, static_cast<float>(i % 32) / 32, static_cast<float>(i / 32) / 64});
        }
        const Packet frame = cursorFrame(ids, sets, 1);
        ASSERT_GT(frame.size(), 4098u);
        ASSERT_LE(frame.size(), 65507u);
        Sender(c.port).send(frame);

        ASSERT_TRUE(c.listener.waitForCount(count + 1)) << count;
        const Events events = c.listener.events();
        ASSERT_EQ(events.size(), static_cast<std::size_t>(count + 1));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(events[i], fmt("+c %d#%d (%g,%g)", 100 + i, i, sets[i].x, sets[i].y));
        }
        EXPECT_EQ(events.back(), "refresh");
    }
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

// Records where each batch of datagrams begins and ends among the calls.
class BatchRecordingListener : public RecordingListener {
  public:
    void batchBegins() override { mark("batch begins"); }
    void batchEnds() override { mark("batch ends"); }
};

// Datagrams that wait together are handed over as one batch, of at most
// kMaxBatch: here the receive thread is held in the first frame while 20
// more arrive.
TEST(TuioClient, DatagramsWaitingTogetherAreHandedOverInBatches) {
    const int port = freeUdpPort();
    BatchRecordingListener listener;
    tuio::TuioClient client(port);
    client.addTuioListener(&listener);
    std::promise<void> entered;
    std::promise<void> sent;
    std::shared_future<void> allSent = sent.get_future().share();
    listener.onCall = [&](const std::string& event) {
        if (event != "+c 1#0 (0.1,0.1)") return;
        entered.set_value();
        allSent.wait();
    };
    client.connect(false);
    Sender sender(port);
    sender.send(cursorFrame({1}, {{1, 0.1f, 0.1f}}, 1));
    entered.get_future().wait();
    constexpr int kMore = 20;
    for (int k = 0; k < kMore; ++k)
        sender.send(cursorFrame({1}, {{1, 0.2f + 0.01f * static_cast<float>(k), 0.1f}}, 2 + k));
    sent.set_value();

    const auto batchesAndFrames = [](const Events& events) {
        Events kept;
        for (const std::string& e : events)
            if (e == "refresh" || e.rfind("batch", 0) == 0) kept.push_back(e);
        return kept;
    };
    Events expected;
    for (std::size_t frames : {platform::UdpReceiver::kMaxBatch,
                               std::size_t{kMore + 1} - platform::UdpReceiver::kMaxBatch}) {
        expected.push_back("batch begins");
        expected.insert(expected.end(), frames, "refresh");
        expected.push_back("batch ends");
    }
    ASSERT_TRUE(listener.waitFor(
        [&](const Events& events) { return batchesAndFrames(events).size() >= expected.size(); }));
    client.disconnect();
    EXPECT_EQ(batchesAndFrames(listener.events()), expected);
}

TEST(TuioClient, DisconnectAtOnceAfterConnectStillStopsTheLoop) {
    // The stop often lands before the receive thread has begun to wait; a
    // lost stop hangs disconnect() (the test's timeout turns that into a
    // failure).
    Connected c(freeUdpPort());
    for (int i = 0; i < 200; ++i) {
        c.connect();
        c.client.disconnect();
        ASSERT_FALSE(c.client.isConnected());
    }
    c.connect();
    Sender(c.port).send(cursorFrame({7}, {{7, 0.25f, 0.5f}}, 1));
    EXPECT_TRUE(c.listener.waitForEvent("+c 7#0 (0.25,0.5)"));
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

namespace {

// A UDP socket on loopback whose own port the test knows, as a tracker's.
class PlainSender {
  public:
    // `from`: the local address, in host order.
    explicit PlainSender(int to, std::uint32_t from = INADDR_LOOPBACK) : to_(to) {
        fd_ = testsupport::openSocket(SOCK_DGRAM);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(from);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        testsupport::Length len = sizeof local;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len);
        port_ = ntohs(local.sin_port);
    }
    ~PlainSender() { testsupport::closeFd(fd_); }
    PlainSender(const PlainSender&) = delete;
    PlainSender& operator=(const PlainSender&) = delete;
    int port() const { return port_; }
    void send(const Packet& packet) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(static_cast<std::uint16_t>(to_));
        ::sendto(fd_, packet.data(), static_cast<int>(packet.size()), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

  private:
    testsupport::Fd fd_;
    int to_;
    int port_ = 0;
};

// The lines a client's sender watch gives, from its receive thread.
struct Notes {
    void add(const char* line) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            lines.emplace_back(line);
        }
        changed.notify_all();
    }
    std::vector<std::string> waitFor(std::size_t n) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return lines.size() >= n; });
        return lines;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> lines;
};

TEST(TuioClient, TellsOfEachSenderOnceAndOfOneThatStoppedWithNothingMoreArriving) {
    const int port = freeUdpPort();
    tuio::TuioClient client(port);
    RecordingListener listener;
    client.addTuioListener(&listener);
    Notes notes;
    const auto quiet = std::chrono::milliseconds(300);
    client.watchSenders([&notes](const char* line) { notes.add(line); }, quiet);
    client.connect(false);
    ASSERT_TRUE(client.isConnected());

    PlainSender a(port), b(port);
    const Packet named = build([](osc::OutboundPacketStream& p) {
        p << osc::BeginBundleImmediate << osc::BeginMessage(kCur) << "source"
          << "table-a@host" << osc::EndMessage;
        alive(p, kCur, {});
        fseq(p, kCur, 1);
        p << osc::EndBundle;
    });
    for (int i = 0; i < 20; ++i) a.send(named);
    b.send(cursorFrame({}, {}, 1));
    const std::string aLine = "127.0.0.1:" + std::to_string(a.port());
    const std::string bLine = "127.0.0.1:" + std::to_string(b.port());
    const std::string arrivedA = "TUIO arriving from " + aLine + " (source \"table-a@host\").";
    const std::string arrivedB = "TUIO arriving from " + bLine + ".";
    const std::string stoppedA = "TUIO from " + aLine + " stopped: nothing came from it for 0.3 s.";
    const std::string stoppedB = "TUIO from " + bLine + " stopped: nothing came from it for 0.3 s.";

    // Nothing more is sent: the receive loop wakes for each sender's moment
    // by itself. How the lines of the two interleave depends on the
    // machine's pace; each sender's come in their order, once each.
    std::vector<std::string> lines = notes.waitFor(4);
    ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
    const auto at = [&lines](const std::string& l) {
        return std::find(lines.begin(), lines.end(), l) - lines.begin();
    };
    EXPECT_LT(at(arrivedA), at(stoppedA)) << ::testing::PrintToString(lines);
    EXPECT_LT(at(arrivedB), at(stoppedB)) << ::testing::PrintToString(lines);
    EXPECT_LT(at(stoppedB), 4) << ::testing::PrintToString(lines);

    // Back after stopping: told again.
    a.send(cursorFrame({}, {}, 2));
    lines = notes.waitFor(5);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[4], "TUIO arriving from " + aLine + ".");
    client.disconnect();
}

TEST(TuioClient, ASilentSendersFingerIsLiftedOnTheReceiveLoopsOwnWakeUp) {
    const int port = freeUdpPort();
    tuio::TuioClient client(port);
    RecordingListener listener;
    client.addTuioListener(&listener);
    Notes notes;
    client.watchSenders([&notes](const char* line) { notes.add(line); }, std::chrono::seconds(60));
    client.setLiftRule({tuio::LiftRule::Kind::after, std::chrono::milliseconds(200)});
    client.connect(false);
    ASSERT_TRUE(client.isConnected());
    PlainSender tracker(port);
    tracker.send(cursorFrame({7}, {{7, 0.25f, 0.5f}}, 1));
    // Nothing more arrives: the loop wakes for the lift by itself.
    ASSERT_TRUE(listener.waitForEvent("-c 7#0")) << ::testing::PrintToString(listener.events());
    const std::vector<std::string> lines = notes.waitFor(2);
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(
        lines[1].rfind(
            "TUIO from 127.0.0.1:" + std::to_string(tracker.port()) + " sent nothing for 0.", 0),
        0u)
        << lines[1];
    client.disconnect();
}

// As a command-line OSC tool sends TUIO: each message a datagram of its own
// from a socket of its own, so from a port of its own.
TEST(TuioClient, MessagesSentOneByOneFromNewPortsMakeFrames) {
    const int port = freeUdpPort();
    Connected c(port);
    c.connect();
    ASSERT_TRUE(c.client.isConnected());
    std::vector<std::unique_ptr<PlainSender>> senders;
    const auto sendAlone = [&](const Packet& p) {
        senders.push_back(std::make_unique<PlainSender>(port));
        senders.back()->send(p);
    };
    sendAlone(build([](osc::OutboundPacketStream& p) { alive(p, kCur, {3}); }));
    sendAlone(build([](osc::OutboundPacketStream& p) { set(p, Cur{3, 0.25f, 0.5f}); }));
    sendAlone(build([](osc::OutboundPacketStream& p) { fseq(p, kCur, 1); }));
    ASSERT_TRUE(c.listener.waitForEvent("+c 3#0 (0.25,0.5)"))
        << ::testing::PrintToString(c.listener.events());
    sendAlone(build([](osc::OutboundPacketStream& p) { alive(p, kCur, {}); }));
    sendAlone(build([](osc::OutboundPacketStream& p) { fseq(p, kCur, 2); }));
    ASSERT_TRUE(c.listener.waitForEvent("-c 3#0")) << ::testing::PrintToString(c.listener.events());
    std::set<int> ports;
    for (const auto& s : senders) ports.insert(s->port());
    EXPECT_EQ(ports.size(), senders.size());
    c.client.disconnect();
}

TEST(TuioClient, OnlyTheListedSendersAreDecodedAndTheOthersAreNamed) {
    // Loopback is all a test has (and Wine binds no other local address):
    // the sender is 127.0.0.1, listed or not.
    const int port = freeUdpPort();
    const auto range = [](std::uint32_t hostOrder, int prefixLength) {
        tuio::AddressRange r;
        r.address = htonl(hostOrder);
        r.prefixLength = prefixLength;
        return r;
    };
    PlainSender tracker(port);
    {
        tuio::TuioClient client(port);
        RecordingListener listener;
        client.addTuioListener(&listener);
        Notes notes;
        client.watchSenders([&notes](const char* line) { notes.add(line); },
                            std::chrono::seconds(60));
        client.acceptOnlyFrom({range(0x0A000000, 8), range(0x7F000002, 32)});
        client.connect(false);
        ASSERT_TRUE(client.isConnected());
        tracker.send(cursorFrame({5}, {{5, 0.9f, 0.9f}}, 1));
        tracker.send(cursorFrame({5}, {{5, 0.8f, 0.9f}}, 2));
        const std::vector<std::string> lines = notes.waitFor(1);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "TUIO from 127.0.0.1:" + std::to_string(tracker.port()) +
                                " ignored: it is not in the --tuio-from list (1 datagrams so "
                                "ignored since the last such line).");
        client.disconnect();
        // Refused before the decoder: nothing heard, the second only counted.
        EXPECT_EQ(listener.events(), Events{});
        EXPECT_EQ(notes.lines.size(), 1u);
    }
    tuio::TuioClient client(port);
    RecordingListener listener;
    client.addTuioListener(&listener);
    client.acceptOnlyFrom({range(0x0A000000, 8), range(0x7F000000, 8)});
    client.connect(false);
    ASSERT_TRUE(client.isConnected());
    tracker.send(cursorFrame({7}, {{7, 0.25f, 0.5f}}, 1));
    ASSERT_TRUE(listener.waitForEvent("+c 7#0 (0.25,0.5)"));
    client.disconnect();
}

// The pages that read TUIO themselves are handed a datagram only when the
// decoder took it as TUIO from a sender it kept: never one it refused.
TEST(TuioClient, OnlyDatagramsTheDecoderTookAreTappedAsTheyArrived) {
    const int port = freeUdpPort();
    tuio::TuioClient client(port);
    RecordingListener listener;
    client.addTuioListener(&listener);
    std::mutex mutex;
    std::vector<Packet> tapped;
    client.tapDatagrams([&](const char* data, std::size_t size) {
        std::lock_guard<std::mutex> lock(mutex);
        tapped.emplace_back(data, data + size);
    });
    client.connect(false);
    ASSERT_TRUE(client.isConnected());

    std::vector<Packet> expected;
    // As many senders as the decoder keeps, each with a frame of its own.
    std::vector<std::unique_ptr<PlainSender>> senders;
    for (std::size_t i = 0; i < tuio::TuioDecoder::kMaxSenders; ++i) {
        senders.push_back(std::make_unique<PlainSender>(port));
        expected.push_back(cursorFrame({}, {}, static_cast<osc::int32>(i + 1)));
        senders.back()->send(expected.back());
    }
    // What the decoder refuses: a frame from one sender more (no place for
    // it), a bundle whose element runs past its end, a message of no TUIO.
    PlainSender extra(port);
    const Packet fromExtra = cursorFrame({9}, {{9, 0.5f, 0.5f}}, 1);
    extra.send(fromExtra);
    const Packet malformed = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0', 0, 0,
                              0,   0,   0,   0,   0,   1,   0,   0,    0, 64};
    senders[0]->send(malformed);
    const Packet notTuio = build([](osc::OutboundPacketStream& p) {
        p << osc::BeginMessage("/not/tuio") << osc::int32{1} << osc::EndMessage;
    });
    senders[0]->send(notTuio);
    // Then a frame from a kept sender again.
    expected.push_back(cursorFrame({3}, {{3, 0.25f, 0.5f}}, 40));
    senders[0]->send(expected.back());

    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return std::find(tapped.begin(), tapped.end(), expected.back()) != tapped.end();
    }));
    client.disconnect();
    EXPECT_TRUE(listener.waitForEvent("+c 3#0 (0.25,0.5)"));
    const struct {
        const char* name;
        const Packet& packet;
    } refused[] = {{"the sender past the bound", fromExtra},
                   {"the malformed bundle", malformed},
                   {"the message of no TUIO", notTuio}};
    for (const auto& r : refused)
        EXPECT_EQ(std::count(tapped.begin(), tapped.end(), r.packet), 0) << r.name << " was tapped";
    // Everything taken, once each, byte for byte.
    std::sort(expected.begin(), expected.end());
    std::sort(tapped.begin(), tapped.end());
    EXPECT_EQ(tapped.size(), expected.size());
    EXPECT_TRUE(tapped == expected);
}

}  // namespace
