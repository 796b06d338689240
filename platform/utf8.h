// UTF-8 at the byte level: where a text may be cut, and which bytes form
// whole characters.
//
// Every text the program handles is bytes; the browser and the user's
// typing make them UTF-8. A text cut to fit a buffer or a frame must not end
// in the middle of a character: a browser fails the whole connection on a
// text frame that is not valid UTF-8, and a log line would show a broken
// character.
#pragma once

#include <cstddef>

namespace platform::utf8 {

// The length of the longest prefix of s[0, n) that does not end inside a
// UTF-8 sequence. Only s[0, n) is read, so n may be the end of a buffer.
// Bytes that are not UTF-8 at all are left as they are: only a lead byte
// whose sequence the cut would leave short is taken off, with its
// continuation bytes.
std::size_t wholeCharacters(const char* s, std::size_t n);

// The number of bytes (1 to 4) of the well-formed UTF-8 character that starts
// at s[0] and lies within s[0, n); 0 if none does (a stray continuation byte,
// a sequence cut short, an overlong form, a surrogate, or a value past
// U+10FFFF).
std::size_t characterLength(const char* s, std::size_t n);

// Whether s[0, n) is the start of a well-formed UTF-8 character that needs
// more bytes than n: a text that arrives in pieces may end so, and the next
// piece must bring the rest.
bool beginsCharacter(const char* s, std::size_t n);

}  // namespace platform::utf8
