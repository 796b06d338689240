// Where an HTTP header block ends: the empty line after the request line and
// the header lines. One reader for the page server and both WebSocket
// ports; each port gives its own bound and its own reading of mixed line
// ends. A pure function over bytes: zero bytes are bytes like any other.
#pragma once

#include <cstddef>
#include <limits>
#include <string_view>

namespace websocket {

// Which empty lines end a block.
enum class BlankLine {
    // Any line end (LF or CR LF) right after an LF: LF LF, CR LF CR LF and
    // the mixed LF CR LF. The page server and the line port's Origin check.
    anyLineEnds,
    // Only a block written in one style: CR LF CR LF or LF LF. The TUIO
    // port; a bare LF followed by CR LF does not end its block.
    sameLineEnds,
};

struct HeaderEnd {
    enum State {
        incomplete,  // no end yet, and the bound not reached: wait for more
        complete,    // length is the block's, its empty line included
        tooLong,     // no end within the bound
    };
    State state = incomplete;
    std::size_t length = 0;
};

// The first end of a header block in what has arrived so far, as `rule`
// reads empty lines, if the block with its empty line is at most `limit`
// bytes long.
inline constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
HeaderEnd findHeaderEnd(std::string_view received, std::size_t limit, BlankLine rule);

}  // namespace websocket
