// When the service tick runs, with the real window and core: a browser is
// accepted, served and let go on its sockets' readiness, touches reach it on
// the receive thread's signal, and timer1 covers only what is due at a
// moment (the handshake's deadline, automatic mode's next attempt). Real
// sockets and real TUIO datagrams on loopback.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/AppContainer.h"
#include "platform/net.h"
#include "window/qt/Form1.h"
#include "window_test_support.h"

using wintest::control;
using wintest::countLines;
using wintest::logLines;
using wintest::waitUntil;

namespace {

using wintest::Tracker;

// The descriptor of this process's UDP socket bound to port, or -1.
int udpSocketOnPort(int port) {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int found = -1;
    while (dirent* entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        int type = 0;
        socklen_t len = sizeof type;
        sockaddr_in addr{};
        socklen_t addrLen = sizeof addr;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) == 0 && type == SOCK_DGRAM &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &addrLen) == 0 &&
            addr.sin_family == AF_INET && ntohs(addr.sin_port) == port)
            found = fd;
    }
    ::closedir(dir);
    return found;
}

class WindowTick : public testsupport::FreshApplicationState, public testing::Test {
  protected:
    void start(bool automatic) {
        wintest::useFreePorts(window, &wsPort, &tuioPort);
        if (!automatic) control<QCheckBox>(window, "automatic_check_box")->setChecked(false);
        window.show();
        timer1 = control<QTimer>(window, "timer1");
        ASSERT_TRUE(timer1 != nullptr);
    }
    QString text(const char* label) { return control<QLabel>(window, label)->text(); }

    // Waits as waitUntil does, but whenever timer1 is armed for a later
    // moment it is stopped: only the sockets, the receive thread's signal and
    // the runs that follow a run at once (interval 0) may drive the window.
    template <class Condition>
    bool waitWithoutTimedTicks(Condition done) {
        return waitUntil([&] {
            if (timer1->isActive() && timer1->interval() > 0) timer1->stop();
            return done();
        });
    }

    bool tuioReceiving() { return app.tuioClientConnected(); }

    Form1 window;
    QTimer* timer1 = nullptr;
    int wsPort = 0;
    int tuioPort = 0;
};

}  // namespace

// A receive loop that dies by itself, with nothing else to wake the window
// (automatic mode off, no server): its signal runs the health check.
TEST_F(WindowTick, TheHealthCheckFiresWhenTheReceiveLoopDies) {
    start(false);
    QTest::mouseClick(control<QPushButton>(window, "connect_button"), Qt::LeftButton);
    ASSERT_TRUE(tuioReceiving());
    ASSERT_TRUE(waitUntil([&] { return !timer1->isActive(); })) << "nothing is due";

    // The socket's descriptor now names something that is no socket: the
    // next datagram wakes the loop, its receive fails and the loop ends.
    const int socketFd = udpSocketOnPort(tuioPort);
    ASSERT_GE(socketFd, 0);
    const int notASocket = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(notASocket, 0);
    ASSERT_EQ(::dup2(notASocket, socketFd), socketFd);
    ::close(notASocket);
    Tracker(tuioPort).frame({});

    ASSERT_TRUE(waitUntil([] { return !app.holdsTuioClient(); }));
    const QStringList lines = logLines(window);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2],
              QStringLiteral("Something went wrong with the TUIO udp client, disconnecting"));
    EXPECT_EQ(lines.last(), QStringLiteral("disconnecting TUIO client"));
    EXPECT_EQ(text("tuioStatusLabel"), QStringLiteral("Not connected"));
    EXPECT_TRUE(control<QPushButton>(window, "connect_button")->isEnabled());
}

// A socket library that fails to start is tried again with nothing else
// going on (automatic mode off, so no attempt to listen wakes the window).
TEST_F(WindowTick, AFailedSocketLibraryStartIsTriedAgainUntilItWorks) {
    platform::net::failStartupForTesting(true);
    start(false);
    const QString failed = QStringLiteral("Error while calling WSAStartup.");
    ASSERT_TRUE(waitUntil([&] { return countLines(window, failed) >= 3; }));
    EXPECT_FALSE(ServerSocket::ourInitialized);
    platform::net::failStartupForTesting(false);
    ASSERT_TRUE(waitUntil([] { return ServerSocket::ourInitialized; }));
    EXPECT_EQ(countLines(window, QStringLiteral("WSAStartup successful")), 1);
    ASSERT_TRUE(waitUntil([&] { return !timer1->isActive(); })) << "then nothing is due";
}
