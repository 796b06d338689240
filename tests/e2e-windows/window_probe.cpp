// Looks at the program's window from another process, as a user looking at
// the screen would, for the end-to-end tests under Wine:
//   window_probe.exe log    prints the text of every edit box of the window
//                           (the log among them), UTF-8
//   window_probe.exe close  sends WM_CLOSE, as the close box does
//   window_probe.exe shown  prints "shown" or "hidden": whether the window
//                           is on screen
//   window_probe.exe count  prints how many windows of the program there are
//                           now (at once, without waiting)
//   window_probe.exe quit   posts WM_QUIT to every thread of quorvel.exe, as a
//                           service wrapper ends a program without a window
// Waits up to 30 s for the top-level window of class Form1 (for quit: for a
// process quorvel.exe with a thread that takes the message); exit 0 when
// done, 1 when no such window or process appeared.
#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

BOOL CALLBACK printEdit(HWND child, LPARAM) {
    wchar_t cls[32] = {};
    ::GetClassNameW(child, cls, 32);
    if (::_wcsicmp(cls, L"Edit") != 0) return TRUE;
    // WM_GETTEXT is carried across processes; the log may be long.
    const LRESULT len = ::SendMessageW(child, WM_GETTEXTLENGTH, 0, 0);
    std::vector<wchar_t> text(static_cast<std::size_t>(len) + 1);
    ::SendMessageW(child, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    const int bytes =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), -1, utf8.data(), bytes, nullptr, nullptr);
    std::printf("%s\n", utf8.c_str());
    return TRUE;
}

// Posts WM_QUIT to the threads of every process named quorvel.exe; true
// when one of them took it.
bool postQuitToTheProgram() {
    std::vector<DWORD> programs;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W process{};
    process.dwSize = sizeof process;
    for (BOOL more = ::Process32FirstW(snapshot, &process); more;
         more = ::Process32NextW(snapshot, &process))
        if (::_wcsicmp(process.szExeFile, L"quorvel.exe") == 0)
            programs.push_back(process.th32ProcessID);
    bool posted = false;
    THREADENTRY32 thread{};
    thread.dwSize = sizeof thread;
    for (BOOL more = ::Thread32First(snapshot, &thread); more;
         more = ::Thread32Next(snapshot, &thread))
        for (DWORD program : programs)
            if (thread.th32OwnerProcessID == program &&
                ::PostThreadMessageW(thread.th32ThreadID, WM_QUIT, 0, 0))
                posted = true;
    ::CloseHandle(snapshot);
    return posted;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what != "log" && what != "close" && what != "shown" && what != "count" && what != "quit") {
        std::fprintf(stderr, "usage: window_probe.exe log|close|shown|count|quit\n");
        return 2;
    }
    if (what == "quit") {
        for (int i = 0; i < 300; ++i) {
            if (postQuitToTheProgram()) return 0;
            ::Sleep(100);
        }
        std::fprintf(stderr, "window_probe: no thread of quorvel.exe took WM_QUIT\n");
        return 1;
    }
    if (what == "count") {
        int count = 0;
        for (HWND w = nullptr; (w = ::FindWindowExW(nullptr, w, L"Form1", nullptr)) != nullptr;)
            ++count;
        std::printf("%d\n", count);
        return 0;
    }
    for (int i = 0; i < 300; ++i) {
        if (HWND w = ::FindWindowW(L"Form1", nullptr)) {
            if (what == "close") return ::PostMessageW(w, WM_CLOSE, 0, 0) ? 0 : 1;
            if (what == "shown") {
                std::printf("%s\n", ::IsWindowVisible(w) ? "shown" : "hidden");
                return 0;
            }
            ::EnumChildWindows(w, printEdit, 0);
            return 0;
        }
        ::Sleep(100);
    }
    std::fprintf(stderr, "window_probe: no window of class Form1\n");
    return 1;
}
