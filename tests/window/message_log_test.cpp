// The message log's model on a box of plain text: where it cuts when one
// line alone is past the bound, and what a long-busy loop leaves waiting.
// The views' own boxes are the scenarios' (window_scenarios_test.cpp).
#include "window/message_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A box whose lines end in CR LF, as an edit control's do.
class TextBox : public LogBox {
  public:
    std::u16string text = u"program initializing...";
    std::size_t characters() override { return text.size(); }
    std::size_t lineBreakLength() override { return 2; }
    std::size_t lines() override {
        std::size_t n = 1;
        for (std::size_t at = text.find(u"\r\n"); at != std::u16string::npos;
             at = text.find(u"\r\n", at + 2))
            ++n;
        return n;
    }
    std::size_t lineStart(std::size_t n) override {
        std::size_t at = 0;
        for (std::size_t line = 0; line < n; ++line) {
            at = text.find(u"\r\n", at);
            if (at == std::u16string::npos) return text.size();
            at += 2;
        }
        return at;
    }
    std::optional<std::size_t> lineStartFrom(std::size_t at) override {
        if (at >= 2 && text.compare(at - 2, 2, u"\r\n") == 0) return at;
        const std::size_t next = text.find(u"\r\n", at);
        if (next == std::u16string::npos) return std::nullopt;
        return next + 2;
    }
    void replaceAll(const std::u16string& with) override { text = with; }
    void append(const std::u16string& more) override { text += more; }
    void replaceFront(std::size_t end, const std::u16string& line) override {
        text.replace(0, end, line + u"\r\n");
    }
    void showEnd() override {}
};

const std::u16string kDropped =
    u"Older lines of this log were dropped; it keeps about the newest 10,000 lines.";

std::u16string firstLine(const std::u16string& text) {
    return text.substr(0, text.find(u"\r\n"));
}

// A line pasted into the box that alone is past the bound: the box is cut
// back all the same, and stays bounded.
TEST(MessageLog, OneLinePastTheBoundIsCutBackToo) {
    TextBox box;
    box.text = std::u16string(MessageLog::kMaxChars + 10, u'y');
    MessageLog log;
    log.enter(u"z");  // continues the long line
    log.flushInto(box);
    EXPECT_EQ(firstLine(box.text), kDropped);
    EXPECT_EQ(box.text.size(), kDropped.size() + 2 + MessageLog::kKeepChars);
    EXPECT_EQ(box.text.back(), u'z');
}

// A loop that stays busy for long keeps only the newest part of what waits,
// from a line's start, and the box then starts again with the notice.
TEST(MessageLog, WhatWaitsTooLongIsCutFromALinesStart) {
    TextBox box;
    MessageLog log;
    const std::u16string line = u"\r\n" + std::u16string(998, u'x');  // 1000 characters
    for (int i = 0; i < 4100; ++i) log.enter(line);
    EXPECT_LE(log.pending().size(), 2 * MessageLog::kMaxChars);
    EXPECT_EQ(log.pending().compare(0, 2, u"\r\n"), 0);
    log.flushInto(box);
    EXPECT_EQ(firstLine(box.text), kDropped);
    EXPECT_TRUE(log.pending().empty());
    EXPECT_LE(box.text.size(), MessageLog::kMaxChars);
    // Whole lines after the notice.
    EXPECT_EQ((box.text.size() - kDropped.size()) % line.size(), 0u);
}

}  // namespace
