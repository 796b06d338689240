// Runs inside a private network namespace (see program_test.cpp): starts the
// real program on Qt's offscreen platform, waits until automatic mode
// listens on the fixed port 3334, and asks the program to close with
// SIGTERM, the way a session or service manager does.
//
//   window_program_probe QUORVEL idle       close while waiting for a browser
//   window_program_probe QUORVEL streaming  first a browser and a TUIO tracker
//                                           streaming touches to 3333, then
//                                           close while they keep going
//
// Prints what it saw; exits 0 when the program exited by itself with code 0.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <osc/OscOutboundPacketStream.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
// Generous bounds: a stuck program fails the test instead of hanging it.
constexpr auto kBound = std::chrono::seconds(60);

pid_t gProgram = -1;

int fail(const char* what) {
    std::fprintf(stderr, "probe: %s\n", what);
    if (gProgram > 0) {
        ::kill(gProgram, SIGKILL);
        ::waitpid(gProgram, nullptr, 0);
    }
    return 1;
}

sockaddr_in loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(uint16_t(port));
    return addr;
}

// Connects to the WebSocket port once the program listens there; -1 if it never does.
int connectWhenListening(int port) {
    const auto end = Clock::now() + kBound;
    while (Clock::now() < end) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in addr = loopback(port);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
        ::close(fd);
        int status = 0;
        if (::waitpid(gProgram, &status, WNOHANG) == gProgram) {
            gProgram = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// Reads until `needle` has arrived; false at the bound or when the peer closes.
bool readUntil(int fd, std::string& got, const std::string& needle) {
    const auto end = Clock::now() + kBound;
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    while (Clock::now() < end) {
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) got.append(buf, size_t(n));
        if (n == 0) return false;
        if (got.find(needle) != std::string::npos) return true;
        if (n < 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// A tracker with one finger moving in a circle, one bundle per millisecond.
void streamTouches(const std::atomic<bool>& stop, std::atomic<long>& sent) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in to = loopback(3333);
    char buf[512];
    for (int32_t fseq = 1; !stop; ++fseq) {
        osc::OutboundPacketStream p(buf, sizeof buf);
        const float x = 0.5f + 0.3f * float(std::cos(fseq * 0.01)),
                    y = 0.5f + 0.3f * float(std::sin(fseq * 0.01));
        p << osc::BeginBundleImmediate;
        p << osc::BeginMessage("/tuio/2Dcur") << "source"
          << "probe" << osc::EndMessage;
        p << osc::BeginMessage("/tuio/2Dcur") << "alive" << int32_t(7) << osc::EndMessage;
        p << osc::BeginMessage("/tuio/2Dcur") << "set" << int32_t(7) << x << y << 0.0f << 0.0f
          << 0.0f << osc::EndMessage;
        p << osc::BeginMessage("/tuio/2Dcur") << "fseq" << fseq << osc::EndMessage;
        p << osc::EndBundle;
        ::sendto(fd, p.Data(), p.Size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        ++sent;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s QUORVEL idle|streaming\n", argv[0]);
        return 2;
    }
    const bool streaming = std::strcmp(argv[2], "streaming") == 0;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    gProgram = ::fork();
    if (gProgram == 0) {
        ::execl(argv[1], argv[1], static_cast<char*>(nullptr));
        _exit(127);
    }
    if (gProgram < 0) return fail("cannot start the program");

    const int ws = connectWhenListening(3334);
    if (ws < 0) return fail("the program never listened on 3334");
    std::printf("listening on 3334\n");

    std::atomic<bool> stop{false};
    std::atomic<long> sent{0};
    std::thread tracker;
    if (streaming) {
        const std::string request =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:3334\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
            "Sec-WebSocket-Version: 13\r\n\r\n";
        ::send(ws, request.data(), request.size(), MSG_NOSIGNAL);
        std::string got;
        if (!readUntil(ws, got, "\r\n\r\n") || got.find(" 101 ") == std::string::npos)
            return fail("no opening handshake answer");
        std::printf("handshake answered\n");
        // Automatic mode connects TUIO once the browser is active; from then
        // on touches arrive as frames "7,A,..." or "<id>,U,...".
        tracker = std::thread(streamTouches, std::cref(stop), std::ref(sent));
        if (!readUntil(ws, got, ",U,")) {
            stop = true;
            tracker.join();
            return fail("no touch event reached the browser");
        }
        std::printf("touch events flowing\n");
    }

    ::kill(gProgram, SIGTERM);
    const long sentAtClose = sent;
    int status = 0;
    pid_t done = 0;
    const auto end = Clock::now() + kBound;
    while ((done = ::waitpid(gProgram, &status, WNOHANG)) == 0 && Clock::now() < end) {
        char buf[4096];
        while (::recv(ws, buf, sizeof buf, MSG_DONTWAIT) > 0) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    if (tracker.joinable()) tracker.join();
    ::close(ws);
    if (done != gProgram) return fail("the program did not end after SIGTERM");
    gProgram = -1;
    if (streaming && sent == sentAtClose) return fail("the tracker stopped before the program");
    if (!WIFEXITED(status)) {
        std::fprintf(stderr, "probe: the program died of signal %d\n", WTERMSIG(status));
        return 1;
    }
    std::printf("exit code %d\n", WEXITSTATUS(status));
    return WEXITSTATUS(status) == 0 ? 0 : 1;
}
