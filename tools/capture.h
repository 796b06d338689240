// Capture files of UDP datagrams, on libpcap: a writer that records
// datagrams as they arrive, and a reader of pcap and pcapng files made by
// this tool, tcpdump or Wireshark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ip_packets.h"

struct pcap;
struct pcap_dumper;

namespace capture {

// Writes a pcap file (raw IPv4, microsecond time stamps) of received
// datagrams. The capture grows in a temporary file beside the target,
// `partPath()`, flushed after every packet, so a crash leaves that file
// readable up to its last whole packet; finish() renames it over the target.
// Until then an existing file of that name stays as it was.
class CaptureWriter {
  public:
    CaptureWriter() = default;
    // Without finish(), closes the temporary file and leaves it where it is.
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // Whether `path` may be recorded to: it does not exist, or it is a
    // regular file (or a link to one), or a folder, which open() refuses
    // itself. A device, a FIFO or a socket would be replaced by the
    // capture's rename: false with a one-line reason.
    static bool usableTarget(const std::string& path, std::string& error);

    // Creates the temporary file and writes the capture's header. False with
    // a one-line reason.
    bool open(const std::string& path, std::string& error);
    const std::string& partPath() const { return partPath_; }

    // Appends one datagram received at `realtimeNs` (nanoseconds since the
    // epoch) as a UDP packet from src to dst. On a failed write the file is
    // cut back to its last whole packet and closed; false with the reason.
    bool write(std::int64_t realtimeNs, std::uint32_t srcAddr, std::uint16_t srcPort,
               std::uint32_t dstAddr, std::uint16_t dstPort, const std::uint8_t* payload,
               std::size_t size, std::string& error);

    // Writes out, syncs and renames the temporary file to the target path.
    // False with the reason, the temporary file left in place, also when the
    // target has become something usableTarget() refuses meanwhile.
    bool finish(std::string& error);

    long packets() const { return packets_; }

  private:
    void close();

    std::string path_, partPath_;
    pcap* dead_ = nullptr;
    pcap_dumper* dumper_ = nullptr;
    std::vector<std::uint8_t> packet_;
    std::uint16_t ipId_ = 0;
    long packets_ = 0;
};

// Reads the UDP datagrams of a pcap or pcapng file in order, one at a time,
// so that a capture of any length takes the same memory.
class CaptureReader {
  public:
    // What the capture held besides the datagrams it gave.
    struct Counts {
        long packets = 0;    // packets read
        long notIpv4 = 0;    // ARP, IPv6, ...
        long notUdp = 0;     // TCP, ICMP, ...
        long cut = 0;        // cut short by the capture's snapshot length
        long malformed = 0;  // headers that contradict themselves
        long fragments = 0;  // IPv4 fragments kept until their datagram is whole
    };
    enum class OpenFault { none, unreadable, notCapture };
    enum class Next { datagram, end, damaged };

    CaptureReader() = default;
    ~CaptureReader();
    CaptureReader(const CaptureReader&) = delete;
    CaptureReader& operator=(const CaptureReader&) = delete;

    // Opens the file at `path` (taken as a file name, never as "-" for
    // standard input). unreadable: it could not be read at all (missing, a
    // folder, no permission); notCapture: it is not a capture this reads
    // (not pcap or pcapng, cut inside its header, a link type other than
    // those of Link). `error` says which in one line.
    OpenFault open(const std::string& path, std::string& error);

    // The next UDP datagram, for any port. damaged: the packet after the
    // last one given is cut off or broken (libpcap's reason in `error`); the
    // capture cannot be read on from there.
    Next next(UdpDatagram& out, std::string& error);

    const Counts& counts() const { return counts_; }
    // Fragmented datagrams that could not be put together; complete only
    // once next() has returned end.
    std::size_t incompleteDatagrams() const { return decoder_.incompleteDatagrams(); }

  private:
    pcap* pcap_ = nullptr;
    Link link_ = Link::rawIp;
    UdpDecoder decoder_;
    Counts counts_;
};

}  // namespace capture
