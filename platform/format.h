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
int formatBounded(char* buf, std::size_t size, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

int formatBoundedV(char* buf, std::size_t size, const char* fmt, va_list args);

}  // namespace platform
