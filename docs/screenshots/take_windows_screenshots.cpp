// Takes the screenshots of the Windows window's two views, under Wine.
//
//   take_windows_screenshots.sh
// builds it, and runs it under wine64 on an Xvfb display inside a private
// network namespace, so the window's fixed ports cannot meet a running
// copy. It starts the window as the program does, waits until automatic
// mode has opened the WebSocket port, and saves windows-basic-view.png and
// windows-advanced-view.png (the whole window, frame included, as the
// screen shows it) into the folder given as its argument; with a second
// argument, SUFFIX, windows-basic-view-SUFFIX.png and so on (the script
// takes them at 144 and 192 DPI with the suffixes 144dpi and 192dpi).
#include <windows.h>
// After windows.h, whose types it uses.
#include <objidl.h>
// After objidl.h: GDI+ takes IStream and PROPID from it.
#include <gdiplus.h>

#include <cstdio>
#include <string>

#include "window/win32/Form1.h"
#include "window/win32/dpi.h"
#include "window/win32/wide_text.h"

namespace {

// Lets the window run until the condition holds, for at most 20 s.
template <class Condition>
bool runUntil(Form1& window, Condition done) {
    const DWORD start = ::GetTickCount();
    while (!done()) {
        if (::GetTickCount() - start > 20000) return false;
        if (!window.runPending()) return false;
        ::Sleep(5);
    }
    return true;
}

void settle(Form1& window) {
    const DWORD start = ::GetTickCount();
    runUntil(window, [&] { return ::GetTickCount() - start > 500; });
}

// The window as the screen shows it, into a PNG file.
bool save(HWND hwnd, const std::wstring& path) {
    RECT r;
    ::GetWindowRect(hwnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP bitmap = ::CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    ::BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);

    // GDI+'s PNG encoder.
    const CLSID png = {
        0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    Gdiplus::GpBitmap* image = nullptr;
    bool saved = false;
    if (Gdiplus::DllExports::GdipCreateBitmapFromHBITMAP(bitmap, nullptr, &image) == Gdiplus::Ok) {
        saved = Gdiplus::DllExports::GdipSaveImageToFile(image, path.c_str(), &png, nullptr) ==
                Gdiplus::Ok;
        Gdiplus::DllExports::GdipDisposeImage(image);
    }
    ::DeleteObject(bitmap);
    if (!saved) std::fprintf(stderr, "cannot write %ls\n", path.c_str());
    return saved;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: take_windows_screenshots OUTPUT_DIR [SUFFIX]\n");
        return 2;
    }
    const std::wstring dir = argv[1];
    const std::wstring suffix = argc == 3 ? std::wstring(L"-") + argv[2] : std::wstring();
    win32_dpi::beAware();
    int result = 0;
    {
        Form1 window(::GetModuleHandleW(nullptr));
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        Gdiplus::GdiplusStartup(&token, &input, nullptr);
        window.show(SW_SHOWNORMAL);
        HWND status = window.control("status_label");
        if (!runUntil(window, [&] { return win32_text::windowText(status) == L"Listening"; })) {
            std::fprintf(stderr, "the window did not start listening\n");
            result = 1;
        } else {
            settle(window);
            if (!save(window.handle(), dir + L"\\windows-basic-view" + suffix + L".png"))
                result = 1;
            ::SendMessageW(window.control("advancedButton"), BM_CLICK, 0, 0);
            settle(window);
            if (!save(window.handle(), dir + L"\\windows-advanced-view" + suffix + L".png"))
                result = 1;
        }
        Gdiplus::GdiplusShutdown(token);
    }
    return result;
}
