// quorvel-soak-host: the program as window/qt/main.cpp runs it, with one
// addition for the soak bench: once a second it prints how many lines and
// characters the window's message log holds, read from the real log. The
// program has no other way to tell the size of its log. Never installed.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QTimer>
#include <cstdio>

#include "core/AppContainer.h"
#include "window/qt/Form1.h"
#include "window/qt/close_on_signal.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    {
        Form1 window;
        QObject::connect(&window, &Form1::formClosed, &application, &QCoreApplication::quit);
        CloseOnSignal closer(window);
        window.show();
        QTimer report;
        QObject::connect(&report, &QTimer::timeout, &window, [&window] {
            auto* log = window.findChild<QPlainTextEdit*>(QStringLiteral("messageArea"));
            if (log == nullptr) return;
            std::printf("quorvel-soak-host: log %d lines %d characters\n",
                        log->document()->blockCount(), log->document()->characterCount());
            std::fflush(stdout);
        });
        report.start(1000);
        QApplication::exec();
        app.stopTuioForExit();
    }
    return 0;
}
