#include "platform/format.h"

#include <locale.h>

#include <clocale>
#include <cstdio>

namespace platform {

namespace {

// One C locale object for the whole process; uselocale() switches the calling
// thread to it for the duration of one call, so no other thread is affected
// and the process locale is never changed.
locale_t cLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

int formatBoundedV(char* buf, std::size_t size, const char* fmt, va_list args) {
    if (buf == nullptr || size == 0) return 0;
    locale_t previous = uselocale(cLocale());
    int n = std::vsnprintf(buf, size, fmt, args);
    uselocale(previous);
    if (n < 0) {
        buf[0] = '\0';
        return 0;
    }
    if (static_cast<std::size_t>(n) >= size) return static_cast<int>(size - 1);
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
