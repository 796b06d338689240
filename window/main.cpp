// The program's entry: one window, run until the user closes it.
#include <QApplication>

#include "core/AppContainer.h"
#include "platform/signals.h"
#include "window/Form1.h"
#include "window/close_on_signal.h"

int main(int argc, char* argv[]) {
    platform::ignoreBrokenPipe();
    // The command line is not used; Qt takes its own options (-platform) from it.
    QApplication application(argc, argv);
    // The loop ends when this window closes, also while it is hidden in the
    // tray, and not merely when no window is left on screen.
    QApplication::setQuitOnLastWindowClosed(false);
    {
        Form1 window;
        QObject::connect(&window, &Form1::formClosed, &application, &QCoreApplication::quit);
        CloseOnSignal closer(window);
        window.show();
        QApplication::exec();
        // A TUIO client may still be receiving: stop its thread now, so no
        // listener operation runs while `app` goes away at exit. Closing the
        // window closes neither the server nor the TUIO client otherwise.
        app.stopTuioForExit();
    }
    return 0;
}
