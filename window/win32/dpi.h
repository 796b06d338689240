// The screen's scale, as the window needs it: per monitor where Windows has
// that (10 1607 and later), the system's where it has not. The calls that
// are newer than Windows 7 are looked up when first used.
#pragma once

#include <windows.h>

namespace win32_dpi {

constexpr int kDesignDpi = 96;

// Per-monitor (v2) awareness for the process where the system has it,
// otherwise system-wide awareness; the manifest asks the same first.
void beAware();
// The DPI of the screen window is on (the system's where Windows cannot
// say per monitor).
int of(HWND window);
// The outer rectangle for a client area of the given size at dpi.
RECT outerFor(int clientWidth, int clientHeight, DWORD style, DWORD exStyle, int dpi);
// The work area of the monitor nearest rect (the screen without the taskbar).
RECT workAreaNear(const RECT& rect);

}  // namespace win32_dpi
