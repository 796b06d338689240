// Formatting in the C locale on Windows: the C runtime's _vsnprintf_l with a C
// locale object of our own, so neither the process locale nor another
// thread's is touched or consulted.

#include "platform/format_os.h"

#include <locale.h>
#include <stdio.h>

#include <cstdarg>
#include <cstring>

namespace platform::os {

namespace {

// Made once, on first use, and kept for the life of the process.
_locale_t cLocale() {
    static const _locale_t loc = _create_locale(LC_ALL, "C");
    return loc;
}

// The C runtime's printf knows size_t's length modifier as "I", not C99's
// "z": the format is copied with each "z" of a conversion spelled "I". A
// format too long for the copy goes as it is.
constexpr std::size_t kFormatCopySize = 1024;

const char* runtimeFormat(const char* fmt, char (&copy)[kFormatCopySize]) {
    if (std::strchr(fmt, 'z') == nullptr) return fmt;
    std::size_t i = 0;
    bool inConversion = false;
    for (const char* p = fmt; *p != '\0'; ++p, ++i) {
        if (i + 1 >= kFormatCopySize) return fmt;
        char c = *p;
        if (!inConversion) {
            inConversion = c == '%';
        } else if (c == 'z') {
            c = 'I';
        } else if (std::strchr("-+ #0123456789.*hlLIjt", c) == nullptr) {
            inConversion = false;  // the conversion's letter, or "%%"
        }
        copy[i] = c;
    }
    copy[i] = '\0';
    return copy;
}

}  // namespace

int formatInCLocale(char* buf, std::size_t size, const char* fmt, va_list args) {
    const _locale_t loc = cLocale();
    // Without a locale object there is no way to be sure of the decimal
    // point; an empty text is better than a wrong one on the wire.
    if (loc == nullptr) {
        buf[0] = '\0';
        return 0;
    }
    // _vsnprintf_l writes at most `count` characters and, unlike C99
    // vsnprintf, returns -1 without a terminator when the text was longer.
    // Give it one byte less and always terminate ourselves.
    const std::size_t count = size - 1;
    char copy[kFormatCopySize];
    fmt = runtimeFormat(fmt, copy);
    va_list again;
    va_copy(again, args);
    int n = _vsnprintf_l(buf, count, fmt, loc, args);
    if (n < 0) {
        // Cut to fit, or an error in the format: only measuring the whole
        // text tells them apart. As with vsnprintf, an error gives nothing.
        const bool cut = _vscprintf_l(fmt, loc, again) >= 0;
        va_end(again);
        buf[cut ? count : 0] = '\0';
        return cut ? static_cast<int>(count) : 0;
    }
    va_end(again);
    buf[n] = '\0';
    return n;
}

}  // namespace platform::os
