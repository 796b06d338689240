// oscpack's OSC reader as this build has it (Debian's library on Linux,
// built from Debian's source for Windows): a bundle with every argument kind
// TUIO and OSC time tags use.

#include <gtest/gtest.h>
#include <osc/OscReceivedElements.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Windows keeps `long` at 32 bits on x86_64; oscpack's own choice of type
// for 64-bit values took `long` there.
static_assert(sizeof(osc::int64) == 8 && sizeof(osc::uint64) == 8, "64-bit OSC values");

void putBig(std::vector<char>& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void putPadded(std::vector<char>& out, const std::string& text) {
    out.insert(out.end(), text.begin(), text.end());
    do out.push_back('\0');
    while (out.size() % 4 != 0);
}

TEST(OscpackReaderTest, ReadsABundleWithItsTimeTagAndEveryArgumentWhole) {
    std::vector<char> message;
    putPadded(message, "/tuio/2Dcur");
    putPadded(message, ",sifh");
    putPadded(message, "set");
    putBig(message, 5, 4);
    putBig(message, 0x3F000000, 4);  // 0.5f
    putBig(message, 0x0000000100000002ULL, 8);

    std::vector<char> bundle;
    putPadded(bundle, "#bundle");
    putBig(bundle, 0x0123456789ABCDEFULL, 8);
    putBig(bundle, message.size(), 4);
    bundle.insert(bundle.end(), message.begin(), message.end());

    osc::ReceivedPacket packet(bundle.data(), bundle.size());
    ASSERT_TRUE(packet.IsBundle());
    osc::ReceivedBundle received(packet);
    EXPECT_EQ(received.TimeTag(), 0x0123456789ABCDEFULL);
    ASSERT_EQ(received.ElementCount(), 1u);
    osc::ReceivedMessage m(*received.ElementsBegin());
    EXPECT_STREQ(m.AddressPattern(), "/tuio/2Dcur");
    auto arg = m.ArgumentsBegin();
    EXPECT_STREQ((arg++)->AsString(), "set");
    EXPECT_EQ((arg++)->AsInt32(), 5);
    EXPECT_EQ((arg++)->AsFloat(), 0.5f);
    EXPECT_EQ((arg++)->AsInt64(), 0x0000000100000002LL);
    EXPECT_TRUE(arg == m.ArgumentsEnd());
}

TEST(OscpackReaderTest, AMalformedMessageThrowsItsException) {
    // An address with no terminator inside the packet.
    const char bad[8] = {'/', 't', 'u', 'i', 'o', '/', '2', 'D'};
    EXPECT_THROW(osc::ReceivedMessage(osc::ReceivedPacket(bad, sizeof bad)),
                 osc::MalformedMessageException);
}

}  // namespace
