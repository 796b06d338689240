// The message log's model: the text waiting to go into the log's box, the
// box's bounds and how it is cut back, and the log's copy on a stream.
//
// The program runs for weeks; a log that only grew would end it. The box
// keeps the newest lines, far more than anyone scrolls back through, and one
// line at the top says that older ones went. Text is collected as it enters
// and put into the box once the window's loop is back: one insertion for all
// the lines of a tick, rather than laying out every line on its own.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "window/log_mirror.h"

// The log's text box, as the model fills and trims it; each view has one.
// Positions count the box's own characters, in which a line break may be
// one character (a document's block) or two (CR LF).
class LogBox {
  public:
    virtual ~LogBox() = default;
    virtual std::size_t characters() = 0;
    // How many characters the box counts for one line break.
    virtual std::size_t lineBreakLength() = 0;
    virtual std::size_t lines() = 0;
    // Where line n (0 is the first) starts; characters() past the last.
    virtual std::size_t lineStart(std::size_t n) = 0;
    // The first line start at or after `at`, if a line starts there or later.
    virtual std::optional<std::size_t> lineStartFrom(std::size_t at) = 0;
    virtual void replaceAll(const std::u16string& text) = 0;
    virtual void append(const std::u16string& text) = 0;
    // Replaces everything before `end` with `line` and a line break.
    virtual void replaceFront(std::size_t end, const std::u16string& line) = 0;
    // The caret at the end, and the newest text in view.
    virtual void showEnd() = 0;
};

class MessageLog {
  public:
    // At most this many lines and characters; past that the box is cut back
    // to the Keep values, well below, so a cut comes once per thousand lines
    // or so and costs no more per line than the lines themselves.
    static constexpr std::size_t kMaxLines = 10000;
    static constexpr std::size_t kKeepLines = 9000;
    static constexpr std::size_t kMaxChars = 2000000;
    static constexpr std::size_t kKeepChars = 1800000;

    MessageLog();
    ~MessageLog();
    MessageLog(const MessageLog&) = delete;
    MessageLog& operator=(const MessageLog&) = delete;

    // Text as it enters the log, line breaks included.
    void enter(const std::u16string& text);
    // A message: a line break, then msg (see LogMirror::addMessage for the
    // copy).
    void enterMessage(const std::u16string& msg);
    // Puts what is waiting into the box, then cuts the box back if it has
    // grown past its bounds; the copy's open line goes out too.
    void flushInto(LogBox& box);
    // What is waiting to go in.
    const std::u16string& pending() const { return pending_; }

    // From now on the log is also copied by write, starting with what the
    // box holds (shown) and what is waiting. Once only.
    void copyTo(LogMirror::Write write, const std::u16string& shown);
    bool copying() const { return mirror_ != nullptr; }
    // A further copy beside that one (the log file), from now on, starting
    // the same way.
    void alsoCopyTo(LogMirror::Write write, const std::u16string& shown);

    // Cuts the box back to its bounds, if it is past them.
    static void trim(LogBox& box);

  private:
    void appendPending(const std::u16string& text);

    std::u16string pending_;
    bool pendingCut_ = false;  // its oldest part was dropped
    std::unique_ptr<LogMirror> mirror_;
    std::vector<std::unique_ptr<LogMirror>> further_;
};
