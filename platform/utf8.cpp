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

std::size_t characterLength(const char* s, std::size_t n) {
    if (n == 0) return 0;
    const unsigned char lead = byteAt(s, 0);
    if (lead < 0x80) return 1;
    // The lead byte gives the length and the smallest and largest second
    // byte that keep the character well formed (no overlong forms, no
    // surrogates, nothing past U+10FFFF).
    std::size_t len;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        len = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        len = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (n < len) return 0;
    if (byteAt(s, 1) < low || byteAt(s, 1) > high) return 0;
    for (std::size_t i = 2; i < len; ++i)
        if (!isContinuation(byteAt(s, i))) return 0;
    return len;
}

}  // namespace platform::utf8
