/*
 * Turns HOST:PORT text into a numeric endpoint and back, and tells whether an address belongs to
 * this machine. Splitting checks the form of the text and the port's range but leaves the host as
 * text; looking it up is a separate step, so a caller can report the two failures differently.
 * Addresses pass between these functions in host byte order, with ntohl applied wherever a socket
 * structure is read.
 */
#include "tools/endpoint.h"

#ifndef _WIN32
#include <ifaddrs.h>
#include <netdb.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/net.h"

namespace tuiosend {

bool splitHostPort(const std::string& text, std::string& host, long& port) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) return false;
    const std::string digits = text.substr(colon + 1);
    char* end = nullptr;
    errno = 0;
    // strtol accepts a sign, so "+80" and "-80" are turned down by their first character. On such
    // a refusal port already holds the parsed number, while host is untouched.
    port = std::strtol(digits.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || digits[0] == '+' || digits[0] == '-' || port < 1 ||
        port > 65535)
        return false;
    host = text.substr(0, colon);
    return true;
}

bool resolveIpv4(const std::string& host, std::uint32_t& address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* res = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || res == nullptr) return false;
    address = ntohl(reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(res);
    return true;
}

bool isOwnAddress(std::uint32_t address) {
    if (address == INADDR_ANY || address >> 24 == 127) return true;
#ifdef _WIN32
    // Loopback only: another address of this machine counts as one the
    // sender cannot know about.
    return false;
#else
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool own = false;
    for (ifaddrs* i = list; i != nullptr && !own; i = i->ifa_next) {
        // An interface entry may have no address, so the pointer is tested before the family is
        // read.
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET)
            own = ntohl(reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr) == address;
    }
    freeifaddrs(list);
    return own;
#endif
}

std::string addressText(std::uint32_t address, std::uint16_t port) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", address >> 24, address >> 16 & 255,
                  address >> 8 & 255, address & 255, port);
    return text;
}

}  // namespace tuiosend
