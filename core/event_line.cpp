#include "core/event_line.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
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

// Up to here a position times 10^6 fits a 64-bit integer with room to spare.
constexpr double kWholeMicrosBelow = 4611686018427387904.0;  // 2^62

// "%f" of the position widened to double: an optional minus sign, the
// integer digits, a point and six decimals, rounded as printf rounds (the
// exact binary value, ties to even), whatever locale the process has
// adopted.
//
// Every event line has two of these, and std::to_chars with a precision
// (Ryu's general fixed-point path) costs several hundred instructions each,
// most of a tick's work at 60 frames a second. A float has 24 significant
// bits and 10^6 is 15625 * 2^6, so the product x * 10^6 has at most 38 and
// is exact in a double: rounding it to a whole number of millionths is then
// the exact rounding printf does, in a few integer steps. Larger positions
// are whole numbers that nothing rounds; std::to_chars writes those.
void appendPosition(char* buf, std::size_t size, std::size_t& used, float position) {
    char text[kPositionRoom];
    char* end = text;
    const double micros = std::fabs(static_cast<double>(position) * 1e6);
    if (micros < kWholeMicrosBelow) {
        auto whole = static_cast<uint64_t>(micros);
        const double rest = micros - static_cast<double>(whole);  // exact
        if (rest > 0.5 || (rest == 0.5 && (whole & 1) != 0)) ++whole;
        // The sign of a negative value that rounds to zero stays, as with
        // printf (-0.000000).
        if (std::signbit(position)) *end++ = '-';
        end = std::to_chars(end, text + sizeof text, whole / 1000000).ptr;
        *end++ = '.';
        uint32_t millionths = static_cast<uint32_t>(whole % 1000000);
        for (int i = 5; i >= 0; --i) {
            end[i] = static_cast<char>('0' + millionths % 10);
            millionths /= 10;
        }
        end += 6;
    } else {
        const std::to_chars_result r = std::to_chars(
            text, text + sizeof text, static_cast<double>(position), std::chars_format::fixed, 6);
        // Every float fits; the guard keeps a failure from reading garbage.
        if (r.ec == std::errc()) end = r.ptr;
    }
    append(buf, size, used, text, static_cast<std::size_t>(end - text));
}

}  // namespace

int formatEventLine(const BasicCursor& cursor, char* buf, std::size_t size) {
    if (buf == nullptr || size == 0) return 0;
    if (cursor.kind != 'c') {
        // o<n>,<op>,<x>,<y>,<symbol>,<angle> and
        // b<n>,<op>,<x>,<y>,<angle>,<width>,<height>,<area>: a letter before
        // the number, so a page that reads cursor lines never takes one for
        // a cursor.
        std::size_t used = 0;
        const char kind = cursor.kind;
        append(buf, size, used, &kind, 1);
        append(buf, size, used, cursor.id.data(), std::strlen(cursor.id.c_str()));
        append(buf, size, used, ",", 1);
        append(buf, size, used, cursor.op.data(), std::strlen(cursor.op.c_str()));
        for (float v : {cursor.x, cursor.y}) {
            append(buf, size, used, ",", 1);
            appendPosition(buf, size, used, v);
        }
        if (kind == 'o') {
            char symbol[16];
            const char* end = std::to_chars(symbol, symbol + sizeof symbol, cursor.symbol).ptr;
            append(buf, size, used, ",", 1);
            append(buf, size, used, symbol, static_cast<std::size_t>(end - symbol));
            append(buf, size, used, ",", 1);
            appendPosition(buf, size, used, cursor.angle);
        } else {
            for (float v : {cursor.angle, cursor.width, cursor.height, cursor.area}) {
                append(buf, size, used, ",", 1);
                appendPosition(buf, size, used, v);
            }
        }
        buf[used] = '\0';
        return static_cast<int>(used);
    }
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
