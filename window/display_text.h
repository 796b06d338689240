// The program's texts as the window shows them, and back.
//
// Everything the core, the server and the launcher hand the window is bytes;
// what the browser sends and the user types is UTF-8, and so is everything
// the program writes itself. Both toolkits show UTF-16.
#pragma once

#include <cstddef>
#include <string>

namespace display_text {

// A text of the core, the server or the launcher, as the window shows it.
// UTF-8 characters become their UTF-16 form; a byte that is no part of a
// UTF-8 character (the header byte 0x81 that starts every logged frame, a
// stray byte from a peer) shows as the character of its own number, as an
// 8-bit code page shows it, rather than as U+FFFD, which would hide which
// byte it was.
std::u16string fromBytes(const char* bytes, std::size_t n);
std::u16string fromBytes(const char* text);  // up to its NUL; nullptr is empty
std::u16string fromBytes(const std::string& text);

// ASCII text (the window's own texts and numbers) as UTF-16.
std::u16string fromAscii(const char* text);

// UTF-16 as UTF-8; a lone surrogate becomes U+FFFD.
std::string toUtf8(const std::u16string& text);

}  // namespace display_text
