// The standard streams on Windows: the handles the program was given, or the
// console of the command prompt that started it; WriteConsoleW to a console,
// WriteFile to anything else.
#include <windows.h>

#include <string>

#include "platform/output.h"

namespace platform::output {

namespace {

bool usable(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

}  // namespace

Handle standardHandle(Stream stream, bool attach) {
    const DWORD which = stream == Stream::standardOutput ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    HANDLE h = ::GetStdHandle(which);
    if (usable(h) || !attach) return h;
    // Attaching sets the standard handles that were not set to the
    // console's; an older system may leave them, so the console is also
    // opened by name.
    static const bool attached = ::AttachConsole(ATTACH_PARENT_PROCESS) != FALSE;
    if (!attached) return INVALID_HANDLE_VALUE;
    h = ::GetStdHandle(which);
    if (usable(h)) return h;
    h = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    if (usable(h)) ::SetStdHandle(which, h);
    return h;
}

bool writeFully(Handle to, const char* data, std::size_t size) {
    HANDLE h = static_cast<HANDLE>(to);
    if (!usable(h)) return false;
    if (size == 0) return true;
    DWORD mode = 0;
    if (::GetConsoleMode(h, &mode)) {
        // A console shows characters: the UTF-8 as UTF-16, whatever its
        // code page.
        const int n = ::MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(size), nullptr, 0);
        if (n <= 0) return false;
        std::wstring wide(static_cast<std::size_t>(n), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, data, static_cast<int>(size), &wide[0], n);
        for (std::size_t at = 0; at < wide.size();) {
            DWORD written = 0;
            if (!::WriteConsoleW(h, wide.data() + at, static_cast<DWORD>(wide.size() - at),
                                 &written, nullptr) ||
                written == 0)
                return false;
            at += written;
        }
        return true;
    }
    for (std::size_t at = 0; at < size;) {
        DWORD written = 0;
        if (!::WriteFile(h, data + at, static_cast<DWORD>(size - at), &written, nullptr) ||
            written == 0)
            return false;
        at += written;
    }
    return true;
}

}  // namespace platform::output
