// Object and blob lines: their forms, the locale and the bound, and when
// they reach a page (--objects, or a page that asks in its request; never
// otherwise), with their lift when the TUIO client goes.
#include <cfloat>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "core/event_line.h"
#include "core/texts.h"
#include "harness.h"

using namespace coretest;

namespace {

// The line's number is passed as text, so a case can use any number without a tracker object
// behind it. Kind 'o' selects the form that ends in symbol and angle.
BasicCursor object(const char* n, const char* op, float x, float y, int32_t symbol, float angle) {
    BasicCursor r(n, op, x, y);
    r.kind = 'o';
    r.symbol = symbol;
    r.angle = angle;
    return r;
}

// Kind 'b' selects the form without a symbol: angle, width, height and area follow the position,
// in that order.
BasicCursor blob(const char* n, const char* op, float x, float y, float angle, float w, float h,
                 float f) {
    BasicCursor r(n, op, x, y);
    r.kind = 'b';
    r.angle = angle;
    r.width = w;
    r.height = h;
    r.area = f;
    return r;
}

std::string line(const BasicCursor& r) {
    char buf[coretext::kEventLineSize];
    const int n = formatEventLine(r, buf, sizeof buf);
    // The returned count must equal the length of the stored text, without its terminator. A line
    // cut to fit the buffer, or a negative result, would break that equality.
    EXPECT_EQ(n, static_cast<int>(std::string(buf).size()));
    return buf;
}

TEST(ObjectLineTest, FormsOfObjectAndBlobLines) {
    // Six decimals are printed and rounded: 3.1415927f becomes 3.141593, and negative zero keeps
    // its sign.
    const struct {
        BasicCursor record;
        const char* line;
    } cases[] = {
        {object("0", "A", 0.5f, 0.25f, 12, 1.5f), "o0,A,0.500000,0.250000,12,1.500000"},
        {object("3", "R", 0.1f, 0.9f, -7, 6.2831855f), "o3,R,0.100000,0.900000,-7,6.283185"},
        {object("2147483647", "U", -0.0f, 1.0f, 2147483647, -3.25f),
         "o2147483647,U,-0.000000,1.000000,2147483647,-3.250000"},
        {blob("0", "A", 0.5f, 0.5f, 0.0f, 0.2f, 0.1f, 0.02f),
         "b0,A,0.500000,0.500000,0.000000,0.200000,0.100000,0.020000"},
        {blob("15", "R", 1.0f, 0.0f, 3.1415927f, 0.0f, 0.0f, 0.0f),
         "b15,R,1.000000,0.000000,3.141593,0.000000,0.000000,0.000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(line(c.record), c.line);
    // The cursor line is as it always was.
    EXPECT_EQ(line(BasicCursor("4", "A", 0.5f, 0.25f)), "4,A,0.500000,0.250000");
}

TEST(ObjectLineTest, TheLongestLineThatIsSentFitsAFrame) {
    // Values from a million on are not sent (AppContainer): just below it.
    const float big = -999999.94f;
    // A WebSocket frame with up to 125 bytes of payload needs no extended length field. Here the
    // number takes 12 characters with its letter, ",U" 2, and six values 15 each with their
    // commas, which makes 104.
    EXPECT_LE(line(blob("-2147483648", "U", big, big, big, big, big, big)).size(), 125u);
    // The smallest int32_t is written as a subtraction because 2147483648 alone does not fit in an
    // int.
    EXPECT_LE(line(object("-2147483648", "U", big, big, -2147483647 - 1, big)).size(), 125u);
}

// The events of everyEvent() and the lines of kEveryLine belong together: a change to one needs
// the same change, at the same place, in the other.
class ObjectLinesTest : public CoreTest {
  protected:
    void everyEvent() {
        tuio::TuioObject o(20, 5, 0.5f, 0.25f, 1.5f, 0);
        app.addTuioObject(o);
        // The removal below passes this same object, so its line repeats these values, not the
        // ones it was added with.
        o.setState(5, 0.75f, 0.5f, 2.0f, 0, 0, 0, 0, 0);
        app.updateTuioObject(o);
        tuio::TuioBlob b(21, 1, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.06f);
        app.addTuioBlob(b);
        app.removeTuioObject(o);
        app.removeTuioBlob(b);
        app.addTuioCursor(tuio::TuioCursor(22, 0, 0.5f, 0.5f));
        app.refresh(tuio::TuioTime(1, 0));
    }
    const std::vector<std::string> kEveryLine = {
        "o0,A,0.500000,0.250000,5,1.500000",
        "o0,U,0.750000,0.500000,5,2.000000",
        "b1,A,0.100000,0.200000,0.300000,0.400000,0.500000,0.060000",
        "o0,R,0.750000,0.500000,5,2.000000",
        "b1,R,0.100000,0.200000,0.300000,0.400000,0.500000,0.060000",
        "0,A,0.500000,0.500000",
    };
};

TEST_F(ObjectLinesTest, WithoutTheOptionOrARequestAPageGetsOnlyCursorLines) {
    // Neither parameter counts as asking: the first has "objects" only as its value, the second
    // switches it off with 0.
    driveTo(ServerSocket::active, "/?x=objects&objects=0");
    t_changeLogTraffic(true);
    everyEvent();
    EXPECT_EQ(browser.takeFrames(1), std::vector<std::string>{"0,A,0.500000,0.500000"});
    // One frame has been taken so far. These ticks give a wrongly queued object line time to reach
    // the browser before the check for none.
    for (int i = 0; i < 20; ++i) t_timerTick();
    browser.poll();
    EXPECT_TRUE(browser.frames.empty());
    // The object log lines are as they always were.
    EXPECT_TRUE(
        logged("TUIO object added: symbol=5, session=20, x=0.500000, y=0.250000, "
               "angle=1.500000"));
    EXPECT_TRUE(
        logged("TUIO blob added: blobID=1, session=21, x=0.100000, y=0.200000, "
               "angle=0.300000, width=0.400000, height=0.500000, area=0.060000"));
    EXPECT_TRUE(logged("TUIO blob removed: blobID=1, session=21"));
}

TEST_F(ObjectLinesTest, WithTheOptionEveryPageGetsThemInOrderWithTheCursors) {
    app.sendObjects = true;
    driveTo(ServerSocket::active);
    everyEvent();
    EXPECT_EQ(browser.takeFrames(kEveryLine.size()), kEveryLine);
}

TEST_F(ObjectLinesTest, APageThatAsksInItsRequestGetsThem) {
    // A bare "objects" is enough, also behind another parameter; the option itself stays unset
    // here.
    driveTo(ServerSocket::active, "/game.html?level=2&objects");
    everyEvent();
    EXPECT_EQ(browser.takeFrames(kEveryLine.size()), kEveryLine);
}

TEST_F(ObjectLinesTest, ACommaLocaleChangesNoObjectLine) {
    const char* const names[] = {"de_DE.UTF-8", "German_Germany.1252"};
    bool set = false;
    // The search stops at the first locale that exists. With a decimal comma 0.5 would print as
    // 0,500000 and read as two fields.
    for (const char* name : names) set = set || std::setlocale(LC_ALL, name) != nullptr;
    if (!set) GTEST_SKIP() << "de_DE.UTF-8 missing";
    app.sendObjects = true;
    driveTo(ServerSocket::active);
    everyEvent();
    EXPECT_EQ(browser.takeFrames(kEveryLine.size()), kEveryLine);
    // The locale belongs to the whole process, so later tests would inherit it.
    std::setlocale(LC_ALL, "C");
}

TEST_F(ObjectLinesTest, ValuesTooLargeForALineAreNeverCutIntoAWrongLine) {
    app.sendObjects = true;
    driveTo(ServerSocket::active);
    tuio::TuioBlob b(21, 1, 0.5f, 0.5f, 0.0f, 0.1f, 0.1f, 0.01f);
    app.addTuioBlob(b);
    // FLT_MAX prints as 39 digits before the point, 46 characters with the decimals, so three of
    // them alone exceed 125.
    b.setState(0.5f, 0.5f, 0.0f, FLT_MAX, FLT_MAX, FLT_MAX, 0, 0, 0, 0, 0);
    app.updateTuioBlob(b);  // left out
    app.removeTuioBlob(b);  // carries 0 where a value could not be written
    // Had the update been sent, it would be the second frame here in place of the lift.
    EXPECT_EQ(
        browser.takeFrames(2),
        (std::vector<std::string>{"b1,A,0.500000,0.500000,0.000000,0.100000,0.100000,0.010000",
                                  "b1,R,0.500000,0.500000,0.000000,0.000000,0.000000,0.000000"}));
}

TEST_F(ObjectLinesTest, WhenTheTuioClientGoesTheObjectsOnThePageAreLiftedWithTheirLastValues) {
    app.sendObjects = true;
    driveTo(ServerSocket::active);
    tuio::TuioObject o(20, 5, 0.5f, 0.25f, 1.5f, 2);
    app.addTuioObject(o);
    o.setState(5, 0.75f, 0.5f, 2.0f, 0, 0, 0, 0, 0);
    app.updateTuioObject(o);
    app.addTuioCursor(tuio::TuioCursor(22, 0, 0.5f, 0.5f));
    // Takes the two adds and the update, so that only lifts can follow.
    browser.takeFrames(3);
    // No remove call comes before this, so the lifts must come from what the app remembers of the
    // page: the object with its updated position and angle, the cursor with -1 for both
    // coordinates.
    t_tuio_disconnect();
    EXPECT_EQ(
        browser.takeFrames(2, false),
        (std::vector<std::string>{"0,R,-1.000000,-1.000000", "o2,R,0.750000,0.500000,5,2.000000"}));
}

}  // namespace
