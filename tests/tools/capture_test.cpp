// Capture files read and written through the tool's own layer on libpcap:
// the link layers tcpdump and Wireshark write, IPv4 fragments, pcapng, the
// writer's temporary file, and the TUIO read out of a datagram.
#include "tools/capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_fixtures.h"
#include "tools/tuio_content.h"
#include "tools/tuio_frames.h"

namespace {

using namespace toolstest;
using capture::CaptureReader;
using capture::Decoded;
using capture::UdpDatagram;

// These tests put the capture layer through its paces in three ways. Files built in a scratch
// folder are read back whole by readAll, which gathers datagrams, counts and faults into one value
// for the checks. The decoder tests leave files out and hand raw IPv4 packets straight to a
// UdpDecoder, so that order and capture time are under their control. The writer is checked
// through the same reader, both before and after its file is finished, and the last test reads and
// rewrites frame numbers inside encoded TUIO datagrams.
struct Read {
    std::vector<UdpDatagram> datagrams;
    // Copies of the bytes, index for index with datagrams. Compare these rather than the payload
    // pointers kept in datagrams, because the reader is gone once readAll returns.
    std::vector<Bytes> payloads;
    CaptureReader::Counts counts;
    std::size_t incomplete = 0;
    bool damaged = false;
    std::string error;
};

Read readAll(const std::string& path) {
    Read r;
    CaptureReader reader;
    // A file that cannot be opened leaves the lists empty and the flags at their defaults, so a
    // test has to look at error before it trusts the rest.
    if (reader.open(path, r.error) != CaptureReader::OpenFault::none) return r;
    UdpDatagram d;
    // next hands out UDP datagrams only. Packets of other kinds are passed over and show up in the
    // counts alone, so four packets may give two turns of this loop.
    for (CaptureReader::Next n; (n = reader.next(d, r.error)) != CaptureReader::Next::end;) {
        // Damage ends the reading but keeps what came before it, as the datagrams ahead of the
        // damaged place are still good.
        if (n == CaptureReader::Next::damaged) {
            r.damaged = true;
            break;
        }
        r.datagrams.push_back(d);
        r.payloads.emplace_back(d.payload, d.payload + d.size);
    }
    // Taken after the loop, when the counts cover everything that was read.
    r.counts = reader.counts();
    r.incomplete = reader.incompleteDatagrams();
    return r;
}

// One link layer to try. wrap is a plain function pointer, so the lambdas in the table cannot
// capture anything; whatever they need has to be written inside them.
struct LinkCase {
    const char* name;
    int dlt;
    Bytes (*wrap)(const Bytes& ip);
    Bytes notIpv4;  // a frame of the same link that carries no IPv4
};

TEST(CaptureReader, FindsTheUdpDatagramsOfEveryLinkLayerTrackersCaptureOn) {
    // Only eight bytes of an IPv6 header. That is enough here because the packet has to be turned
    // away by its link type or by the version nibble 6, before anything further in is looked at.
    const Bytes ipv6{0x60, 0, 0, 0, 0, 0, 17, 64};
    const std::vector<LinkCase> cases{
        {"Ethernet (tcpdump -i eth0, -i lo)", DLT_EN10MB,
         [](const Bytes& ip) { return ethernet(ip); }, ethernet(Bytes(28, 0), {}, 0x0806)},
        {"Ethernet with a VLAN tag", DLT_EN10MB,
         [](const Bytes& ip) {
             // ethernet() puts the tag behind the two addresses and before the type, so the frame
             // reads 81 00, 00 05 (VLAN 5), 08 00, and the IP header starts at byte 18 instead of
             // 14.
             return ethernet(ip, {0x81, 0x00, 0x00, 0x05});
         },
         ethernet(ipv6, {0x81, 0x00, 0x00, 0x05}, 0x86dd)},
        {"Ethernet with two VLAN tags", DLT_EN10MB,
         [](const Bytes& ip) {
             // An outer 802.1ad tag for VLAN 1 and an inner 802.1Q tag for VLAN 5 push the IP
             // header to byte 22. A reader that steps over a single tag would take 0x8100 for the
             // payload's type.
             return ethernet(ip, {0x88, 0xa8, 0, 1, 0x81, 0x00, 0, 5});
         },
         ethernet(Bytes(28, 0), {0x88, 0xa8, 0, 1, 0x81, 0x00, 0, 5}, 0x0806)},
        {"Linux cooked v1 (tcpdump -i any -y LINUX_SLL)", DLT_LINUX_SLL,
         [](const Bytes& ip) { return linuxSll(ip); }, linuxSll(ipv6, 0x86dd)},
        {"Linux cooked v2 (tcpdump -i any)", DLT_LINUX_SLL2,
         [](const Bytes& ip) { return linuxSll2(ip); }, linuxSll2(ipv6, 0x86dd)},
        {"raw IP", DLT_RAW, [](const Bytes& ip) { return ip; }, ipv6},
        {"BSD null, little-endian machine", DLT_NULL,
         [](const Bytes& ip) {
             // The header is the address family in the byte order of the capturing machine, and 2
             // is AF_INET. The file does not say which order that was, so both have to be
             // understood.
             return prefixed({2, 0, 0, 0}, ip);
         },
         prefixed({30, 0, 0, 0}, ipv6)},
        {"BSD null, big-endian machine", DLT_NULL,
         [](const Bytes& ip) {
             return prefixed({0, 0, 0, 2}, ip);
         },
         prefixed({0, 0, 0, 24}, ipv6)},
        {"OpenBSD loop", DLT_LOOP,
         [](const Bytes& ip) {
             // The same four bytes as the case above, but this link type fixes them to network
             // byte order.
             return prefixed({0, 0, 0, 2}, ip);
         },
         prefixed({0, 0, 0, 24}, ipv6)},
    };
    TempDir dir;
    // Each case overwrites the same file, which is closed again before the next one is written.
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / "link.pcap";
        // The two packets that must be passed over come first, so a reader that stops at the first
        // packet it cannot use finds no datagram at all.
        writePcap(path, c.dlt,
                  {{1'700'000'000'123'456'789, c.notIpv4},
                   {1'700'000'000'200'000'000, c.wrap(otherIpPacket())},
                   {1'700'000'000'300'000'001, c.wrap(udpPacket(3333, bytesOf("tuio one")))},
                   {1'700'000'001'000'000'000, c.wrap(udpPacket(5000, bytesOf("other port")))}});
        const Read r = readAll(path);
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.datagrams.size(), 2u);
        EXPECT_EQ(r.payloads[0], bytesOf("tuio one"));
        EXPECT_EQ(r.datagrams[0].dstPort, 3333);
        EXPECT_EQ(r.datagrams[0].srcPort, 40000);
        EXPECT_EQ(r.datagrams[0].srcAddr, kTracker);
        EXPECT_EQ(r.datagrams[0].dstAddr, kTable);
        // The odd last nanosecond would be lost if time stamps went through microseconds on the
        // way.
        EXPECT_EQ(r.datagrams[0].timeNs, 1'700'000'000'300'000'001);
        EXPECT_EQ(r.payloads[1], bytesOf("other port"));
        // The four packets add up: one not IPv4, one not UDP, and two datagrams. Port 5000 is
        // among them because the reader does not filter by port.
        EXPECT_EQ(r.counts.packets, 4);
        EXPECT_EQ(r.counts.notIpv4, 1);
        EXPECT_EQ(r.counts.notUdp, 1);
    }
}

TEST(CaptureReader, ReadsPcapngAsWiresharkWritesIt) {
    TempDir dir;
    const std::string path = dir / "wireshark.pcapng";
    writePcapng(path, 1 /* Ethernet */,
                {{1'700'000'000'000'001'000, ethernet(udpPacket(3333, bytesOf("first")))},
                 {1'700'000'000'016'667'000, ethernet(udpPacket(3333, bytesOf("second!")))}});
    const Read r = readAll(path);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.payloads.size(), 2u);
    EXPECT_EQ(r.payloads[0], bytesOf("first"));
    EXPECT_EQ(r.payloads[1], bytesOf("second!"));
    // The file holds microseconds, 1 and 16667 past the second, which leaves a gap of 16666
    // microseconds once scaled back to nanoseconds.
    EXPECT_EQ(r.datagrams[1].timeNs - r.datagrams[0].timeNs, 16'666'000);
}

// A datagram larger than the link's MTU arrives in IPv4 fragments.
TEST(UdpDecoder, PutsFragmentedDatagramsTogetherInAnyOrder) {
    // With its 8-byte UDP header this makes 4008 bytes, cut at 1480 into 1480, 1480 and 1048. The
    // pattern repeats every 256 bytes, which does not divide 1480, so swapped fragments would give
    // different bytes.
    Bytes payload(4000);
    for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    const std::vector<Bytes> a = fragments(udpPacket(3333, payload), 1500, 1);
    // Addresses, ports and protocol equal those of the first datagram. Only the IP identification,
    // 2 instead of 1, keeps the fragments of the two apart.
    const std::vector<Bytes> b =
        fragments(udpPacket(3333, bytesOf(std::string(2000, 'b'))), 1500, 2);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 2u);

    struct Case {
        const char* name;
        std::vector<Bytes> packets;
        // The order is that of completion, not of first arrival. In the interleaved case b is
        // whole at the fourth packet and a only at the fifth, so b comes first.
        std::vector<Bytes> expected;  // the datagrams' payloads, in order
        std::size_t incomplete;       // after the end
    };
    const Bytes bPayload = bytesOf(std::string(2000, 'b'));
    const std::vector<Case> cases{
        {"in order", {a[0], a[1], a[2]}, {payload}, 0},
        {"last first", {a[2], a[1], a[0]}, {payload}, 0},
        {"two datagrams interleaved", {a[0], b[1], a[2], b[0], a[1]}, {bPayload, payload}, 0},
        {"a fragment twice", {a[0], a[0], a[1], a[2]}, {payload}, 0},
        {"one fragment missing", {a[0], a[2], b[0], b[1]}, {bPayload}, 1},
        {"only first fragments, as a filter 'udp port 3333' keeps them", {a[0], b[0]}, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh decoder for each case, since fragments left over from one would be joined with
        // those of the next: the identifications are the same.
        capture::UdpDecoder decoder;
        std::vector<Bytes> got;
        for (const Bytes& p : c.packets) {
            UdpDatagram d;
            // The capture time stands still, so no datagram can be given up for its age here.
            const Decoded result =
                decoder.decode(capture::Link::rawIp, 1000, p.data(), p.size(), d);
            if (result == Decoded::datagram)
                got.emplace_back(d.payload, d.payload + d.size);
            else
                EXPECT_EQ(result, Decoded::fragment);
        }
        // Datagrams still waiting for fragments are counted as incomplete only now; before this
        // the count holds just those already given up.
        decoder.finish();
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(decoder.incompleteDatagrams(), c.incomplete);
    }
}

TEST(UdpDecoder, GivesUpOnFragmentsThatStopComingAndKeepsFewAtATime) {
    const std::vector<Bytes> a = fragments(udpPacket(3333, Bytes(3000, 1)), 1500, 1);
    UdpDatagram d;
    {
        // The rest comes after 31 s of capture time: the datagram was given up.
        capture::UdpDecoder decoder;
        decoder.decode(capture::Link::rawIp, 0, a[0].data(), a[0].size(), d);
        // The second and third fragments come together at this time. They cannot complete the
        // datagram without the first, which has been dropped, so they start waiting anew.
        const std::int64_t late = 31'000'000'000;
        EXPECT_EQ(decoder.decode(capture::Link::rawIp, late, a[1].data(), a[1].size(), d),
                  Decoded::fragment);
        EXPECT_EQ(decoder.decode(capture::Link::rawIp, late, a[2].data(), a[2].size(), d),
                  Decoded::fragment);
        // This one is the datagram given up. The late fragments are still pending and would be
        // counted by finish.
        EXPECT_EQ(decoder.incompleteDatagrams(), 1u);
    }
    {
        // A flood of first fragments never completed: only the newest are kept.
        capture::UdpDecoder decoder;
        // Ten more than the decoder holds, each with an identification of its own so that none
        // joins another.
        const std::size_t n = capture::UdpDecoder::kMaxPending + 10;
        for (std::size_t id = 0; id < n; ++id) {
            const Bytes f = fragments(udpPacket(3333, Bytes(3000, 2)), 1500,
                                      static_cast<std::uint16_t>(id + 100))[0];
            decoder.decode(capture::Link::rawIp, 0, f.data(), f.size(), d);
        }
        // The ten oldest were pushed out and counted at that moment; finish then adds the
        // kMaxPending that were still held, which gives n.
        EXPECT_EQ(decoder.incompleteDatagrams(), 10u);
        decoder.finish();
        EXPECT_EQ(decoder.incompleteDatagrams(), n);
    }
}

TEST(UdpDecoder, NamesWhatIsNotAWholeUdpDatagram) {
    const Bytes good = udpPacket(3333, bytesOf("payload"));
    Bytes lengthBeyond = good;
    // Byte 25 is the low byte of the UDP length, behind a 20-byte IP header. It was 8 + 7 = 15 and
    // becomes 200, while the IP total length stays 35.
    lengthBeyond[25] = 200;  // the UDP length runs past the packet
    Bytes oddFragment = fragments(udpPacket(3333, Bytes(3000, 1)), 1500)[0];
    oddFragment.pop_back();  // more fragments follow, but not in 8-byte blocks
    // The IP total length goes from 1500 to 1499 along with the data. Left as it was, the packet
    // would be shorter than its header says and count as cut instead of malformed.
    oddFragment[3] -= 1;
    Bytes tooFar = fragments(udpPacket(3333, Bytes(3000, 1)), 1500)[1];
    // The offset field is 0x1fff with no more-fragments flag: 8191 * 8 = 65528, and 1480 bytes
    // from there would end at 67008, past what an IPv4 length can express.
    tooFar[6] = 0x1f, tooFar[7] = 0xff;  // the last offset, 65528, with 1480 bytes
    // The short header case starts with 0x44, version 4 and four 32-bit words, thus 16 bytes. The
    // snapshot case keeps 32 of the 35 bytes the header announces.
    const struct {
        const char* name;
        Bytes packet;
        Decoded expected;
    } cases[] = {
        {"whole", good, Decoded::datagram},
        {"cut by the snapshot length", Bytes(good.begin(), good.end() - 3), Decoded::cut},
        {"IPv6", Bytes{0x60, 0, 0, 0}, Decoded::notIpv4},
        {"ICMP", otherIpPacket(1), Decoded::notUdp},
        {"UDP length beyond the packet", lengthBeyond, Decoded::malformed},
        {"header length below 20", prefixed({0x44}, Bytes(good.begin() + 1, good.end())),
         Decoded::malformed},
        {"a fragment not in 8-byte blocks", oddFragment, Decoded::malformed},
        {"a fragment past 64 KiB", tooFar, Decoded::malformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        capture::UdpDecoder decoder;
        UdpDatagram d;
        EXPECT_EQ(decoder.decode(capture::Link::rawIp, 0, c.packet.data(), c.packet.size(), d),
                  c.expected);
    }
}

TEST(CaptureWriter, WritesEveryPacketAtOnceAndReplacesTheFileOnlyWhenFinished) {
    TempDir dir;
    const std::string path = dir / "session.pcap";
    writeFile(path, "an earlier recording");
    capture::CaptureWriter writer;
    std::string error;
    ASSERT_TRUE(writer.open(path, error)) << error;
    EXPECT_EQ(writer.partPath().rfind(path + ".part-", 0), 0u) << writer.partPath();
    // The long one makes a packet of 60028 bytes, far above a usual MTU but within IPv4's 65535,
    // so it must be stored in one piece.
    const std::vector<std::string> payloads{"one", std::string(60000, 'x'), ""};
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        const Bytes p = bytesOf(payloads[i]);
        ASSERT_TRUE(
            writer.write(1'700'000'000'000'000'000 + static_cast<std::int64_t>(i) * 16'667'000,
                         kTracker, 50000, kTable, 3333, p.data(), p.size(), error))
            << error;
    }
    // Before it is finished: each packet already on disk, the old file whole.
    const Read partial = readAll(writer.partPath());
    EXPECT_EQ(partial.payloads.size(), 3u);
    EXPECT_FALSE(partial.damaged) << partial.error;
    // Packets go to the temporary file, so a recording that dies at this point costs nothing that
    // was there before.
    EXPECT_EQ(readFile(path), "an earlier recording");

    // Copied before finish, because the check that follows needs the name the file had while it
    // was being written.
    const std::string part = writer.partPath();
    ASSERT_TRUE(writer.finish(error)) << error;
    EXPECT_FALSE(exists(part));
    const Read r = readAll(path);
    ASSERT_EQ(r.error, "");
    ASSERT_EQ(r.datagrams.size(), 3u);
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        EXPECT_EQ(r.payloads[i], bytesOf(payloads[i]));
        EXPECT_EQ(r.datagrams[i].srcAddr, kTracker);
        EXPECT_EQ(r.datagrams[i].srcPort, 50000);
        EXPECT_EQ(r.datagrams[i].dstAddr, kTable);
        EXPECT_EQ(r.datagrams[i].dstPort, 3333);
        EXPECT_EQ(r.datagrams[i].timeNs,
                  1'700'000'000'000'000'000 + static_cast<std::int64_t>(i) * 16'667'000);
    }
}

TEST(CaptureWriter, RefusesPathsItCannotWriteWithTheReason) {
    TempDir dir;
    const struct {
        std::string path, message;
    } cases[] = {
        {dir / "missing/session.pcap", "cannot create a file in '" + dir.path() + "/missing'"},
        {dir.path(), "it is a folder"},
    };
    for (const auto& c : cases) {
        capture::CaptureWriter writer;
        std::string error;
        EXPECT_FALSE(writer.open(c.path, error));
        // Only part of the message is compared, so wording around the reason can change without
        // breaking the test.
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    EXPECT_TRUE(dir.startingWith("").empty()) << "nothing left behind";
}

TEST(TuioContent, FindsFramesAndAliveListsAndRenumbersFramesInPlace) {
    const std::vector<tuiosend::Cursor> two{{5, 0.5f, 0.5f, 0, 0, 0}, {6, 0.25f, 0.75f, 0, 0, 0}};
    const std::string datagram = tuiosend::encodeFrame({two, 1234}, "table@test").at(0);
    const tuiosend::TuioContent c = tuiosend::readTuioContent(datagram.data(), datagram.size());
    ASSERT_EQ(c.fseqs.size(), 1u);
    EXPECT_EQ(c.fseqs[0].profile, "/tuio/2Dcur");
    EXPECT_EQ(c.fseqs[0].value, 1234);
    ASSERT_EQ(c.alives.size(), 1u);
    EXPECT_EQ(c.alives[0].count, 2u);

    std::string renumbered = datagram;
    // The number is overwritten where it stands, at the offset the first reading reported. 70000
    // does not fit in 16 bits, so a write of two bytes would be noticed when it is read again.
    tuiosend::writeFseq(renumbered.data(), c.fseqs[0].offset, 70000);
    const tuiosend::TuioContent again =
        tuiosend::readTuioContent(renumbered.data(), renumbered.size());
    ASSERT_EQ(again.fseqs.size(), 1u);
    EXPECT_EQ(again.fseqs[0].value, 70000);
    EXPECT_EQ(renumbered.substr(0, c.fseqs[0].offset), datagram.substr(0, c.fseqs[0].offset))
        << "only the number changes";

    // A lift is a frame whose alive list names nobody: it keeps its own profile and frame number,
    // but its count is 0.
    const std::string lift = tuiosend::liftBundle("/tuio/2Dobj", 99);
    const tuiosend::TuioContent l = tuiosend::readTuioContent(lift.data(), lift.size());
    ASSERT_EQ(l.alives.size(), 1u);
    EXPECT_EQ(l.alives[0].profile, "/tuio/2Dobj");
    EXPECT_EQ(l.alives[0].count, 0u);
    ASSERT_EQ(l.fseqs.size(), 1u);
    EXPECT_EQ(l.fseqs[0].value, 99);

    const std::string noise = "#bundle\0 not really";
    EXPECT_TRUE(tuiosend::readTuioContent(noise.data(), noise.size()).fseqs.empty());
}

}  // namespace
