// The program's entry on Linux: read the command line, then either run
// without a window here, with no toolkit loaded, or hand over to the Qt
// window (quorvel-window), which this program never links.
//
// A window is wanted unless --headless is given, or there is no display to
// open and no Qt platform is asked for (-platform, QT_QPA_PLATFORM): then the
// window's logic runs here, its log on standard output, exactly as the
// window would run unseen. Otherwise the window program replaces this one
// (exec, same process and arguments) before anything else has happened, so
// a kiosk or a server without Qt installed runs the same program.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/AppContainer.h"
#include "platform/output.h"
#include "platform/signals.h"
#include "window/autostart.h"
#include "window/command_line.h"
#include "window/console/console_window.h"
#include "window/page_service.h"
#include "window/program_start.h"
#include "window/qt_options.h"
#include "window/start_failure.h"

namespace {

// Where the window program lies beside this one: next to it in a build
// tree, in the package's library folder when installed.
constexpr const char* kWindowProgram = "quorvel-window";
constexpr const char* kInstalledWindowProgram = "../lib/quorvel/quorvel-window";

constexpr const char* kNoWindowProgram =
    "quorvel: the window (%s) cannot be started: %s; running without a window, the log on "
    "standard output.\n";

bool environmentSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

bool displayFound() {
    return environmentSet("DISPLAY") || environmentSet("WAYLAND_DISPLAY");
}

// The folder of this program's own file, with its slash; empty if unknown.
std::string ownFolder() {
    std::vector<char> path(4096);
    const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return std::string();
    const std::string self(path.data(), std::size_t(n));
    const std::size_t slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

// Replaces this process with the window program; returns only if that
// failed, with the reason and the path last tried.
std::string startWindow(char* argv[], std::string& tried) {
    const std::string folder = ownFolder();
    int why = ENOENT;
    for (const char* name : {kWindowProgram, kInstalledWindowProgram}) {
        tried = folder + name;
        if (folder.empty()) break;
        ::execv(tried.c_str(), argv);
        why = errno;
        if (why != ENOENT) break;
    }
    return std::strerror(why);
}

}  // namespace

int main(int argc, char* argv[]) {
    platform::ignoreBrokenPipe();
    // Read as the window reads it, Qt's own options included: help, the
    // version and a bad option give the same text whichever program runs.
    const CommandLine options =
        parseCommandLine(std::vector<std::string>(argv, argv + argc), qtToolkitOptions());
    // The start at login is switched here, not in the window's program: the
    // entry is to start this one, which decides at login whether there is a
    // window to show.
    if (const std::optional<int> code = program_start::answerBeforeRunning(
            options, program_start::stdioStreams(), autostart::set))
        return *code;

    const bool platformChosen = options.gave("platform") || environmentSet("QT_QPA_PLATFORM");
    if (!options.headless && (platformChosen || displayFound())) {
        std::string tried;
        const std::string why = startWindow(argv, tried);
        std::fprintf(stderr, kNoWindowProgram, tried.c_str(), why.c_str());
    }

    const int exitCode = start_failure::guarded(
        [&](bool& windowRan) {
            ConsoleWindow window;
            // A reader that went away (a closed pipe) ends the copy of the
            // log, not the program: broken pipes were ignored at the start.
            // One that stops reading holds up nothing.
            window.copyLogToStandardOutput();
            window.applyCommandLine(options);
            // The start page, the manual and the demo pages, on a port of
            // their own and a thread of their own.
            PageService pages;
            pages.start(options, window);
            // Headless by --headless or for want of a display: the same
            // start either way, its line on TUIO waiting for a page included.
            window.loadWithoutShowing();
            windowRan = true;
            window.run();
            // The ports go first, before anything at exit may wait (a name
            // lookup that hangs): a copy started right after this one gets
            // them at once. That also stops the TUIO client's thread, so no
            // listener operation runs while `app` goes away at exit.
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
