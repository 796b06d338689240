// TUIO 2.0's messages ("/tuio2/frm", "ptr", "tok", "bnd", "alv"), read into
// the values the frame logic (tuio/ProfileFrames.h) keeps: a pointer as a
// cursor, a token as an object, bounds as a blob. Pure functions over one
// OSC message; none throws for bad input.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tuio/DropReason.h"
#include "tuio/ProfileFrames.h"

namespace osc {
class ReceivedMessage;
}

namespace tuio {

constexpr const char* kTuio2Prefix = "/tuio2/";

struct Tuio2Frame {
    std::int32_t id = 0;
    std::uint64_t timeTag = 0;
    bool hasDimension = false;
    std::uint32_t dimension = 0;  // width << 16 | height, in sensor pixels
    std::uint32_t width() const { return dimension >> 16; }
    std::uint32_t height() const { return dimension & 0xFFFF; }
    const char* source = "";  // points into the message
};

// Each returns false (with the reason in `detail`) for a message whose
// arguments are not the ones TUIO 2.0 gives, or a value that is not a
// finite number. The optional velocities and accelerations may be left out
// (from the end).
bool readTuio2Frame(const osc::ReceivedMessage& message, Tuio2Frame& frame, DropDetail& detail);
bool readTuio2Pointer(const osc::ReceivedMessage& message, std::int32_t& sessionID,
                      CursorProfile::Set& set, DropDetail& detail);
bool readTuio2Token(const osc::ReceivedMessage& message, std::int32_t& sessionID,
                    ObjectProfile::Set& set, DropDetail& detail);
bool readTuio2Bounds(const osc::ReceivedMessage& message, std::int32_t& sessionID,
                     BlobProfile::Set& set, DropDetail& detail);
// The session IDs, sorted and without duplicates; false as well when there
// are more than FrameLimits::kMaxSessions (DropReason::aliveTooLong).
bool readTuio2Alive(const osc::ReceivedMessage& message, std::vector<std::int32_t>& ids,
                    DropDetail& detail);

}  // namespace tuio
