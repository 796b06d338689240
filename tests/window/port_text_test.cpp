// Reading a port box: what 32-bit integer parsing accepts, then the range of
// a port.
#include "window/port_text.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// A text can be a number without being a port, so each row holds both answers: "65536" gives 65536
// but port is false. A row with port true must also have a number, because the test compares the
// port with it.
struct ParseCase {
    const char* text;
    std::optional<int32_t> number;  // what 32-bit parsing gives
    bool port;                      // whether it is a port (1..65535)
};

// Limits come in pairs: "2147483647" is read, while one more gives nullopt, neither wrapped nor
// clamped. The no-break space row is split into two literals because a hex escape takes every hex
// digit after it and would swallow "3334".
const ParseCase kCases[] = {
    {"3334", 3334, true},
    {" 3334 ", 3334, true},
    {"\t3334\r\n", 3334, true},
    {"+3334", 3334, true},
    {"003334", 3334, true},
    {"1", 1, true},
    {"65535", 65535, true},
    {"65536", 65536, false},
    {"0", 0, false},
    {"-0", 0, false},
    {"-3334", -3334, false},
    {"2147483647", 2147483647, false},
    {"-2147483648", INT32_MIN, false},
    {"2147483648", std::nullopt, false},
    {"-2147483649", std::nullopt, false},
    {"99999999999999999999999", std::nullopt, false},
    {"", std::nullopt, false},
    {"   ", std::nullopt, false},
    {"+", std::nullopt, false},
    {"+-3334", std::nullopt, false},
    {"- 3334", std::nullopt, false},
    {"33 34", std::nullopt, false},
    {"3334.0", std::nullopt, false},
    {"3,334", std::nullopt, false},
    {"0x10", std::nullopt, false},
    {"3334abc", std::nullopt, false},
    {"abc", std::nullopt, false},
    {"\xc2\xa0"
     "3334",
     std::nullopt, false},                                      // no-break space is not a blank
    {"\xd9\xa3\xd9\xa3\xd9\xa3\xd9\xa4", std::nullopt, false},  // Arabic-Indic digits
};

}  // namespace

TEST(PortText, ReadsWhatInt32ParsingReadsAndOnlyPortsAsPorts) {
    for (const ParseCase& c : kCases) {
        SCOPED_TRACE(std::string("text \"") + c.text + "\"");
        EXPECT_EQ(parseInt32(c.text), c.number);
        EXPECT_EQ(parsePortNumber(c.text).has_value(), c.port);
        // For "0" the number is 0 but the port is empty, so comparing the two would fail on rows
        // that are not ports.
        if (c.port) {
            EXPECT_EQ(parsePortNumber(c.text), c.number);
        }
    }
}
