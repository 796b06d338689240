// Bounded formatting, the same on every platform, on each system's C-locale
// formatting (platform/format_os.h).

#include "platform/format.h"

#include "platform/format_os.h"

namespace platform {

int formatBoundedV(char* buf, std::size_t size, const char* fmt, va_list args) {
    if (buf == nullptr || size == 0) return 0;
    return os::formatInCLocale(buf, size, fmt, args);
}

int formatBounded(char* buf, std::size_t size, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = formatBoundedV(buf, size, fmt, args);
    va_end(args);
    return n;
}

}  // namespace platform
