#include "platform/utf8.h"

namespace platform::utf8 {

namespace {

unsigned char byteAt(const char* s, std::size_t i) {
    return static_cast<unsigned char>(s[i]);
}

bool isContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// What a lead byte says of its character: its length (0: the byte cannot
// begin one) and the smallest and largest second byte that keep it well
// formed (no overlong forms, no surrogates, nothing past U+10FFFF).
struct Lead {
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
};

Lead leadOf(unsigned char b) {
    Lead lead;
    if (b < 0x80) {
        lead.length = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        lead.length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        lead.length = 3;
        if (b == 0xE0) lead.low = 0xA0;
        if (b == 0xED) lead.high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        lead.length = 4;
        if (b == 0xF0) lead.low = 0x90;
        if (b == 0xF4) lead.high = 0x8F;
    }
    return lead;
}

// Whether the n bytes after the lead's (n at most its length) are as the
// lead wants them.
bool startIsWellFormed(const char* s, const Lead& lead, std::size_t n) {
    if (lead.length == 1 || n < 2) return true;
    if (byteAt(s, 1) < lead.low || byteAt(s, 1) > lead.high) return false;
    for (std::size_t i = 2; i < n; ++i)
        if (!isContinuation(byteAt(s, i))) return false;
    return true;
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
    const Lead lead = leadOf(byteAt(s, 0));
    if (lead.length == 0 || n < lead.length) return 0;
    return startIsWellFormed(s, lead, lead.length) ? lead.length : 0;
}

bool beginsCharacter(const char* s, std::size_t n) {
    if (n == 0) return false;
    const Lead lead = leadOf(byteAt(s, 0));
    if (lead.length < 2 || n >= lead.length) return false;
    return startIsWellFormed(s, lead, n);
}

}  // namespace platform::utf8
