#include "core/event_line.h"

#include <charconv>
#include <cstring>
#include <system_error>

namespace {

// The longest text of one position: "-340282346638528859811704183484516925440.000000"
// (-FLT_MAX widened to double, as "%f" prints it) is 47 characters.
constexpr std::size_t kPositionRoom = 64;

// Appends up to `len` characters of `text` to buf[used..], keeping room for
// the terminator; what does not fit is cut, as a bounded printf cuts.
void append(char* buf, std::size_t size, std::size_t& used, const char* text, std::size_t len) {
    const std::size_t room = size - 1 - used;
    if (len > room) len = room;
    std::memcpy(buf + used, text, len);
    used += len;
}

// "%f" of the position widened to double: an optional minus sign, the
// integer digits, a point and six decimals, rounded as printf rounds (the
// exact binary value, ties to even). std::to_chars is the C locale's
// printf by definition, so no locale the process has adopted can turn the
// point into a comma, and it costs a fraction of the C library's call.
void appendPosition(char* buf, std::size_t size, std::size_t& used, float position) {
    char text[kPositionRoom];
    const std::to_chars_result r = std::to_chars(
        text, text + sizeof text, static_cast<double>(position), std::chars_format::fixed, 6);
    // Every float fits; the guard only keeps a failure from reading garbage.
    append(buf, size, used, text, r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - text) : 0);
}

}  // namespace

int formatEventLine(const BasicCursor& cursor, char* buf, std::size_t size) {
    if (buf == nullptr || size == 0) return 0;
    // The ID goes first although the record keeps the letter first: the pages
    // written for this system split the line in this order.
    std::size_t used = 0;
    append(buf, size, used, cursor.id.data(), std::strlen(cursor.id.c_str()));
    append(buf, size, used, ",", 1);
    append(buf, size, used, cursor.op.data(), std::strlen(cursor.op.c_str()));
    append(buf, size, used, ",", 1);
    appendPosition(buf, size, used, cursor.x);
    append(buf, size, used, ",", 1);
    appendPosition(buf, size, used, cursor.y);
    buf[used] = '\0';
    return static_cast<int>(used);
}
