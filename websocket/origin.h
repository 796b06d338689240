// Who may connect: the Origin a browser sends with its opening handshake,
// checked against a list of allowed origins (--allow-origin). An empty list,
// the start, lets every page in.
//
// A browser always sends the Origin of the page that opens the WebSocket, and
// a page cannot change it; that is what makes the list keep out pages from
// other sites. (A program that is no browser can send any Origin it likes:
// the list is no password.)
//
// Beside it, the Host a request names: a page served from a site whose name
// was made to lead to this machine (DNS rebinding) reaches the server under
// that name, and a browser sends it as the Host, so only the names of this
// machine are answered (checkHost).
#pragma once

#include <cstddef>
#include <cstdint>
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

// The headers of one name among a request's header lines: the lines after
// the request line up to the empty line that ends them, each ending in LF or
// CR LF, the name in any case. Every byte counts, a zero byte too: a value
// is what stands between the colon and the line end, blanks around it left
// out, and a line that continues the one before (it starts with a blank)
// belongs to it.
struct HeaderValues {
    std::size_t count = 0;  // how many headers of the name the lines hold
    std::string value;      // the first one's value
};
// `name` in lower case, without the colon ("origin", "host").
HeaderValues findHeaders(std::string_view headerBlock, std::string_view name);
using OriginHeaders = HeaderValues;
OriginHeaders findOrigins(std::string_view headerBlock);

// Whether a page whose browser sent `origin` may connect under `allowed`
// (every page when the list is empty).
bool originAllowed(const std::vector<std::string>& allowed, const std::string& origin);

// Which server a request was meant for: the Host header's value (a name, a
// dotted IPv4 address or [an IPv6 address], and an optional :port) judged
// against the server that received it, at `localAddress` (IPv4, network
// byte order: the address the connection came in on) and `port`. Meant for
// it are the names that always lead to this machine, localhost, 127.0.0.1
// and [::1], and the connection's own address in dotted form, in any case;
// with the server's port or with none (the name is what tells a page that
// reached this server under a name of its own, by rebinding that name to a
// local address, from one that asked for this machine). Any other name, a
// name with a trailing dot included, or another port: elsewhere. Not a host
// and port at all (empty, a user name, a path, blanks or control bytes, a
// port that is not a number up to 65535): invalid.
enum class HostCheck { meantForUs, elsewhere, invalid };
HostCheck checkHost(std::string_view host, uint32_t localAddress, uint16_t port);

// What the allow-list (not empty) says of a request's Origin headers: one,
// and one of the list, is allowed. A zero or other control byte makes it
// no origin of the list.
enum class OriginVerdict { allowed, several, none, notListed };
OriginVerdict judgeOrigins(const std::vector<std::string>& allowed, const HeaderValues& origins);
// What the Host rule says of a request's Host headers: one, and meant for
// the server (checkHost), is meantForUs.
enum class HostVerdict { meantForUs, none, several, elsewhere, invalid };
HostVerdict judgeHosts(const HeaderValues& hosts, uint32_t localAddress, uint16_t port);

// The answer to a handshake from a page whose Origin is not allowed, on
// either port; the connection is closed after it.
#define QUORVEL_FORBIDDEN_BODY "This page's origin may not connect here.\r\n"
inline constexpr char kForbiddenAnswer[] =
    "HTTP/1.1 403 Forbidden\r\n"
    "Content-Type: text/plain\r\n"
    "Content-Length: 42\r\n"
    "Connection: close\r\n\r\n" QUORVEL_FORBIDDEN_BODY;
static_assert(sizeof QUORVEL_FORBIDDEN_BODY - 1 == 42, "Content-Length is the body's");
#undef QUORVEL_FORBIDDEN_BODY

// An origin from the network as a log line may quote it: printable ASCII
// without the quote that encloses it, at most kOriginShown characters.
constexpr std::size_t kOriginShown = 128;
std::string shownOrigin(const std::string& origin);

}  // namespace websocket
