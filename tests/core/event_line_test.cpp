// Event lines: their form, their bound, and that the user's locale cannot
// change them (Qt adopts the environment's locale at start-up).
#include "core/event_line.h"

#include <cfloat>
#include <clocale>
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
