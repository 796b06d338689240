// An IPv4 address with a prefix length, as --tuio-from gives it:
// 192.168.1.20 (one address, /32) or 192.168.1.0/24 (a network).
#pragma once

#include <cstdint>

namespace tuio {

struct AddressRange {
    std::uint32_t address = 0;  // network byte order
    int prefixLength = 32;      // 0 to 32

    // `ipv4` in network byte order.
    bool contains(std::uint32_t ipv4) const {
        if (prefixLength <= 0) return true;
        const std::uint32_t mask =
            prefixLength >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> prefixLength);
        return (toHost(ipv4) & mask) == (toHost(address) & mask);
    }

  private:
    static std::uint32_t toHost(std::uint32_t n) {
        const auto* b = reinterpret_cast<const unsigned char*>(&n);
        return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 |
               b[3];
    }
};

}  // namespace tuio
