#include "websocket/header_end.h"

namespace websocket {

HeaderEnd findHeaderEnd(std::string_view received, std::size_t limit, BlankLine rule) {
    // Every end of a block is an LF; the bytes before it tell whether that
    // LF ends an empty line.
    for (std::size_t i = 0; i < received.size() && i < limit; ++i) {
        if (received[i] != '\n') continue;
        const bool lfLf = i >= 1 && received[i - 1] == '\n';
        const bool lfCrLf = i >= 2 && received[i - 1] == '\r' && received[i - 2] == '\n';
        const bool ends = rule == BlankLine::anyLineEnds
                              ? lfLf || lfCrLf
                              : lfLf || (lfCrLf && i >= 3 && received[i - 3] == '\r');
        if (ends) return {HeaderEnd::complete, i + 1};
    }
    return {received.size() >= limit ? HeaderEnd::tooLong : HeaderEnd::incomplete, 0};
}

}  // namespace websocket
