// Log lines that quote bytes from the wire: a formatted prefix followed by the
// bytes themselves, taken up to the first zero among them.
#pragma once

#include <cstddef>

namespace websocket_detail {

// Appends bytes[0..n) (stopping at a zero byte) to the text already in line
// (used characters), cutting so that line, of size bytes, stays terminated.
// The bytes are copied as data, never read as a format.
void appendRawBytes(char* line, std::size_t size, int used, const char* bytes, std::size_t n);

}  // namespace websocket_detail
