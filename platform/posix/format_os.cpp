// Formatting in the C locale on POSIX: vsnprintf with the calling thread
// switched to a C locale object for the call.

#include "platform/format_os.h"

#include <locale.h>

#include <clocale>
#include <cstdio>

namespace platform::os {

namespace {

// One C locale object for the whole process; uselocale() switches the calling
// thread to it for the duration of one call, so no other thread is affected
// and the process locale is never changed.
locale_t cLocale() {
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

}  // namespace

int formatInCLocale(char* buf, std::size_t size, const char* fmt, va_list args) {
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

}  // namespace platform::os
