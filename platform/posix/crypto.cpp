#include "platform/crypto.h"

#include <openssl/evp.h>

#include <climits>

namespace platform::crypto {

bool sha1(const void* data, std::size_t len, unsigned char (&digest)[kSha1Size]) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int outLen = 0;
    if (EVP_Digest(data, len, out, &outLen, EVP_sha1(), nullptr) != 1) return false;
    if (outLen != kSha1Size) return false;
    for (std::size_t i = 0; i < kSha1Size; ++i) digest[i] = out[i];
    return true;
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
