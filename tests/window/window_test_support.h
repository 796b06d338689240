// Helpers for the tests of the real window on Qt's offscreen platform, with
// the real core underneath: free loopback ports, bounded waits that keep the
// window's event loop (and so the service tick) running, and a minimal
// WebSocket browser on a real socket.
#pragma once

#include <sys/socket.h>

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
#include "window_peers.h"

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

// A browser reduced to what the tests need (window_peers.h).
using TestBrowser = Page;

}  // namespace wintest
