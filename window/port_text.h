// Reading a port number from a port box.
//
// The box's text is read the way 32-bit integer parsing with the user's
// integer style reads it: optional blanks (space, tab, line breaks) before
// and after, an optional leading "+" or "-", then decimal digits. A port is
// such a number from 1 to 65535; anything else (no number, too big for 32
// bits, 0, negative, above 65535) is not a port.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

std::optional<int32_t> parseInt32(std::string_view text);
std::optional<int32_t> parsePortNumber(std::string_view text);
