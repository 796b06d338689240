// UDP datagrams inside captured packets, and captured packets made from UDP
// datagrams: the link layers a capture on a tracker's machine may carry,
// IPv4, its fragments, and UDP. Knows nothing of capture files; see
// tools/capture.h for those.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace capture {

// The link layers read here: what tcpdump and Wireshark write on Linux
// (Ethernet for a network card or lo, Linux cooked v1/v2 for `-i any`), raw
// IP, and the BSD/macOS loopback headers.
enum class Link {
    ethernet,   // with up to two 802.1Q / 802.1ad VLAN tags
    linuxSll,   // Linux cooked capture v1
    linuxSll2,  // Linux cooked capture v2
    rawIp,      // the IP header first (also what this tool writes)
    bsdNull,    // a 4-byte address family in the capturing machine's byte order
    bsdLoop,    // the same in network byte order
};

struct UdpDatagram {
    std::int64_t timeNs = 0;                 // capture time of the packet that completed it
    std::uint32_t srcAddr = 0, dstAddr = 0;  // IPv4 addresses, host byte order
    std::uint16_t srcPort = 0, dstPort = 0;
    const std::uint8_t* payload = nullptr;  // valid until the next decode()
    std::size_t size = 0;
};

// What one captured packet turned out to be.
enum class Decoded {
    datagram,   // a whole UDP datagram (perhaps put together from fragments)
    fragment,   // an IPv4 fragment, kept until the rest of its datagram comes
    notIpv4,    // ARP, IPv6, or anything else that is not IPv4
    notUdp,     // IPv4 but another protocol (TCP, ICMP, ...)
    cut,        // shorter in the capture than on the wire (the snapshot length)
    malformed,  // headers that contradict themselves
};

// Turns captured packets into UDP datagrams, one packet at a time, in
// capture order. Fragmented datagrams are put together as a receiving host
// would: a bounded number at a time, each given up when its fragments do
// not all arrive within 30 seconds of capture time.
class UdpDecoder {
  public:
    // Datagrams waiting for fragments at once; a new one beyond this gives up
    // the oldest. Each holds at most one IPv4 packet (64 KiB).
    static constexpr std::size_t kMaxPending = 64;
    static constexpr std::int64_t kFragmentTimeoutNs = 30'000'000'000;

    Decoded decode(Link link, std::int64_t timeNs, const std::uint8_t* frame, std::size_t size,
                   UdpDatagram& out);
    // Fragmented datagrams given up so far (fragments missing); with
    // finish(), also those still incomplete at the end of the capture.
    std::size_t incompleteDatagrams() const { return incomplete_; }
    // The end of the capture: whatever still waits for fragments is given up.
    void finish();

  private:
    struct Pending {
        std::uint32_t src, dst;
        std::uint16_t id;
        std::int64_t firstNs;
        std::vector<std::uint8_t> data;    // the IP payload so far
        std::vector<std::uint8_t> blocks;  // one flag per 8-byte block received
        long total = -1;                   // payload size, once the last fragment came
    };
    Decoded ipv4(std::int64_t timeNs, const std::uint8_t* ip, std::size_t size, UdpDatagram& out);
    Decoded fragment(std::int64_t timeNs, std::uint32_t src, std::uint32_t dst, std::uint16_t id,
                     std::size_t offset, bool more, const std::uint8_t* data, std::size_t size,
                     UdpDatagram& out);
    Decoded udp(std::int64_t timeNs, std::uint32_t src, std::uint32_t dst, const std::uint8_t* data,
                std::size_t size, UdpDatagram& out);

    std::vector<Pending> pending_;      // oldest first
    std::vector<std::uint8_t> joined_;  // the last datagram put together
    std::size_t incomplete_ = 0;
};

// An IPv4 packet that carries `size` bytes of UDP payload from src to dst,
// as a receiving host saw it (no IP options, not fragmented, no UDP
// checksum, which IPv4 allows): written to `packet`, which is resized.
// False when the payload cannot fit one IPv4 packet.
bool buildUdpPacket(std::uint32_t srcAddr, std::uint16_t srcPort, std::uint32_t dstAddr,
                    std::uint16_t dstPort, std::uint16_t ipId, const std::uint8_t* payload,
                    std::size_t size, std::vector<std::uint8_t>& packet);

// How far b lies after a, in nanoseconds: 0 when it does not, and at most
// INT64_MAX, for any two time stamps.
inline std::int64_t forwardStepNs(std::int64_t a, std::int64_t b) {
    if (b <= a) return 0;
    const std::uint64_t d = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
    return d > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(d);
}

// A capture's time stamp (seconds and a fraction below them, in
// nanoseconds) as nanoseconds since the epoch, held at the ends of the
// range for times beyond the year 2262 or before 1678, which captures
// allow but no clock gives.
inline std::int64_t timeStampNs(std::int64_t seconds, std::int64_t nanoseconds) {
    constexpr std::int64_t kLastSecond = INT64_MAX / 1'000'000'000 - 5;
    if (seconds > kLastSecond) return INT64_MAX;
    if (seconds < -kLastSecond) return INT64_MIN;
    if (nanoseconds < 0) nanoseconds = 0;
    if (nanoseconds > 4'000'000'000) nanoseconds = 4'000'000'000;
    return seconds * 1'000'000'000 + nanoseconds;
}

// The largest UDP payload of one IPv4 packet.
constexpr std::size_t kMaxUdpPayload = 65535 - 20 - 8;

}  // namespace capture
