/*
 * Appends wire bytes to a partly filled line, clamping the start first, so a negative or oversized
 * used count still leaves room for the terminator.
 */
#include "websocket/raw_line.h"

#include <cstring>

namespace websocket_detail {

void appendRawBytes(char* line, std::size_t size, int used, const char* bytes, std::size_t n) {
    if (size == 0) return;
    std::size_t start = used < 0 ? 0 : static_cast<std::size_t>(used);
    if (start >= size) start = size - 1;
    std::size_t len = strnlen(bytes, n);
    std::size_t room = size - 1 - start;
    if (len > room) len = room;
    std::memcpy(line + start, bytes, len);
    line[start + len] = '\0';
}

}  // namespace websocket_detail
