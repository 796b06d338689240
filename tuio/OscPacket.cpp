#include "tuio/OscPacket.h"

#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tuio/CheckedMessage.h"
#include "tuio/Inline.h"

namespace tuio {

namespace {

// oscpack keeps sizes in an int32; anything larger would be truncated by its
// ReceivedPacket constructor and parsed as a different, shorter packet.
constexpr std::size_t kMaxPacketSize = 0x7FFFFFFC;

// "#bundle\0" and the time tag, before a bundle's first element.
constexpr std::size_t kBundleHeader = 16;

#if defined(__SSE2__)
// Bit i set where byte i of the 16 at `p` is `c`.
unsigned bytesEqual(const char* p, char c) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(c))));
}
#endif

// Where oscpack takes the string that starts at `at` to end: a string whose
// first byte is NUL is one block long; any other ends with the first block
// whose last byte is NUL (only those bytes are looked at). Returns the
// offset after that block, or 0.
std::size_t oscStringEnd(const char* message, std::size_t at, std::size_t size) {
    if (at >= size) return 0;
    if (message[at] == '\0') return at + 4;
#if defined(__SSE2__)
    // Four blocks at a time: their last bytes are bits 3, 7, 11 and 15.
    for (; size - at >= 16; at += 16) {
        if (const unsigned ends = bytesEqual(message + at, '\0') & 0x8888u)
            return at + static_cast<std::size_t>(__builtin_ctz(ends)) + 1;
    }
#endif
    for (std::size_t i = at + 3; i < size; i += 4) {
        if (message[i] == '\0') return i + 1;
    }
    return 0;
}

// oscpack 1.1.0 does not check a blob argument's size field against the
// end of the message: it reads past the packet, and lets a blob longer than
// the message pass. TUIO sends no blobs, so a message with one is dropped
// before oscpack parses it. The type tags are found exactly as oscpack finds
// them; whatever else is wrong with a message is left to oscpack, which
// rejects it.
bool hasBlobArgument(const char* message, std::size_t size) {
    std::size_t i = oscStringEnd(message, 0, size);
    if (i == 0 || i >= size || message[i] != ',') return false;
        // The tags run from after the ',' to the first NUL.
#if defined(__SSE2__)
    for (; size - i >= 16; i += 16) {
        const unsigned blobs = bytesEqual(message + i, osc::BLOB_TYPE_TAG);
        const unsigned ends = bytesEqual(message + i, '\0');
        if (ends != 0) return (blobs & ((1u << __builtin_ctz(ends)) - 1)) != 0;
        if (blobs != 0) return true;
    }
#endif
    for (; i < size && message[i] != '\0'; ++i) {
        if (message[i] == osc::BLOB_TYPE_TAG) return true;
    }
    return false;
}

// oscpack 1.1.0 adds 4 to a bundle element's size in 32 bits: a size of
// 0xFFFFFFFC wraps to 0, and its bundle parser then loops for ever on one
// 20-byte datagram, with the receive thread stuck in it and disconnect()
// waiting for it. So the element sizes of every bundle are checked against
// the bundle's end before oscpack walks them.
bool bundleElementsFit(const char* bundle, std::size_t size) {
    if (size < kBundleHeader) return true;  // oscpack rejects it
    std::size_t at = kBundleHeader;
    while (at < size) {
        if (size - at < 4) return false;
        const std::uint32_t elementSize = checked::word(bundle + at);
        at += 4;
        if (elementSize > size - at) return false;
        at += elementSize;
    }
    return true;
}

// Checks a bundle as oscpack's ReceivedBundle does, once its element sizes
// are known to fit. Its elements then lie one after the other from byte 16
// (after "#bundle\0" and the time tag) to its end, each a size and as many
// bytes, as oscpack's element iterator steps through them.
template <class Source>
void checkBundle(const Source& source, const char* contents, std::size_t size) {
    if (!bundleElementsFit(contents, size)) {
        throw osc::MalformedBundleException("bundle element larger than its bundle");
    }
    const osc::ReceivedBundle bundle(source);
}

// Forgets what the packet held, keeping its memory but for what a packet
// of thousands of messages grew.
void clearPacket(OscPacket& packet) {
    constexpr std::size_t kKeptMessages = 1024;
    if (packet.messages.capacity() > kKeptMessages) packet.messages = {};
    if (packet.openBundles.capacity() > kKeptMessages) packet.openBundles = {};
    packet.messages.clear();
    packet.openBundles.clear();
    packet.blobMessages = 0;
    packet.bundle = false;
}

// One message of the packet, from `source` (the packet or a bundle element).
// oscpack checks sizes, strings and arguments against the packet's end when
// a bundle or message is constructed, but for the two gaps closed above.
template <class Source>
QUORVEL_INLINE void addMessage(OscPacket& packet, const char* contents, std::size_t length,
                               const Source& source) {
    if (hasBlobArgument(contents, length)) {
        ++packet.blobMessages;
    } else {
        packet.messages.emplace_back(source);
    }
}

// The messages of a bundle, nested bundles walked depth first with an
// explicit stack: a packet of bundles inside bundles must not be able to
// exhaust the thread's stack.
QUORVEL_INLINE void walkBundle(OscPacket& packet, const osc::ReceivedPacket& whole,
                               const char* data, std::size_t size) {
    packet.bundle = true;
    auto& open = packet.openBundles;
    checkBundle(whole, data, size);
    open.emplace_back(data + kBundleHeader, data + size);
    while (!open.empty()) {
        auto& top = open.back();
        if (top.first == top.second) {
            open.pop_back();
            continue;
        }
        const osc::ReceivedBundleElement element(top.first);
        const std::size_t elementSize = checked::word(top.first);
        const char* contents = element.Contents();
        top.first = contents + elementSize;
        // What oscpack's IsBundle() asks of an element.
        if (elementSize > 0 && contents[0] == '#') {
            checkBundle(element, contents, elementSize);
            open.emplace_back(contents + kBundleHeader, contents + elementSize);
        } else {
            addMessage(packet, contents, elementSize, element);
        }
    }
}

}  // namespace

OscPacketFault readOscPacket(const char* data, std::size_t size, OscPacket& packet,
                             std::string& detail) {
    clearPacket(packet);
    if (data == nullptr || size == 0 || size > kMaxPacketSize) return OscPacketFault::unusableSize;
    try {
        const osc::ReceivedPacket whole(data, size);
        if (whole.IsBundle())
            walkBundle(packet, whole, data, size);
        else
            addMessage(packet, whole.Contents(), size, whole);
    } catch (const osc::Exception& e) {
        detail = e.what();
        clearPacket(packet);
        return OscPacketFault::malformed;
    }
    return OscPacketFault::none;
}

}  // namespace tuio
