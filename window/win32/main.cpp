// The program's entry on Windows: read the command line, then one window,
// run until it is closed.
#include <objbase.h>
#include <windows.h>

#include "core/AppContainer.h"
#include "window/win32/Form1.h"
#include "window/win32/command_line.h"
#include "window/win32/standard_output.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
    // Help, the version and a bad option go out before anything starts.
    const CommandLine options = parseCommandLine(::GetCommandLineW());
    switch (options.action) {
        case CommandLine::Action::showHelp:
            standard_output::write(standard_output::out(), options.helpText);
            return 0;
        case CommandLine::Action::showVersion:
            standard_output::write(standard_output::out(), options.versionText + "\n");
            return 0;
        case CommandLine::Action::fail:
            standard_output::write(standard_output::err(),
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
        // not the program.
        if (options.headless || options.logStdout) window.mirrorLogTo(standard_output::out());
        window.applyCommandLine(options);
        // Headless, the window is made but never shown: the program ends
        // when it is closed (WM_CLOSE) like any other.
        if (options.headless)
            window.loadWithoutShowing();
        else
            window.show(showCommand);
        exitCode = window.run();
        // A TUIO client may still be receiving: stop its thread now, so no
        // listener operation runs while `app` goes away at exit. Closing the
        // window closes neither the server nor the TUIO client otherwise.
        app.stopTuioForExit();
    }
    if (SUCCEEDED(com)) ::CoUninitialize();
    return exitCode;
}
