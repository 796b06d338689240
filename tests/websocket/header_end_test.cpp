// The end of a header block, as the page server and both WebSocket ports
// find it: the line ends each accepts, the bound, and where the two
// readings of mixed line ends part.
#include "websocket/header_end.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using websocket::BlankLine;
using websocket::HeaderEnd;

// Runs each input through both readings. They differ only where an LF is followed by CR LF:
// anyLineEnds takes that as a blank line, sameLineEnds does not. CR LF then LF passes in both, as
// its last two bytes are LF LF.
TEST(HeaderEnd, LineEndsAndBounds) {
    // Holds no line end, so a CR LF CR LF after it ends the block at byte 104, exactly the limit
    // used below.
    const std::string big(100, 'x');
    const struct {
        const char* name;
        // A std::string, so that an input may hold a zero byte. That case gives its length, 28, as
        // the literal would otherwise stop at the zero.
        std::string received;
        // The block may be as long as the limit, blank line included: 104 is complete, 105 is
        // tooLong. Without an end, 104 bytes are already tooLong and 103 still incomplete.
        std::size_t limit;
        HeaderEnd::State any;   // BlankLine::anyLineEnds
        HeaderEnd::State same;  // BlankLine::sameLineEnds
        // Counts from the start through the blank line, and is 0 unless the state is complete,
        // even when an end lies past the limit.
        std::size_t anyLength;
        // Differs from anyLength where line ends mix: in the case with 26 and 34, this reading
        // passes over the LF, CR LF at 26 and stops at the CR LF CR LF eight bytes on.
        std::size_t sameLength;
    } cases[] = {
        {"CR LF CR LF", "GET / HTTP/1.1\r\nHost: a\r\n\r\n", 8192, HeaderEnd::complete,
         HeaderEnd::complete, 27, 27},
        {"LF LF", "GET / HTTP/1.1\nHost: a\n\n", 8192, HeaderEnd::complete, HeaderEnd::complete, 24,
         24},
        {"CR LF then LF", "GET / HTTP/1.1\r\nHost: a\r\n\n", 8192, HeaderEnd::complete,
         HeaderEnd::complete, 26, 26},
        {"LF then CR LF: only where line ends may mix", "GET / HTTP/1.1\r\nHost: a\n\r\n", 8192,
         HeaderEnd::complete, HeaderEnd::incomplete, 26, 0},
        {"mixed, then a block in one style: the first end each reads",
         "GET / HTTP/1.1\r\nHost: a\n\r\nX: b\r\n\r\n", 8192, HeaderEnd::complete,
         HeaderEnd::complete, 26, 34},
        {"the bytes after the end are not the block's", "GET / HTTP/1.1\r\n\r\n\x81\x80", 8192,
         HeaderEnd::complete, HeaderEnd::complete, 18, 18},
        {"only at the start", "\r\n\r\n", 8192, HeaderEnd::complete, HeaderEnd::complete, 4, 4},
        {"one line end", "GET / HTTP/1.1\r\nHost: a\r\n", 8192, HeaderEnd::incomplete,
         HeaderEnd::incomplete, 0, 0},
        {"a CR short", "GET / HTTP/1.1\r\nHost: a\r\n\r", 8192, HeaderEnd::incomplete,
         HeaderEnd::incomplete, 0, 0},
        {"CR CR is no line end", "GET / HTTP/1.1\r\r", 8192, HeaderEnd::incomplete,
         HeaderEnd::incomplete, 0, 0},
        {"a zero byte is a byte", std::string("GET / HTTP/1.1\r\nHost: a\0\r\n\r\n", 28), 8192,
         HeaderEnd::complete, HeaderEnd::complete, 28, 28},
        {"nothing", "", 8192, HeaderEnd::incomplete, HeaderEnd::incomplete, 0, 0},
        {"ends just at the bound", big + "\r\n\r\n", 104, HeaderEnd::complete, HeaderEnd::complete,
         104, 104},
        {"ends a byte past the bound", big + "x\r\n\r\n", 104, HeaderEnd::tooLong,
         HeaderEnd::tooLong, 0, 0},
        {"no end, the bound reached", big + "xxxx", 104, HeaderEnd::tooLong, HeaderEnd::tooLong, 0,
         0},
        {"no end, short of the bound", big + "xxx", 104, HeaderEnd::incomplete,
         HeaderEnd::incomplete, 0, 0},
        {"no bound", big + big + "\n\n", websocket::kNoLimit, HeaderEnd::complete,
         HeaderEnd::complete, 202, 202},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HeaderEnd any = websocket::findHeaderEnd(c.received, c.limit, BlankLine::anyLineEnds);
        EXPECT_EQ(any.state, c.any);
        EXPECT_EQ(any.length, c.anyLength);
        const HeaderEnd same =
            websocket::findHeaderEnd(c.received, c.limit, BlankLine::sameLineEnds);
        EXPECT_EQ(same.state, c.same);
        EXPECT_EQ(same.length, c.sameLength);
    }
}

}  // namespace
