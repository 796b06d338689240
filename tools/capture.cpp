/*
 * Records UDP datagrams into a pcap file and reads them back out of pcap or pcapng captures. The
 * writer works under a temporary name beside the target: open() creates that file, write() wraps
 * each payload in an IPv4 packet and flushes it, and finish() syncs the file and renames it into
 * place, so the target's own name appears only at the end. The reader's open() settles the link
 * type once, and next() then pulls packets through the decoder until one yields a datagram,
 * counting those it passes over. Failures come back as a return value, with the reason in the
 * caller's error string.
 */
#include "tools/capture.h"

#include <fcntl.h>
#include <pcap/pcap.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/file_kind.h"

namespace capture {

namespace {

// Large enough for any IPv4 packet, which is all this writes.
constexpr int kSnapLength = 65535;

// Used for error texts and to sync the folder after the rename: "a/b.pcap" gives "a", "/b.pcap"
// gives "/", and a bare "b.pcap" gives ".".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Leaves link untouched when it returns false, so the caller must not use it then.
bool linkOf(int dlt, Link& link) {
    switch (dlt) {
        case DLT_EN10MB:
            link = Link::ethernet;
            return true;
        case DLT_LINUX_SLL:
            link = Link::linuxSll;
            return true;
        case DLT_LINUX_SLL2:
            link = Link::linuxSll2;
            return true;
        case DLT_RAW:
        case DLT_IPV4:
        case 101:  // LINKTYPE_RAW, should a libpcap hand on the file's value
            link = Link::rawIp;
            return true;
        // Kept apart from DLT_LOOP because the four-byte family field is in the capturing host's
        // byte order here and in network order there.
        case DLT_NULL:
            link = Link::bsdNull;
            return true;
        case DLT_LOOP:
            link = Link::bsdLoop;
            return true;
        default:
            return false;
    }
}

}  // namespace

// --- writing -------------------------------------------------------------------

CaptureWriter::~CaptureWriter() {
    // Without a successful finish() the recording stays on disk under its temporary name.
    close();
}

// Closing the dumper also closes the stream it took over. Both pointers are cleared, so a second
// call does nothing, and a null dumper_ is how write() and finish() know the capture is closed.
void CaptureWriter::close() {
    if (dumper_ != nullptr) pcap_dump_close(dumper_);
    dumper_ = nullptr;
    if (dead_ != nullptr) pcap_close(dead_);
    dead_ = nullptr;
}

// Folders pass here because open() and finish() refuse them with a message of their own.
bool CaptureWriter::usableTarget(const std::string& path, std::string& error) {
    using platform::file_kind::Kind;
    const Kind kind = platform::file_kind::kindOf(path);
    if (kind == Kind::missing || kind == Kind::regularFile || kind == Kind::folder) return true;
    error = "cannot record to '" + path + "': it is " + platform::file_kind::kindText(kind) +
            ", not a regular file (give the name of a capture file)";
    return false;
}

bool CaptureWriter::open(const std::string& path, std::string& error) {
    path_ = path;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = "cannot record to '" + path + "': it is a folder";
        return false;
    }
    // The temporary file sits in the target's folder, so the later rename stays within one file
    // system. mkostemp replaces the six X's in place, which is why name is a modifiable string.
    std::string name = path + ".part-XXXXXX";
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error = "cannot record to '" + path + "': cannot create a file in '" + folderOf(path) +
                "': " + std::strerror(errno);
        return false;
    }
    partPath_ = name;
    // mkostemp makes the file private; the capture gets the mode any new
    // file of this user gets.
    const mode_t mask = umask(0);
    // The mask can only be read by setting it, so the old value is put back at once.
    umask(mask);
    // With a mask of 022 this gives 0666 & ~022 = 0644.
    fchmod(fd, 0666 & ~mask);

    FILE* file = fdopen(fd, "wb");
    dead_ = pcap_open_dead(DLT_RAW, kSnapLength);
    if (file == nullptr || dead_ == nullptr) {
        error = "cannot record to '" + path + "': out of memory";
        if (file != nullptr) std::fclose(file);
        ::close(fd);
        unlink(partPath_.c_str());
        close();
        return false;
    }
    dumper_ = pcap_dump_fopen(dead_, file);
    // The flush pushes the file header out now, so an unwritable disk shows here and not at the
    // first packet.
    if (dumper_ == nullptr || pcap_dump_flush(dumper_) != 0) {
        error = "cannot write '" + partPath_ + "': " +
                (dumper_ == nullptr ? std::string(pcap_geterr(dead_)) : std::strerror(errno));
        // The stream belongs to the dumper only once pcap_dump_fopen has succeeded; before that it
        // must be closed by hand.
        if (dumper_ == nullptr) std::fclose(file);
        close();
        unlink(partPath_.c_str());
        return false;
    }
    return true;
}

bool CaptureWriter::write(std::int64_t realtimeNs, std::uint32_t srcAddr, std::uint16_t srcPort,
                          std::uint32_t dstAddr, std::uint16_t dstPort, const std::uint8_t* payload,
                          std::size_t size, std::string& error) {
    if (dumper_ == nullptr) {
        error = "the capture '" + partPath_ + "' is closed";
        return false;
    }
    // Nothing has been written yet when this fails, so the capture stays open and later datagrams
    // can still be recorded.
    if (!buildUdpPacket(srcAddr, srcPort, dstAddr, dstPort, ipId_++, payload, size, packet_)) {
        error = "a datagram of " + std::to_string(size) + " bytes does not fit an IPv4 packet";
        return false;
    }
    pcap_pkthdr header{};
    // Splits nanoseconds into seconds and microseconds: 1,234,567,890 becomes 1 s and 234,567 us,
    // and the last 890 ns are dropped.
    header.ts.tv_sec = static_cast<time_t>(realtimeNs / 1'000'000'000);
    header.ts.tv_usec = static_cast<suseconds_t>(realtimeNs % 1'000'000'000 / 1000);
    header.caplen = header.len = static_cast<bpf_u_int32>(packet_.size());
    // Each earlier write ended in a successful flush, so this offset is the end of the last whole
    // packet. It is negative if the position cannot be told, and then no cut is made.
    const std::int64_t before = pcap_dump_ftell64(dumper_);
    pcap_dump(reinterpret_cast<u_char*>(dumper_), &header, packet_.data());
    if (pcap_dump_flush(dumper_) == 0) {
        ++packets_;
        return true;
    }
    // A full disk or a size limit may have let part of the packet through:
    // cut the file back to the packets before it, which stay readable.
    error = std::string("cannot write '") + partPath_ + "': " + std::strerror(errno);
    // Closed before the cut, because closing can still push buffered bytes into the file.
    close();
    if (before >= 0 && truncate(partPath_.c_str(), static_cast<off_t>(before)) != 0) {
        error += std::string(" (and cannot cut it back to its last whole packet: ") +
                 std::strerror(errno) + ")";
    }
    return false;
}

// The data is synced before the rename, so the final name does not come to stand for contents that
// never reached the disk.
bool CaptureWriter::finish(std::string& error) {
    if (dumper_ == nullptr) {
        error = "the capture '" + partPath_ + "' is closed";
        return false;
    }
    FILE* file = pcap_dump_file(dumper_);
    const bool written = pcap_dump_flush(dumper_) == 0 && fsync(fileno(file)) == 0;
    // Saved because close() may change errno.
    const int writeErrno = errno;
    close();
    if (!written) {
        error = std::string("cannot write '") + partPath_ + "': " + std::strerror(writeErrno);
        return false;
    }
    struct stat st {};
    // Checked again because the path may have changed since open(). If usableTarget() refuses,
    // stat is not run and st stays zeroed, so its message is kept.
    if (!usableTarget(path_, error) || (stat(path_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        if (S_ISDIR(st.st_mode)) error = "cannot record to '" + path_ + "': it is a folder";
        return false;
    }
    // Replaces an existing file of that name in one step; on failure the finished recording
    // remains under its temporary name.
    if (rename(partPath_.c_str(), path_.c_str()) != 0) {
        error = "cannot rename '" + partPath_ + "' to '" + path_ + "': " + std::strerror(errno);
        return false;
    }
    // The rename itself lasts through a power cut once the folder is synced.
    const int folder = ::open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or synced is not reported, as the capture is already in
    // place.
    if (folder >= 0) {
        fsync(folder);
        ::close(folder);
    }
    return true;
}

// --- reading -------------------------------------------------------------------

CaptureReader::~CaptureReader() {
    if (pcap_ != nullptr) pcap_close(pcap_);
}

CaptureReader::OpenFault CaptureReader::open(const std::string& path, std::string& error) {
    // fopen, not pcap_open_offline: libpcap would take "-" for standard input.
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return OpenFault::unreadable;
    }
    // Asks about the stream already open, so the answer holds for the very file that will be read.
    struct stat st {};
    if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = "cannot read '" + path +
                "': " + (S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
        std::fclose(file);
        return OpenFault::unreadable;
    }
    if (st.st_size == 0) {
        error = "'" + path + "' is empty, not a capture";
        std::fclose(file);
        return OpenFault::notCapture;
    }
    char pcapError[PCAP_ERRBUF_SIZE] = "";
    // Nanoseconds, whatever the file holds: libpcap scales the time stamps.
    pcap_ = pcap_fopen_offline_with_tstamp_precision(file, PCAP_TSTAMP_PRECISION_NANO, pcapError);
    // libpcap takes over the stream only on success; from then on pcap_close() closes it too.
    if (pcap_ == nullptr) {
        std::fclose(file);
        error = "'" + path + "' is not a pcap or pcapng capture (libpcap: " + pcapError + ")";
        return OpenFault::notCapture;
    }
    const int dlt = pcap_datalink(pcap_);
    if (!linkOf(dlt, link_)) {
        const char* name = pcap_datalink_val_to_name(dlt);
        error = "'" + path + "' holds packets of link type " +
                (name != nullptr ? std::string(name) : std::to_string(dlt)) +
                ", which this tool does not read (it reads Ethernet, Linux cooked, raw IP and "
                "BSD loopback captures)";
        pcap_close(pcap_);
        // Cleared so that the destructor does not close it a second time.
        pcap_ = nullptr;
        return OpenFault::notCapture;
    }
    return OpenFault::none;
}

// Needs a successful open() first. Packets that hold no datagram are counted and skipped within
// the same call, so one call may consume many.
CaptureReader::Next CaptureReader::next(UdpDatagram& out, std::string& error) {
    for (;;) {
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        const int got = pcap_next_ex(pcap_, &header, &data);
        // For a file this code means its end was reached; other results besides 1 are read errors,
        // and the decoder is not finished for those.
        if (got == PCAP_ERROR_BREAK) {
            decoder_.finish();
            return Next::end;
        }
        if (got != 1) {
            error = pcap_geterr(pcap_);
            return Next::damaged;
        }
        ++counts_.packets;
        // Because of the precision asked for in open(), tv_usec holds nanoseconds here despite its
        // name.
        const std::int64_t timeNs = timeStampNs(static_cast<std::int64_t>(header->ts.tv_sec),
                                                static_cast<std::int64_t>(header->ts.tv_usec));
        // Passes caplen, the bytes really stored, since len may be larger when the capture cut the
        // packet short. Datagrams have no counter of their own: 10 packets with 2 notIpv4, 1 cut
        // and no others skipped mean 7 were returned.
        switch (decoder_.decode(link_, timeNs, data, header->caplen, out)) {
            case Decoded::datagram:
                return Next::datagram;
            case Decoded::fragment:
                ++counts_.fragments;
                break;
            case Decoded::notIpv4:
                ++counts_.notIpv4;
                break;
            case Decoded::notUdp:
                ++counts_.notUdp;
                break;
            case Decoded::cut:
                ++counts_.cut;
                break;
            case Decoded::malformed:
                ++counts_.malformed;
                break;
        }
    }
}

}  // namespace capture
