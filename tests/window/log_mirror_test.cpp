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
