#include "platform/utf8.h"

namespace platform::utf8 {

namespace {

unsigned char byteAt(const char* s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

}  // namespace

std::size_t wholeCharacters(const char* s, std::size_t n) {
    std::size_t start = n;
    // Step back over at most three continuation bytes to the sequence's lead.
    while (start > 0 && n - start < 3 && isContinuation(byteAt(s, start - 1))) --start;
    if (start == 0) return n;
    const unsigned char lead = byteAt(s, start - 1);
    if (lead < 0xC0) return n;  // ASCII (or stray continuation bytes): nothing to mend
    const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    return n - (start - 1) >= need ? n : start - 1;
}

}  // namespace platform::utf8
