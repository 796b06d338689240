#include "platform/error_text.h"

#include <winsock2.h>
// After winsock2.h.
#include <windows.h>

namespace platform {

namespace {

// Microsoft's own titles of the Winsock errors a port's bind meets, for a
// system that has no text for them (Wine has none).
const char* winsockTitle(int error) {
    switch (error) {
        case WSAEACCES:
            return "Permission denied";
        case WSAEMFILE:
            return "Too many open files";
        case WSAEADDRINUSE:
            return "Address already in use";
        case WSAEADDRNOTAVAIL:
            return "Cannot assign requested address";
        case WSAENETDOWN:
            return "Network is down";
        case WSAENOBUFS:
            return "No buffer space available";
        default:
            return "Windows error";
    }
}

}  // namespace

std::string errorText(int error) {
    // The wide form: the ANSI one gives the text in the user's code page,
    // and the log is UTF-8.
    wchar_t wide[512];
    DWORD n =
        ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                         static_cast<DWORD>(error), 0, wide, sizeof wide / sizeof wide[0], nullptr);
    // The system's texts end in a full stop and a line break.
    while (n > 0 && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L' ' ||
                     wide[n - 1] == L'.'))
        --n;
    std::string text;
    if (n > 0) {
        char utf8[2048];
        const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), utf8,
                                                sizeof utf8, nullptr, nullptr);
        if (bytes > 0) text.assign(utf8, static_cast<std::size_t>(bytes));
    }
    if (text.empty()) text = winsockTitle(error);
    return text + " (error " + std::to_string(error) + ")";
}

BindTrouble bindTrouble(int error) {
    switch (error) {
        case WSAEADDRINUSE:
            return BindTrouble::portTaken;
        case WSAEADDRNOTAVAIL:
            return BindTrouble::addressNotHere;
        case WSAEACCES:
            // Windows refuses a port that another socket holds for its
            // exclusive use with this error rather than "in use", and a
            // port in a range it reserves for itself the same way; the
            // first is what a user meets (an older program still running).
            return BindTrouble::portTaken;
        default:
            return BindTrouble::other;
    }
}

}  // namespace platform
