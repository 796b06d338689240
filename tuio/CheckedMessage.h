// Reading a message in place, after oscpack's ReceivedMessage has checked it
// whole: its constructor walks every argument against the message's end, so
// within a checked message these find what oscpack's reader finds, and read
// nothing beyond it.
#pragma once

#include <osc/OscReceivedElements.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tuio {
namespace checked {

// Where oscpack has a string end: after the first 4-byte block, counted from
// its start, whose last byte is NUL (a string that starts with NUL is one
// block long).
inline const char* stringEnd(const char* string) {
    if (*string == '\0') return string + 4;
    const char* p = string + 3;
    while (*p != '\0') p += 4;
    return p + 1;
}

// The first argument of a message with arguments, given its type tags
// (ReceivedMessage::TypeTags(), just after the tag string's ',') and their
// number (ArgumentCount()). The tag string ends with the block that holds
// its first NUL when that block's last byte is NUL, as it is whenever the
// sender padded with NULs; otherwise it is looked for.
inline const char* argumentsBegin(const char* tags, std::size_t count) {
    const char* comma = tags - 1;
    const char* end = comma + ((count + 2 + 3) & ~std::size_t{3});
    if (end[-1] == '\0') return end;
    return stringEnd(comma);
}

// Whether the string argument at `s` is `text`, or begins with it. A string
// argument fills at least one block, and each block whose last byte is not
// NUL is followed by another: so the blocks are compared whole, one after
// the other, while they match.
template <std::size_t N>
inline bool startsWith(const char* s, const char (&text)[N], std::size_t length = N - 1) {
    for (std::size_t at = 0; at < length; at += 4) {
        const std::size_t n = length - at < 4 ? length - at : 4;
        if (std::memcmp(s + at, text + at, n) != 0) return false;
    }
    return true;
}
template <std::size_t N>
inline bool equals(const char* s, const char (&text)[N]) {
    return startsWith(s, text, N);
}

// The 4-byte big-endian word at `p`, as oscpack reads arguments.
inline std::uint32_t word(const char* p) {
#if defined(__GNUC__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return __builtin_bswap32(w);
#else
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
#endif
}

// The 4-byte arguments that follow, in the order the type tags give them
// (matched before).
class Arguments {
  public:
    explicit Arguments(const char* at) : at_(at) {}
    Arguments& operator>>(osc::int32& value) {
        value = static_cast<osc::int32>(next());
        return *this;
    }
    Arguments& operator>>(float& value) {
        const std::uint32_t bits = next();
        std::memcpy(&value, &bits, sizeof value);
        return *this;
    }
    // The tags matched held nothing after the last.
    Arguments& operator>>(const osc::MessageTerminator&) { return *this; }

  private:
    std::uint32_t next() {
        const std::uint32_t w = word(at_);
        at_ += 4;
        return w;
    }
    const char* at_;
};

}  // namespace checked
}  // namespace tuio
