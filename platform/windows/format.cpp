// Bounded formatting on Windows: the C runtime's _vsnprintf_l with a C
// locale object of our own, so neither the process locale nor another
// thread's is touched or consulted.

#include "platform/format.h"

#include <locale.h>
#include <stdio.h>

#include <cstdarg>

namespace platform {

namespace {

// Made once, on first use, and kept for the life of the process.
_locale_t cLocale() {
    static const _locale_t loc = _create_locale(LC_ALL, "C");
    return loc;
}

}  // namespace

int formatBoundedV(char* buf, std::size_t size, const char* fmt, va_list args) {
    if (buf == nullptr || size == 0) return 0;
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

int formatBounded(char* buf, std::size_t size, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = formatBoundedV(buf, size, fmt, args);
    va_end(args);
    return n;
}

}  // namespace platform
