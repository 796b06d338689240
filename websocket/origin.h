// Who may connect: the Origin a browser sends with its opening handshake,
// checked against a list of allowed origins (--allow-origin). An empty list,
// the start, lets every page in.
//
// A browser always sends the Origin of the page that opens the WebSocket, and
// a page cannot change it; that is what makes the list keep out pages from
// other sites. (A program that is no browser can send any Origin it likes:
// the list is no password.)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace websocket {

// Reads an origin as the user writes one: a scheme, "://" and a host with an
// optional port (http://127.0.0.1:8000, https://tables.example), or "null",
// which Chromium sends for a page opened from a file (and any browser for a
// page in a sandbox), or "file://", which some browsers send for the
// former. Scheme and host go to lower case and a default port (80 for http
// and ws, 443 for https and wss) is left out, as browsers send them. False
// for anything else: a path, a query, a user name, spaces or control bytes.
bool parseOrigin(const std::string& text, std::string& origin);

// The Origin headers among a request's header lines: the lines after the
// request line up to the empty line that ends them, each ending in LF or
// CR LF, the name in any case. Every byte counts, a zero byte too: a value
// is what stands between the colon and the line end, blanks around it left
// out, and a line that continues the one before (it starts with a blank)
// belongs to it.
struct OriginHeaders {
    std::size_t count = 0;  // how many Origin headers the lines hold
    std::string value;      // the first one's value
};
OriginHeaders findOrigins(std::string_view headerBlock);

// Whether a page whose browser sent `origin` may connect under `allowed`
// (every page when the list is empty).
bool originAllowed(const std::vector<std::string>& allowed, const std::string& origin);

// An origin from the network as a log line may quote it: printable ASCII
// without the quote that encloses it, at most kOriginShown characters.
constexpr std::size_t kOriginShown = 128;
std::string shownOrigin(const std::string& origin);

}  // namespace websocket
