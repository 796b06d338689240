// The OSC packet layer of the TUIO client: oscpack's reader behind our own
// guards. It checks one datagram whole and walks its bundles, handing on the
// messages it holds; what they mean is the TUIO frame logic's business.
#pragma once

#include <osc/OscReceivedElements.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tuio {

struct OscPacket {
    // The messages of the packet, in the order they stand in it, nested
    // bundles walked depth first. They point into the datagram.
    std::vector<osc::ReceivedMessage> messages;
    // Messages left out because they carry a blob argument (TUIO sends
    // none, and oscpack does not check a blob's size against the message).
    std::size_t blobMessages = 0;
    // The packet is a bundle (one frame, as TUIO 1.1 sends it), not a
    // message on its own.
    bool bundle = false;

    // The bundles open while the packet is walked: where the next element's
    // size stands, and the bundle's end. Kept with the messages so that a
    // packet read into the same OscPacket as the last allocates nothing once
    // both have grown to its size.
    std::vector<std::pair<const char*, const char*>> openBundles;
};

enum class OscPacketFault {
    none,          // well-formed: every message is in the packet
    unusableSize,  // no data, or more than oscpack can hold
    malformed,     // not well-formed OSC; `detail` says what oscpack found
};

// Checks data[0, size) and collects its messages into `packet`, replacing
// what it held (its memory is reused). A packet that turns out to be broken
// halfway hands on nothing, so it changes nothing. Never throws for bad
// input.
OscPacketFault readOscPacket(const char* data, std::size_t size, OscPacket& packet,
                             std::string& detail);

}  // namespace tuio
