#include "http/request.h"

#include <cctype>

#include "websocket/header_end.h"
#include "websocket/origin.h"

namespace http {

namespace {

constexpr int kBadRequest = 400;
constexpr int kForbidden = 403;
constexpr int kMethodNotAllowed = 405;
constexpr int kMisdirected = 421;

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes %XX once. False for a broken escape.
bool percentDecode(std::string_view text, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return false;
        out->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// CON, PRN, AUX, NUL, COM1 to COM9 and LPT1 to LPT9, with any extension,
// name a device on Windows wherever they stand in a path. Refused on every
// system, so both answer the same.
bool isDeviceName(std::string_view name) {
    const std::string base = upper(name.substr(0, name.find('.')));
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL" || base == "CONIN$" ||
        base == "CONOUT$")
        return true;
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '1' && base[3] <= '9';
}

// A decoded name that stays where it is put: no climbing (".", ".." and
// any name starting with a dot, which also keeps hidden files unseen), no
// separator of either system, no drive letter or stream (':'), no control
// byte, and no trailing dot or blank, which Windows would strip so that a
// different name is opened than the one checked.
bool isPlainName(const std::string& name) {
    if (name.empty() || name.front() == '.') return false;
    if (name.back() == '.' || name.back() == ' ') return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
            c == '"' || c == '<' || c == '>' || c == '|')
            return false;
    }
    return !isDeviceName(name);
}

}  // namespace

HeadState findHeadEnd(std::string_view received, std::size_t* headLength) {
    const websocket::HeaderEnd end =
        websocket::findHeaderEnd(received, kMaxRequestHead, websocket::BlankLine::anyLineEnds);
    if (end.state == websocket::HeaderEnd::complete) *headLength = end.length;
    switch (end.state) {
        case websocket::HeaderEnd::complete:
            return HeadState::complete;
        case websocket::HeaderEnd::tooLong:
            return HeadState::tooLarge;
        case websocket::HeaderEnd::incomplete:
            break;
    }
    return HeadState::incomplete;
}

namespace {

// The request line: GET or HEAD, a path, HTTP/1.x. False, with the status
// set, for any other.
bool readRequestLine(std::string_view head, Request* request, std::string_view* target,
                     std::string_view* version) {
    const std::size_t lineEnd = head.find('\n');
    std::string_view line = head.substr(0, lineEnd);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t firstSpace = line.find(' ');
    const std::size_t secondSpace =
        firstSpace == std::string_view::npos ? firstSpace : line.find(' ', firstSpace + 1);
    if (secondSpace == std::string_view::npos || line.find(' ', secondSpace + 1) != line.npos) {
        request->status = kBadRequest;
        return false;
    }
    const std::string_view method = line.substr(0, firstSpace);
    *target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    *version = line.substr(secondSpace + 1);
    if (*version != "HTTP/1.1" && *version != "HTTP/1.0") {
        request->status = kBadRequest;
        return false;
    }
    if (method == "HEAD") {
        request->headOnly = true;
    } else if (method != "GET") {
        request->status = kMethodNotAllowed;
        return false;
    }
    // Only a path: no "*", no absolute address ("http://host/..."), and
    // never a second slash at the start, which some systems read as a
    // network share.
    if (target->empty() || target->front() != '/') {
        request->status = kBadRequest;
        return false;
    }
    return true;
}

// Only requests meant for this server, under one of its own names: 0 for
// one, else the status to answer.
int hostStatus(std::string_view head, std::string_view version, const Reached& reached) {
    const websocket::HeaderValues hosts = websocket::findHeaders(head, "host");
    if (hosts.count > 1 || (hosts.count == 0 && version != "HTTP/1.0")) return kBadRequest;
    if (hosts.count == 0) return 0;
    switch (websocket::checkHost(hosts.value, reached.address, reached.port)) {
        case websocket::HostCheck::meantForUs:
            return 0;
        case websocket::HostCheck::elsewhere:
            return kMisdirected;
        case websocket::HostCheck::invalid:
            return kBadRequest;
    }
    return kBadRequest;
}

// The path without query or fragment, and its names decoded; the status
// set for a broken escape or a name that could lead out.
void readPath(std::string_view target, Request* request) {
    const std::string_view path = target.substr(0, target.find_first_of("?#"));
    request->path = std::string(path);
    request->endsInSlash = path.back() == '/';
    std::string name;
    std::size_t from = 1;
    while (from < path.size()) {
        std::size_t to = path.find('/', from);
        if (to == std::string_view::npos) to = path.size();
        if (!percentDecode(path.substr(from, to - from), &name)) {
            request->status = kBadRequest;
            return;
        }
        if (!isPlainName(name) || request->segments.size() == kMaxPathSegments) {
            request->status = kForbidden;
            request->segments.clear();
            return;
        }
        request->segments.push_back(name);
        from = to + 1;
    }
}

}  // namespace

Request parseRequest(std::string_view head, const Reached& reached) {
    Request request;
    std::string_view target;
    std::string_view version;
    if (!readRequestLine(head, &request, &target, &version)) return request;
    request.status = hostStatus(head, version, reached);
    if (request.status != 0) return request;
    readPath(target, &request);
    return request;
}

}  // namespace http
