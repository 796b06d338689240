/*
 * Finds a handle for standard output or error and writes text to it in full. An inherited handle
 * comes first; without one, the parent's console is attached and its handle used. The write then
 * asks what the handle is, as a console takes wide characters and a file or pipe takes the bytes
 * unchanged.
 */
#include "window/win32/standard_output.h"

#include "window/win32/wide_text.h"

namespace standard_output {

namespace {

bool usable(HANDLE h) {
    return h != nullptr && h != INVALID_HANDLE_VALUE;
}

HANDLE standardHandle(DWORD which) {
    HANDLE h = ::GetStdHandle(which);
    if (usable(h)) return h;
    // Attaching sets the standard handles that were not set to the
    // console's; an older system may leave them, so the console is also
    // opened by name.
    static const bool attached = ::AttachConsole(ATTACH_PARENT_PROCESS) != FALSE;
    // The attempt is made once for both streams, and a failure is remembered.
    if (!attached) return INVALID_HANDLE_VALUE;
    h = ::GetStdHandle(which);
    if (usable(h)) return h;
    h = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, 0, nullptr);
    // Stored so that the next call finds it at the top instead of opening the console again.
    if (usable(h)) ::SetStdHandle(which, h);
    return h;
}

}  // namespace

HANDLE out() {
    return standardHandle(STD_OUTPUT_HANDLE);
}

HANDLE err() {
    return standardHandle(STD_ERROR_HANDLE);
}

bool write(HANDLE to, const std::string& text) {
    if (!usable(to)) return false;
    DWORD mode = 0;
    // Succeeds only for a console, which tells it from a file or pipe.
    if (::GetConsoleMode(to, &mode)) {
        const std::wstring wide = win32_text::fromBytes(text);
        // A call may take only part: of 10 units with 4 written, the next starts at 4 with 6 left.
        for (std::size_t at = 0; at < wide.size();) {
            DWORD written = 0;
            if (!::WriteConsoleW(to, wide.data() + at, static_cast<DWORD>(wide.size() - at),
                                 &written, nullptr) ||
                written == 0)
                return false;
            at += written;
        }
        return true;
    }
    for (std::size_t at = 0; at < text.size();) {
        DWORD written = 0;
        // Zero bytes written counts as failure, or the loop would never end.
        if (!::WriteFile(to, text.data() + at, static_cast<DWORD>(text.size() - at), &written,
                         nullptr) ||
            written == 0)
            return false;
        at += written;
    }
    return true;
}

}  // namespace standard_output
