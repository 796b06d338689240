// quorvel-soak-host: the program as window/qt/main.cpp runs it without a
// display (the log's copy on standard output), with two additions for the
// soak bench: once a second it prints how many lines and characters the
// window's message log holds, read from the real log (the program has no
// other way to tell the size of its log), and whether Exhaustive logging is
// on, which SIGUSR1 switches (at the next report), as a user ticking the box
// would. Never installed.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <cstdio>

#include "core/AppContainer.h"
#include "core/control.h"
#include "platform/output.h"
#include "platform/signals.h"
#include "window/qt/Form1.h"
#include "window/qt/close_on_signal.h"

namespace {

std::atomic<bool> gSwitchLogging{false};

void onSwitchLogging(int) {
    gSwitchLogging = true;
}

}  // namespace

int main(int argc, char* argv[]) {
    platform::ignoreBrokenPipe();
    std::signal(SIGUSR1, onSwitchLogging);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    {
        Form1 window;
        QObject::connect(&window, &Form1::formClosed, &application, &QCoreApplication::quit);
        CloseOnSignal closer(window);
        window.copyLogToStandardOutput();
        window.show();
        QTimer report;
        QObject::connect(&report, &QTimer::timeout, &window, [&window] {
            if (gSwitchLogging.exchange(false)) t_changeLogTraffic(!app.logTraffic);
            auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("messageArea"));
            if (log == nullptr) return;
            // Through the queued writer, as the log's copy: a bench that
            // stops reading must not hold this up either.
            char line[128];
            std::snprintf(line, sizeof line,
                          "quorvel-soak-host: log %d lines %d characters, exhaustive logging %s\n",
                          log->document()->blockCount(), log->document()->characterCount(),
                          app.logTraffic ? "on" : "off");
            platform::output::standardOutput().put(line);
        });
        report.start(1000);
        QApplication::exec();
        app.releasePortsForExit();
    }
    platform::output::finishStandardStreams();
    return 0;
}
