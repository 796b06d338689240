// The program's entry on Windows: one window, run until it is closed.
//
// The command-line options of the Linux program (ports, manual mode,
// traffic logging, headless) are not read here yet: the Windows program
// starts as the design has it, with the window's own defaults.
#include <objbase.h>
#include <windows.h>

#include "core/AppContainer.h"
#include "window/win32/Form1.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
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
