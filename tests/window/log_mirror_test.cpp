// The copy of the log on standard output: the log's lines, one each, the
// line being written to out only once it is flushed or broken.
#include "window/log_mirror.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(LogMirror, GivesTheLogsLinesOneEach) {
    std::vector<std::string> out;
    {
        LogMirror mirror([&out](const std::string& line) {
            out.push_back(line);
            return true;
        });
        // The load handler's line, which the launcher continues in the same
        // turn, then the next message.
        mirror.add(u"\r\nForm loaded");
        mirror.add(u" - browser found");
        EXPECT_TRUE(out.empty());
        mirror.flush();
        EXPECT_EQ(out, (std::vector<std::string>{"Form loaded - browser found\n"}));
        // Breaks of every kind; an empty line stays one; UTF-8 out.
        mirror.add(u"\r\nListening on port 3334\nnext\r\r\n\u00e9");
        mirror.flush();
        mirror.flush();
        mirror.add(u"\r\nleft open");
    }
    EXPECT_EQ(out,
              (std::vector<std::string>{"Form loaded - browser found\n", "Listening on port 3334\n",
                                        "next\n", "\n", "\xc3\xa9\n", "left open\n"}));
}

// What a peer sends is quoted in a message: its control characters must not
// split the entry, forge one, or reach a terminal.
TEST(LogMirror, AMessageIsOneLineWithItsControlCharactersEscaped) {
    std::vector<std::string> out;
    LogMirror mirror([&out](const std::string& line) {
        out.push_back(line);
        return true;
    });
    mirror.addMessage(u"Read 6 bytes from client: \x81\x80\n\r\x01\x1b[2J");
    mirror.addMessage(u"tab\there, DEL \x7f, NEL \x85, \u00e9 and \\n as it was");
    mirror.addMessage(u"");
    mirror.flush();
    EXPECT_EQ(out, (std::vector<std::string>{
                       "Read 6 bytes from client: \\x81\\x80\\n\\r\\x01\\x1B[2J\n",
                       "tab\\there, DEL \\x7F, NEL \\x85, \xc3\xa9 and \\n as it was\n", "\n"}));
}

// The marks that reorder text or break a line when shown would let a peer's
// quoted text read backwards or pass for a line of its own.
TEST(LogMirror, AMessageEscapesTheMarksThatReorderOrBreakALine) {
    std::vector<std::string> out;
    LogMirror mirror([&out](const std::string& line) {
        out.push_back(line);
        return true;
    });
    mirror.addMessage(u"Origin \u202Etxt.exe\u202C, \u2028Listening on port 3334\u2029");
    mirror.addMessage(u"\u202A\u202B\u202D \u2066\u2067\u2068\u2069");
    // Their neighbours are text and stay as they are: U+2029 is the last
    // escaped before U+202A, U+2069 the last of the isolates.
    mirror.addMessage(u"\u2027\u202F\u2065\u206A \u05D0");
    mirror.flush();
    EXPECT_EQ(out, (std::vector<std::string>{
                       "Origin \\u202Etxt.exe\\u202C, \\u2028Listening on port 3334\\u2029\n",
                       "\\u202A\\u202B\\u202D \\u2066\\u2067\\u2068\\u2069\n",
                       "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa \xd7\x90\n"}));
}

TEST(LogMirror, StopsAfterAFailedWrite) {
    int writes = 0;
    LogMirror mirror([&writes](const std::string&) {
        ++writes;
        return false;
    });
    mirror.add(u"\r\none\r\ntwo\r\nthree");
    mirror.flush();
    EXPECT_EQ(writes, 1);
}

}  // namespace
