// Interoperability: a WebSocket client library nobody here wrote (Debian's
// python3-websockets) completes the handshake against ServerSocket and
// receives the frames sent, decoded as valid UTF-8 text.
//
// The test runs the server's polling loop in this process, the way the
// service tick does, and the client as a child process on the same port.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>

#include "server_fixture.h"

extern char** environ;

namespace {

using namespace wstest;

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 0xF];
    }
    return out;
}

TEST_F(ServerTest, PythonWebsocketsClientReceivesTheFrames) {
    // What is sent, and what the client must decode from it.
    struct {
        std::string sent;
        std::string received;
    } const messages[] = {
        {"3,A,0.500000,0.250000", "3,A,0.500000,0.250000"},
        {"", ""},
        {std::string(125, 'x'), std::string(125, 'x')},
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x9C\x93",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x9C\x93"},
        // Cut at 125 bytes: the client fails the connection if the cut
        // splits the two-byte character.
        {std::string(124, 'a') + "\xC3\xA9" + " and more", std::string(124, 'a')},
    };
    const int count = static_cast<int>(sizeof messages / sizeof messages[0]);

    listenAnyPort();
    const std::string port = std::to_string(server.localPort());
    const std::string countText = std::to_string(count);

    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    const char* argv[] = {QUORVEL_TEST_PYTHON, QUORVEL_INTEROP_CLIENT, port.c_str(),
                          countText.c_str(), nullptr};
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, QUORVEL_TEST_PYTHON, &actions, nullptr,
                                const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ASSERT_EQ(spawned, 0) << "cannot start " << QUORVEL_TEST_PYTHON;
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);

    // The service tick's part: accept, read, and once active send the lines.
    std::string output;
    bool sent = false;
    int status = 0;
    bool exited = waitUntil([&] {
        if (server.state() == ServerSocket::listening) {
            server.acceptClient();
        } else if (server.state() == ServerSocket::connected ||
                   server.state() == ServerSocket::active) {
            if (server.readData() == ServerSocket::handshakeDone && !sent) {
                for (const auto& m : messages) server.frameAndSend(m.sent.c_str());
                sent = true;
            }
        }
        char buf[4096];
        ssize_t n;
        while ((n = ::read(out[0], buf, sizeof buf)) > 0)
            output.append(buf, static_cast<size_t>(n));
        return ::waitpid(pid, &status, WNOHANG) == pid;
    });
    if (!exited) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    char buf[4096];
    ssize_t n;
    while ((n = ::read(out[0], buf, sizeof buf)) > 0) output.append(buf, static_cast<size_t>(n));
    ::close(out[0]);

    ASSERT_TRUE(exited) << "the client did not finish";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "client output:\n" << output;
    std::string expected;
    for (const auto& m : messages) expected += hex(m.received) + "\n";
    EXPECT_EQ(output, expected);

    Lines log = serverLog.takeLog();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "Handshake complete.  Ready to send TUIO events over WebSocket!"),
              log.end());
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "WARNING: payload data > 125 bytes not implemented! Truncated."),
              log.end());

    // The client's closing handshake is data after the handshake: it drops
    // the client, and the server waits for the next one.
    EXPECT_TRUE(waitUntil([&] {
        if (server.state() == ServerSocket::active) server.readData();
        return server.state() == ServerSocket::listening;
    }));
}

}  // namespace
