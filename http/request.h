// The one request the page server reads from a connection: finding the end
// of its head, reading its request line, and turning its path into folder
// names that cannot climb out of the folder they are looked up in. Pure
// functions over bytes; the server owns the sockets.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The server as the connection reached it: the local address the peer
// connected to (IPv4, network byte order) and the server's port.
struct Reached {
    uint32_t address = 0;
    uint16_t port = 0;
};

// Reads a complete head. A request that is not GET or HEAD gets 405; one
// that is not HTTP/1.x or has a target other than a path, 400; one whose
// Host names another server than `reached` (websocket::checkHost: only
// localhost, 127.0.0.1, [::1] and the address reached, with the server's
// port or none), 421, so that a page whose site rebinds its name to this
// machine cannot read what is served; an HTTP/1.1 request without a Host,
// one with several or one whose Host is no host and port, 400; a path with
// a name that could lead anywhere but down into the folder (".", "..",
// names starting with a dot, encoded separators, drive letters and stream
// names, control bytes, Windows' device names), 403. An HTTP/1.0 request
// may leave Host out, as HTTP/1.0 allowed: no browser does.
Request parseRequest(std::string_view head, const Reached& reached);

}  // namespace http
