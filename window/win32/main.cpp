// The program's entry on Windows: read the command line, then one window,
// run until it is closed.
#include <objbase.h>
#include <windows.h>

#include "core/AppContainer.h"
#include "platform/output.h"
#include "window/page_service.h"
#include "window/win32/Form1.h"
#include "window/win32/command_line.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    namespace output = platform::output;
    // Help, the version and a bad option go out before anything starts.
    const CommandLine options = parseCommandLine(::GetCommandLineW());
    switch (options.action) {
        case CommandLine::Action::showHelp:
            output::writeFully(output::standardHandle(output::Stream::standardOutput, true),
                               options.helpText);
            return 0;
        case CommandLine::Action::showVersion:
            output::writeFully(output::standardHandle(output::Stream::standardOutput, true),
                               options.versionText + "\n");
            return 0;
        case CommandLine::Action::fail:
            output::writeFully(output::standardHandle(output::Stream::standardError, true),
                               options.error + "\n\n" + options.helpText);
            return kBadCommandLineExit;
        case CommandLine::Action::run:
            break;
    }

    // Sizes in real pixels at the system's DPI, rather than a 96 DPI window
    // that the system stretches (the manifest says so too, for systems that
    // read it first).
    ::SetProcessDPIAware();
    // The shell's start of the browser may need COM on this thread.
    const HRESULT com =
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    int exitCode = 0;
    {
        Form1 window(instance);
        // A reader that went away (a closed pipe) ends the copy of the log,
        // not the program; one that stops reading holds up nothing.
        if (options.headless || options.logStdout) window.copyLogToStandardOutput();
        window.applyCommandLine(options);
        // The start page, the manual and the demo pages, on a port of their
        // own and a thread of their own.
        PageService pages;
        pages.start(options, window);
        // Headless, the window is made but never shown: the program ends
        // when it is closed (WM_CLOSE) like any other.
        if (options.headless)
            window.loadWithoutShowing();
        else
            window.show(showCommand);
        exitCode = window.run();
        // The ports go first, before anything at exit may wait (a name
        // lookup that hangs): a copy started right after this one gets them
        // at once. That also stops the TUIO client's thread, so no listener
        // operation runs while `app` goes away at exit. Closing the window
        // closes neither the server nor the TUIO client otherwise.
        app.releasePortsForExit();
        pages.stop();
    }
    if (SUCCEEDED(com)) ::CoUninitialize();
    // What the log's copy and the diagnostics still hold, unless nobody
    // reads them.
    platform::output::finishStandardStreams();
    return exitCode;
}
