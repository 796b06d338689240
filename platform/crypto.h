// SHA-1 and Base64 from the platform, for the WebSocket opening handshake:
// the accept value is the Base64 text of the SHA-1 digest of the client's
// key and the protocol's GUID. OpenSSL's libcrypto on Linux; BCrypt and
// CryptBinaryToStringA on Windows, which every Windows has.
#pragma once

#include <cstddef>

namespace platform::crypto {

constexpr std::size_t kSha1Size = 20;

// The buffer size base64() needs for len bytes: four characters for every
// three bytes or part of them, and the terminating zero.
constexpr std::size_t base64Size(std::size_t len) {
    return 4 * ((len + 2) / 3) + 1;
}

// The SHA-1 digest of data[0, len). False when the platform could not
// compute it; digest is then undefined.
bool sha1(const void* data, std::size_t len, unsigned char (&digest)[kSha1Size]);

// Base64 of data[0, len) with padding and no line breaks, terminated, into
// out (outSize bytes). False, with out empty, when out is smaller than
// base64Size(len) or the platform failed.
bool base64(const unsigned char* data, std::size_t len, char* out, std::size_t outSize);

}  // namespace platform::crypto
