// Shared pieces of the WebSocket server tests: a plain blocking TCP client on
// loopback, bounded polling of the server, and a fixture that brings a
// ServerSocket with a recording log into any of its four states.
//
// Every wait is bounded by a generous deadline and only fails when it runs
// out; nothing asserts how long anything took.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/net.h"
#include "tests/support/test_socket.h"
#include "websocket/ServerSocket.h"
#include "websocket/server_log.h"

namespace wstest {

using testsupport::Fd;
using testsupport::kNoFd;

constexpr auto kDeadline = std::chrono::seconds(20);

// Polls pred every millisecond until it holds or the deadline passes.
inline bool waitUntil(const std::function<bool()>& pred) {
    auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The RFC 6455 section 1.3 sample request and its accept value.
inline std::string sampleRequest(
    const std::string& keyLine = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n") {
    return "GET /chat HTTP/1.1\r\n"
           "Host: server.example.com\r\n"
           "Upgrade: websocket\r\n"
           "Connection: Upgrade\r\n" +
           keyLine +
           "Origin: http://example.com\r\n"
           "Sec-WebSocket-Protocol: chat, superchat\r\n"
           "Sec-WebSocket-Version: 13\r\n\r\n";
}
constexpr char kSampleAccept[] = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";

inline std::string responseFor(const std::string& accept) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: "
           "Upgrade\r\nSec-WebSocket-Accept: " +
           accept + "\r\n\r\n";
}

// A blocking loopback client, the browser's side of the connection.
class TestClient {
  public:
    // receiveBuffer: when not 0, the receive buffer the connection starts
    // with, so that the window it offers never grows past it.
    explicit TestClient(int port, int receiveBuffer = 0) {
        fd_ = testsupport::openSocket(SOCK_STREAM);
        if (receiveBuffer != 0) testsupport::setOption(fd_, SOL_SOCKET, SO_RCVBUF, receiveBuffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~TestClient() { close(); }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    bool connected() const { return connected_; }
    int localPort() const {
        sockaddr_in addr{};
        testsupport::Length len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }

    void sendAll(const std::string& bytes) {
        std::size_t off = 0;
        while (off < bytes.size()) {
            long n = testsupport::sendSome(fd_, bytes.data() + off, bytes.size() - off);
            ASSERT_GT(n, 0) << "client send failed";
            off += static_cast<std::size_t>(n);
        }
    }

    // Reads exactly count bytes; fewer if the connection ends or the
    // deadline passes.
    std::string readBytes(std::size_t count) {
        std::string out;
        while (out.size() < count) {
            char buf[4096];
            std::size_t want = std::min(sizeof buf, count - out.size());
            long n = readSome(buf, want);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

    // Reads until the server closes the connection; eof tells whether it did.
    std::string readToEnd(bool* eof) {
        std::string out;
        *eof = false;
        for (;;) {
            char buf[4096];
            long n = readSome(buf, sizeof buf);
            if (n == 0) {
                *eof = true;
                break;
            }
            if (n < 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }

    void close() {
        if (fd_ != kNoFd) testsupport::closeFd(fd_);
        fd_ = kNoFd;
    }
    // Closes with an RST instead of a FIN.
    void reset() {
        linger lg{1, 0};
        testsupport::setOption(fd_, SOL_SOCKET, SO_LINGER, lg);
        close();
    }
    // Stops reading and keeps a small window, so the server's sends back up.
    void shrinkReceiveBuffer() {
        int size = 4096;
        testsupport::setOption(fd_, SOL_SOCKET, SO_RCVBUF, size);
    }

  private:
    long readSome(char* buf, std::size_t len) {
        int ms = static_cast<int>(std::chrono::milliseconds(kDeadline).count());
        if (!testsupport::waitReadable(fd_, ms)) return -1;
        return testsupport::receiveSome(fd_, buf, len);
    }

    Fd fd_ = kNoFd;
    bool connected_ = false;
};

// Records every line the server logs, in order, for as long as it lives.
class RecordingServerLog : public websocket::LogSink {
  public:
    RecordingServerLog() { websocket::setLogSink(this); }
    ~RecordingServerLog() {
        if (websocket::logSink() == this) websocket::setLogSink(nullptr);
    }
    RecordingServerLog(const RecordingServerLog&) = delete;
    RecordingServerLog& operator=(const RecordingServerLog&) = delete;

    void consoleMsg(const char* msg) override { lines_.emplace_back(msg); }
    // The lines logged since the last call, which clears them.
    std::vector<std::string> takeLog() {
        std::vector<std::string> out;
        out.swap(lines_);
        return out;
    }

  private:
    std::vector<std::string> lines_;
};

// A server with a recording log, and the steps to each state.
class ServerTest : public ::testing::Test {
  protected:
    // The process-wide parts of the server, as a fresh process has them, so
    // the tests pass in any order in one process.
    void SetUp() override {
        ServerSocket::ourInitialized = false;
        platform::net::failStartupForTesting(false);
        platform::net::failListenForTesting(false);
        platform::net::limitSendsForTesting(0);
        platform::net::setNameResolverForTesting(nullptr);
    }

    void listenAnyPort() {
        ASSERT_EQ(server.listen(0), 1);
        ASSERT_EQ(server.state(), ServerSocket::listening);
        serverLog.takeLog();
    }

    // Connects a client and polls acceptClient until it is taken.
    std::unique_ptr<TestClient> connectClient() {
        auto client = std::make_unique<TestClient>(server.localPort());
        EXPECT_TRUE(client->connected());
        EXPECT_TRUE(waitUntil([&] {
            server.acceptClient();
            return server.state() == ServerSocket::connected;
        }));
        serverLog.takeLog();
        return client;
    }

    // Polls readData until it does something; returns its result.
    int pollRead() {
        int result = 0;
        EXPECT_TRUE(waitUntil([&] { return (result = server.readData()) != 0; }))
            << "readData never saw anything";
        return result;
    }

    // Listening, accepted and, for active, the sample handshake answered and
    // the response read off the client.
    std::unique_ptr<TestClient> clientIn(ServerSocket::ServerState target) {
        if (target == ServerSocket::notListening) return nullptr;
        listenAnyPort();
        if (target == ServerSocket::listening) return nullptr;
        auto client = connectClient();
        if (target == ServerSocket::active) {
            client->sendAll(sampleRequest());
            EXPECT_EQ(pollRead(), ServerSocket::handshakeDone);
            EXPECT_EQ(client->readBytes(129), responseFor(kSampleAccept));
            serverLog.takeLog();
        }
        EXPECT_EQ(server.state(), target);
        return client;
    }

    RecordingServerLog serverLog;  // first: it must exist before the server logs
    ServerSocket server;
};

using Lines = std::vector<std::string>;

}  // namespace wstest
