// Capture files as other programs write them, for the tests of reading and
// replaying: packets of each link layer, IPv4 fragments, pcap files written
// by libpcap itself and pcapng files laid out by hand, and a scratch folder.
#pragma once

#include <pcap/pcap.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tools/ip_packets.h"

namespace toolstest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytesOf(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

constexpr std::uint32_t kTracker = 0xc0000207;  // 192.0.2.7
constexpr std::uint32_t kTable = 0xc0000201;    // 192.0.2.1

// An IPv4 UDP packet, as the tool itself would write it.
inline Bytes udpPacket(std::uint16_t dstPort, const Bytes& payload, std::uint16_t srcPort = 40000) {
    Bytes p;
    capture::buildUdpPacket(kTracker, srcPort, kTable, dstPort, 1, payload.data(), payload.size(),
                            p);
    return p;
}

// An IPv4 packet of another protocol (6: TCP) with a few bytes after its header.
inline Bytes otherIpPacket(std::uint8_t protocol = 6) {
    Bytes p = udpPacket(3333, bytesOf("not udp at all"));
    p[9] = protocol;
    return p;
}

// The fragments a sender makes of a UDP datagram for a link of `mtu`, in order.
inline std::vector<Bytes> fragments(const Bytes& udpIpPacket, std::size_t mtu,
                                    std::uint16_t id = 77) {
    const Bytes payload(udpIpPacket.begin() + 20, udpIpPacket.end());
    const std::size_t step = (mtu - 20) / 8 * 8;
    std::vector<Bytes> out;
    for (std::size_t at = 0; at < payload.size(); at += step) {
        const std::size_t n = std::min(step, payload.size() - at);
        Bytes f(udpIpPacket.begin(), udpIpPacket.begin() + 20);
        f.insert(f.end(), payload.begin() + static_cast<long>(at),
                 payload.begin() + static_cast<long>(at + n));
        const std::size_t total = f.size();
        f[2] = static_cast<std::uint8_t>(total >> 8);
        f[3] = static_cast<std::uint8_t>(total);
        f[4] = static_cast<std::uint8_t>(id >> 8);
        f[5] = static_cast<std::uint8_t>(id);
        const std::size_t flags = at / 8 | (at + n < payload.size() ? 0x2000 : 0);
        f[6] = static_cast<std::uint8_t>(flags >> 8);
        f[7] = static_cast<std::uint8_t>(flags);
        out.push_back(f);
    }
    return out;
}

// Link-layer headers in front of an IPv4 packet (type 0x0800 unless given).
inline Bytes ethernet(const Bytes& ip, const Bytes& tags = {}, std::uint16_t type = 0x0800) {
    Bytes f{2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2};
    f.insert(f.end(), tags.begin(), tags.end());
    f.push_back(static_cast<std::uint8_t>(type >> 8));
    f.push_back(static_cast<std::uint8_t>(type));
    f.insert(f.end(), ip.begin(), ip.end());
    return f;
}
inline Bytes linuxSll(const Bytes& ip, std::uint16_t type = 0x0800) {
    Bytes f{0, 4, 0, 1, 0, 6, 2, 0, 0, 0, 0, 1, 0, 0};
    f.push_back(static_cast<std::uint8_t>(type >> 8));
    f.push_back(static_cast<std::uint8_t>(type));
    f.insert(f.end(), ip.begin(), ip.end());
    return f;
}
inline Bytes linuxSll2(const Bytes& ip, std::uint16_t type = 0x0800) {
    Bytes f{static_cast<std::uint8_t>(type >> 8),
            static_cast<std::uint8_t>(type),
            0,
            0,
            0,
            0,
            0,
            1,
            0,
            1,
            4,
            6,
            2,
            0,
            0,
            0,
            0,
            1,
            0,
            0};
    f.insert(f.end(), ip.begin(), ip.end());
    return f;
}
inline Bytes prefixed(const Bytes& head, const Bytes& ip) {
    Bytes f = head;
    f.insert(f.end(), ip.begin(), ip.end());
    return f;
}

struct TimedFrame {
    std::int64_t timeNs;
    Bytes frame;
    std::size_t wireLength = 0;  // 0: as long as the frame
};

// A pcap file of frames of link type dlt, written by libpcap with
// nanosecond time stamps.
inline void writePcap(const std::string& path, int dlt, const std::vector<TimedFrame>& frames) {
    pcap_t* dead = pcap_open_dead_with_tstamp_precision(dlt, 262144, PCAP_TSTAMP_PRECISION_NANO);
    pcap_dumper_t* d = pcap_dump_open(dead, path.c_str());
    for (const TimedFrame& f : frames) {
        pcap_pkthdr h{};
        h.ts.tv_sec = static_cast<time_t>(f.timeNs / 1'000'000'000);
        h.ts.tv_usec = static_cast<suseconds_t>(f.timeNs % 1'000'000'000);
        h.caplen = static_cast<bpf_u_int32>(f.frame.size());
        h.len = static_cast<bpf_u_int32>(f.wireLength != 0 ? f.wireLength : f.frame.size());
        pcap_dump(reinterpret_cast<u_char*>(d), &h, f.frame.data());
    }
    pcap_dump_close(d);
    pcap_close(dead);
}

// A pcapng file as Wireshark writes it: a section header, one interface of
// `linktype` with microsecond time stamps, one enhanced packet block a frame.
inline void writePcapng(const std::string& path, std::uint16_t linktype,
                        const std::vector<TimedFrame>& frames) {
    Bytes out;
    const auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    const auto u16 = [&out](std::uint16_t v) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    u32(0x0A0D0D0A), u32(28), u32(0x1A2B3C4D), u16(1), u16(0), u32(0xffffffff), u32(0xffffffff),
        u32(28);
    u32(1), u32(20), u16(linktype), u16(0), u32(0), u32(20);
    for (const TimedFrame& f : frames) {
        const std::uint32_t padded = static_cast<std::uint32_t>((f.frame.size() + 3) / 4 * 4);
        const std::uint64_t us = static_cast<std::uint64_t>(f.timeNs / 1000);
        u32(6), u32(32 + padded), u32(0), u32(static_cast<std::uint32_t>(us >> 32)),
            u32(static_cast<std::uint32_t>(us)), u32(static_cast<std::uint32_t>(f.frame.size())),
            u32(static_cast<std::uint32_t>(f.frame.size()));
        out.insert(out.end(), f.frame.begin(), f.frame.end());
        out.resize(out.size() + padded - f.frame.size(), 0);
        u32(32 + padded);
    }
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

// A pcapng file whose packets carry these microsecond time stamps as they
// stand, any 64-bit value the format allows.
inline void writePcapngAtMicroseconds(const std::string& path, std::uint16_t linktype,
                                      const std::vector<std::pair<std::uint64_t, Bytes>>& frames) {
    writePcapng(path, linktype, {});
    Bytes out;
    const auto u32 = [&out](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    for (const auto& [us, frame] : frames) {
        const std::uint32_t padded = static_cast<std::uint32_t>((frame.size() + 3) / 4 * 4);
        u32(6), u32(32 + padded), u32(0), u32(static_cast<std::uint32_t>(us >> 32)),
            u32(static_cast<std::uint32_t>(us)), u32(static_cast<std::uint32_t>(frame.size())),
            u32(static_cast<std::uint32_t>(frame.size()));
        out.insert(out.end(), frame.begin(), frame.end());
        out.resize(out.size() + padded - frame.size(), 0);
        u32(32 + padded);
    }
    std::ofstream(path, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void writeFile(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}
inline bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// A scratch folder, removed with what it holds.
class TempDir {
  public:
    TempDir() {
        char name[] = "/tmp/quorvel-capture-test-XXXXXX";
        path_ = mkdtemp(name) != nullptr ? name : "/tmp";
    }
    ~TempDir() {
        std::error_code ignored;
        if (path_ != "/tmp") std::filesystem::remove_all(path_, ignored);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }
    // The names in it that start with prefix.
    std::vector<std::string> startingWith(const std::string& prefix) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_)) {
            const std::string name = e.path().filename().string();
            if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
        }
        return names;
    }

  private:
    std::string path_;
};

}  // namespace toolstest
