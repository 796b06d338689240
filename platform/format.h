// Bounded printf-style formatting that always uses the C locale.
//
// Every line the program builds (event lines on the wire, log lines) goes
// through here. Output never runs past the buffer, is always terminated, and
// a decimal point is always a point: Qt adopts the user's locale at start-up,
// which would otherwise turn 0.500000 into 0,500000 in a German session.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace platform {

// Formats into buf (size bytes, size > 0). Returns the number of characters
// written, which is less than the full length when the text was cut to fit.
// The formats are C99's (%zu included) on every platform; the Windows layer
// gives them to its C runtime in the runtime's own spelling.
#ifdef _WIN32
#define QUORVEL_PRINTF_FORMAT gnu_printf
#else
#define QUORVEL_PRINTF_FORMAT printf
#endif
int formatBounded(char* buf, std::size_t size, const char* fmt, ...)
    __attribute__((format(QUORVEL_PRINTF_FORMAT, 3, 4)));

int formatBoundedV(char* buf, std::size_t size, const char* fmt, va_list args);

}  // namespace platform
