/*
 * Reads a whole string as a signed 32-bit decimal, then narrows it to the port range; bad input
 * gives nothing, never a partial number.
 */
#include "window/port_text.h"

namespace {

bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

std::optional<int32_t> parseInt32(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t firstDigit = i;
    // One past the largest magnitude, so INT32_MIN still fits while reading.
    const int64_t limit = negative ? int64_t(INT32_MAX) + 1 : INT32_MAX;
    int64_t value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so value cannot overflow 64 bits: "2147483648" stops here,
        // "-2147483648" passes.
        if (value > limit) return std::nullopt;
        ++i;
    }
    // Empty text, blanks alone or a lone sign end here.
    if (i == firstDigit) return std::nullopt;
    while (i < text.size() && isBlank(text[i])) ++i;
    // "80 81" stops at the second number and is refused.
    if (i != text.size()) return std::nullopt;
    return int32_t(negative ? -value : value);
}

std::optional<int32_t> parsePortNumber(std::string_view text) {
    const std::optional<int32_t> n = parseInt32(text);
    if (!n || *n < 1 || *n > 65535) return std::nullopt;
    return n;
}
