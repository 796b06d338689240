// SHA-1 through BCrypt (CNG) and Base64 through CryptBinaryToStringA.

#include <windows.h>
// windows.h first: the two below rely on its types.
#include <bcrypt.h>
#include <wincrypt.h>

#include <climits>
#include <cstring>

#include "platform/crypto.h"

namespace platform::crypto {

namespace {

// The provider, the hash and its object buffer, given back on every path.
struct Sha1Hash {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;

    ~Sha1Hash() {
        if (hash != nullptr) BCryptDestroyHash(hash);
        if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

bool succeeded(NTSTATUS status) {
    return status >= 0;
}

}  // namespace

bool sha1(const void* data, std::size_t len, unsigned char (&digest)[kSha1Size]) {
    // BCryptHashData takes a ULONG length; a handshake key is far shorter.
    if (len > ULONG_MAX) return false;
    Sha1Hash h;
    if (!succeeded(BCryptOpenAlgorithmProvider(&h.algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0)))
        return false;
    // With no object buffer given, BCrypt allocates the hash object itself
    // (Windows 7 and later).
    if (!succeeded(BCryptCreateHash(h.algorithm, &h.hash, nullptr, 0, nullptr, 0, 0))) return false;
    // BCryptHashData does not write through its input pointer; the API only
    // lacks the const.
    auto* input = static_cast<PUCHAR>(const_cast<void*>(data));
    if (!succeeded(BCryptHashData(h.hash, input, static_cast<ULONG>(len), 0))) return false;
    return succeeded(BCryptFinishHash(h.hash, digest, static_cast<ULONG>(kSha1Size), 0));
}

bool base64(const unsigned char* data, std::size_t len, char* out, std::size_t outSize) {
    if (out == nullptr || outSize == 0) return false;
    out[0] = '\0';
    if (len > ULONG_MAX / 4 || outSize < base64Size(len) || outSize > ULONG_MAX) return false;
    // CryptBinaryToStringA refuses empty input; its text is empty.
    if (len == 0) return true;
    // NOCRLF: CryptBinaryToStringA breaks the text into lines of 64
    // characters ending in CR LF otherwise, which no header may contain.
    const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD size = static_cast<DWORD>(outSize);
    if (!CryptBinaryToStringA(data, static_cast<DWORD>(len), flags, out, &size)) {
        out[0] = '\0';
        return false;
    }
    // On success size is the length without the terminator, which the
    // call has written.
    out[size < outSize ? size : outSize - 1] = '\0';
    return true;
}

}  // namespace platform::crypto
