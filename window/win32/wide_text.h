// The window's texts on Win32: UTF-16 as the window's logic holds it
// (window/display_text.h) in Windows' own wide strings, and a control's text.
#pragma once

#include <cstddef>
#include <string>

namespace win32_text {

// The same UTF-16 code units: wchar_t is 16 bits on Windows.
std::wstring wide(const std::u16string& text);
std::u16string u16(const std::wstring& text);

// A text of the core, the server or the launcher, as the window shows it
// (display_text::fromBytes).
std::wstring fromBytes(const char* text);
std::wstring fromBytes(const std::string& text);

// What the user typed, as UTF-8 (what a text frame must carry).
std::string toUtf8(const std::wstring& text);

// A window's text.
std::wstring windowText(void* hwnd);

}  // namespace win32_text
