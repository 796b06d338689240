// What the portable formatting (platform/format.cpp) asks of each system:
// printf-style formatting in the C locale with the system's C runtime.
// Private to the platform layer.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace platform::os {

// Formats into buf (size bytes, size > 0 and buf not null) in the C locale,
// touching neither the process locale nor another thread's. Always
// terminates buf; returns the characters written, size - 1 when the text was
// cut to fit, 0 (and an empty text) when the format could not be used.
int formatInCLocale(char* buf, std::size_t size, const char* fmt, va_list args);

}  // namespace platform::os
