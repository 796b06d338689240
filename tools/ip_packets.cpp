/*
 * Peels a captured frame layer by layer, link header, IPv4, then UDP, and ends with a datagram or
 * with the reason there is none. decode() finds the IP header; ipv4() checks it and passes the
 * payload straight to udp(), or through fragment() when the datagram came in pieces. Fragments
 * wait in pending_ between calls, so packets are fed in capture order, and finish() after the last
 * one counts the leftovers. A datagram's payload points into the caller's frame or into joined_,
 * not into a copy of its own. buildUdpPacket() goes the other way, from payload to raw packet.
 */
#include "tools/ip_packets.h"

#include <algorithm>
#include <cstring>

namespace capture {

namespace {

constexpr std::uint16_t kEtherIpv4 = 0x0800;
constexpr std::uint16_t kEtherVlan = 0x8100;
constexpr std::uint16_t kEtherQinQ = 0x88a8;
constexpr std::uint8_t kProtoUdp = 17;
// The IPv4 length field ends at 65535 and includes a header of at least 20 bytes, which leaves
// 65515 for a datagram put together from fragments.
constexpr std::size_t kMaxIpPayload = 65535 - 20;

std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
void put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    put16(p, v >> 16);
    put16(p + 2, v);
}

// Where the IPv4 packet starts in a frame of the link layer: false for a
// frame that carries something else, with tooShort set when the frame is
// too short for its own link header.
bool ipv4Offset(Link link, const std::uint8_t* frame, std::size_t size, std::size_t& at,
                bool& tooShort) {
    tooShort = false;
    std::uint16_t type = 0;
    switch (link) {
        case Link::ethernet: {
            at = 14;
            // A break in this switch leads to the shared end, which reports a short link header; a
            // return is a verdict on what the frame carries.
            if (size < at) break;
            type = be16(frame + 12);
            // Each VLAN tag pushes the real type back by 4 bytes: with one tag it is read at 14 +
            // 2 = 16 and the packet starts at 18. A third tag leaves a VLAN type here, so the
            // frame counts as not IPv4.
            for (int tags = 0; (type == kEtherVlan || type == kEtherQinQ) && tags < 2; ++tags) {
                if (size < at + 4) {
                    tooShort = true;
                    return false;
                }
                type = be16(frame + at + 2);
                at += 4;
            }
            return type == kEtherIpv4;
        }
        case Link::linuxSll:
            at = 16;
            if (size < at) break;
            return be16(frame + 14) == kEtherIpv4;
        case Link::linuxSll2:
            at = 20;
            if (size < at) break;
            return be16(frame) == kEtherIpv4;
        case Link::rawIp:
            at = 0;
            return true;
        case Link::bsdNull:
        case Link::bsdLoop: {
            // AF_INET is 2 on every system that writes these; the byte order
            // of the null header is that of the machine that captured.
            at = 4;
            if (size < at) break;
            const std::uint32_t family = be32(frame);
            // The field is read as big-endian, so a little-endian machine's 2 shows up as
            // 0x02000000.
            return family == 2 || family == 0x02000000u;
        }
    }
    tooShort = true;
    return false;
}

}  // namespace

Decoded UdpDecoder::decode(Link link, std::int64_t timeNs, const std::uint8_t* frame,
                           std::size_t size, UdpDatagram& out) {
    std::size_t at = 0;
    bool tooShort = false;
    if (!ipv4Offset(link, frame, size, at, tooShort))
        return tooShort ? Decoded::malformed : Decoded::notIpv4;
    return ipv4(timeNs, frame + at, size - at, out);
}

Decoded UdpDecoder::ipv4(std::int64_t timeNs, const std::uint8_t* ip, std::size_t size,
                         UdpDatagram& out) {
    if (size < 1) return Decoded::malformed;
    if (ip[0] >> 4 != 4) return Decoded::notIpv4;  // raw IP may carry IPv6 too
    if (size < 20) return Decoded::cut;
    // The low four bits count 32-bit words: 5 means 20 bytes, 15 means 60.
    const std::size_t headerSize = (ip[0] & 0x0f) * 4u;
    const std::size_t total = be16(ip + 2);
    if (headerSize < 20 || total < headerSize) return Decoded::malformed;
    // Tested before the length, so a TCP packet shortened by the snapshot length counts as notUdp,
    // not as cut.
    if (ip[9] != kProtoUdp) return Decoded::notUdp;
    // Ethernet pads short frames: the IP header's length counts, not the
    // frame's. A packet shorter in the capture than that was cut.
    if (total > size) return Decoded::cut;
    const std::uint16_t flags = be16(ip + 6);
    const bool more = (flags & 0x2000) != 0;
    // The offset field counts 8-byte blocks: 185 stands for byte 1480. The first fragment has
    // offset 0 and the last has no more flag, so it takes both tests to recognise each of them.
    const std::size_t offset = (flags & 0x1fffu) * 8u;
    const std::uint32_t src = be32(ip + 12), dst = be32(ip + 16);
    if (more || offset != 0)
        return fragment(timeNs, src, dst, be16(ip + 4), offset, more, ip + headerSize,
                        total - headerSize, out);
    return udp(timeNs, src, dst, ip + headerSize, total - headerSize, out);
}

Decoded UdpDecoder::udp(std::int64_t timeNs, std::uint32_t src, std::uint32_t dst,
                        const std::uint8_t* data, std::size_t size, UdpDatagram& out) {
    if (size < 8) return Decoded::malformed;
    const std::size_t length = be16(data + 4);
    // A UDP length below the IP payload is accepted and the surplus bytes are left out; 8 gives an
    // empty datagram.
    if (length < 8 || length > size) return Decoded::malformed;
    out.timeNs = timeNs;
    out.srcAddr = src;
    out.dstAddr = dst;
    out.srcPort = be16(data);
    out.dstPort = be16(data + 2);
    out.payload = data + 8;
    out.size = length - 8;
    return Decoded::datagram;
}

Decoded UdpDecoder::fragment(std::int64_t timeNs, std::uint32_t src, std::uint32_t dst,
                             std::uint16_t id, std::size_t offset, bool more,
                             const std::uint8_t* data, std::size_t size, UdpDatagram& out) {
    // Every fragment but the last carries a whole number of 8-byte blocks.
    if (offset + size > kMaxIpPayload || (more && size % 8 != 0) || (more && size == 0))
        return Decoded::malformed;

    // Give up on datagrams whose fragments have stopped coming.
    const auto stale = [&](const Pending& p) {
        // Age runs from the first fragment seen and is not renewed by later ones. A time stamp
        // that steps back gives 0 and expires nothing.
        return forwardStepNs(p.firstNs, timeNs) > kFragmentTimeoutNs;
    };
    const auto staleCount = std::count_if(pending_.begin(), pending_.end(), stale);
    if (staleCount > 0) {
        incomplete_ += static_cast<std::size_t>(staleCount);
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(), stale), pending_.end());
    }

    auto p = std::find_if(pending_.begin(), pending_.end(), [&](const Pending& q) {
        return q.src == src && q.dst == dst && q.id == id;
    });
    if (p == pending_.end()) {
        if (pending_.size() >= kMaxPending) {
            // New entries go to the back and erasing keeps the order, so the front is the oldest.
            pending_.erase(pending_.begin());
            ++incomplete_;
        }
        pending_.push_back(Pending{src, dst, id, timeNs, {}, {}, -1});
        p = pending_.end() - 1;
    }
    if (p->data.size() < offset + size) {
        // Flags added by the resize start at 0, so a hole stays marked as missing. If 1480 bytes
        // at offset 1480 arrive first, there are 370 flags and only 185..369 get set.
        p->data.resize(offset + size);
        p->blocks.resize((offset + size + 7) / 8);
    }
    std::memcpy(p->data.data() + offset, data, size);
    std::fill(p->blocks.begin() + static_cast<long>(offset / 8),
              p->blocks.begin() + static_cast<long>((offset + size + 7) / 8), 1);
    if (!more) p->total = static_cast<long>(offset + size);
    if (p->total < 0) return Decoded::fragment;

    const std::size_t total = static_cast<std::size_t>(p->total);
    const std::size_t blocksNeeded = (total + 7) / 8;
    if (p->blocks.size() < blocksNeeded ||
        std::find(p->blocks.begin(), p->blocks.begin() + static_cast<long>(blocksNeeded), 0) !=
            p->blocks.begin() + static_cast<long>(blocksNeeded))
        return Decoded::fragment;

    // The bytes have to leave the entry before it is erased. joined_ then keeps them alive for the
    // payload pointer that udp() hands out.
    joined_.swap(p->data);
    joined_.resize(total);
    pending_.erase(p);
    return udp(timeNs, src, dst, joined_.data(), joined_.size(), out);
}

void UdpDecoder::finish() {
    incomplete_ += pending_.size();
    pending_.clear();
}

bool buildUdpPacket(std::uint32_t srcAddr, std::uint16_t srcPort, std::uint32_t dstAddr,
                    std::uint16_t dstPort, std::uint16_t ipId, const std::uint8_t* payload,
                    std::size_t size, std::vector<std::uint8_t>& packet) {
    if (size > kMaxUdpPayload) return false;
    packet.resize(28 + size);
    std::uint8_t* ip = packet.data();
    ip[0] = 0x45;  // IPv4, a 20-byte header
    ip[1] = 0;
    put16(ip + 2, static_cast<std::uint32_t>(28 + size));
    put16(ip + 4, ipId);
    put16(ip + 6, 0);  // not fragmented
    ip[8] = 64;        // time to live
    ip[9] = kProtoUdp;
    // The checksum is computed with its own field at zero. A reused packet still holds old bytes
    // here, so the field must be cleared before the sum.
    put16(ip + 10, 0);
    put32(ip + 12, srcAddr);
    put32(ip + 16, dstAddr);
    std::uint32_t sum = 0;
    for (int i = 0; i < 20; i += 2) sum += be16(ip + i);
    while (sum > 0xffff) sum = (sum & 0xffff) + (sum >> 16);
    put16(ip + 10, ~sum & 0xffff);

    std::uint8_t* udp = ip + 20;
    put16(udp, srcPort);
    put16(udp + 2, dstPort);
    put16(udp + 4, static_cast<std::uint32_t>(8 + size));
    put16(udp + 6, 0);  // no checksum
    if (size > 0) std::memcpy(udp + 8, payload, size);
    return true;
}

}  // namespace capture
