/*
 * Finds the frame ends and alive lists in one datagram and works out where each frame number's
 * bytes stand, so that writeFseq() can change a number in place without encoding the message
 * again. The offset helpers subtract the caller's data pointer from pointers oscpack hands out, so
 * the parsed messages must still refer to that same buffer. The two lift functions go the other
 * way and build small new bundles with an empty alive list.
 */
#include "tools/tuio_content.h"

#include <cstring>

#include "osc/OscOutboundPacketStream.h"
#include "tuio/OscPacket.h"

namespace tuiosend {

namespace {

// Going through unsigned char keeps bytes of 0x80 and above from being sign-extended over the
// higher ones. FF FF FF FF reads as 0xFFFFFFFF, which the callers cast to -1.
std::uint32_t be32(const char* p) {
    const auto b = [p](int i) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(p[i]));
    };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// The offset of an fseq message's number: the type tags ",si" and the
// command "fseq" are padded to 4 and 8 bytes. Checked against the value
// oscpack read, so nothing is ever written where another layout stands.
std::size_t fseqOffset(const char* data, std::size_t size, const osc::ReceivedMessage& m,
                       std::int32_t value) {
    const char* tags = m.TypeTags() - 1;  // the ',' before the tags
    if (std::strcmp(tags, ",si") != 0) return std::string::npos;
    // With the ',' at offset 32, the tags fill 32..35, "fseq" fills 36..43 and the number starts
    // at 44.
    const std::size_t at = static_cast<std::size_t>(tags - data) + 4 + 8;
    if (at + 4 > size || std::memcmp(data + at - 8, "fseq\0\0\0\0", 8) != 0 ||
        static_cast<std::int32_t>(be32(data + at)) != value)
        return std::string::npos;
    return at;
}

// The offset of a TUIO 2.0 frm message's frame id, the first argument
// after the address "/tuio2/frm" and the type tags ",itis" (each padded).
std::size_t frameIdOffset(const char* data, std::size_t size, const osc::ReceivedMessage& m,
                          std::int32_t value) {
    const char* tags = m.TypeTags() - 1;
    if (std::strcmp(tags, ",itis") != 0) return std::string::npos;
    const std::size_t at = static_cast<std::size_t>(tags - data) + 8;
    if (at + 4 > size || static_cast<std::int32_t>(be32(data + at)) != value)
        return std::string::npos;
    return at;
}

}  // namespace

TuioContent readTuioContent(const char* data, std::size_t size) {
    TuioContent content;
    tuio::OscPacket packet;
    std::string detail;
    if (tuio::readOscPacket(data, size, packet, detail) != tuio::OscPacketFault::none)
        return content;
    for (const osc::ReceivedMessage& m : packet.messages) {
        try {
            if (std::strcmp(m.AddressPattern(), "/tuio2/alv") == 0) {
                // Every argument of alv is a session ID, so the count is taken whole; the TUIO 1.1
                // list below has the word "alive" as its first argument and subtracts one.
                content.alives.push_back({"/tuio2/", m.ArgumentCount()});
                continue;
            }
            if (std::strcmp(m.AddressPattern(), "/tuio2/frm") == 0) {
                auto arg = m.ArgumentsBegin();
                // Four arguments must exist before the iterator is moved over them. The second,
                // the frame's time, is stepped over unread.
                if (m.ArgumentCount() < 4 || !arg->IsInt32()) continue;
                const std::int32_t id = arg->AsInt32();
                ++arg;
                ++arg;
                if (!arg->IsInt32()) continue;
                const std::int32_t dimension = arg->AsInt32();
                if (!(++arg)->IsString()) continue;
                // Stored only after every type check has passed, so a malformed frm leaves the
                // values of an earlier one in place.
                content.frameSource = arg->AsString();
                content.frameDimension = dimension;
                content.fseqs.push_back({"/tuio2/frm", id, frameIdOffset(data, size, m, id)});
                continue;
            }
            if (m.ArgumentCount() == 0) continue;
            auto arg = m.ArgumentsBegin();
            if (!arg->IsString()) continue;
            const char* command = arg->AsString();
            if (std::strcmp(command, "fseq") == 0) {
                if (m.ArgumentCount() != 2 || !(++arg)->IsInt32()) continue;
                const std::int32_t value = arg->AsInt32();
                content.fseqs.push_back(
                    {m.AddressPattern(), value, fseqOffset(data, size, m, value)});
            } else if (std::strcmp(command, "alive") == 0) {
                content.alives.push_back({m.AddressPattern(), m.ArgumentCount() - 1u});
            }
        } catch (const osc::Exception&) {
            // A message oscpack cannot read as these: not one of them.
        }
    }
    return content;
}

// The offset must be a real one, not npos, because nothing is checked here. The bytes go out
// highest first: 258 becomes 00 00 01 02, and -1 becomes four FF bytes.
void writeFseq(char* data, std::size_t offset, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    data[offset] = static_cast<char>(v >> 24);
    data[offset + 1] = static_cast<char>(v >> 16);
    data[offset + 2] = static_cast<char>(v >> 8);
    data[offset + 3] = static_cast<char>(v);
}

// The profile is written twice and has to fit the buffer together with the fixed parts, otherwise
// oscpack throws. For "/tuio/2Dcur" the bundle takes 76 bytes.
std::string liftBundle(const std::string& profile, std::int32_t fseq) {
    char buffer[1024];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginBundleImmediate;
    p << osc::BeginMessage(profile.c_str()) << "alive" << osc::EndMessage;
    p << osc::BeginMessage(profile.c_str()) << "fseq" << static_cast<osc::int32>(fseq)
      << osc::EndMessage;
    p << osc::EndBundle;
    return std::string(p.Data(), p.Size());
}

// Cutting the source to 900 bytes keeps the whole bundle, at most 980 bytes, inside the buffer.
// Time tag 1 is OSC's value for "immediately".
std::string liftBundle2(const std::string& source, std::int32_t dimension, std::int32_t frameId) {
    char buffer[1024];
    osc::OutboundPacketStream p(buffer, sizeof buffer);
    p << osc::BeginBundleImmediate;
    p << osc::BeginMessage("/tuio2/frm") << static_cast<osc::int32>(frameId) << osc::TimeTag(1)
      << static_cast<osc::int32>(dimension) << source.substr(0, 900).c_str() << osc::EndMessage;
    p << osc::BeginMessage("/tuio2/alv") << osc::EndMessage;
    p << osc::EndBundle;
    return std::string(p.Data(), p.Size());
}

}  // namespace tuiosend
