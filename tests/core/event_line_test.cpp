// Event lines: their form, their bound, and that the user's locale cannot
// change them (Qt adopts the environment's locale at start-up).
#include "core/event_line.h"

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/texts.h"
#include "harness.h"

using namespace coretest;

TEST(EventLineTest, FormatsIdFirstWithSixDecimals) {
    struct Case {
        BasicCursor cursor;
        const char* line;
    };
    const Case cases[] = {
        {BasicCursor("0", "A", 0.5f, 0.25f), "0,A,0.500000,0.250000"},
        {BasicCursor("0", "R", -1.0f, -1.0f), "0,R,-1.000000,-1.000000"},
        {BasicCursor("12", "U", 1.0f, 0.0f), "12,U,1.000000,0.000000"},
    };
    for (const Case& c : cases) {
        char buf[coretext::kEventLineSize];
        EXPECT_EQ(formatEventLine(c.cursor, buf, sizeof buf),
                  static_cast<int>(std::strlen(c.line)));
        EXPECT_STREQ(buf, c.line);
    }
}

// Positions printed as "%f" prints the float widened to double: the exact
// binary value rounded to six decimals, ties to even, with the sign of a
// negative zero kept.
TEST(EventLineTest, PositionsHaveTheDigitsOfPercentF) {
    struct Case {
        float x;
        const char* text;
    };
    const Case cases[] = {
        {0.0f, "0.000000"},
        {-0.0f, "-0.000000"},
        {-1e-7f, "-0.000000"},  // a negative value that rounds to zero keeps its sign
        {1.0f, "1.000000"},
        {-1.0f, "-1.000000"},
        {0.5f, "0.500000"},
        {0.1f, "0.100000"},
        {0.0078125f, "0.007812"},        // 1/128: exactly half way, to the even digit
        {0.0234375f, "0.023438"},        // 3/128: half way, up to the even digit
        {1007.9453125f, "1007.945312"},  // half way, down to the even digit
        {0.99999946f, "0.999999"},       // 0.9999994635...: under the half
        {0.99999952f, "1.000000"},       // 0.9999995231...: over it
        {FLT_TRUE_MIN, "0.000000"},
        {-FLT_TRUE_MIN, "-0.000000"},
        {FLT_MIN, "0.000000"},
        {16777216.0f, "16777216.000000"},
        {1e10f, "10000000000.000000"},
        // Either side of the largest position written as whole millionths.
        {4.6e12f, "4600000151552.000000"},
        {4.7e12f, "4700000223232.000000"},
        {-4.7e12f, "-4700000223232.000000"},
        {FLT_MAX, "340282346638528859811704183484516925440.000000"},
        {-FLT_MAX, "-340282346638528859811704183484516925440.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char buf[coretext::kEventLineSize];
        formatEventLine(BasicCursor("1", "U", c.x, 0.25f), buf, sizeof buf);
        EXPECT_EQ(std::string(buf), std::string("1,U,") + c.text + ",0.250000");
    }
}

// The C library's "%f" in the C locale is the reference: a sweep across
// every sign, exponent and a spread of mantissas, and densely across the
// surface's own range, 0 to 1. std::snprintf, which is C99's on both
// platforms (on Windows, MinGW's own, as the C runtime's printf is not: it
// rounds a position exactly half way up, 1007.9453125 to 1007.945313,
// where C99 and these lines round to even).
TEST(EventLineTest, ASweepOfFloatsMatchesThePrintfFormat) {
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    std::vector<float> values;
    for (uint64_t bits = 0; bits < (uint64_t{1} << 32); bits += 65521) {
        const auto b = static_cast<uint32_t>(bits);
        float f;
        std::memcpy(&f, &b, sizeof f);
        if (std::isfinite(f)) values.push_back(f);
    }
    for (uint32_t i = 0; i <= 1000000; i += 7) values.push_back(static_cast<float>(i) / 1e6f);
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
        const BasicCursor cursor("7", "U", values[i], values[i + 1]);
        char ours[coretext::kEventLineSize];
        char reference[coretext::kEventLineSize];
        const int n = formatEventLine(cursor, ours, sizeof ours);
        const int m = std::snprintf(reference, sizeof reference, coretext::kEventLine,
                                    cursor.id.c_str(), cursor.op.c_str(),
                                    static_cast<double>(cursor.x), static_cast<double>(cursor.y));
        if (n != m || std::strcmp(ours, reference) != 0) {
            if (++mismatches <= 5) ADD_FAILURE() << ours << " != " << reference;
        }
    }
    EXPECT_EQ(mismatches, 0u) << "of " << values.size() / 2 << " lines";
}

TEST(EventLineTest, ALineCutToASmallBufferStaysTerminated) {
    char buf[8];
    EXPECT_EQ(formatEventLine(BasicCursor("12", "U", 0.5f, 0.25f), buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "12,U,0.");
}

TEST(EventLineTest, TheLongestLineFitsTheBufferAndAFrame) {
    char buf[coretext::kEventLineSize];
    int n = formatEventLine(BasicCursor("-2147483648", "U", -FLT_MAX, -FLT_MAX), buf, sizeof buf);
    EXPECT_EQ(n, 109);
    EXPECT_EQ(std::string(buf).rfind(".000000"), 102u) << "not cut: both fractions present";
}

class LocaleTest : public CoreTest {};

TEST_F(LocaleTest, ACommaLocaleChangesNoLineOnTheWire) {
    // The C library's name for it; the Windows runtime knows it by another.
    const char* const names[] = {"de_DE.UTF-8", "German_Germany.1252"};
    bool set = false;
    for (const char* name : names) set = set || std::setlocale(LC_ALL, name) != nullptr;
    if (!set) GTEST_SKIP() << "de_DE.UTF-8 missing";
    char probe[32];
    std::snprintf(probe, sizeof probe, "%f", 0.5);
    ASSERT_STREQ(probe, "0,500000") << "the locale must really use a comma";

    driveTo(ServerSocket::active);
    t_changeLogTraffic(true);
    app.addTuioCursor(tuio::TuioCursor(4, 0, 0.5f, 0.25f));
    app.removeTuioCursor(tuio::TuioCursor(4, 0, 0.5f, 0.25f));
    EXPECT_EQ(browser.takeFrames(2),
              (std::vector<std::string>{"0,A,0.500000,0.250000", "0,R,-1.000000,-1.000000"}));
    EXPECT_TRUE(logged("TUIO cursor added: cursorID=0, session=4, x=0.500000, y=0.250000"));
    std::setlocale(LC_ALL, "C");
}
