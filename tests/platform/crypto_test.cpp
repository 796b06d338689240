// SHA-1 and Base64 from the platform, against published values: the
// handshake's accept value must be the one every browser computes.

#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

namespace crypto = platform::crypto;

// Taking the array by reference keeps its length in the type, so the loop covers the whole digest
// and a buffer of another size does not compile.
std::string hex(const unsigned char (&digest)[crypto::kSha1Size]) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : digest) {
        // The high four bits go first: 0xda becomes "da".
        text += kDigits[b >> 4];
        text += kDigits[b & 0xF];
    }
    return text;
}

std::string base64Of(const std::string& data) {
    // The size includes the terminator. Any '?' the encoder leaves before it would show up in the
    // comparison.
    std::string out(crypto::base64Size(data.size()), '?');
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    // Parentheses are not in the Base64 alphabet, so this text cannot pass for an encoding.
    if (!crypto::base64(bytes, data.size(), &out[0], out.size())) return "(failed)";
    // Drops the terminator, which would otherwise count in the comparison: for "foo", 5 characters
    // become 4.
    out.resize(std::strlen(out.c_str()));
    return out;
}

TEST(CryptoTest, TheWebSocketAcceptValueOfTheProtocolsExample) {
    const std::string keyAndGuid = "dGhlIHNhbXBsZSBub25jZQ==258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    unsigned char digest[crypto::kSha1Size];
    ASSERT_TRUE(crypto::sha1(keyAndGuid.data(), keyAndGuid.size(), digest));
    // As an array bound this must be a compile-time constant: 20 digest bytes give 28 characters,
    // plus the terminator.
    char accept[crypto::base64Size(crypto::kSha1Size)];
    ASSERT_TRUE(crypto::base64(digest, sizeof digest, accept, sizeof accept));
    EXPECT_STREQ(accept, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(CryptoTest, Sha1OfKnownTexts) {
    const struct {
        std::string text;
        const char* digest;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // Longer than one 64-byte block.
        {std::string(1000, 'a'), "291e9a6c66994949b57ba5e650361e98fc36b1ba"},
    };
    for (const auto& c : cases) {
        unsigned char digest[crypto::kSha1Size];
        ASSERT_TRUE(crypto::sha1(c.text.data(), c.text.size(), digest));
        EXPECT_EQ(hex(digest), c.digest) << c.text.size() << " bytes";
    }
}

TEST(CryptoTest, Base64WithPaddingAndNoLineBreaks) {
    // The test vectors of RFC 4648: every amount of padding.
    EXPECT_EQ(base64Of(""), "");
    EXPECT_EQ(base64Of("f"), "Zg==");
    EXPECT_EQ(base64Of("fo"), "Zm8=");
    EXPECT_EQ(base64Of("foo"), "Zm9v");
    EXPECT_EQ(base64Of("foobar"), "Zm9vYmFy");
    // Past 64 characters, where line-wrapping encoders break the line.
    const std::string text = base64Of(std::string(100, '\xff'));
    // 100 bytes are 33 groups of three, giving 33 * 4 = 132 slashes. The byte left over splits
    // into 111111 ('/') and 110000 (48, 'w'), then two padding signs.
    EXPECT_EQ(text, std::string(132, '/') + "/w==");
}

TEST(CryptoTest, Base64NeedsRoomForTheWholeTextAndItsTerminator) {
    const unsigned char data[3] = {'f', 'o', 'o'};
    char exact[5];
    ASSERT_EQ(crypto::base64Size(3), sizeof exact);
    ASSERT_TRUE(crypto::base64(data, 3, exact, sizeof exact));
    EXPECT_STREQ(exact, "Zm9v");
    // Room for the four characters but not the terminator. The 'x' filling proves that the refused
    // call itself writes the empty string checked below.
    char small[4] = {'x', 'x', 'x', 'x'};
    EXPECT_FALSE(crypto::base64(data, 3, small, sizeof small));
    EXPECT_EQ(small[0], '\0');
}

}  // namespace
