#include "tuio/OscPacket.h"

#include <cstdint>
#include <utility>

namespace tuio {

namespace {

// oscpack keeps sizes in an int32; anything larger would be truncated by its
// ReceivedPacket constructor and parsed as a different, shorter packet.
constexpr std::size_t kMaxPacketSize = 0x7FFFFFFC;

// Where oscpack takes the string that starts at `at` to end: a string whose
// first byte is NUL is one block long; any other ends with the first block
// whose last byte is NUL (only those bytes are looked at). Returns the
// offset after that block, or 0.
std::size_t oscStringEnd(const char* message, std::size_t at, std::size_t size) {
    if (at >= size) return 0;
    if (message[at] == '\0') return at + 4;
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
    const std::size_t tagsAt = oscStringEnd(message, 0, size);
    if (tagsAt == 0 || tagsAt >= size || message[tagsAt] != ',') return false;
    for (std::size_t i = tagsAt + 1; i < size && message[i] != '\0'; ++i) {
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
    constexpr std::size_t kHeader = 16;  // "#bundle\0" and the time tag
    if (size < kHeader) return true;     // oscpack rejects it
    std::size_t at = kHeader;
    while (at < size) {
        if (size - at < 4) return false;
        const auto byte = [&](std::size_t i) {
            return static_cast<std::uint32_t>(static_cast<unsigned char>(bundle[at + i]));
        };
        const std::uint32_t elementSize = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
        at += 4;
        if (elementSize > size - at) return false;
        at += elementSize;
    }
    return true;
}

// Constructs a bundle view once its element sizes are known to fit.
template <class Source>
osc::ReceivedBundle checkedBundle(const Source& source, const char* contents, std::size_t size) {
    if (!bundleElementsFit(contents, size)) {
        throw osc::MalformedBundleException("bundle element larger than its bundle");
    }
    return osc::ReceivedBundle(source);
}

}  // namespace

OscPacketFault readOscPacket(const char* data, std::size_t size, OscPacket& packet,
                             std::string& detail) {
    // What a packet of thousands of messages grew stays no longer than it.
    constexpr std::size_t kKeptMessages = 1024;
    if (packet.messages.capacity() > kKeptMessages) packet.messages = {};
    if (packet.openBundles.capacity() > kKeptMessages) packet.openBundles = {};
    packet.messages.clear();
    packet.openBundles.clear();
    packet.blobMessages = 0;
    if (data == nullptr || size == 0 || size > kMaxPacketSize) return OscPacketFault::unusableSize;

    // oscpack checks sizes, strings and arguments against the packet's end
    // when a bundle or message is constructed, but for the two gaps closed
    // above.
    const auto addMessage = [&](const char* contents, std::size_t length, const auto& source) {
        if (hasBlobArgument(contents, length)) {
            ++packet.blobMessages;
        } else {
            packet.messages.emplace_back(source);
        }
    };
    try {
        const osc::ReceivedPacket whole(data, size);
        if (whole.IsBundle()) {
            // Nested bundles are walked with an explicit stack: a packet of
            // bundles inside bundles must not be able to exhaust the thread's
            // stack.
            auto& open = packet.openBundles;
            const osc::ReceivedBundle outer = checkedBundle(whole, whole.Contents(), size);
            open.emplace_back(outer.ElementsBegin(), outer.ElementsEnd());
            while (!open.empty()) {
                auto& top = open.back();
                if (top.first == top.second) {
                    open.pop_back();
                    continue;
                }
                const osc::ReceivedBundleElement element = *top.first;
                ++top.first;
                if (element.IsBundle()) {
                    const osc::ReceivedBundle inner = checkedBundle(
                        element, element.Contents(), static_cast<std::size_t>(element.Size()));
                    open.emplace_back(inner.ElementsBegin(), inner.ElementsEnd());
                } else {
                    addMessage(element.Contents(), static_cast<std::size_t>(element.Size()),
                               element);
                }
            }
        } else {
            addMessage(whole.Contents(), size, whole);
        }
    } catch (const osc::Exception& e) {
        detail = e.what();
        packet.messages.clear();
        packet.openBundles.clear();
        packet.blobMessages = 0;
        return OscPacketFault::malformed;
    }
    return OscPacketFault::none;
}

}  // namespace tuio
