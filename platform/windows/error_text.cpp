#include "platform/windows/error_text.h"

#include <windows.h>

#include <cstdio>
#include <iterator>

namespace platform::windows {

std::string errorText(int error) {
    // The wide form: the narrow one gives the text in the ANSI code page
    // (a German "zurückgesetzt" as one byte 0xFC), which is not UTF-8 and
    // would break the log line it goes into.
    wchar_t text[512];
    DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               static_cast<DWORD>(error), 0, text,
                               static_cast<DWORD>(std::size(text)), nullptr);
    // The system's texts end in a line break.
    while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ')) --n;
    std::string sentence;
    if (n > 0) {
        const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), nullptr, 0,
                                                nullptr, nullptr);
        if (bytes > 0) {
            sentence.resize(static_cast<std::size_t>(bytes));
            ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(n), &sentence[0], bytes,
                                  nullptr, nullptr);
        }
    }
    char number[32];
    if (sentence.empty()) {
        std::snprintf(number, sizeof number, "Winsock error %d", error);
        return number;
    }
    std::snprintf(number, sizeof number, " (error %d)", error);
    return sentence + number;
}

}  // namespace platform::windows
