/*
 * Judges the Origin and Host headers of a request and brings origins into one comparable form.
 * Header values are first gathered by findHeaders as a count and the first value; judgeOrigins and
 * judgeHosts then decide on the count before they look at the value. Both parseOrigin and
 * originAllowed go through normalOrigin, so a configured origin and a received one meet in the
 * same spelling. Nothing here keeps state between calls: each result depends on the arguments
 * alone.
 */
#include "websocket/origin.h"

#include <algorithm>
#include <cstring>

namespace websocket {

namespace {

// ASCII only, whatever the locale; bytes above 0x7F pass through unchanged and later fail the
// character tests.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isSchemeChar(char c, bool first) {
    const char l = lower(c);
    if (l >= 'a' && l <= 'z') return true;
    if (first) return false;
    return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// A host, or [an IPv6 address], with an optional :port of digits.
bool isHostAndPort(const std::string& s) {
    if (s.empty()) return false;
    std::size_t portAt = std::string::npos;
    if (s[0] == '[') {
        // The closing bracket is found first because the colons before it belong to the address.
        // Position 1 means "[]", an empty address.
        const std::size_t close = s.find(']');
        if (close == std::string::npos || close == 1) return false;
        for (std::size_t i = 1; i < close; ++i) {
            const char c = lower(s[i]);
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.'))
                return false;
        }
        // After the bracket only a port may follow, so "[::1]x" fails.
        if (close + 1 < s.size()) {
            if (s[close + 1] != ':') return false;
            portAt = close + 1;
        }
    } else {
        // The first colon ends the host. A second one lands in the port text, so "a:1:2" fails the
        // digit test on "1:2".
        portAt = s.find(':');
        const std::size_t hostEnd = portAt == std::string::npos ? s.size() : portAt;
        if (hostEnd == 0) return false;
        for (std::size_t i = 0; i < hostEnd; ++i) {
            const char c = lower(s[i]);
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                  c == '_'))
                return false;
        }
    }
    if (portAt == std::string::npos) return true;
    const std::string port = s.substr(portAt + 1);
    // A colon with nothing after it is refused. Five digits at most also keep std::stol from
    // throwing: 99999 fits a long and is then refused by the range.
    if (port.empty() || port.size() > 5) return false;
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const long value = std::stol(port);
    return value >= 1 && value <= 65535;
}

// scheme://host[:port] in lower case without a default port, or "" when
// text is none. file:// and null stand as they are.
std::string normalOrigin(const std::string& text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text) s += lower(c);
    if (s == "null" || s == "file://") return s;
    const std::size_t sep = s.find("://");
    if (sep == std::string::npos || sep == 0) return {};
    for (std::size_t i = 0; i < sep; ++i)
        if (!isSchemeChar(s[i], i == 0)) return {};
    const std::string scheme = s.substr(0, sep);
    // A page from a file has no host in its origin.
    if (scheme == "file") return {};
    std::string hostPort = s.substr(sep + 3);
    // This also refuses paths, queries and user names, since '/', '?' and '@' are neither host
    // characters nor digits.
    if (!isHostAndPort(hostPort)) return {};
    // The colon is part of the compared suffix, so "a:80" becomes "a" while "a:8080", ending in
    // "080", stays as it is.
    const auto dropPort = [&hostPort](const char* port) {
        const std::size_t n = std::strlen(port);
        if (hostPort.size() > n && hostPort.compare(hostPort.size() - n, n, port) == 0 &&
            hostPort[hostPort.size() - n - 1] != ':')
            hostPort.resize(hostPort.size() - n);
    };
    if (scheme == "http" || scheme == "ws") dropPort(":80");
    if (scheme == "https" || scheme == "wss") dropPort(":443");
    return scheme + "://" + hostPort;
}

}  // namespace

// On failure `origin` keeps its earlier value; the empty string from normalOrigin is the only sign
// of failure.
bool parseOrigin(const std::string& text, std::string& origin) {
    std::string normal = normalOrigin(text);
    if (normal.empty()) return false;
    origin = std::move(normal);
    return true;
}

HeaderValues findHeaders(std::string_view headerBlock, std::string_view name) {
    HeaderValues found;
    bool inHeader = false;  // the line before was one of the name's
    // The header lines follow the request line.
    std::size_t at = headerBlock.find('\n');
    // `at` moves to the next LF before any `continue`, so every pass advances. A last line without
    // LF is still read, up to the end of the block.
    while (at != std::string_view::npos) {
        const std::size_t start = at + 1;
        at = headerBlock.find('\n', start);
        std::string_view line = headerBlock.substr(
            start, at == std::string_view::npos ? std::string_view::npos : at - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) break;  // the end of the headers
        const bool continues = line.front() == ' ' || line.front() == '\t';
        // A folded line after a second header of the name is skipped, as the count is then 2 and
        // the value stays the first one's.
        if (continues) {
            // Folded onto the line before: the value goes on, blanks and all.
            if (inHeader && found.count == 1) found.value.append(line);
            continue;
        }
        inHeader = false;
        // Only the line's side is lowered, so a capital in `name` would match nothing.
        std::size_t i = 0;
        while (i < name.size() && i < line.size() && lower(line[i]) == name[i]) ++i;
        // The length test comes before line[i] to stay in bounds. The colon must follow the name
        // directly, so "Origins:" is not counted as "origin".
        if (i < name.size() || i == line.size() || line[i] != ':') continue;
        inHeader = true;
        if (++found.count == 1) found.value.assign(line.substr(name.size() + 1));
    }
    // Blanks around the value are no part of it.
    std::string& v = found.value;
    const std::size_t first = v.find_first_not_of(" \t");
    const std::size_t last = v.find_last_not_of(" \t");
    // A value of blanks alone becomes empty, yet its header still counts.
    v = first == std::string::npos ? std::string() : v.substr(first, last - first + 1);
    return found;
}

OriginHeaders findOrigins(std::string_view headerBlock) {
    return findHeaders(headerBlock, "origin");
}

HostCheck checkHost(std::string_view host, uint32_t localAddress, uint16_t port) {
    if (host.empty()) return HostCheck::invalid;
    // The name, up to the port's colon (an IPv6 address has its own colons
    // inside its brackets).
    std::size_t nameEnd = host.size();
    if (host.front() == '[') {
        nameEnd = host.find(']');
        if (nameEnd == std::string_view::npos) return HostCheck::invalid;
        ++nameEnd;
    } else {
        // npos is the largest size_t, so without a colon the minimum is the whole length.
        nameEnd = std::min(host.find(':'), host.size());
    }
    // Only the name is passed, so the port is left to the code below, which accepts an empty one
    // where isHostAndPort does not.
    if (!isHostAndPort(std::string(host.substr(0, nameEnd)))) return HostCheck::invalid;
    if (nameEnd < host.size()) {
        if (host[nameEnd] != ':') return HostCheck::invalid;
        // "name:" leaves the port out, as "name" does.
        const std::string_view digits = host.substr(nameEnd + 1);
        if (digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return HostCheck::invalid;
        if (!digits.empty()) {
            long value = 0;
            for (const char c : digits) value = value * 10 + (c - '0');
            if (value < 1 || value > 65535) return HostCheck::invalid;
            // A wrong port settles it before the name is looked at: "localhost:9000" on a server
            // at 8080 is elsewhere.
            if (value != port) return HostCheck::elsewhere;
        }
    }
    std::string name;
    for (std::size_t i = 0; i < nameEnd; ++i) name += lower(host[i]);
    if (name == "localhost" || name == "127.0.0.1" || name == "[::1]") return HostCheck::meantForUs;
    // Zero stands for no known address, so only the fixed names above can match.
    if (localAddress != 0) {
        const auto* b = reinterpret_cast<const unsigned char*>(&localAddress);
        const std::string own = std::to_string(b[0]) + '.' + std::to_string(b[1]) + '.' +
                                std::to_string(b[2]) + '.' + std::to_string(b[3]);
        if (name == own) return HostCheck::meantForUs;
    }
    return HostCheck::elsewhere;
}

bool originAllowed(const std::vector<std::string>& allowed, const std::string& origin) {
    if (allowed.empty()) return true;
    const std::string normal = normalOrigin(origin);
    if (normal.empty()) return false;
    return std::find(allowed.begin(), allowed.end(), normal) != allowed.end();
}

std::string shownOrigin(const std::string& origin) {
    std::string out;
    for (std::size_t i = 0; i < origin.size() && i < kOriginShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(origin[i]);
        out += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') ? static_cast<char>(c) : '?';
    }
    // The dots come on top of the limit: 129 bytes give 128 characters and "...".
    if (origin.size() > kOriginShown) out += "...";
    return out;
}

// Repeated headers are refused even if the first value is listed, since findHeaders keeps only
// that one.
OriginVerdict judgeOrigins(const std::vector<std::string>& allowed, const HeaderValues& origins) {
    if (origins.count > 1) return OriginVerdict::several;
    if (origins.count == 0) return OriginVerdict::none;
    return originAllowed(allowed, origins.value) ? OriginVerdict::allowed
                                                 : OriginVerdict::notListed;
}

HostVerdict judgeHosts(const HeaderValues& hosts, uint32_t localAddress, uint16_t port) {
    if (hosts.count == 0) return HostVerdict::none;
    if (hosts.count > 1) return HostVerdict::several;
    switch (checkHost(hosts.value, localAddress, port)) {
        case HostCheck::meantForUs:
            return HostVerdict::meantForUs;
        case HostCheck::elsewhere:
            return HostVerdict::elsewhere;
        // Leaves the switch for the return below, which also gives the function a result on every
        // path.
        case HostCheck::invalid:
            break;
    }
    return HostVerdict::invalid;
}

}  // namespace websocket
