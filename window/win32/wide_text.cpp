/*
 * Copies UTF-16 unit by unit between the two string types, passes byte texts through display_text
 * first, and asks Win32 for UTF-8 and window texts, where a failure gives an empty string.
 */
#include "window/win32/wide_text.h"

#include <windows.h>

#include "window/display_text.h"

namespace win32_text {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide strings are UTF-16");

std::wstring wide(const std::u16string& text) {
    return std::wstring(text.begin(), text.end());
}

std::u16string u16(const std::wstring& text) {
    return std::u16string(text.begin(), text.end());
}

std::wstring fromBytes(const char* text) {
    return wide(display_text::fromBytes(text));
}

std::wstring fromBytes(const std::string& text) {
    return wide(display_text::fromBytes(text));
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
    // One more for the terminator GetWindowTextW writes: length 5 needs 6.
    std::wstring text(static_cast<std::size_t>(len) + 1, L'\0');
    const int got = ::GetWindowTextW(w, &text[0], len + 1);
    // Drops the terminator and any unused tail, since the reported length may exceed the text
    // copied.
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

}  // namespace win32_text
