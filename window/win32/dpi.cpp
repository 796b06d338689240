/*
 * Makes the process DPI aware, and gives a window's DPI, the outer size for a client area and the
 * work area near a rectangle. Calls that older systems lack are looked up in user32 at run time,
 * with an older call as the fallback. Awareness has to be set before the first window is made,
 * since the sizes Windows reports depend on it.
 */
#include "window/win32/dpi.h"

namespace win32_dpi {

namespace {

// Null when the system lacks the name, so callers test it first. The cast is unchecked: Function
// must match the real signature, WINAPI included.
template <class Function>
Function user32(const char* name) {
    HMODULE user = ::GetModuleHandleW(L"user32.dll");
    return user != nullptr
               ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(user, name)))
               : nullptr;
}

int systemDpi() {
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kDesignDpi;
}

}  // namespace

void beAware() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2, by its value: older
    // headers may lack the name.
    const HANDLE perMonitorV2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
    if (auto set = user32<SetContext>("SetProcessDpiAwarenessContext")) {
        // False also when the manifest has set it already, which is as good.
        if (set(perMonitorV2) || ::GetLastError() == ERROR_ACCESS_DENIED) return;
    }
    ::SetProcessDPIAware();
}

int of(HWND window) {
    using GetDpi = UINT(WINAPI*)(HWND);
    // Looked up once; a null result is kept too, and later calls go straight to the system's DPI.
    static const GetDpi getDpi = user32<GetDpi>("GetDpiForWindow");
    if (getDpi != nullptr && window != nullptr) {
        const UINT dpi = getDpi(window);
        if (dpi > 0) return static_cast<int>(dpi);
    }
    return systemDpi();
}

RECT outerFor(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi) {
    // With the client area at 0,0 the frame reaches into negative left and top, so the outer width
    // is right minus left.
    RECT r{0, 0, clientWidth, clientHeight};
    using Adjust = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const Adjust adjust = user32<Adjust>("AdjustWindowRectExForDpi");
    if (adjust == nullptr || !adjust(&r, style, FALSE, exStyle, static_cast<UINT>(dpi)))
        ::AdjustWindowRectEx(&r, style, FALSE, exStyle);
    return r;
}

RECT workAreaNear(const RECT& rect) {
    MONITORINFO info{};
    // GetMonitorInfoW fails unless the size is set beforehand.
    info.cbSize = sizeof info;
    HMONITOR monitor = ::MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST);
    if (monitor != nullptr && ::GetMonitorInfoW(monitor, &info)) return info.rcWork;
    // The fallback is the primary monitor's work area, whichever monitor rect is near.
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

}  // namespace win32_dpi
