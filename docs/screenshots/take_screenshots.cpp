// Takes the README's screenshots of the two views of the real window.
//
// Run it on a real X display (Xvfb serves) inside a private network
// namespace, so the window's fixed ports cannot meet a running copy:
//   take_screenshots.sh BUILD_DIR
// It starts the window as the program does, waits until automatic mode has
// opened the WebSocket port, and saves basic-view.png and advanced-view.png
// into the folder given as its argument.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QThread>
#include <cstdio>

#include "window/qt/Form1.h"

namespace {

// Lets the window run until the condition holds, for at most 20 s.
template <class Condition>
bool runUntil(Condition done) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > 20000) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

bool save(Form1& window, const QString& path) {
    if (!window.grab().save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    Form1 window;
    window.show();
    auto* status = window.findChild<QLabel*>(QStringLiteral("status_label"));
    if (!runUntil([&] { return status->text() == QStringLiteral("Listening"); })) {
        std::fprintf(stderr, "the window did not start listening\n");
        return 1;
    }
    // A moment more, so the view has painted what it shows.
    QElapsedTimer settle;
    settle.start();
    runUntil([&] { return settle.elapsed() > 300; });
    if (!save(window, dir + QStringLiteral("/basic-view.png"))) return 1;
    window.findChild<QPushButton*>(QStringLiteral("advancedButton"))->click();
    settle.restart();
    runUntil([&] { return settle.elapsed() > 300; });
    if (!save(window, dir + QStringLiteral("/advanced-view.png"))) return 1;
    return 0;
}
