/*
 * Cuts the query out of the request line's target and walks its parameters up to the first one
 * named objects, whose value alone settles the answer.
 */
#include "websocket/request_options.h"

namespace websocket {

namespace {

// The target of "GET <target> HTTP/1.1", or empty.
std::string_view requestTarget(std::string_view head) {
    // Without a CR LF the line is not whole, so the target is empty and the answer false.
    const std::size_t lineEnd = head.find("\r\n");
    if (lineEnd == std::string_view::npos) return {};
    const std::string_view line = head.substr(0, lineEnd);
    const std::size_t first = line.find(' ');
    if (first == std::string_view::npos) return {};
    const std::size_t second = line.find(' ', first + 1);
    if (second == std::string_view::npos) return {};
    return line.substr(first + 1, second - first - 1);
}

// The match is exact: objects=False and an empty objects= both count as on.
bool isOff(std::string_view value) {
    return value == "0" || value == "false" || value == "no" || value == "off";
}

}  // namespace

bool requestAsksForObjects(std::string_view requestHead) {
    std::string_view target = requestTarget(requestHead);
    const std::size_t fragment = target.find('#');
    if (fragment != std::string_view::npos) target = target.substr(0, fragment);
    const std::size_t query = target.find('?');
    if (query == std::string_view::npos) return false;
    std::string_view rest = target.substr(query + 1);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        // An npos length takes all that is left: x=2&objects gives x=2, then objects, which has
        // neither amp nor eq.
        const std::string_view param = rest.substr(0, amp);
        const std::size_t eq = param.find('=');
        if (param.substr(0, eq) == "objects")
            return eq == std::string_view::npos || !isOff(param.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return false;
}

}  // namespace websocket
