#include "platform/crypto.h"

// SHA-1 through libcrypto's own functions for it, not through EVP: EVP
// fetches the algorithm from OpenSSL 3's provider, and setting that up
// touches 2.4 MB of the library, which a program without a window would
// otherwise carry for the rest of its life (3.5 of its 7.6 MB at rest).
// These functions are marked deprecated in OpenSSL 3, not removed; they
// compute the same digest.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <climits>

namespace platform::crypto {

static_assert(kSha1Size == SHA_DIGEST_LENGTH);

bool sha1(const void* data, std::size_t len, unsigned char (&digest)[kSha1Size]) {
    SHA_CTX context;
    return SHA1_Init(&context) == 1 && SHA1_Update(&context, data, len) == 1 &&
           SHA1_Final(digest, &context) == 1;
}

bool base64(const unsigned char* data, std::size_t len, char* out, std::size_t outSize) {
    if (out == nullptr || outSize == 0) return false;
    out[0] = '\0';
    // EVP_EncodeBlock takes an int length and writes no line breaks.
    if (len > INT_MAX / 4 * 3 || outSize < base64Size(len)) return false;
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), data, static_cast<int>(len));
    return true;
}

}  // namespace platform::crypto
