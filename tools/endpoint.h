// Where datagrams go: a host and a UDP port, as the command line gives them.
#pragma once

#include <cstdint>
#include <string>

namespace tuiosend {

// Splits "HOST:PORT" at its last colon. False unless HOST is not empty and
// PORT is a whole number 1..65535.
bool splitHostPort(const std::string& text, std::string& host, long& port);

// The IPv4 address of host (a name or a dotted address), in host byte
// order. False when it has none.
bool resolveIpv4(const std::string& host, std::uint32_t& address);

// An IPv4 address of this machine: any, loopback, or an interface's.
bool isOwnAddress(std::uint32_t address);

// "a.b.c.d:port"
std::string addressText(std::uint32_t address, std::uint16_t port);

}  // namespace tuiosend
