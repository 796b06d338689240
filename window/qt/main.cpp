// The program's entry: read the command line, then one window, run until it
// is closed (or, headless, until the program is asked to end).
#include <QApplication>
#include <QStyleHints>
#include <QThreadPool>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "core/AppContainer.h"
#include "platform/output.h"
#include "platform/signals.h"
#include "window/autostart.h"
#include "window/page_service.h"
#include "window/program_start.h"
#include "window/qt/Form1.h"
#include "window/qt/close_on_signal.h"
#include "window/qt/copy_claim.h"
#include "window/qt/qt_command_line.h"
#include "window/qt/qt_platform.h"
#include "window/single_copy.h"
#include "window/start_failure.h"

namespace {

bool displayFound() {
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The platforms that draw nowhere a user could see.
bool withoutDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

}  // namespace

int main(int argc, char* argv[]) {
    platform::ignoreBrokenPipe();
    // Read before the application object exists: help, the version and a bad
    // option must work where no display can be opened.
    const CommandLine options = parseQtCommandLine(argc, argv);
    if (const std::optional<int> code = program_start::answerBeforeRunning(
            options, program_start::stdioStreams(), autostart::set))
        return *code;

    // Headless, or with no display to open and no platform asked for, the
    // window lives on Qt's offscreen platform. Qt takes the last -platform
    // it is given, so this one wins over any other.
    const bool platformChosen =
        options.gave("platform") || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
    std::vector<char*> qtArgv(argv, argv + argc);
    char platformOption[] = "-platform";
    char offscreen[] = "offscreen";
    const bool noDisplay = !platformChosen && !displayFound();
    if (options.headless || noDisplay) {
        qtArgv.push_back(platformOption);
        qtArgv.push_back(offscreen);
    }
    int qtArgc = int(qtArgv.size());
    qtArgv.push_back(nullptr);

    // A platform Qt has not, or cannot load, is a bad option like any other.
    const QtPlatformChoice platformChoice = qtPlatformChoice(qtArgc, qtArgv.data());
    const std::string badPlatform = checkQtPlatform(platformChoice, qtArgc, qtArgv.data());
    if (!badPlatform.empty()) {
        std::fprintf(stderr, "%s\n\n%s", badPlatform.c_str(), options.helpText.c_str());
        return kBadCommandLineExit;
    }
    routeQtMessages(platformChoice, options.helpText);

    // Qt takes its own options (-platform and the like) from the arguments.
    QApplication application(qtArgc, qtArgv.data());
    startedQtApplication();
    // The loop ends when this window closes, also while it is hidden in the
    // tray, and not merely when no window is left on screen.
    QApplication::setQuitOnLastWindowClosed(false);
    // Unseen, a text box's blinking caret would only wake the program twice
    // a second for nobody.
    if (withoutDisplay()) QGuiApplication::styleHints()->setCursorFlashTime(0);
    // Qt's own pool of threads (it scales the launcher's picture on them at
    // start) ends each idle one after 30 s: a wake-up of a program at rest,
    // half a minute in. Idle, they cost only their stacks, so they stay.
    QThreadPool::globalInstance()->setExpiryTimeout(-1);
    // One window per pair of ports: a copy already shown on them comes to
    // the front instead. Without a window to show there is nothing to
    // bring forward, and the copy runs as it always has.
    std::optional<CopyClaim> claim;
    if (!options.headless && !withoutDisplay()) {
        const single_copy::Ports ports = single_copy::portsOf(options);
        claim.emplace(single_copy::nameOf(ports));
        if (claim->heldByAnother()) {
            if (claim->askToShow(std::chrono::seconds(10))) {
                std::printf("%s\n", single_copy::alreadyRunning(ports).c_str());
                return 0;
            }
            std::fprintf(stderr, "%s\n", single_copy::notAnswered(ports).c_str());
            return single_copy::kNotAnsweredExit;
        }
    }
    const int exitCode = start_failure::guarded(
        [&](bool& windowRan) {
            Form1 window;
            if (claim && claim->held()) window.answerLaterStarts(*claim);
            QObject::connect(&window, &Form1::formClosed, &application, &QCoreApplication::quit);
            CloseOnSignal closer(window);
            // A reader that went away (a closed pipe) ends the copy of the
            // log, not the program: broken pipes were ignored at the start.
            // One that stops reading holds up nothing.
            if (options.headless || options.logStdout || withoutDisplay())
                window.copyLogToStandardOutput();
            window.applyCommandLine(options);
            // The start page, the manual and the demo pages, on a port of
            // their own and a thread of their own.
            PageService pages;
            pages.start(options, window);
            if (options.headless)
                window.loadWithoutShowing();
            else if (options.minimized)
                window.showMinimized();
            else
                window.show();
            // Shown where no one sees it, it says what --headless says.
            if (!options.headless && noDisplay) window.sayTuioWaitsForPage();
            windowRan = true;
            QApplication::exec();
            // The ports go first, before anything at exit may wait (a name
            // lookup that hangs): a copy started right after this one gets
            // them at once. That also stops the TUIO client's thread, so no
            // listener operation runs while `app` goes away at exit. Closing
            // the window closes neither the server nor the TUIO client
            // otherwise.
            app.releasePortsForExit();
            pages.stop();
            return 0;
        },
        [](const std::string& line) {
            app.releasePortsForExit();
            std::fprintf(stderr, "%s\n", line.c_str());
        });
    // What the log's copy and the diagnostics still hold, unless nobody
    // reads them.
    platform::output::finishStandardStreams();
    return exitCode;
}
