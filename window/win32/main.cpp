// The program's entry on Windows: read the command line, then one window,
// run until it is closed; or, with --headless, no window at all: the
// window's logic runs as on a Linux machine without a display
// (window/console/console_window.h), its log on standard output, so that
// it runs where no desktop is (at boot from the Task Scheduler, under a
// service wrapper).
#include <objbase.h>
#include <windows.h>

#include <chrono>
#include <optional>
#include <string>

#include "core/AppContainer.h"
#include "platform/output.h"
#include "window/autostart.h"
#include "window/console/console_window.h"
#include "window/page_service.h"
#include "window/program_start.h"
#include "window/single_copy.h"
#include "window/start_failure.h"
#include "window/win32/Form1.h"
#include "window/win32/command_line.h"
#include "window/win32/copy_claim.h"
#include "window/win32/dpi.h"
#include "window/win32/wide_text.h"
#include "window/window_texts.h"

namespace {

// A failure is written where the user asked for output (a console, a
// redirection); a program started from Explorer or a shortcut has neither,
// and shows it in a message box instead.
void reportFailure(const std::string& line) {
    namespace output = platform::output;
    const output::Handle to = output::standardHandle(output::Stream::standardError, true);
    if (to != nullptr && to != INVALID_HANDLE_VALUE && output::writeFully(to, line + "\n")) return;
    ::MessageBoxW(nullptr, win32_text::fromBytes(line).c_str(),
                  win32_text::fromBytes(window_texts::kTitle).c_str(),
                  MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// --headless: no window is made, so none is needed: it runs without a
// desktop. It ends when asked to (ConsoleWindow::run) and returns 0.
int runHeadless(const CommandLine& options, bool& windowRan) {
    ConsoleWindow window;
    // A reader that went away (a closed pipe) ends the copy of the log, not
    // the program; one that stops reading holds up nothing.
    window.copyLogToStandardOutput();
    window.applyCommandLine(options);
    PageService pages;
    pages.start(options, window);
    window.loadWithoutShowing();
    windowRan = true;
    window.run();
    // The ports first, as the window's run releases them.
    app.releasePortsForExit();
    pages.stop();
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    namespace output = platform::output;
    // Help, the version and a bad option go out before anything starts.
    const CommandLine options = parseCommandLine(::GetCommandLineW());
    program_start::Output to;
    to.standardOutput = [](const std::string& text) {
        output::writeFully(output::standardHandle(output::Stream::standardOutput, true), text);
    };
    to.standardError = [](const std::string& text) {
        output::writeFully(output::standardHandle(output::Stream::standardError, true), text);
    };
    to.failure = reportFailure;
    if (const std::optional<int> code =
            program_start::answerBeforeRunning(options, to, autostart::set))
        return *code;

    // One window per pair of ports: a copy already running on them comes
    // to the front instead. Headless there is no window to bring forward,
    // and the copy runs as it always has.
    std::optional<CopyClaim> claim;
    if (!options.headless) {
        const single_copy::Ports ports = single_copy::portsOf(options);
        claim.emplace(single_copy::nameOf(ports));
        if (claim->heldByAnother()) {
            if (claim->askToShow(std::chrono::seconds(10))) {
                output::writeFully(output::standardHandle(output::Stream::standardOutput, true),
                                   single_copy::alreadyRunning(ports) + "\n");
                return 0;
            }
            reportFailure(single_copy::notAnswered(ports));
            return single_copy::kNotAnsweredExit;
        }
    }

    // Sizes in real pixels at each screen's DPI, rather than a 96 DPI window
    // that the system stretches (the manifest says so too, for systems that
    // read it first).
    win32_dpi::beAware();
    // The shell's start of the browser may need COM on this thread.
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const int exitCode = start_failure::guarded(
        [&](bool& windowRan) {
            if (options.headless) return runHeadless(options, windowRan);
            Form1 window(instance);
            if (claim && claim->held()) claim->announce(window.handle());
            // A reader that went away (a closed pipe) ends the copy of the
            // log, not the program; one that stops reading holds up nothing.
            if (options.logStdout) window.copyLogToStandardOutput();
            window.applyCommandLine(options);
            // The start page, the manual and the demo pages, on a port of
            // their own and a thread of their own.
            PageService pages;
            pages.start(options, window);
            window.show(options.minimized ? SW_SHOWMINNOACTIVE : showCommand);
            windowRan = true;
            const int code = window.run();
            // The ports go first, before anything at exit may wait (a name
            // lookup that hangs): a copy started right after this one gets
            // them at once. That also stops the TUIO client's thread, so no
            // listener operation runs while `app` goes away at exit. Closing
            // the window closes neither the server nor the TUIO client
            // otherwise.
            app.releasePortsForExit();
            pages.stop();
            return code;
        },
        [](const std::string& line) {
            app.releasePortsForExit();
            reportFailure(line);
        });
    if (SUCCEEDED(com)) ::CoUninitialize();
    // What the log's copy and the diagnostics still hold, unless nobody
    // reads them.
    platform::output::finishStandardStreams();
    return exitCode;
}
