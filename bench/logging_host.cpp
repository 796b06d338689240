// quorvel-bench-logging-host: the program as window/qt/main.cpp runs it, with
// one difference: once the window has loaded, "Exhaustive logging" is ticked
// the way a user ticks it, so its handler, the core and the log run for real.
// The switch lives only in the window, and the program takes no options, so
// the benchmark measures logging through this host. Never installed.
#include "bench/logging_host.h"

#include <QApplication>
#include <QCheckBox>
#include <QTimer>
#include <cstdio>

#include "core/AppContainer.h"
#include "window/qt/Form1.h"
#include "window/qt/close_on_signal.h"

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    int code = 0;
    {
        Form1 window;
        QObject::connect(&window, &Form1::formClosed, &application, &QCoreApplication::quit);
        CloseOnSignal closer(window);
        window.show();
        // The load handler ran inside show(); the box is ticked from the
        // loop, as a click would be, so the window has settled first.
        QTimer::singleShot(0, &window, [&window, &code] {
            auto* box = window.findChild<QCheckBox*>(QStringLiteral("log_traffic_check_box"));
            if (box != nullptr) box->setChecked(true);
            if (box == nullptr || !app.logTraffic.load()) {
                std::fprintf(stderr, "quorvel-bench-logging-host: could not tick the box\n");
                code = 1;
                window.close();
                return;
            }
            std::printf("%s\n", bench::kLoggingOnLine);
            std::fflush(stdout);
        });
        QApplication::exec();
        app.stopTuioForExit();
    }
    return code;
}
