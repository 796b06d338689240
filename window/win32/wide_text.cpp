#include "window/win32/wide_text.h"

#include <windows.h>

#include <cstring>

#include "platform/utf8.h"

namespace win32_text {

namespace {

void appendUtf8(std::wstring& out, const char* bytes, std::size_t n) {
    if (n == 0) return;
    const int units = ::MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(n), nullptr, 0);
    if (units <= 0) return;
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(units));
    ::MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(n), &out[at], units);
}

}  // namespace

std::wstring fromBytes(const char* bytes, std::size_t n) {
    std::wstring text;
    text.reserve(n);
    std::size_t run = 0;  // start of the UTF-8 not yet added
    std::size_t i = 0;
    while (i < n) {
        const std::size_t len = platform::utf8::characterLength(bytes + i, n - i);
        if (len > 0) {
            i += len;
            continue;
        }
        appendUtf8(text, bytes + run, i - run);
        text += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]));
        run = ++i;
    }
    appendUtf8(text, bytes + run, n - run);
    return text;
}

std::wstring fromBytes(const char* text) {
    return text != nullptr ? fromBytes(text, std::strlen(text)) : std::wstring();
}

std::wstring fromBytes(const std::string& text) {
    return fromBytes(text.data(), text.size());
}

std::string toUtf8(const std::wstring& text) {
    if (text.empty()) return std::string();
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n,
                          nullptr, nullptr);
    return out;
}

std::wstring windowText(void* hwnd) {
    HWND w = static_cast<HWND>(hwnd);
    const int len = ::GetWindowTextLengthW(w);
    if (len <= 0) return std::wstring();
    std::wstring text(static_cast<std::size_t>(len) + 1, L'\0');
    const int got = ::GetWindowTextW(w, &text[0], len + 1);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

}  // namespace win32_text
