// The window's texts on Win32: the program's byte texts as UTF-16, and back.
#pragma once

#include <cstddef>
#include <string>

namespace win32_text {

// A text of the core, the server or the launcher, as the window shows it.
// UTF-8 characters become their UTF-16 form; a byte that is no part of a
// UTF-8 character (the header byte 0x81 of a logged frame, a stray byte
// from a peer) shows as the character of its own number, as the Qt window
// shows it, rather than as U+FFFD, which would hide which byte it was.
std::wstring fromBytes(const char* bytes, std::size_t n);
std::wstring fromBytes(const char* text);
std::wstring fromBytes(const std::string& text);

// What the user typed, as UTF-8 (what a text frame must carry).
std::string toUtf8(const std::wstring& text);

// A window's text.
std::wstring windowText(void* hwnd);

}  // namespace win32_text
