// Helpers for the tests of the real window on Qt's offscreen platform, with
// the real core underneath: free loopback ports, bounded waits that keep the
// window's event loop (and so the service tick) running, and a minimal
// WebSocket browser on a real socket.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/app_state_reset.h"
#include "tests/support/free_port.h"
#include "window/qt/Form1.h"

namespace wintest {

inline int freeTcpPort() {
    return testsupport::freePort(SOCK_STREAM);
}
inline int freeUdpPort() {
    return testsupport::freePort(SOCK_DGRAM);
}

// Runs the event loop until done() holds; false if it never did within a
// generous bound (a stuck test fails instead of hanging).
template <class Condition>
bool waitUntil(Condition done, int boundMs = 20000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > boundMs) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

template <class Widget>
Widget* control(const QWidget& window, const char* name) {
    return window.findChild<Widget*>(QLatin1String(name));
}

// Lets the window put the text logged so far into its log, as it does when
// its loop next runs; only that, no tick or other event.
inline void showPendingLog(const QWidget& window) {
    QCoreApplication::sendPostedEvents(const_cast<QWidget*>(&window), QEvent::MetaCall);
}

// The message log, one entry per line.
inline QStringList logLines(const QWidget& window) {
    showPendingLog(window);
    return control<QPlainTextEdit>(window, "messageArea")->toPlainText().split(QLatin1Char('\n'));
}

inline int countLines(const QWidget& window, const QString& line) {
    return int(logLines(window).count(line));
}

// Types free ports into both port boxes, so the window cannot meet a running
// copy of the program or another test on the fixed ports.
inline void useFreePorts(const QWidget& window, int* wsPort = nullptr, int* tuioPort = nullptr) {
    const int ws = freeTcpPort(), tuio = freeUdpPort();
    control<QLineEdit>(window, "server_port_textbox")->setText(QString::number(ws));
    control<QLineEdit>(window, "tuio_port_textbox")->setText(QString::number(tuio));
    if (wsPort) *wsPort = ws;
    if (tuioPort) *tuioPort = tuio;
}

// A browser reduced to what the tests need: connect, send the opening
// handshake, collect what the server sends and cut it into text frames.
class TestBrowser {
  public:
    ~TestBrowser() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool connectTo(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(uint16_t(port));
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return false;
        ::fcntl(fd_, F_SETFL, O_NONBLOCK);
        return true;
    }

    void sendHandshake(int port) {
        const std::string request =
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        [[maybe_unused]] ssize_t n = ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
    }

    // Reads what has arrived, without waiting.
    void poll() {
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) received_.append(buf, size_t(n));
    }

    bool handshakeAnswered() {
        poll();
        const size_t end = received_.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        if (!answer_) {
            answer_ = received_.substr(0, end + 4);
            received_.erase(0, end + 4);
        }
        return true;
    }
    const std::string& answer() const { return *answer_; }

    // The next complete server text frame's payload, if one has arrived.
    std::optional<std::string> nextFrame() {
        poll();
        if (!answer_ || received_.size() < 2) return std::nullopt;
        const size_t len = uint8_t(received_[1]) & 0x7f;  // the server sends <= 125
        if (received_.size() < 2 + len) return std::nullopt;
        std::string payload = received_.substr(2, len);
        lastOpcodeByte_ = uint8_t(received_[0]);
        received_.erase(0, 2 + len);
        return payload;
    }
    uint8_t lastOpcodeByte() const { return lastOpcodeByte_; }

  private:
    int fd_ = -1;
    std::string received_;
    std::optional<std::string> answer_;
    uint8_t lastOpcodeByte_ = 0;
};

}  // namespace wintest
