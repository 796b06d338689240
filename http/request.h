// The one request the page server reads from a connection: finding the end
// of its head, reading its request line, and turning its path into folder
// names that cannot climb out of the folder they are looked up in. Pure
// functions over bytes; the server owns the sockets.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace http {

// The most a request head may take, request line and header lines with the
// blank line that ends them. Browsers send well under 2 KiB.
constexpr std::size_t kMaxRequestHead = 8192;
// The most folder levels a path may name.
constexpr std::size_t kMaxPathSegments = 32;

enum class HeadState { incomplete, complete, tooLarge };
// Whether what arrived so far holds a whole head (ending in a blank line,
// CR LF or a bare LF); with it, *headLength is its length.
HeadState findHeadEnd(std::string_view received, std::size_t* headLength);

struct Request {
    int status = 0;                     // 0 if it may be served, else the status to answer
    bool headOnly = false;              // HEAD: the answer's head without its body
    std::string path;                   // the path as sent, without query or fragment
    std::vector<std::string> segments;  // its names, decoded; empty for "/"
    bool endsInSlash = false;           // the path names a folder ("/", "/a/")
};

// Reads a complete head. A request that is not GET or HEAD gets 405; one
// that is not HTTP/1.x or has a target other than a path, 400; a path with
// a name that could lead anywhere but down into the folder (".", "..",
// names starting with a dot, encoded separators, drive letters and stream
// names, control bytes, Windows' device names), 403.
Request parseRequest(std::string_view head);

}  // namespace http
