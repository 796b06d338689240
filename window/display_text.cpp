/*
 * Converts text between the program's bytes and the UTF-16 the window shows. The fromBytes
 * overloads end in the one that takes a length, which decodes character by character and falls
 * back to single bytes where the UTF-8 is broken. toUtf8 goes the other way but does not restore
 * such bytes: a stray 0x81 becomes U+0081 and returns as the two bytes C2 81.
 */
#include "window/display_text.h"

#include <cstring>

#include "platform/utf8.h"

namespace display_text {

namespace {

void appendCodePoint(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // U+1F600 leaves 0xF600: its top bits 0x3D give D83D, its low ten bits 0x200 give DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xd800 + (c >> 10));
        out += static_cast<char16_t>(0xdc00 + (c & 0x3ff));
    }
}

// One well-formed character of len bytes (1 to 4).
char32_t decode(const unsigned char* s, std::size_t len) {
    // Indexed by length, to strip the length marker from the first byte. E2 82 AC has length 3: 2,
    // then 0x82, then 0x20AC.
    static constexpr unsigned char kLeadBits[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
    char32_t c = s[0] & kLeadBits[len];
    for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (s[i] & 0x3f);
    return c;
}

}  // namespace

std::u16string fromBytes(const char* bytes, std::size_t n) {
    std::u16string text;
    text.reserve(n);
    // Unsigned, because a signed char of 0x81 would widen to 0xFF81 instead of 0x0081.
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < n;) {
        const std::size_t len = platform::utf8::characterLength(bytes + i, n - i);
        if (len == 0) {
            text += static_cast<char16_t>(s[i]);
            // One byte only, so a good character right after a bad byte is still recognised.
            ++i;
            continue;
        }
        appendCodePoint(text, decode(s + i, len));
        i += len;
    }
    return text;
}

std::u16string fromBytes(const char* text) {
    return text != nullptr ? fromBytes(text, std::strlen(text)) : std::u16string();
}

std::u16string fromBytes(const std::string& text) {
    // Goes by size, so a NUL inside the string is kept.
    return fromBytes(text.data(), text.size());
}

std::u16string fromAscii(const char* text) {
    std::u16string out;
    for (; text != nullptr && *text != '\0'; ++text) out += static_cast<char16_t>(*text);
    return out;
}

std::string toUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xd800 && c <= 0xdfff) {
            const bool paired = c <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 &&
                                text[i + 1] <= 0xdfff;
            if (paired) {
                // Undoes appendCodePoint: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
                // low half is then skipped, or it would count as a lone surrogate.
                c = 0x10000 + ((c - 0xd800) << 10) + (text[i + 1] - 0xdc00);
                ++i;
            } else {
                c = 0xfffd;
            }
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xe0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

}  // namespace display_text
