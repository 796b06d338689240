/*
 * Reads the arguments of one TUIO 2.0 message into the structures the frame logic shares with the
 * older profiles. Each reader runs a lambda through readArguments(), which turns oscpack's
 * exceptions into a false return with a detail. Inside it the required arguments come first, then
 * the optional ones while any are left, and EndMessage refuses a surplus; the alive reader instead
 * takes IDs until the end. Pointer, token and bounds values must also be finite. Output may be
 * partly written when a reader returns false, so callers may use it only after true.
 */
#include "tuio/Tuio2Messages.h"

#include <osc/OscReceivedElements.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tuio {

namespace {

// Reads up to `count` optional floats from the end of the message into
// `into`, in order; what is left out stays 0.
void readOptionalFloats(osc::ReceivedMessageArgumentStream& args, float* const* into,
                        std::size_t count) {
    // Values are matched by position, so one can be left out only together with those after it. A
    // pointer with three optional floats fills xSpeed, ySpeed and pressureSpeed; motionAccel needs
    // a fourth.
    for (std::size_t i = 0; i < count && !args.Eos(); ++i) {
        float v = 0;
        args >> v;
        *into[i] = v;
    }
    args >> osc::EndMessage;
}

// NaN and infinity are valid OSC floats, so they pass the type check and have to be caught here.
bool finite(std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// Runs read over the message's arguments; oscpack's complaint about them
// (a wrong type, too few, too many) becomes the detail, as read's own does.
template <class Read>
bool readArguments(const osc::ReceivedMessage& message, DropDetail& detail, Read read) {
    // Only oscpack's exceptions are caught; others pass through to the caller.
    try {
        osc::ReceivedMessageArgumentStream args = message.ArgumentStream();
        return read(args);
    } catch (const osc::Exception& e) {
        detail.describe(e.what());
        return false;
    }
}

}  // namespace

bool readTuio2Frame(const osc::ReceivedMessage& message, Tuio2Frame& frame, DropDetail& detail) {
    return readArguments(message, detail, [&](osc::ReceivedMessageArgumentStream& args) {
        osc::int32 id;
        osc::TimeTag tag;
        args >> id >> tag;
        // Clears what an earlier message left, so an absent dimension or source reads as absent.
        frame = Tuio2Frame{};
        frame.id = id;
        frame.timeTag = tag.value;
        if (!args.Eos()) {
            osc::int32 dimension;
            args >> dimension;
            frame.hasDimension = true;
            // A width of 32768 or more makes the int32 negative; as unsigned, the shift in width()
            // still gives it back. 640 by 480 arrives as 0x028001E0.
            frame.dimension = static_cast<std::uint32_t>(dimension);
        }
        // The source can only follow a dimension: a string in the third place is refused as the
        // wrong type.
        if (!args.Eos()) {
            const char* source = nullptr;
            args >> source;
            frame.source = source;
        }
        args >> osc::EndMessage;
        return true;
    });
}

bool readTuio2Pointer(const osc::ReceivedMessage& message, std::int32_t& sessionID,
                      CursorProfile::Set& set, DropDetail& detail) {
    return readArguments(message, detail, [&](osc::ReceivedMessageArgumentStream& args) {
        osc::int32 s, typeUser, component;
        float angle, shear, radius, pressure;
        float pressureSpeed = 0, pressureAccel = 0;
        set = CursorProfile::Set{};
        // A cursor has no place for the type, component, angle, shear, radius and pressure, but
        // they must be read to reach what follows, and the floats among them still have to be
        // finite.
        args >> s >> typeUser >> component >> set.x >> set.y >> angle >> shear >> radius >>
            pressure;
        float* const optional[] = {&set.xSpeed, &set.ySpeed, &pressureSpeed, &set.motionAccel,
                                   &pressureAccel};
        readOptionalFloats(args, optional, 5);
        if (!finite({set.x, set.y, angle, shear, radius, pressure, set.xSpeed, set.ySpeed,
                     pressureSpeed, set.motionAccel, pressureAccel})) {
            detail.set(DropReason::valueNotFinite);
            return false;
        }
        // Set only once all has been checked, so a refused message leaves the caller's session ID
        // alone.
        sessionID = s;
        return true;
    });
}

bool readTuio2Token(const osc::ReceivedMessage& message, std::int32_t& sessionID,
                    ObjectProfile::Set& set, DropDetail& detail) {
    return readArguments(message, detail, [&](osc::ReceivedMessageArgumentStream& args) {
        osc::int32 s, typeUser, symbol;
        set = ObjectProfile::Set{};
        // The type is read only to step past it; the symbol is what becomes the object's symbolID.
        args >> s >> typeUser >> symbol >> set.x >> set.y >> set.angle;
        float* const optional[] = {&set.xSpeed, &set.ySpeed, &set.rotationSpeed, &set.motionAccel,
                                   &set.rotationAccel};
        readOptionalFloats(args, optional, 5);
        if (!finite({set.x, set.y, set.angle, set.xSpeed, set.ySpeed, set.rotationSpeed,
                     set.motionAccel, set.rotationAccel})) {
            detail.set(DropReason::valueNotFinite);
            return false;
        }
        set.symbolID = symbol;
        sessionID = s;
        return true;
    });
}

bool readTuio2Bounds(const osc::ReceivedMessage& message, std::int32_t& sessionID,
                     BlobProfile::Set& set, DropDetail& detail) {
    return readArguments(message, detail, [&](osc::ReceivedMessageArgumentStream& args) {
        osc::int32 s;
        set = BlobProfile::Set{};
        // Unlike the pointer's, all of these values have a place in the set, so nothing read here
        // is dropped.
        args >> s >> set.x >> set.y >> set.angle >> set.width >> set.height >> set.area;
        float* const optional[] = {&set.xSpeed, &set.ySpeed, &set.rotationSpeed, &set.motionAccel,
                                   &set.rotationAccel};
        readOptionalFloats(args, optional, 5);
        if (!finite({set.x, set.y, set.angle, set.width, set.height, set.area, set.xSpeed,
                     set.ySpeed, set.rotationSpeed, set.motionAccel, set.rotationAccel})) {
            detail.set(DropReason::valueNotFinite);
            return false;
        }
        sessionID = s;
        return true;
    });
}

bool readTuio2Alive(const osc::ReceivedMessage& message, std::vector<std::int32_t>& ids,
                    DropDetail& detail) {
    ids.clear();
    // Checked before any ID is read, so an oversized message cannot grow the vector. Duplicates
    // count towards the limit.
    if (message.ArgumentCount() > FrameLimits::kMaxSessions) {
        detail.set(DropReason::aliveTooLong);
        return false;
    }
    const bool read = readArguments(message, detail, [&](osc::ReceivedMessageArgumentStream& args) {
        while (!args.Eos()) {
            osc::int32 id;
            args >> id;
            ids.push_back(id);
        }
        return true;
    });
    if (!read) return false;
    // unique() removes only neighbouring equals, so the sort must come first: 7, 3, 7 becomes 3,
    // 7, 7 and then 3, 7.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return true;
}

}  // namespace tuio
